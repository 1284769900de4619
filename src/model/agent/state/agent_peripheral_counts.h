// The peripheral's agent counts as an agent's logins, logouts and availability changes move them: the
// logged-on count of each MRD, the count of logged-in agents, the count of logins outside the default
// skill group and the skill groups' available-agent counts. Provided by the peripheral's agent tables (the
// programs install them). Main thread only.
#pragma once

#include <cstdint>

#include "controller/seams/installed.h"

class Agent;
class AgentSkillGroup;
class MRDListEntry;
class PeripheralBase;

class PeripheralAgentCounts {
  public:
    virtual ~PeripheralAgentCounts() = default;
    // The MRD's first membership logged in (+1) or its last one out (-1).
    virtual void AddMRDLoggedOn(PeripheralBase& /*peripheral*/, int32_t /*mrdID*/, int32_t /*delta*/) {}
    // The peripheral's count of logged-in agents after such a login or logout (it moves only when the
    // agent has no other logged-in MRD).
    virtual void UpdateLoggedInAgents(PeripheralBase& /*peripheral*/, int32_t /*delta*/, Agent& /*agent*/,
                                      MRDListEntry& /*entry*/) {}
    // A membership unbound or not of its MRD's default skill group logged in (+1) or out (-1).
    virtual void AddNonDefaultLogins(PeripheralBase& /*peripheral*/, int32_t /*delta*/) {}
    // The membership's skill groups' available-agent counts move from one availability status to another
    // (0 not available, 1 HZX available, 2 application available).
    virtual void ReportSGAvailabilityCountsIfNecessary(PeripheralBase& /*peripheral*/, Agent& /*agent*/,
                                                       MRDListEntry& /*entry*/,
                                                       AgentSkillGroup& /*membership*/, int32_t /*oldStatus*/,
                                                       int32_t /*newStatus*/) {}
    // The same for every membership of a non-voice entry that is not LOGOUT.
    virtual void ReportAvailabilityCountsForMRD(PeripheralBase& /*peripheral*/, Agent& /*agent*/,
                                                MRDListEntry& /*entry*/, int32_t /*oldStatus*/,
                                                int32_t /*newStatus*/) {}
};

// The peripheral agents install the provider at start-up (tests install doubles).
QVO_SEAM(PeripheralAgentCounts)
