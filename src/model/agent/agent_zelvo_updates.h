// The Zelvo real-time update set as an agent's lines queue the agent for its next update. Provided by the
// Zelvo update set, still to come. Main thread only.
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

// The programs install no provider of this seam yet: its default serves until its subsystem registers one
// (tests install doubles).
QVO_SEAM(AgentZelvoUpdates)
