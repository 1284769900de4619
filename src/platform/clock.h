// Time of the system: the 64-bit file time (100 ns units since 1601-01-01 UTC), the 32-bit
// millisecond tick that wraps after about 49.7 days, and their conversions. Every reading of "now"
// goes through a replaceable clock source so that tests can drive time without waiting.
#pragma once

#include <chrono>
#include <cstdint>
#include <ctime>

namespace platform {

// 100 ns units between 1601-01-01 and 1970-01-01 (both UTC).
inline constexpr uint64_t kFileTimeUnixEpoch = 116444736000000000ULL;
inline constexpr uint64_t kFileTimeUnitsPerSecond = 10000000ULL;
inline constexpr uint64_t kFileTimeUnitsPerMillisecond = 10000ULL;

// Calendar fields of one instant; month 1-12, day 1-31, day of week 0 = Sunday.
struct CalendarTime {
    int year = 0;
    int month = 0;
    int day = 0;
    int hour = 0;
    int minute = 0;
    int second = 0;
    int millisecond = 0;
    int dayOfWeek = 0;
};

// Source of the current time. The default reads the system clocks.
class ClockSource {
  public:
    virtual ~ClockSource() = default;
    virtual uint64_t FileTimeNow() = 0;  // UTC, 100 ns units since 1601
    virtual uint32_t TickCount() = 0;    // milliseconds since some start, wraps at 2^32
};

// Installs a clock source (not owned; null restores the system clocks). Meant for tests and simulation.
void SetClockSource(ClockSource* source);

uint64_t FileTimeNow();
uint32_t TickCount();

// Conversions between file time and the C and C++ clocks (UTC). A file time before 1970 gives a
// negative time_t; time_t values before 1601 give 0.
uint64_t FileTimeFromTimeT(int64_t seconds);
int64_t TimeTFromFileTime(uint64_t fileTime);
uint64_t FileTimeFromSystemClock(std::chrono::system_clock::time_point tp);
std::chrono::system_clock::time_point SystemClockFromFileTime(uint64_t fileTime);

// Calendar fields of a file time in UTC; false when the year falls outside 1601..30827.
bool FileTimeToCalendar(uint64_t fileTime, CalendarTime* out);
// The file time of UTC calendar fields (milliseconds included); false for fields out of range.
bool CalendarToFileTime(const CalendarTime& cal, uint64_t* out);
// Calendar fields of a file time in the machine's local time zone; false when it cannot be converted.
bool FileTimeToLocalCalendar(uint64_t fileTime, CalendarTime* out);

// Packed DOS date-time: date in the high 16 bits ((year - 1980) << 9 | month << 5 | day), time in the
// low 16 bits (hour << 11 | minute << 5 | second / 2). Years outside 1980..2107 cannot be packed.
uint32_t PackDosDateTime(const CalendarTime& cal);
CalendarTime UnpackDosDateTime(uint32_t packed);

}  // namespace platform
