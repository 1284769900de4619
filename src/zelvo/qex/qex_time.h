// Times of the QEX messages and the Zelvo payloads: milliseconds since 1970-01-01 00:00:00 UTC, from the
// process clock (platform::FileTimeNow). A time not after 1970 is 0.
#pragma once

#include <cstdint>

#include "platform/clock.h"

namespace QEX {

inline constexpr int64_t kFileTimeMsAt1970 = 11644473600000LL;

// A file time (100 ns units since 1601) as milliseconds since 1970; 0 before 1970.
inline int64_t FileTimeToMs(uint64_t fileTime) {
    int64_t ms = static_cast<int64_t>(fileTime / platform::kFileTimeUnitsPerMillisecond) - kFileTimeMsAt1970;
    return ms > 0 ? ms : 0;
}
inline int64_t FileTimeToMs(uint32_t high, uint32_t low) {
    return FileTimeToMs((static_cast<uint64_t>(high) << 32) | low);
}
inline int64_t GetCurrentTimeMs() {
    return FileTimeToMs(platform::FileTimeNow());
}

}  // namespace QEX
