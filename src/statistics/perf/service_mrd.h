// The media routing domain a service's statistics treat apart: only voice services keep the counters of
// some client types and the longest-call times.
#pragma once

#include <cstdint>

namespace service_mrd {

inline constexpr int32_t kVoiceMRD = 1;

}  // namespace service_mrd
