/*
 * Connects Peripheral to the lower layer, which knows just PeripheralBase, by registering a maker
 * function and an object that finds a peripheral's tables.
 */
#include "model/peripheral/peripheral_model.h"

#include "controller/peripheral_base/peripheral_maker.h"
#include "model/peripheral/peripheral.h"
#include "model/peripheral/tables/peripheral_tables_owner.h"

namespace {

// A Peripheral keeps its configuration tables itself.
class PeripheralOwnTables : public PeripheralTablesOwner {
  public:
    PeripheralTables* TablesOf(PeripheralBase& peripheral) override {
        // The checked cast gives null for another kind of PeripheralBase, so the caller must
        // expect null.
        auto* p = dynamic_cast<Peripheral*>(&peripheral);
        return p != nullptr ? &p->GetTables() : nullptr;
    }
};

}  // namespace

PeripheralBase* MakeModelPeripheral(int32_t peripheralID, const char* name, int32_t clientType) {
    return new Peripheral(peripheralID, name, clientType);
}

void InstallPeripheralModel() {
    // Static because its address stays registered after this function returns.
    static PeripheralOwnTables tables;
    RegisterPeripheralMaker(&MakeModelPeripheral);
    SetPeripheralTablesOwner(&tables);
    InstallPeripheralTableLookups();
}
