// The CTI clients' third-party requests of a peripheral, as the peripheral reaches them. The default does
// nothing; the providing subsystem installs its own at start-up (QVO_SEAM). Main thread only.
#pragma once

#include <cstdint>

#include "controller/seams/installed.h"

class Peripheral;

// The third-party requests of the CTI clients.
class PeripheralCtiServices {
  public:
    virtual ~PeripheralCtiServices() = default;
    // The pending third-party requests of the peripheral fail.
    virtual void FailPendingRequests(Peripheral& /*peripheral*/) {}
    // The active CTI servers are told that the peripheral is PROCESSOR_OFFLINE.
    virtual void ReportProcessorOffline(Peripheral& /*peripheral*/) {}
};
QVO_SEAM(PeripheralCtiServices)
