// Version texts of the program: constants of the build, and the release date taken from the program
// file itself. Used by the usage text, the status text and the CTI channel.
#pragma once

#include <cstdint>

// The text "Release 12.6.1.0 , Build 00100".
const char* GetQVOVersionText();
// The build text read as a decimal number: 100.
int32_t GetQVOBuildNumber();

// Calendar fields of the program file's last-write time in local time; all 0 when it cannot be read.
struct QVOReleaseDate {
    int32_t m_Year = 0;   // years since 1900
    int32_t m_Month = 0;  // 1 to 12
    int32_t m_Day = 0;
    int32_t m_Hour = 0;
    int32_t m_Minute = 0;
    int32_t m_Second = 0;
};
QVOReleaseDate GetQVOReleaseDate();
// The same for a given file; exposed for tests.
QVOReleaseDate GetFileReleaseDate(const char* path);
