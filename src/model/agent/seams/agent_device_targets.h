// The peripheral's device targets as an agent that leaves its device target aborts the call routed to it
// in advance. Provided through the peripheral's device-target abort (model/peripheral/device_target) by
// model/device_target_agents. Main thread only.
#pragma once

#include <cstdint>

#include "controller/seams/installed.h"

class PeripheralBase;

class AgentDeviceTargets {
  public:
    virtual ~AgentDeviceTargets() = default;
    // Aborts the pending pre-routed call (type 1) of a device target through the peripheral's device-target
    // abort.
    virtual void AbortDeviceTargetPreCall(PeripheralBase& /*peripheral*/, int32_t /*networkTargetID*/,
                                          int32_t /*agentSkillTargetID*/) {}
};

// The programs install model/device_target_agents as its provider; tests install doubles.
QVO_SEAM(AgentDeviceTargets)
