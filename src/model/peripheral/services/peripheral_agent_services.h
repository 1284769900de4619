// The agent model of a peripheral (agents, tasks, agent records), as the peripheral reaches it. The default
// does nothing; the providing subsystem installs its own at start-up (QVO_SEAM). Main thread only.
#pragma once

#include <cstdint>

#include "controller/seams/installed.h"

class Peripheral;

// The agent model (agents, tasks, agent records of a peripheral).
class PeripheralAgentServices {
  public:
    virtual ~PeripheralAgentServices() = default;
    // Every agent of the peripheral logged out with the reason code (-1: none).
    virtual void LogoutAllAgents(Peripheral& /*peripheral*/, int32_t /*reasonCode*/) {}
    virtual void SyncAgentStateTable(Peripheral& /*peripheral*/, int32_t /*full*/) {}
    virtual void MonitorDeadTasks(Peripheral& /*peripheral*/) {}
    virtual void FlushAgentStates(Peripheral& /*peripheral*/) {}
    virtual void ProcessQueuedAgentAttributeSGAssignment(Peripheral& /*peripheral*/) {}
    // True when the snapshot has more to send (the timer runs again with the same period).
    virtual bool ProcessQexSnapshot(Peripheral& /*peripheral*/) { return false; }
    virtual void MonitorMediaLoginRequests(Peripheral& /*peripheral*/) {}
    // The request of a temporary agent ID range to the central controller.
    virtual void RequestTempIDRange(Peripheral& /*peripheral*/) {}
};
QVO_SEAM(PeripheralAgentServices)
