// ProcessStatusReports: the process-status table of the operations subsystem is told of a companion process
// (side 1 A or 0 B, its XRB handle, state 2 out of service). The default tells nobody.
#pragma once

#include <cstdint>

#include "controller/seams/installed.h"

class ProcessStatusReports {
  public:
    virtual ~ProcessStatusReports() = default;
    virtual void ProcessReported(int32_t /*side*/, uint8_t /*handle*/, int32_t /*state*/) {}
};
// The programs install the process status table (InstallAdmin); tests install doubles.
QVO_SEAM(ProcessStatusReports)
