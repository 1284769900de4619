#include "model/peripheral/peripheral_model.h"

#include "controller/peripheral_maker.h"
#include "model/peripheral/peripheral.h"
#include "model/peripheral/qtf_link_environment.h"

namespace {

Peripheral* AsPeripheral(PeripheralBase& peripheral) {
    return dynamic_cast<Peripheral*>(&peripheral);
}

}  // namespace

PeripheralBase* MakeModelPeripheral(int32_t peripheralID, const char* name, int32_t clientType) {
    return new Peripheral(peripheralID, name, clientType);
}

int32_t PeripheralLinkStates::GetState(PeripheralBase& peripheral) {
    Peripheral* p = AsPeripheral(peripheral);
    return p != nullptr ? p->GetState() : QTF_NULL;
}

void PeripheralLinkStates::SetState(PeripheralBase& peripheral, int32_t state) {
    if (Peripheral* p = AsPeripheral(peripheral)) p->SetState(state);
}

int32_t PeripheralLinkStates::GetIdleTransactionID(PeripheralBase& peripheral) {
    Peripheral* p = AsPeripheral(peripheral);
    return p != nullptr ? p->GetIdleTransactionID() : 0;
}

void PeripheralLinkStates::SetLastQTFNotification(PeripheralBase& peripheral) {
    if (Peripheral* p = AsPeripheral(peripheral)) p->SetLastQTFNotification(GetQtfLinkEnvironment().Now());
}

void PeripheralLinkStates::DisablePeripheral(PeripheralBase& peripheral) {
    if (Peripheral* p = AsPeripheral(peripheral)) p->DisablePeripheral();
}

void InstallPeripheralModel() {
    static PeripheralLinkStates states;
    RegisterPeripheralMaker(&MakeModelPeripheral);
    SetQtfLinkStates(&states);
}
