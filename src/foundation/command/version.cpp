/*
 * Answers version queries from two constants and takes the release date from a file's modification
 * time, found for the running program through /proc/self/exe; a failed lookup gives a date of
 * zeros.
 */
#include "foundation/command/version.h"

#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <ctime>

namespace {

constexpr const char kVersionText[] = "Release 12.6.1.0 , Build 00100";
constexpr const char kBuildText[] = "00100";

}  // namespace

const char* GetQVOVersionText() {
    return kVersionText;
}

int32_t GetQVOBuildNumber() {
    return static_cast<int32_t>(std::strtol(kBuildText, nullptr, 10));
}

QVOReleaseDate GetFileReleaseDate(const char* path) {
    QVOReleaseDate date;
    struct stat info {};
    if (path == nullptr || stat(path, &info) != 0) {
        return date;
    }
    std::time_t modified = info.st_mtime;
    std::tm local{};
    if (localtime_r(&modified, &local) == nullptr) {
        return date;
    }
    date.m_Year = local.tm_year;
    // tm_mon counts from 0, so July arrives as 6 and is stored as 7.
    date.m_Month = local.tm_mon + 1;
    date.m_Day = local.tm_mday;
    date.m_Hour = local.tm_hour;
    date.m_Minute = local.tm_min;
    date.m_Second = local.tm_sec;
    return date;
}

QVOReleaseDate GetQVOReleaseDate() {
    char path[PATH_MAX];
    // readlink writes no terminator, so one byte stays free for it.
    ssize_t length = readlink("/proc/self/exe", path, sizeof(path) - 1);
    if (length <= 0) {
        return QVOReleaseDate{};
    }
    path[length] = '\0';
    return GetFileReleaseDate(path);
}
