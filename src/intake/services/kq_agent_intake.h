// What the intake hands to the subsystem that keeps the router's intervals. Every operation defaults to doing
// nothing; the subsystem implements the interface and installs it at start-up (controller/seams/installed.h)
// before the intake starts. Main dispatch thread only.
#pragma once

#include <cstdint>

#include "controller/seams/installed.h"

// The central controller's timer notification, for the subsystem that keeps the router's intervals.
class KQAgentIntake {
  public:
    virtual ~KQAgentIntake() = default;
    // The central controller's timer notification (DOS date-time).
    virtual void TimerNotification(uint32_t /*dosDateTime*/) {}
};
// The programs install no provider, and nothing outside the tests calls it: the intake hands the timer
// notification to the KQ-wide router time (ProcessTimerNotification) instead (tests install doubles).
QVO_SEAM(KQAgentIntake)
