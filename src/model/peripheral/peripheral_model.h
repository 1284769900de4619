// The peripheral model as the layers below reach it: the maker of a Peripheral for every configured
// peripheral, registered with the control block. Installed by the program entry.
#pragma once

#include <cstdint>

class PeripheralBase;

// A new, unregistered Peripheral (the maker the control block uses).
PeripheralBase* MakeModelPeripheral(int32_t peripheralID, const char* name, int32_t clientType);

// Registers the maker and the lookup of a peripheral's own configuration tables.
void InstallPeripheralModel();
