// The peripheral's agent real-time state records as an MRD entry closes the agent's record when the entry
// logs out, and as an agent that goes while it holds a device target has it removed. Provided by the
// peripheral's agent tables (their pending agent-state message, model/peripheral_agents). Main thread only.
#pragma once

#include "controller/seams/installed.h"

class Agent;
class PeripheralBase;

class AgentStateRecords {
  public:
    virtual ~AgentStateRecords() = default;
    // Closes the agent's real-time state record (element 46 with value 0 and the end-of-record mark).
    virtual void CloseAgentStateRecord(PeripheralBase& /*peripheral*/, Agent& /*agent*/) {}
    // A record of its own that removes the agent's network target at the central controller (the voice MRD
    // and element 27 with the agent's network target id).
    virtual void RemoveAgentNetworkTarget(PeripheralBase& /*peripheral*/, Agent& /*agent*/) {}
};

// The programs install the peripheral's agent tables as the provider (tests install doubles).
QVO_SEAM(AgentStateRecords)
