// Values the KQ-wide statistics tests share (tests only): one second of the controller's clock and the
// physical controller of the test messages.
#pragma once

#include <cstdint>

namespace kq_test {

inline constexpr uint64_t kSecond = 10'000'000ULL;
inline constexpr int32_t kController = 5001;

}  // namespace kq_test
