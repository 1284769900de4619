// The two traces of the expanded call context: ECCTraceDetail writes only while the process-wide ECC
// detail switch is on or the LNQ trace mask has bit 0x10000; ECCTraceError always writes. Both format
// into a 1024-byte buffer (the text is cut at 1023 characters) and hand it to LNQTraceMessage.
#pragma once

#include <cstdint>

#include "foundation/lnq/lnq_trace.h"

namespace ecc {

inline constexpr uint32_t kECCTraceMaskBit = 0x10000;

// Holds no data: the base of the bindata parser, so that the context's checks trace through it.
class TraceBase {
  public:
    static void ECCTraceDetail(const char* format, ...) LNQ_PRINTF(1, 2);
    static void ECCTraceError(const char* format, ...) LNQ_PRINTF(1, 2);
    // Whether a detail trace would be written now.
    static bool ECCDetailOn();
};

// The process-wide detail switch (off at start-up); main thread only.
void SetECCDetailSwitch(bool on);
bool GetECCDetailSwitch();

}  // namespace ecc
