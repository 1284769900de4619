/*
 * Converts between file times, time_t, system_clock, calendar fields and packed DOS dates, and
 * hands out the current time through a replaceable source. FileTimeNow and TickCount load the
 * atomic g_clock pointer when called, so a source set by SetClockSource serves the next reading.
 * The UTC calendar conversions go through a count of days from 1970-01-01: DaysFromCivil and
 * CivilFromDays undo each other, and the day number of 1601-01-01 shifts that count to the start
 * of file time.
 */
#include "platform/clock.h"

#include <atomic>
#include <ctime>

namespace platform {
namespace {

class SystemClockSource : public ClockSource {
  public:
    uint64_t FileTimeNow() override { return FileTimeFromSystemClock(std::chrono::system_clock::now()); }
    uint32_t TickCount() override {
        auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(
            std::chrono::steady_clock::now().time_since_epoch());
        // Keeping the low 32 bits makes the tick go from 4294967295 back to 0 instead of
        // saturating.
        return static_cast<uint32_t>(static_cast<uint64_t>(ms.count()));
    }
};

SystemClockSource g_systemClock;
std::atomic<ClockSource*> g_clock{&g_systemClock};

constexpr int64_t kSecondsPerDay = 86400;
constexpr int kMinYear = 1601;
constexpr int kMaxYear = 30827;

// Days since 1970-01-01 of a civil date (proleptic Gregorian).
int64_t DaysFromCivil(int64_t y, int64_t m, int64_t d) {
    // January and February count as the last months of the year before, which puts the leap day at
    // the very end of a year that starts on 1 March.
    y -= m <= 2;
    const int64_t era = (y >= 0 ? y : y - 399) / 400;
    const int64_t yoe = y - era * 400;
    // With months counted from March as 0, (153 * n + 2) / 5 is the number of days before month n:
    // 31 for April, 61 for May.
    const int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    // An era of 400 years has 146097 days, and 719468 days lie between 0000-03-01 and 1970-01-01.
    // For 1970-01-01 itself, era 4 and day 135080 give 584388 + 135080 - 719468 = 0.
    return era * 146097 + doe - 719468;
}

void CivilFromDays(int64_t z, int* year, int* month, int* day) {
    z += 719468;
    // Division truncates toward zero, so negative day counts are moved down first to land in the
    // era that holds them.
    const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const int64_t doe = z - era * 146097;
    // The corrections take out leap days before dividing by 365. The last day of an era, 146096,
    // gives 145999 / 365 = 399 and so stays in the era's last year.
    const int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const int64_t y = yoe + era * 400;
    const int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const int64_t mp = (5 * doy + 2) / 153;
    const int64_t d = doy - (153 * mp + 2) / 5 + 1;
    const int64_t m = mp + (mp < 10 ? 3 : -9);
    *year = static_cast<int>(y + (m <= 2));
    *month = static_cast<int>(m);
    *day = static_cast<int>(d);
}

int DaysInMonth(int year, int month) {
    static const int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
    // 2000 is a leap year and 1900 is not. The month must be 1 to 12, since it indexes the table.
    return month == 2 && leap ? 29 : kDays[month - 1];
}

}  // namespace

void SetClockSource(ClockSource* source) {
    // The pointer alone is kept, so the source has to outlive its use here.
    g_clock.store(source ? source : &g_systemClock);
}

uint64_t FileTimeNow() {
    return g_clock.load()->FileTimeNow();
}

uint32_t TickCount() {
    return g_clock.load()->TickCount();
}

uint64_t FileTimeFromTimeT(int64_t seconds) {
    // This is -11644473600, the time_t of 1601-01-01. Earlier seconds are turned away before the
    // unsigned cast, where a negative difference would become a huge time.
    const int64_t minSeconds = -static_cast<int64_t>(kFileTimeUnixEpoch / kFileTimeUnitsPerSecond);
    if (seconds < minSeconds) return 0;
    return static_cast<uint64_t>(seconds - minSeconds) * kFileTimeUnitsPerSecond;
}

int64_t TimeTFromFileTime(uint64_t fileTime) {
    // Dividing before subtracting rounds down to the whole second on both sides of 1970.
    return static_cast<int64_t>(fileTime / kFileTimeUnitsPerSecond) -
           static_cast<int64_t>(kFileTimeUnixEpoch / kFileTimeUnitsPerSecond);
}

uint64_t FileTimeFromSystemClock(std::chrono::system_clock::time_point tp) {
    const int64_t units = std::chrono::duration_cast<std::chrono::duration<int64_t, std::ratio<1, 10000000>>>(
                              tp.time_since_epoch())
                              .count();
    if (units < -static_cast<int64_t>(kFileTimeUnixEpoch)) return 0;
    return static_cast<uint64_t>(units + static_cast<int64_t>(kFileTimeUnixEpoch));
}

std::chrono::system_clock::time_point SystemClockFromFileTime(uint64_t fileTime) {
    const int64_t units = static_cast<int64_t>(fileTime) - static_cast<int64_t>(kFileTimeUnixEpoch);
    auto duration = std::chrono::duration<int64_t, std::ratio<1, 10000000>>(units);
    return std::chrono::system_clock::time_point(
        std::chrono::duration_cast<std::chrono::system_clock::duration>(duration));
}

bool FileTimeToCalendar(uint64_t fileTime, CalendarTime* out) {
    const uint64_t totalMs = fileTime / kFileTimeUnitsPerMillisecond;
    const int64_t totalSeconds = static_cast<int64_t>(totalMs / 1000);
    const int64_t days1601 = totalSeconds / kSecondsPerDay;
    const int64_t secondOfDay = totalSeconds % kSecondsPerDay;
    const int64_t days1970 = days1601 + DaysFromCivil(1601, 1, 1);
    CalendarTime cal;
    // Successive calls (a clock tick a second) mostly fall on the same day: its date is kept per thread.
    thread_local int64_t lastDays = INT64_MIN;
    thread_local int lastYear = 0, lastMonth = 0, lastDay = 0;
    // INT64_MIN matches no day a file time can give, so a thread's first call computes the date.
    if (days1970 != lastDays) {
        CivilFromDays(days1970, &lastYear, &lastMonth, &lastDay);
        lastDays = days1970;
    }
    cal.year = lastYear;
    cal.month = lastMonth;
    cal.day = lastDay;
    // The check follows the cache, so a remembered day outside the range is refused too, and *out
    // is left untouched.
    if (cal.year < kMinYear || cal.year > kMaxYear) return false;
    cal.hour = static_cast<int>(secondOfDay / 3600);
    cal.minute = static_cast<int>(secondOfDay / 60 % 60);
    cal.second = static_cast<int>(secondOfDay % 60);
    cal.millisecond = static_cast<int>(totalMs % 1000);
    // 1601-01-01 was a Monday.
    cal.dayOfWeek = static_cast<int>((days1601 + 1) % 7);
    *out = cal;
    return true;
}

bool CalendarToFileTime(const CalendarTime& cal, uint64_t* out) {
    if (cal.year < kMinYear || cal.year > kMaxYear || cal.month < 1 || cal.month > 12) return false;
    // The month was checked above, because DaysInMonth indexes its table with it.
    if (cal.day < 1 || cal.day > DaysInMonth(cal.year, cal.month)) return false;
    if (cal.hour < 0 || cal.hour > 23 || cal.minute < 0 || cal.minute > 59 || cal.second < 0 ||
        cal.second > 59)
        return false;
    if (cal.millisecond < 0 || cal.millisecond > 999) return false;
    const int64_t days = DaysFromCivil(cal.year, cal.month, cal.day) - DaysFromCivil(1601, 1, 1);
    const int64_t seconds = days * kSecondsPerDay + cal.hour * 3600 + cal.minute * 60 + cal.second;
    *out = static_cast<uint64_t>(seconds) * kFileTimeUnitsPerSecond +
           static_cast<uint64_t>(cal.millisecond) * kFileTimeUnitsPerMillisecond;
    return true;
}

bool FileTimeToLocalCalendar(uint64_t fileTime, CalendarTime* out) {
    const time_t seconds = static_cast<time_t>(TimeTFromFileTime(fileTime));
    struct tm local = {};
    if (localtime_r(&seconds, &local) == nullptr) return false;
    out->year = local.tm_year + 1900;
    out->month = local.tm_mon + 1;
    out->day = local.tm_mday;
    out->hour = local.tm_hour;
    out->minute = local.tm_min;
    out->second = local.tm_sec;
    // localtime_r works in whole seconds, so the milliseconds come from the file time itself.
    out->millisecond = static_cast<int>(fileTime / kFileTimeUnitsPerMillisecond % 1000);
    out->dayOfWeek = local.tm_wday;
    return true;
}

uint32_t PackDosDateTime(const CalendarTime& cal) {
    const uint32_t date = (static_cast<uint32_t>(cal.year - 1980) & 0x7F) << 9 |
                          (static_cast<uint32_t>(cal.month) & 0xF) << 5 |
                          (static_cast<uint32_t>(cal.day) & 0x1F);
    // Seconds are halved to fit 5 bits: 47 is stored as 23 and unpacks as 46.
    const uint32_t time = (static_cast<uint32_t>(cal.hour) & 0x1F) << 11 |
                          (static_cast<uint32_t>(cal.minute) & 0x3F) << 5 |
                          (static_cast<uint32_t>(cal.second / 2) & 0x1F);
    return date << 16 | time;
}

CalendarTime UnpackDosDateTime(uint32_t packed) {
    const uint32_t date = packed >> 16;
    const uint32_t time = packed & 0xFFFF;
    CalendarTime cal;
    cal.year = static_cast<int>(date >> 9) + 1980;
    cal.month = static_cast<int>(date >> 5 & 0xF);
    cal.day = static_cast<int>(date & 0x1F);
    cal.hour = static_cast<int>(time >> 11);
    cal.minute = static_cast<int>(time >> 5 & 0x3F);
    cal.second = static_cast<int>(time & 0x1F) * 2;
    return cal;
}

}  // namespace platform
