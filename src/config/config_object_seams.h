// What the configuration objects reach in subsystems above the controller, one interface per providing
// subsystem: the peripheral model (QTF state, the pass-on of a row to a peripheral's QTF, the
// inter-peripheral port maps) and the agent model (the agent on a device target). Each call has a
// do-nothing default; the subsystem implements its interface and installs it at start-up
// (controller/installed.h). Main thread only.
#pragma once

#include <cstdint>

#include "controller/installed.h"

class PeripheralBase;
class StdObjectBase;
namespace config_rows {
class DeviceTargetConfigRecord;
class InterPeripheralPortMapConfigRecord;
class ExpandedCallVariableConfigRecord;
}  // namespace config_rows

// The peripheral model: its QTF state, the pass-on of a row to a peripheral's QTF and the inter-peripheral
// port maps.
class PeripheralConfigTarget {
  public:
    virtual ~PeripheralConfigTarget() = default;

    // Whether the peripheral's QTF state is QTF_NULL (no QTF to tell); true by default.
    virtual bool IsQTFNull(PeripheralBase& /*peripheral*/) { return true; }
    // Passes one row on to the peripheral's QTF (its peripheral configuration entry).
    virtual void ConfigureDeviceTarget(PeripheralBase& /*peripheral*/,
                                       const config_rows::DeviceTargetConfigRecord& /*record*/) {}
    virtual void ConfigureExpandedCallVariable(
        PeripheralBase& /*peripheral*/, const config_rows::ExpandedCallVariableConfigRecord& /*record*/) {}

    // Inter-peripheral port maps by VRU trunk ID. The configuration decides what a row does and reports
    // the refusals; the default keeps no maps (every lookup finds none).
    virtual bool HasInterPeripheralPortMap(int32_t /*vruTrunkID*/) { return false; }
    virtual void AddInterPeripheralPortMap(
        const config_rows::InterPeripheralPortMapConfigRecord& /*record*/) {}
    virtual void RemoveInterPeripheralPortMap(int32_t /*vruTrunkID*/) {}
    virtual void UpdateInterPeripheralPortMap(
        const config_rows::InterPeripheralPortMapConfigRecord& /*record*/) {}
};

// The agent model: the agent on a device target.
class AgentTargets {
  public:
    virtual ~AgentTargets() = default;
    // The skill target ID of an agent (-1 when none).
    virtual int32_t AgentSkillTargetID(StdObjectBase* /*agent*/) { return -1; }
    // The agent no longer has a network target (the agent model's SetNetworkTargetID with -1). The agent
    // model answers by calling DeviceTargetLeftByAgent for the device target it held.
    virtual void AgentLeavesNetworkTarget(StdObjectBase* /*agent*/) {}
};

QVO_SEAM(PeripheralConfigTarget)
QVO_SEAM(AgentTargets)
