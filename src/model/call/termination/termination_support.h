// Small helpers the sources of a call's end share: whole seconds of a duration, the call types of a dialer,
// the client types of the IP peripherals and the text of a string item of the call.
#pragma once

#include <climits>
#include <cstdint>
#include <initializer_list>
#include <string>

namespace termination {

// Seconds of a 100 ns duration, rounded; a duration past the int32 range counts as its largest value.
inline int32_t Seconds(uint64_t time) {
    // From INT32_MAX and a half seconds on the rounded value is past the range; below, the half second is
    // added before one division.
    constexpr uint64_t kPastRange = INT32_MAX * 10'000'000ull + 5'000'000ull;
    if (time >= kPastRange) return INT32_MAX;
    return static_cast<int32_t>((time + 5'000'000ull) / 10'000'000ull);
}

// A sum of seconds held within the int32 range (durations from a peer can reach it on their own).
inline int32_t ClampedSum(std::initializer_list<int64_t> seconds) {
    int64_t sum = 0;
    for (const int64_t s : seconds) sum += s;
    return sum > INT32_MAX ? INT32_MAX : sum < INT32_MIN ? INT32_MIN : static_cast<int32_t>(sum);
}

inline bool IsDialerType(int32_t type) {
    return type == 7 || type == 17 || (type >= 27 && type <= 37);
}

inline bool IsIPClientType(int32_t clientType) {
    return clientType == 30 || clientType == 51 || clientType == 52 || clientType == 54;
}

// The item's text; none: empty.
inline std::string Text(const char* text) {
    return text != nullptr ? std::string(text) : std::string();
}

}  // namespace termination
