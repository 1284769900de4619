// The process-wide set of agents waiting for their next Zelvo real-time update, as the peripheral's agent
// records add to it when an agent's record closes. Provided by the Zelvo publication of agents, still to
// come: until then the default keeps nothing (tests install a double). Main thread only.
#pragma once

#include <cstdint>

#include "controller/seams/installed.h"

class AgentZelvoUpdateSet {
  public:
    virtual ~AgentZelvoUpdateSet() = default;
    // Adds the pair (peripheral id, agent skill target id); a pair already present stays once.
    virtual void Add(int32_t /*peripheralID*/, int32_t /*agentSkillTargetID*/) {}
};

// The programs install no provider of this seam yet: the Zelvo publication of agents registers one when it is
// built; until then the default keeps nothing (tests install doubles).
QVO_SEAM(AgentZelvoUpdateSet)
