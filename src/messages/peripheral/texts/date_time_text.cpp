/*
 * Turns UTC file times into trace text, and moves or tests packed DOS date-times, with the
 * platform clock supplying the current time. FormatFileTime writes the date into the caller's
 * buffer and FormatAge then appends to it, so that buffer must already hold a string. Packed times
 * are moved by way of a file time, which carries days, months and years. No state is kept between
 * calls.
 */
#include "messages/peripheral/texts/date_time_text.h"

#include <cmath>
#include <cstdio>
#include <cstring>

#include "platform/clock.h"

namespace {

constexpr uint64_t kUnitsPerMinute = 600000000ULL;

// The value rounded down to one decimal.
double OneDecimal(double value) {
    // "%.1f" alone rounds to the nearest tenth: 7199 seconds are 119.98 minutes and must read
    // 119.9, not 120.0.
    return std::floor(value * 10.0) / 10.0;
}

}  // namespace

const char* FormatFileTime(uint64_t fileTime, char* out, int withAge) {
    if (fileTime == 0) {
        std::snprintf(out, kFileTimeTextSize, "--");
        return out;
    }
    platform::CalendarTime cal;
    if (!platform::FileTimeToCalendar(fileTime, &cal)) {
        std::snprintf(out, kFileTimeTextSize, "Invalid");
        return out;
    }
    std::snprintf(out, kFileTimeTextSize, "%02d/%02d %02d:%02d:%02d", cal.month, cal.day, cal.hour,
                  cal.minute, cal.second);
    if (withAge != 0) FormatAge(fileTime, out, kFileTimeTextSize);
    return out;
}

void FormatAge(uint64_t fileTime, char* out, size_t size) {
    const int64_t now = static_cast<int64_t>(platform::FileTimeNow());
    int64_t difference = now - static_cast<int64_t>(fileTime);
    const bool future = difference < 0;
    if (future) difference = -difference;
    // File times count 100 ns units, so adding half a second rounds to the nearest whole second.
    const int64_t seconds = (difference + 5000000) / 10000000;
    char age[100];
    if (seconds <= 120) {
        std::snprintf(age, sizeof age, "%d sec", static_cast<int>(seconds));
    } else if (seconds <= 7200) {
        std::snprintf(age, sizeof age, "%.1f min", OneDecimal(static_cast<double>(seconds) / 60.0));
    } else if (seconds <= 172800) {
        std::snprintf(age, sizeof age, "%.1f hr", OneDecimal(static_cast<double>(seconds) / 3600.0));
    } else {
        std::snprintf(age, sizeof age, "%.1f day", OneDecimal(static_cast<double>(seconds) / 86400.0));
    }
    const size_t used = strnlen(out, size);
    // Without a terminator within `size`, `used` equals `size` and nothing is appended; an age
    // that does not fit is cut.
    if (used < size) std::snprintf(out + used, size - used, " (%s%s)", future ? "+" : "", age);
}

uint32_t AddMinutesToPackedTime(uint32_t packed, int16_t minutes) {
    uint64_t fileTime = 0;
    if (!platform::CalendarToFileTime(platform::UnpackDosDateTime(packed), &fileTime))
        return kPackedTimeInvalid;
    const int64_t moved = static_cast<int64_t>(fileTime) +
                          static_cast<int64_t>(minutes) * static_cast<int64_t>(kUnitsPerMinute);
    // A negative sum would become a huge time in the unsigned cast below.
    if (moved < 0) return kPackedTimeInvalid;
    platform::CalendarTime cal;
    if (!platform::FileTimeToCalendar(static_cast<uint64_t>(moved), &cal)) return kPackedTimeInvalid;
    // The packed year has 7 bits counted from 1980, so 2107 is the last that fits.
    if (cal.year < 1980 || cal.year > 2107) return kPackedTimeInvalid;
    return platform::PackDosDateTime(cal);
}

int IsPackedTimeReached(uint32_t packed) {
    platform::CalendarTime now;
    if (!platform::FileTimeToCalendar(platform::FileTimeNow(), &now)) return 0;
    return platform::PackDosDateTime(now) >= packed ? 1 : 0;
}
