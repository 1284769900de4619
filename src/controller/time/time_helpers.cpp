/*
 * Converts between 100 ns times, seconds, milliseconds and packed DOS date-times, and turns them
 * into text. Helpers that depend on the present read the clock and zone delta from
 * GetGlobalInformation, which must be set up before they are called. Differences of DOS date-times
 * go through FieldSeconds, which needs no time-zone rules of the machine; LocalTimeStamp differs,
 * because mktime applies them.
 */
#include "controller/time/time_helpers.h"

#include <cinttypes>
#include <climits>
#include <ctime>

#include "controller/global_information.h"
#include "foundation/lnq/lnq.h"
#include "platform/byte_order.h"
#include "platform/clock.h"

namespace {

// Calendar seconds of a DOS date-time's fields taken as UTC; false when they do not form a date.
bool FieldSeconds(uint32_t dos, int64_t* out) {
    const platform::CalendarTime cal = platform::UnpackDosDateTime(dos);
    uint64_t time = 0;
    if (!platform::CalendarToFileTime(cal, &time)) return false;
    *out = platform::TimeTFromFileTime(time);
    return true;
}

// The delta is in minutes and is what must be added to local time to get UTC: -60 means local time
// is an hour ahead and gives -3600.
int64_t ZoneSeconds() {
    return static_cast<int64_t>(GetGlobalInformation()->GetZoneDelta()) * 60;
}

}  // namespace

uint64_t TimeToMilliseconds(uint64_t t) {
    return (t + 5000) / 10000;
}
uint64_t TimeToSeconds(uint64_t t) {
    return (t + 5000000) / kTimeUnitsPerSecond;
}
int32_t TimeToClampedSeconds(uint64_t t) {
    // Rounds by looking at the remainder instead of adding half a second to t, so a value near the
    // top of the 64-bit range cannot wrap to a small one.
    const uint64_t seconds = t / kTimeUnitsPerSecond + (t % kTimeUnitsPerSecond >= 5000000 ? 1 : 0);
    return seconds > INT32_MAX ? INT32_MAX : static_cast<int32_t>(seconds);
}
int32_t ClampedSecondsSum(int64_t a, int64_t b, int64_t c) {
    const int64_t sum = a + b + c;
    return sum > INT32_MAX ? INT32_MAX : sum < INT32_MIN ? INT32_MIN : static_cast<int32_t>(sum);
}
uint64_t SecondsToTime(int32_t s) {
    if (s <= 0) return 0;
    // Half a second is taken off so that TimeToSeconds gives s back: 2 becomes 15000000, the
    // smallest time that rounds to 2.
    return static_cast<uint64_t>(s) * kTimeUnitsPerSecond - 5000000;
}
uint64_t AddSecondsToTime(uint64_t t, int32_t s) {
    // A negative s becomes a large unsigned value whose addition wraps, which amounts to a
    // subtraction: 30000000 with -2 gives 10000000.
    return t + static_cast<uint64_t>(static_cast<int64_t>(s) * static_cast<int64_t>(kTimeUnitsPerSecond));
}
uint64_t GetTimeDifference(uint64_t a, uint64_t b) {
    return a - b;
}
uint64_t GetSecondsBetween(uint64_t a, uint64_t b) {
    return (a - b + 5000000) / kTimeUnitsPerSecond;
}
uint64_t GetElapsedTime(uint64_t t) {
    // t must not be ahead of the controller clock, or the unsigned difference wraps to a huge
    // value.
    return GetGlobalInformation()->GetCurrentTime() - t;
}
uint64_t GetElapsedSeconds(uint64_t t) {
    return GetSecondsBetween(GetGlobalInformation()->GetCurrentTime(), t);
}
uint64_t TimeToMillisecondsRounded(uint64_t t) {
    // Not interchangeable with TimeToMilliseconds: a time of 1 gives 5 here and 0 there.
    return t == 0 ? 0 : (t + 50000) / 10000;
}
uint64_t GetCurrentTimeMilliseconds() {
    return TimeToMillisecondsRounded(GetGlobalInformation()->GetCurrentTime());
}
uint64_t MakeTime64(uint32_t low, uint32_t high) {
    // The high half is widened before the shift, as shifting a 32-bit value by 32 is undefined.
    return (static_cast<uint64_t>(high) << 32) | low;
}
uint64_t ReadTime64(const uint8_t* address) {
    return platform::LoadU64(address);
}

int32_t GetSecondsUntil(uint32_t dosDateTime) {
    if (dosDateTime == kNoDosDateTime) return 0;
    int64_t target = 0;
    // A date-time that does not convert gives 0, which callers cannot tell from a target that is
    // now.
    if (!FieldSeconds(dosDateTime, &target)) return 0;
    platform::CalendarTime now;
    uint64_t nowFields = 0;
    if (!platform::FileTimeToCalendar(GetGlobalInformation()->GetLocalTime(), &now)) return 0;
    // DOS date-times carry no milliseconds, so they are dropped from the current time as well.
    now.millisecond = 0;
    if (!platform::CalendarToFileTime(now, &nowFields)) return 0;
    // Both as local calendar seconds (fields + zone); the target then less the zone once more.
    const int64_t zone = ZoneSeconds();
    // The zone cancels out on the target and stays on the current time. With delta -60, a target
    // of 11:00 at local 10:00 gives 3600 + 3600 = 7200.
    const int64_t result = (target + zone) - zone - (platform::TimeTFromFileTime(nowFields) + zone);
    return static_cast<int32_t>(result);
}

int32_t GetMinutesBetween(uint32_t a, uint32_t b) {
    if (a == kNoDosDateTime || b == kNoDosDateTime) return 0;
    int64_t sa = 0, sb = 0;
    if (!FieldSeconds(a, &sa) || !FieldSeconds(b, &sb)) return 0;
    // No zone is applied, since it would cancel in the difference; 90 seconds give 1 and -90 give
    // -1.
    return static_cast<int32_t>((sb - sa) / 60);
}

int32_t CompareDateTime(uint32_t a, uint32_t b) {
    // The none value is also the largest unsigned number, so it ranks as later than any date; only
    // two of them together need an answer of their own, 0 instead of 3.
    if (a == kNoDosDateTime && b == kNoDosDateTime) return 0;
    if (a == kNoDosDateTime) return 1;
    if (b == kNoDosDateTime) return 2;
    if (a > b) return 1;
    if (b > a) return 2;
    return 3;
}

char* FormatDOSDateTime(uint32_t dosDateTime, char* buffer) {
    platform::CalendarTime cal = platform::UnpackDosDateTime(dosDateTime);
    // A packed 0 has month 0 and day 0, which is no date, so the first representable day is
    // printed instead.
    if (dosDateTime == 0) {
        cal.month = 1;
        cal.day = 1;
        cal.year = 1980;
    }
    std::snprintf(buffer, 32, "%02d/%02d/%02d %02d:%02d:%02d", cal.month, cal.day, cal.year, cal.hour,
                  cal.minute, cal.second);
    return buffer;
}

std::string FormatDOSDateTime(uint32_t dosDateTime) {
    char buffer[32];
    // The returned pointer is copied into the string before the local buffer goes out of scope.
    return FormatDOSDateTime(dosDateTime, buffer);
}

std::string FormatFileTimeText(uint64_t fileTime) {
    platform::CalendarTime cal;
    char text[48];
    if (!platform::FileTimeToCalendar(fileTime, &cal)) {
        std::snprintf(text, sizeof text, "%" PRIu64, fileTime);
    } else {
        std::snprintf(text, sizeof text, "%04d-%02d-%02d %02d:%02d:%02d.%03d", cal.year, cal.month, cal.day,
                      cal.hour, cal.minute, cal.second, cal.millisecond);
    }
    return text;
}

void FormatFileTime(std::FILE* stream, uint64_t fileTime) {
    if (stream == nullptr) return;
    std::fputs(FormatFileTimeText(fileTime).c_str(), stream);
}

bool DosDateTimeOfTime(uint64_t time, uint32_t* out) {
    platform::CalendarTime cal;
    // The packed year is a 7-bit offset from 1980, hence the limit of 2107; on failure the output
    // is left untouched.
    if (!platform::FileTimeToCalendar(time, &cal) || cal.year < 1980 || cal.year > 2107) return false;
    *out = platform::PackDosDateTime(cal);
    return true;
}

bool CurrentLocalDosDateTime(uint32_t* out) {
    return DosDateTimeOfTime(GetGlobalInformation()->GetLocalTime(), out);
}

uint32_t ToggleRTMarker(int32_t* flag) {
    // Any nonzero flag counts as set, but it is stored back as 0 or 1.
    const bool wasSet = *flag != 0;
    *flag = wasSet ? 0 : 1;
    return wasSet ? 0xFFAEBF7Du : 0xFFAFBF7Du;
}

uint32_t LocalTimeStamp(uint64_t localTime) {
    platform::CalendarTime cal;
    if (!platform::FileTimeToCalendar(localTime, &cal)) {
        LNQTraceMessage("Error from FileTimeToSystemTime.");
        return 0;
    }
    if (cal.year < 1900) return 0;
    std::tm fields{};
    fields.tm_year = cal.year - 1900;
    fields.tm_mon = cal.month - 1;
    fields.tm_mday = cal.day;
    fields.tm_hour = cal.hour;
    fields.tm_min = cal.minute;
    fields.tm_sec = cal.second;
    fields.tm_isdst = -1;
    // mktime reports a failure as -1, which comes out here as 0xFFFFFFFF and not as 0.
    return static_cast<uint32_t>(static_cast<uint64_t>(std::mktime(&fields)));
}
