/*
 * Checks the version constants, and gives a temporary file a known modification time to compare
 * each date field read back from it.
 */
#include "foundation/command/version.h"

#include <gtest/gtest.h>
#include <sys/time.h>
#include <unistd.h>

#include <cstdio>
#include <ctime>
#include <string>

#include "platform/machine/temp_dir.h"

namespace version_test_local {

TEST(VersionTest, TextAndBuildNumber) {
    EXPECT_STREQ("Release 12.6.1.0 , Build 00100", GetQVOVersionText());
    EXPECT_EQ(100, GetQVOBuildNumber());
}

TEST(VersionTest, ReleaseDateIsTheFilesLastWriteTimeInLocalTime) {
    platform::TempDir dir("qvo_version");
    ASSERT_FALSE(dir.Path().empty());
    std::string path = dir.File("program");
    FILE* file = std::fopen(path.c_str(), "w");
    ASSERT_NE(nullptr, file);
    std::fclose(file);

    std::tm local{};
    local.tm_year = 2021 - 1900;
    local.tm_mon = 6;  // July
    local.tm_mday = 14;
    local.tm_hour = 9;
    local.tm_min = 8;
    local.tm_sec = 7;
    // -1 lets mktime work out whether daylight saving applies, so hour 9 comes back as 9 in the
    // local zone.
    local.tm_isdst = -1;
    struct timeval times[2] = {{std::mktime(&local), 0}, {std::mktime(&local), 0}};
    ASSERT_EQ(0, utimes(path.c_str(), times));

    QVOReleaseDate date = GetFileReleaseDate(path.c_str());
    // 2021 - 1900 = 121: the year stays an offset, while July is 7 because months count from 1.
    EXPECT_EQ(121, date.m_Year);
    EXPECT_EQ(7, date.m_Month);
    EXPECT_EQ(14, date.m_Day);
    EXPECT_EQ(9, date.m_Hour);
    EXPECT_EQ(8, date.m_Minute);
    EXPECT_EQ(7, date.m_Second);

    unlink(path.c_str());
    // With the file gone, stat fails and the date keeps its zero defaults.
    QVOReleaseDate missing = GetFileReleaseDate(path.c_str());
    EXPECT_EQ(0, missing.m_Year + missing.m_Month + missing.m_Day + missing.m_Hour + missing.m_Minute +
                     missing.m_Second);

    EXPECT_GT(GetQVOReleaseDate().m_Year, 100);  // the running test program itself
}

}  // namespace version_test_local
