// The process-wide set of agents waiting for their next Zelvo real-time update, as the peripheral's agent
// records add to it when an agent's record closes. Provided by the Zelvo controller, which publishes each
// agent of the set once at the end of the input message. Main thread only.
#pragma once

#include <cstdint>

#include "controller/seams/installed.h"

class AgentZelvoUpdateSet {
  public:
    virtual ~AgentZelvoUpdateSet() = default;
    // Adds the pair (peripheral id, agent skill target id); a pair already present stays once.
    virtual void Add(int32_t /*peripheralID*/, int32_t /*agentSkillTargetID*/) {}
};

// The programs install the Zelvo controller's per-message batch (InstallQexController); without it nothing
// is kept (tests install doubles).
QVO_SEAM(AgentZelvoUpdateSet)
