#include "model/peripheral/peripheral_model.h"

#include "model/peripheral/peripheral.h"
#include "model/peripheral/qtf_link_environment.h"
#include "model/peripheral/tables/peripheral_tables_owner.h"

namespace {

Peripheral* AsPeripheral(PeripheralBase& peripheral) {
    return dynamic_cast<Peripheral*>(&peripheral);
}

// A Peripheral keeps its configuration tables itself.
class PeripheralOwnTables : public PeripheralTablesOwner {
  public:
    PeripheralTables* TablesOf(PeripheralBase& peripheral) override {
        Peripheral* p = AsPeripheral(peripheral);
        return p != nullptr ? &p->GetTables() : nullptr;
    }
};

}  // namespace

PeripheralBase* PeripheralModelFactory::Create(int32_t peripheralID, const char* name, int32_t clientType) {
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
    static PeripheralModelFactory factory;
    static PeripheralLinkStates states;
    static PeripheralOwnTables tables;
    SetPeripheralFactory(&factory);
    SetQtfLinkStates(&states);
    SetPeripheralTablesOwner(&tables);
    InstallPeripheralTableLookups();
}
