#include "platform/machine/temporary_file.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <set>
#include <string>

#include "platform/machine/temp_dir.h"

namespace temporary_file_test_local {

bool Exists(const std::string& path) {
    struct stat st;
    return ::stat(path.c_str(), &st) == 0;
}

std::set<std::string> NamesIn(const std::string& dir) {
    std::set<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(dir)) names.insert(entry.path().filename());
    return names;
}

// The exit path removes the files the process still owns (made here or noted as its own), passes by those
// removed or kept, and refuses later ones, so that an ending process whose threads still use a file leaves
// none behind. In a child, as the exit path's removal holds for the rest of the process.
TEST(TemporaryFileTest, TheExitPathRemovesTheFilesStillOwnedAndRefusesLaterOnes) {
    platform::TempDir dir("qvo_temporary_file");
    ASSERT_FALSE(dir.Path().empty());
    EXPECT_EXIT(
        {
            ::setenv("TMPDIR", dir.Path().c_str(), 1);
            const std::string owned = platform::MakeTemporaryFile("own");
            const std::string removed = platform::MakeTemporaryFile("gone");
            const std::string kept = platform::MakeTemporaryFile("kept");
            if (owned.rfind(dir.Path() + "/own", 0) != 0 || owned.size() != dir.Path().size() + 10)
                std::_Exit(2);
            struct stat st;
            if (::stat(owned.c_str(), &st) != 0 || (st.st_mode & 0777) != 0600 || st.st_size != 0)
                std::_Exit(3);
            if (!platform::RemoveTemporaryFile(removed) || Exists(removed)) std::_Exit(4);
            platform::KeepTemporaryFile(kept);
            // A file made by other means (a socket's endpoint) that the process owns goes with it too.
            const std::string endpoint = dir.Path() + "/endpoint";
            if (std::FILE* file = std::fopen(endpoint.c_str(), "w")) std::fclose(file);
            if (!platform::OwnFile(endpoint)) std::_Exit(7);
            if (platform::RemoveTemporaryFiles() != 2) std::_Exit(5);
            if (!platform::MakeTemporaryFile("late").empty()) std::_Exit(6);
            if (platform::OwnFile(dir.Path() + "/late-endpoint")) std::_Exit(8);
            std::_Exit(0);
        },
        testing::ExitedWithCode(0), "");
    const std::set<std::string> left = NamesIn(dir.Path());
    ASSERT_EQ(left.size(), 1u);
    EXPECT_EQ(left.begin()->rfind("kept", 0), 0u);
}

}  // namespace temporary_file_test_local
