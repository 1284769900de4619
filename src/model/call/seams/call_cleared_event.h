// The call-cleared event a call makes up itself (the peripheral or a VRU ends a call the switch will not
// report): filled in from the peripheral's CSTA event template, traced as a CSTA event and relayed to the
// CTI clients. The CSTA event processing above the call model provides it; the default does nothing (a
// node without CTI clients has no one to tell).
#pragma once

#include <cstdint>

#include "controller/seams/installed.h"

class Call;

class CallClearedEvents {
  public:
    virtual ~CallClearedEvents() = default;
    // The call-cleared event (class 4, type 54) of the call with that cause.
    virtual void SimulateCallClearedEvent(const Call& /*call*/, int32_t /*cause*/) {}
};
QVO_SEAM(CallClearedEvents)
