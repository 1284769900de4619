// What the configuration objects reach in the peripheral model: its QTF state, the pass-on of a row to a
// peripheral's QTF and the inter-peripheral port maps. The peripheral model installs its object at
// start-up (controller/seams/installed.h). Main thread only.
#pragma once

#include <cstdint>

#include "controller/seams/installed.h"

class PeripheralBase;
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

QVO_SEAM(PeripheralConfigTarget)
