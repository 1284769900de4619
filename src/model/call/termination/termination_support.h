// Small helpers the sources of a call's end share: whole seconds of a duration, the call types of a dialer,
// the client types of the IP peripherals and the text of a string item of the call.
#pragma once

#include <cstdint>
#include <string>

namespace termination {

// Seconds of a 100 ns duration, rounded.
inline int32_t Seconds(uint64_t time) {
    return static_cast<int32_t>((time + 5'000'000ull) / 10'000'000ull);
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
