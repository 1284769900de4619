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

// The program installs the process's disk writer (reporting/hist/disk_io.h) as its provider.
QVO_SEAM(DiskWriter)
