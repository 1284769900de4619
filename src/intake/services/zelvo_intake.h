// What the intake hands to the Zelvo subsystem. Every operation defaults to doing
// nothing; the subsystem implements the interface and installs it at start-up (controller/seams/installed.h)
// before the intake starts. Main dispatch thread only.
#pragma once

#include <cstdint>

#include "controller/seams/installed.h"

// The Zelvo subsystem: the time-interval report and the per-message batch.
class ZelvoIntake {
  public:
    virtual ~ZelvoIntake() = default;
    // The central controller's clock was set (configured controllers only): the time-interval report is
    // published with the central controller time and the controller time (100 ns units).
    virtual void PublishTimeIntervalReport(uint64_t /*centralControllerTime*/, uint64_t /*time*/) {}
    // The per-message batch around one message of classes 0, 3, 6 and 129: what the message publishes
    // leaves as one batch when it ends.
    virtual void BeginMessageBatch() {}
    virtual void EndMessageBatch() {}
};
// The programs install no provider of this seam yet: the Zelvo publishing (QEX controller) registers one
// when it is built; until then the default does nothing (tests install doubles).
QVO_SEAM(ZelvoIntake)
