// The reporting subsystem's disk writer as the node manager, the configuration and the intake reach it;
// the reporting subsystem installs it at start-up (controller/seams/installed.h).
#pragma once

#include "controller/seams/installed.h"

// The disk writer of the reporting subsystem.
class DiskWriter {
  public:
    virtual ~DiskWriter() = default;
    virtual void StopDiskWriter() {}
    // Does nothing when the writer runs already.
    virtual void StartDiskWriter() {}
};

// The programs install no provider of this seam yet: its default serves until its subsystem registers one
// (tests install doubles).
QVO_SEAM(DiskWriter)
