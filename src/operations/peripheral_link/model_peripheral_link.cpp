#include "operations/peripheral_link/model_peripheral_link.h"

#include "model/peripheral/peripheral.h"

namespace {

Peripheral* AsPeripheral(PeripheralBase& peripheral) {
    return dynamic_cast<Peripheral*>(&peripheral);
}

}  // namespace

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

void ModelPeripheralLink::SetStateValue(PeripheralBase& peripheral, int32_t state) {
    if (Peripheral* p = AsPeripheral(peripheral)) p->SetStateValue(state);
}

void ModelPeripheralLink::ConfigureQTF(PeripheralBase& peripheral) {
    if (Peripheral* p = AsPeripheral(peripheral)) p->ConfigureQTF();
}

void InstallModelPeripheralLink() {
    static ModelPeripheralLink link;
    SetPeripheralLink(&link);
}
