// The routing client of a peripheral, as the peripheral reaches it. The default does nothing; the programs
// install the routing client of routing/ at start-up (QVO_SEAM). Main thread only.
#pragma once

#include <cstdint>

#include "controller/seams/installed.h"

class Peripheral;
namespace config_rows {
class RoutingClientConfigRecord;
}

// The routing client of a peripheral.
class PeripheralRoutingServices {
  public:
    virtual ~PeripheralRoutingServices() = default;
    virtual void StartRCRequestTimer(Peripheral& /*peripheral*/) {}
    virtual void DeactivateRCService(Peripheral& /*peripheral*/) {}
    virtual void MonitorRoutedCalls(Peripheral& /*peripheral*/) {}
    // The routing-client service of the peripheral is active.
    virtual bool IsRCServiceActive(Peripheral& /*peripheral*/) { return false; }
    // At the half hour: the routing client reports how long it was congested, or, with its service not
    // active, resets its meters.
    virtual void ReportCongestionDuration(Peripheral& /*peripheral*/) {}
    virtual void ResetMeters(Peripheral& /*peripheral*/) {}
    // The routing-client part of the peripheral's row (operation 1 add, 3 update), after the peripheral
    // stored the routing client id.
    virtual void ConfigureRCService(Peripheral& /*peripheral*/, int32_t /*operation*/,
                                    int32_t /*routingClientID*/) {}
    // The central controller's routing-client row of the peripheral's routing client.
    virtual void ConfigureRCTables(Peripheral& /*peripheral*/,
                                   const config_rows::RoutingClientConfigRecord& /*record*/) {}
    // The peripheral object is being destroyed: what the routing client keeps for it goes with it.
    virtual void PeripheralDestroyed(Peripheral& /*peripheral*/) {}
};
// Installed by InstallPeripheralRouting (routing/); tests install doubles.
QVO_SEAM(PeripheralRoutingServices)
