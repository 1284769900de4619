// What the intake hands to the reporting subsystem. Every operation defaults to doing
// nothing; the subsystem implements the interface and installs it at start-up (controller/seams/installed.h)
// before the intake starts. Main dispatch thread only.
#pragma once

#include <cstddef>
#include <cstdint>

#include "controller/seams/installed.h"

// The reporting subsystem: buffered and pass-through records.
class ReportingIntake {
  public:
    virtual ~ReportingIntake() = default;
    // Before the state is sent to the partner: every buffered record of the model is flushed.
    virtual void FlushAll() {}
    // Pass-through records replayed from a file (class 6, type 8) posted by the XRB client `source`.
    virtual void PassThruRecords(uint8_t /*source*/, const uint8_t* /*body*/, size_t /*length*/) {}
};
// The programs install the intake's provider: FlushAll flushes every peripheral's record streams and
// pass-through messages, PassThruRecords forwards the replayed records (reporting/pd/pass_thru.h); tests
// install doubles.
QVO_SEAM(ReportingIntake)
