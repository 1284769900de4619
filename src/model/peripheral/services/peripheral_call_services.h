// The call model and the call bookkeeping of a peripheral, as the peripheral reaches them. The default does
// nothing; the providing subsystem installs its own at start-up (QVO_SEAM). Main thread only.
#pragma once

#include <cstdint>

#include "controller/seams/installed.h"

class Peripheral;

// The call model and the call bookkeeping of a peripheral.
class PeripheralCallServices {
  public:
    virtual ~PeripheralCallServices() = default;
    virtual void TerminateAllCalls(Peripheral& /*peripheral*/, int32_t /*flag*/) {}
    virtual void EmptyPendingPreRoutedCalls(Peripheral& /*peripheral*/) {}
    virtual void MonitorPendingPreRoutedCalls(Peripheral& /*peripheral*/) {}
    virtual void MonitorDeadCalls(Peripheral& /*peripheral*/) {}
    virtual void ExpireLegacyPreCallMessages(Peripheral& /*peripheral*/) {}
};
QVO_SEAM(PeripheralCallServices)
