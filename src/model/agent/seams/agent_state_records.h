// The peripheral's agent real-time state records as an MRD entry closes the agent's record when the entry
// logs out. Provided by the peripheral's agent tables (their pending agent-state message,
// model/peripheral_agents). Main thread only.
#pragma once

#include "controller/seams/installed.h"

class Agent;
class PeripheralBase;

class AgentStateRecords {
  public:
    virtual ~AgentStateRecords() = default;
    // Closes the agent's real-time state record (element 46 with value 0 and the end-of-record mark).
    virtual void CloseAgentStateRecord(PeripheralBase& /*peripheral*/, Agent& /*agent*/) {}
};

// The programs install the peripheral's agent tables as the provider (tests install doubles).
QVO_SEAM(AgentStateRecords)
