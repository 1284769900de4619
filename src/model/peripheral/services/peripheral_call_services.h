// The call model's work on a peripheral that the peripheral's call tables do not hold themselves: the
// legacy pre-call messages held for the QTF. The peripheral's own call bookkeeping (calls/) files, sweeps
// and ends its calls. The default does nothing; the providing subsystem installs its own at start-up
// (QVO_SEAM). Main thread only.
#pragma once

#include <cstdint>

#include "controller/seams/installed.h"

class Peripheral;

class PeripheralCallServices {
  public:
    virtual ~PeripheralCallServices() = default;
    // Legacy pre-call messages older than "LegacyPreCallMonitorTimeout" are dropped.
    virtual void ExpireLegacyPreCallMessages(Peripheral& /*peripheral*/) {}
};
// The programs install no provider of this seam yet: the call model registers one when its legacy pre-call
// messages are built; until then the default expires nothing (tests install doubles).
QVO_SEAM(PeripheralCallServices)
