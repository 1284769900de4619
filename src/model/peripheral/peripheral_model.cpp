#include "model/peripheral/peripheral_model.h"

#include "controller/peripheral_maker.h"
#include "model/peripheral/peripheral.h"

PeripheralBase* MakeModelPeripheral(int32_t peripheralID, const char* name, int32_t clientType) {
    return new Peripheral(peripheralID, name, clientType);
}

void InstallPeripheralModel() {
    RegisterPeripheralMaker(&MakeModelPeripheral);
}
