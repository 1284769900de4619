// What the choice of a routing-client peripheral asks of a peripheral (one provider: the peripheral
// model): whether it has a trunk of a given peripheral number, and whether it has a dialed number. The
// default answers the dialed numbers from the configuration's dialed number tables of the peripheral and
// knows no trunks.
#pragma once

#include <cstdint>
#include <string>

#include "controller/seams/installed.h"

class PeripheralBase;

class RoutingClientPeripherals {
  public:
    virtual ~RoutingClientPeripherals() = default;
    virtual bool HasTrunk(PeripheralBase& /*peripheral*/, int32_t /*trunkNumber*/) { return false; }
    virtual bool HasDialedNumber(PeripheralBase& peripheral, const std::string& dialedNumber);
};

// The programs install the peripherals' trunk tables as the provider (InstallRoutingClientTrunks, with the
// IVR links); without it the default answers dialed numbers from the configuration and knows no trunks
// (tests install doubles).
QVO_SEAM(RoutingClientPeripherals)
