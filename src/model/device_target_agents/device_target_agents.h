// The agent model's side of the calls routed to device targets: the device targets' agents and their
// extensions and the agents' instruments for the peripheral's device-target calls (DeviceTargetPreCalls),
// and the abort of a device target's pending pre-call when its agent leaves it (AgentDeviceTargets).
// InstallDeviceTargetAgents installs both providers once at start-up. Main thread only.
#pragma once

#include <cstdint>
#include <string>

#include "model/agent/seams/agent_device_targets.h"
#include "model/peripheral/device_target/device_target_abort.h"

class DeviceTargetAgentLookup final : public DeviceTargetPreCalls {
  public:
    // The device target of the control block with its agent's skill target id and extension (none when
    // the agent has no extension).
    DeviceTargetAgent DeviceTargetOf(Peripheral& peripheral, int32_t networkTargetID) override;
    // The peripheral's agent of the skill target id with the text of its instrument (none when it has
    // no instrument or an empty one).
    PeripheralAgentInstrument AgentOf(Peripheral& peripheral, int32_t agentSkillTargetID) override;
    std::string AgentExtensionOfTarget(Peripheral& peripheral, int32_t networkTargetID) override;
};

class DeviceTargetAgentAborts final : public AgentDeviceTargets {
  public:
    // The pending pre-call of the device target in media routing domain 1 is aborted with its router call
    // key, the value -1 for the CTI clients and the agent; nothing without one.
    void AbortDeviceTargetPreCall(PeripheralBase& peripheral, int32_t networkTargetID,
                                  int32_t agentSkillTargetID) override;
};

void InstallDeviceTargetAgents();
