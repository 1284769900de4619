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
// The programs install no provider of this seam yet: the process status table of the operations and
// diagnostics commands registers one when it is built; until then nobody is told (tests install doubles).
QVO_SEAM(ProcessStatusReports)
