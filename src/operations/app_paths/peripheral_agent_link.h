// PeripheralAgentLink: what the application paths, the KQ agent link and maintenance mode ask of the agents
// of a peripheral (by MRD, their pending requests, their status at the QTF). The agent model implements
// it and installs it at start-up; until then each operation does nothing. Main thread only.
#pragma once

#include <cstdint>

#include "controller/seams/installed.h"

class PeripheralBase;

class PeripheralAgentLink {
  public:
    virtual ~PeripheralAgentLink() = default;
    virtual void LogAgentsOutOfMRD(PeripheralBase& /*peripheral*/, int32_t /*mrdID*/, int32_t /*reason*/) {}
    virtual void SetMRDAgentsWorkNotReady(PeripheralBase& /*peripheral*/, int32_t /*mrdID*/) {}
    virtual void ProcessMRDOutOfService(PeripheralBase& /*peripheral*/, int32_t /*mrdID*/, int32_t /*reason*/,
                                        int32_t /*flag*/) {}
    // Clears the four pending-request flags of every MRD entry of every agent of the peripheral.
    virtual void ClearAgentPendingRequests(PeripheralBase& /*peripheral*/) {}
    // Tells the QTF about all agents and re-sends every agent's status.
    virtual void NotifyQTFAboutAllAgentStatus(PeripheralBase& /*peripheral*/) {}
};
// The programs install the peripherals' agent tables as the provider (InstallLinkProviders): the MRD
// operations go to the multichannel agent logins and task table, the agents' status at the QTF to the
// peripheral's agent tables (tests install doubles).
QVO_SEAM(PeripheralAgentLink)
