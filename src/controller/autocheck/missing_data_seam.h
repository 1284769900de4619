// Whether missing-data recovery is in progress (the peripheral model and the reporting subsystem provide
// it: the control block's missing-data request pending, or a peripheral with missing-data activity). An
// automatic checksum is not available meanwhile. Until it is installed no recovery is in progress.
#pragma once

#include "controller/seams/installed.h"

class MissingDataActivity {
  public:
    virtual ~MissingDataActivity() = default;
    virtual bool InProgress() { return false; }
};
// The programs install the peripheral reporting's missing-data activity (InstallIntervalCycle); tests
// install doubles.
QVO_SEAM(MissingDataActivity)
