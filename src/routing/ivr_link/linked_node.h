// The IVR link state of the running node: the call matrices of each call-manager peripheral (made on first
// use, dropped with the peripheral object) and the context the relay and the trunk operations work in
// (the controller's matching method, the KQ's client type). Main thread only.
#pragma once

#include <cstdint>

#include "routing/ivr_link/dialogue_relay.h"

class CallMatrices;
class PeripheralBase;
class QVOCtrlBlock;

// The call matrices of the peripheral (made on first use; a peripheral object that replaced an earlier one
// of its id starts afresh).
CallMatrices* NodeCallMatrices(PeripheralBase& peripheral);
// Forgets every peripheral's matrices (a new model).
void ResetNodeCallMatrices();
// The peripheral's matrices go (they let their calls go first).
void RemoveNodeCallMatrices(PeripheralBase& peripheral);
// The node's context over the block.
IVRLinkContext NodeIVRLinkContext(QVOCtrlBlock& block);
// The controller's matching method (0x1111 unless the setting says 0x2222) and the KQ's client type.
uint32_t NodeMatchingMethod();
int32_t NodeKQClientType();
