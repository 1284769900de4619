// The peripheral model's configuration services with the inter-peripheral port maps of the control block:
// the configuration decides what a table-23 row does and reports its conflicts; these apply it to the
// control block's maps. Installed at start-up by InstallPeripherals; main thread only.
#pragma once

#include "model/peripheral/qtf_link/peripheral_config_services.h"

class PortMapConfigServices : public PeripheralConfigServices {
  public:
    using PeripheralConfigServices::PeripheralConfigServices;

    bool HasInterPeripheralPortMap(int32_t vruTrunkID) override;
    void AddInterPeripheralPortMap(const config_rows::InterPeripheralPortMapConfigRecord& record) override;
    void RemoveInterPeripheralPortMap(int32_t vruTrunkID) override;
    void UpdateInterPeripheralPortMap(const config_rows::InterPeripheralPortMapConfigRecord& record) override;
};
