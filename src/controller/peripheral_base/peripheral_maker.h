// How the control block makes the peripherals of its peripheral table: the peripheral model registers its
// maker at start-up (a second one is refused while one is registered). With none registered the control
// block makes no peripheral: AddPeripheral refuses the row with a trace. Main thread only.
#pragma once

#include <cstdint>
#include <functional>

class PeripheralBase;

// A new, unregistered peripheral (none: it could not be made).
using PeripheralMaker =
    std::function<PeripheralBase*(int32_t peripheralID, const char* name, int32_t clientType)>;

// Registers the maker; false (traced) when one is registered already or the maker is empty.
bool RegisterPeripheralMaker(PeripheralMaker maker);
// Takes the registered maker away again (a subsystem that stops; tests).
void RemovePeripheralMaker();
// A new peripheral from the registered maker; none (traced) when no maker is registered.
PeripheralBase* MakePeripheral(int32_t peripheralID, const char* name, int32_t clientType);
