// What the configuration objects reach in the agent model: the agent on a device target. The agent model
// installs its object at start-up (controller/seams/installed.h). Main thread only.
#pragma once

#include <cstdint>

#include "controller/seams/installed.h"

class Agent;  // of the agent model

// The agent model: the agent on a device target.
class AgentTargets {
  public:
    virtual ~AgentTargets() = default;
    // The skill target ID of an agent (-1 when none).
    virtual int32_t AgentSkillTargetID(Agent* /*agent*/) { return -1; }
    // The agent no longer has a network target (the agent model's SetNetworkTargetID with -1). The agent
    // model answers by calling DeviceTargetLeftByAgent for the device target it held.
    virtual void AgentLeavesNetworkTarget(Agent* /*agent*/) {}
};

// The programs install the agent model's provider (InstallAgentTargets, with the agents); tests install
// doubles.
QVO_SEAM(AgentTargets)
