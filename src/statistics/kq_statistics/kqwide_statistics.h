// Values the KQ-wide statistics share: the controller's time ticks per second, and the peripheral id
// (all peripherals) and interval length of the controller's half-hour and real-time messages.
#pragma once

#include <cstdint>

namespace kqwide_statistics {

inline constexpr uint64_t kTicksPerSecond = 10'000'000ULL;
inline constexpr uint16_t kAllPeripherals = 0xFFFF;
inline constexpr int32_t kIntervalMinutes = 30;

}  // namespace kqwide_statistics
