// The seconds the CTI server clients were connected in an interval, as the peripheral statistics take them
// into the voice object's interval data (ActiveCTIServerTime of the peripheral interval record). The CTI
// control blocks provide it (InstallCtiBlocks); the default counts no CTI server. Main thread only.
#pragma once

#include <cstdint>

#include "controller/seams/installed.h"

class CtiServerTime {
  public:
    virtual ~CtiServerTime() = default;
    // For every CTI server client that is connected, the seconds from the later of its activation and
    // intervalStart (64-bit time) to now, plus the seconds it was connected earlier in the interval, each
    // client's held at minutes x 60; summed. With clear, the clients' earlier seconds start again at 0
    // (the interval closes).
    virtual int32_t ConnectedSecondsInInterval(uint64_t /*intervalStart*/, int32_t /*minutes*/,
                                               bool /*clear*/) {
        return 0;
    }
};
QVO_SEAM(CtiServerTime)
