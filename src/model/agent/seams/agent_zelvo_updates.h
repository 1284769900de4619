// The Zelvo real-time update set as an agent's lines queue the agent for its next update. Provided by the
// peripheral's agent records (model/peripheral_agents), which queue the agent in the Zelvo update set.
// Main thread only.
#pragma once

#include "controller/seams/installed.h"

class Agent;
class PeripheralBase;

class AgentZelvoUpdates {
  public:
    virtual ~AgentZelvoUpdates() = default;
    // Queues the agent for a Zelvo real-time update.
    virtual void SendTPARealTimeUpdate(PeripheralBase& /*peripheral*/, Agent& /*agent*/) {}
};

// The programs install the peripheral's agent tables as the provider (tests install doubles).
QVO_SEAM(AgentZelvoUpdates)
