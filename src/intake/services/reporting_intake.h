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
    // Pass-through records.
    virtual void PassThruRecords(const uint8_t* /*body*/, size_t /*length*/) {}
};
// The programs install the provider of the program entry: FlushAll flushes every peripheral's record
// streams (reporting/streams/record_stream_providers.h); the pass-through records keep the default (nothing
// passed on) until the pass-through files are built (tests install doubles).
QVO_SEAM(ReportingIntake)
