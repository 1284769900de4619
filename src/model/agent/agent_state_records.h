// The peripheral's agent real-time state records as an MRD entry closes the agent's record when the entry
// logs out. Provided by the peripheral's agent state table (its pending agent-state message), still to
// come. Main thread only.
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

// The programs install no provider of this seam yet: its default serves until its subsystem registers one
// (tests install doubles).
QVO_SEAM(AgentStateRecords)
