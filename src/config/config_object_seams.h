// What the device target, dialed number and expanded call variable configuration reaches in subsystems
// above the controller: the peripheral model (QTF state and the pass-on of a row to a peripheral's QTF),
// the agent model (the agent on a device target), and the process-wide definition list of the expanded
// call context. Each call has a do-nothing default; the subsystem implements the interface and installs
// it at start-up. Installed objects are not owned; null restores the default. Main thread only.
#pragma once

#include <cstdint>
#include <string>

class PeripheralBase;
class StdObjectBase;
namespace config_rows {
class DeviceTargetConfigRecord;
class ExpandedCallVariableConfigRecord;
}  // namespace config_rows

class ConfigObjectServices {
  public:
    virtual ~ConfigObjectServices() = default;

    // Whether the peripheral's QTF state is QTF_NULL (no QTF to tell); true by default.
    virtual bool IsQTFNull(PeripheralBase& /*peripheral*/) { return true; }
    // Passes one row on to the peripheral's QTF (its peripheral configuration entry).
    virtual void ConfigureDeviceTarget(PeripheralBase& /*peripheral*/,
                                       const config_rows::DeviceTargetConfigRecord& /*record*/) {}
    virtual void ConfigureExpandedCallVariable(
        PeripheralBase& /*peripheral*/, const config_rows::ExpandedCallVariableConfigRecord& /*record*/) {}

    // The skill target ID of an agent (-1 when none).
    virtual int32_t AgentSkillTargetID(StdObjectBase* /*agent*/) { return -1; }
    // The agent no longer has a network target (the agent model's SetNetworkTargetID with -1). The agent
    // model answers by calling DeviceTargetLeftByAgent for the device target it held.
    virtual void AgentLeavesNetworkTarget(StdObjectBase* /*agent*/) {}
};

ConfigObjectServices& GetConfigObjectServices();
void SetConfigObjectServices(ConfigObjectServices* services);

// The process-wide definition list of the expanded call context. Results: 0 done; AddVariable -2 when
// the id is defined already, DeleteVariable -3 when it is not; other codes are the list's own.
class ECCConfigManagement {
  public:
    virtual ~ECCConfigManagement() = default;
    virtual int32_t AddVariable(int32_t /*id*/, const std::string& /*name*/, int32_t /*maximumLength*/,
                                int32_t /*maximumArraySize*/, int32_t /*array*/) {
        return 0;
    }
    virtual int32_t DeleteVariable(int32_t /*id*/) { return 0; }
    virtual int32_t UpdateVariable(int32_t /*id*/, const std::string& /*name*/, int32_t /*maximumLength*/,
                                   int32_t /*maximumArraySize*/, int32_t /*array*/) {
        return 0;
    }
};

ECCConfigManagement& GetECCConfigManagement();
void SetECCConfigManagement(ECCConfigManagement* management);
