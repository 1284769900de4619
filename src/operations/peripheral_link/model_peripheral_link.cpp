/*
 * Answers peripheral queries and commands by two routes. State, times and configuration go to the
 * concrete Peripheral after a checked downcast, while peripheral-data and maintenance-mode calls
 * pass the base reference straight to pd_service. The link object keeps no data of its own, so
 * results reflect the peripheral at the moment of the call.
 */
#include "operations/peripheral_link/model_peripheral_link.h"

#include "model/peripheral/peripheral.h"
#include "operations/pd_service/pd_service.h"

namespace {

// The pointer form of dynamic_cast gives null for a PeripheralBase that is not a Peripheral, where
// the reference form would throw; callers must test the result.
Peripheral* AsPeripheral(PeripheralBase& peripheral) {
    return dynamic_cast<Peripheral*>(&peripheral);
}

}  // namespace

// A 0 can mean either a stored zero or an object of another kind; callers cannot tell which.
uint64_t ModelPeripheralLink::GetStateInitTime(PeripheralBase& peripheral) {
    Peripheral* p = AsPeripheral(peripheral);
    return p != nullptr ? p->GetStateInitTime() : 0;
}

uint64_t ModelPeripheralLink::GetLastQTFNotification(PeripheralBase& peripheral) {
    Peripheral* p = AsPeripheral(peripheral);
    return p != nullptr ? p->GetLastQTFNotification() : 0;
}

uint64_t ModelPeripheralLink::GetQTFIdleDelayRestartTime(PeripheralBase& peripheral) {
    Peripheral* p = AsPeripheral(peripheral);
    return p != nullptr ? p->GetQTFIdleDelayRestartTime() : 0;
}

bool ModelPeripheralLink::IsConfigured(PeripheralBase& peripheral) {
    Peripheral* p = AsPeripheral(peripheral);
    return p != nullptr && p->GetConfigured() != 0;
}

void ModelPeripheralLink::MonitorActivePeripheral(PeripheralBase& peripheral) {
    if (Peripheral* p = AsPeripheral(peripheral)) p->MonitorActivePeripheral();
}

// For another kind of object the state is silently left unset.
void ModelPeripheralLink::SetStateValue(PeripheralBase& peripheral, int32_t state) {
    if (Peripheral* p = AsPeripheral(peripheral)) p->SetStateValue(state);
}

void ModelPeripheralLink::ConfigureQTF(PeripheralBase& peripheral) {
    if (Peripheral* p = AsPeripheral(peripheral)) p->ConfigureQTF();
}

bool ModelPeripheralLink::IsPDServiceActive(PeripheralBase& peripheral) {
    return pd_service::IsPDServiceActive(peripheral);
}

void ModelPeripheralLink::SendMaintModePeripheralClosed(PeripheralBase& peripheral, int32_t mrdID,
                                                        int32_t closed) {
    pd_service::SendMaintModePeripheralClosed(peripheral, mrdID, closed);
}

void ModelPeripheralLink::SendQTFSetMMReq(PeripheralBase& peripheral, int32_t side, int32_t on) {
    pd_service::SendQTFSetMMReq(peripheral, side, on);
}

void ModelPeripheralLink::SendQTFMMState(PeripheralBase& peripheral, int32_t side) {
    pd_service::SendQTFMMState(peripheral, side);
}

void InstallModelPeripheralLink() {
    // Static storage keeps the registered pointer valid after return; repeated calls register the
    // same object.
    static ModelPeripheralLink link;
    SetPeripheralLink(&link);
}
