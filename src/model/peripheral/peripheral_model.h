// The peripheral model as the layers below reach it: the PeripheralFactory that makes a Peripheral for
// every configured peripheral, and the peripherals' QTF state machine as the QTF blocks and the QTF
// message intake see it (QtfLinkStates). Installed by the program entry.
#pragma once

#include <cstdint>

#include "controller/peripheral_factory.h"
#include "model/peripheral/qtf_ctrl_block.h"

class PeripheralModelFactory : public PeripheralFactory {
  public:
    PeripheralBase* Create(int32_t peripheralID, const char* name, int32_t clientType) override;
};

// The state machine of a Peripheral; another PeripheralBase keeps the defaults (QTF_NULL, nothing done).
class PeripheralLinkStates : public QtfLinkStates {
  public:
    int32_t GetState(PeripheralBase& peripheral) override;
    void SetState(PeripheralBase& peripheral, int32_t state) override;
    int32_t GetIdleTransactionID(PeripheralBase& peripheral) override;
    void SetLastQTFNotification(PeripheralBase& peripheral) override;
    void DisablePeripheral(PeripheralBase& peripheral) override;
};

// Installs the factory, the state machine and the lookup of a peripheral's own configuration tables.
void InstallPeripheralModel();
