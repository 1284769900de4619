// A peripheral's own Zelvo snapshot (its agents and their states) for a snapshot request, as the controller
// asks for it after its response. Installed by the peripheral model; the default publishes nothing. Main
// thread.
#pragma once

#include <string>

#include "controller/seams/installed.h"

class PeripheralBase;

class PeripheralSnapshot {
  public:
    virtual ~PeripheralSnapshot() = default;
    virtual void PublishSnapshot(PeripheralBase& /*peripheral*/, const std::string& /*requestId*/) {}
};
// The programs install no provider of this seam yet: the agent model's snapshot walk over the peripheral's
// agents registers one when it is built; until then nothing is published (tests install doubles).
QVO_SEAM(PeripheralSnapshot)
