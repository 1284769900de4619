// Dialogue data of an IVR's VXRT dialogue copied into the peripheral's call of that dialogue: the call whose
// call id is the dialogue id takes the ANI, the caller-entered digits, the peripheral variables and the
// expanded call context, and the CTI servers (when any are configured) hear the new call data. Used by the
// router's script and micro-application requests and by the IVR's script response. Main thread only.
#pragma once

#include <array>
#include <cstdint>
#include <string>

class Peripheral;

// The ten 41-byte peripheral variables of a dialogue message (none: the call keeps its own).
using DialogueVariables = std::array<std::string, 10>;

// A null text leaves the call's value as it is; a null `eccData` or `eccLength` 0 merges no context. No
// call of that id: nothing changes. Returns whether a call took the data.
bool UpdateVXRTDialogCallData(Peripheral& peripheral, int32_t dialogID, const char* ani, const char* digits,
                              const DialogueVariables* variables, int32_t eccLength, const uint8_t* eccData);
