// The work on a peripheral's pre-calls that the peripheral's call tables do not hold themselves: the legacy
// pre-call messages held for the QTF and the pending pre-routed calls of each media routing domain. The
// peripheral's own call bookkeeping (calls/) files, sweeps and ends its calls. The default does nothing; the
// providing subsystem installs its own at start-up (QVO_SEAM). Main thread only.
#pragma once

#include <cstdint>

#include "controller/seams/installed.h"

class Peripheral;

class PeripheralCallServices {
  public:
    virtual ~PeripheralCallServices() = default;
    // Legacy pre-call messages older than "LegacyPreCallMonitorTimeout" are dropped.
    virtual void ExpireLegacyPreCallMessages(Peripheral& /*peripheral*/) {}
    // The periodic monitor of an active peripheral ages its pending pre-routed calls.
    virtual void MonitorPreRoutedCalls(Peripheral& /*peripheral*/) {}
};
// The programs install the routing client's pre-call processing (InstallPreRouting); tests install doubles.
QVO_SEAM(PeripheralCallServices)
