/*
 * Answers whether a peripheral has a given trunk through one stateless file-level object,
 * installed by address.
 */
#include "routing/ivr_link/providers/routing_client_trunks.h"

#include "model/peripheral/peripheral.h"
#include "routing/call_source/routing_client_peripherals.h"

namespace {

class PeripheralTrunkTables : public RoutingClientPeripherals {
  public:
    bool HasTrunk(PeripheralBase& base, int32_t trunkNumber) override {
        // A base object that is not a Peripheral counts as having no such trunk.
        auto* peripheral = dynamic_cast<Peripheral*>(&base);
        return peripheral != nullptr && peripheral->FindTrunkByPeripheralNumber(trunkNumber) != nullptr;
    }
};

PeripheralTrunkTables g_Trunks;

}  // namespace

void InstallRoutingClientTrunks() {
    SetRoutingClientPeripherals(&g_Trunks);
}

void UninstallRoutingClientTrunks() {
    SetRoutingClientPeripherals(nullptr);
}
