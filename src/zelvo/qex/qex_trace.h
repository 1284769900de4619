// Trace mask bits of the QEX server: queue and connection traces, and sequence, counter and detail traces.
#pragma once

#include <cstdint>

#include "foundation/lnq/lnq.h"

namespace QEX {

inline constexpr uint32_t kTraceQueues = 0x2000000;
inline constexpr uint32_t kTraceDetail = 0x4000000;

inline bool TraceOn(uint32_t bit) {
    return (LNQGetTraceMask() & bit) != 0;
}

}  // namespace QEX
