// The actions of the controller timers; the intake installs its actions at start-up (not owned; null
// restores the default).
#pragma once

#include <cstdint>

#include "controller/seams/installed.h"

class QVOTimer;

// Creates the control block's timers by kind (1 to 31) and receives their expiries.
class QVOTimerServices {
  public:
    virtual ~QVOTimerServices() = default;
    // A new, unregistered timer of the kind; the default makes a QVOTimer.
    virtual QVOTimer* Create(int32_t kind);
    // The action of an expired timer of the kind; the default does nothing.
    virtual void Expired(QVOTimer* /*timer*/) {}
};

QVO_SEAM(QVOTimerServices)
