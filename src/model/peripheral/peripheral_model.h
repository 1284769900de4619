// The peripheral model as the layers below reach it: the maker of a Peripheral for every configured
// peripheral, registered with the control block, and the peripherals' QTF state machine as the QTF blocks and
// the QTF message intake see it (QtfLinkStates). Installed by the program entry.
#pragma once

#include <cstdint>

#include "model/peripheral/qtf_ctrl_block.h"

// A new, unregistered Peripheral (the maker the control block uses).
PeripheralBase* MakeModelPeripheral(int32_t peripheralID, const char* name, int32_t clientType);

// The state machine of a Peripheral; another PeripheralBase keeps the defaults (QTF_NULL, nothing done).
class PeripheralLinkStates : public QtfLinkStates {
  public:
    int32_t GetState(PeripheralBase& peripheral) override;
    void SetState(PeripheralBase& peripheral, int32_t state) override;
    int32_t GetIdleTransactionID(PeripheralBase& peripheral) override;
    void SetLastQTFNotification(PeripheralBase& peripheral) override;
    void DisablePeripheral(PeripheralBase& peripheral) override;
};

// Registers the maker and installs the state machine.
void InstallPeripheralModel();
