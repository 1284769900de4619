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
// The programs install the peripherals' agent tables as the provider (InstallPeripheralAgents): the
// peripheral keeps the request id and walks its agents on its snapshot timer; their snapshot events go
// through the Zelvo controller (AgentQexPublisher) (tests install doubles).
QVO_SEAM(PeripheralSnapshot)
