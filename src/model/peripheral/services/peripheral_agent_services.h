// The agent model of a peripheral (agents, tasks, agent records), as the peripheral reaches it. The default
// does nothing; the providing subsystem installs its own at start-up (QVO_SEAM). Main thread only.
#pragma once

#include <cstdint>
#include <string>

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
    // The agent of a skill target ID (any peripheral) → false when there is none; else its peripheral
    // number and, when it has an instrument, the instrument's extension text.
    virtual bool FindAgentInstrument(int32_t /*skillTargetID*/, std::string* /*peripheralNumber*/,
                                     bool* /*hasInstrument*/, std::string* /*instrument*/) {
        return false;
    }
    // Every agent of the peripheral: skill-group memberships of its voice domain to their initial state,
    // the voice domain reset (reason -1, a fresh instrument); an agent without a voice domain is traced
    // "Peripheral::ResetPeripheralDataObjects - voice MRD not found on PID:%d!".
    virtual void ResetVoiceDomains(Peripheral& /*peripheral*/, int32_t /*flag*/) {}
    // Every agent of the peripheral deleted (the peripheral's tear-down).
    virtual void DeleteAllAgents(Peripheral& /*peripheral*/) {}
};
// The programs install the peripheral's agent tables (model/peripheral_agents) as the provider; tests
// install doubles.
QVO_SEAM(PeripheralAgentServices)
