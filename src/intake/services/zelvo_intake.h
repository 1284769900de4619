// What the intake hands to the Zelvo subsystem: the time reports and the per-message batch. The Zelvo
// controller sits below the intake, so the interface's own operations are the programs' behaviour: they
// call QEXController; tests install doubles (controller/seams/installed.h). Main dispatch thread only.
#pragma once

#include <cstdint>

#include "controller/seams/installed.h"

class ZelvoIntake {
  public:
    virtual ~ZelvoIntake() = default;
    // The controller's time report (100 ns units). A clock tick gives (tick time, 0): the report carries no
    // reference time. A configured controller whose central controller time was set gives (central
    // controller time, controller time): the central controller's time is the reference.
    virtual void PublishTimeIntervalReport(uint64_t centralControllerTime, uint64_t time);
    // The per-message batch around one message: the agents queued for Zelvo while it is handled are
    // published once each when it ends.
    virtual void BeginMessageBatch();
    virtual void EndMessageBatch();
};
// Its default is the real behaviour (the operations call the Zelvo controller): the programs install nothing
// in its place (tests install doubles).
QVO_SEAM(ZelvoIntake)
