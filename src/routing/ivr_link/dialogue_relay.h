// The VXRT dialogue relay of a simplified deployment: the router runs one dialogue with the call manager and
// the IVR that see one caller. Messages to the router get the dialog id the router knows (one DialogID
// object of the control block per dialogue: its own id, the router's, replaces the sending peripheral's);
// messages from the router go to the peripheral that last used the dialogue, with that peripheral's own id
// restored. Messages are handled in their internal layout (8-byte header {int32 type, ...}, then the body);
// the dialog id is the body's third word, for a DIALOG_FAIL of FailureType 2 its first event's DID.
// The calls are the peripherals' own (the call model). Main thread only.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <span>

class Call;
class CallMatrix;
class CallMatrices;
class VRUComponent;
class IVRLinks;
class PeripheralBase;
class QVOCtrlBlock;

inline constexpr uint32_t kMatchByCallMatrix = 0x2222;
inline constexpr uint32_t kMatchByVRUComponent = 0x1111;

// Everything the relay works on.
struct IVRLinkContext {
    QVOCtrlBlock& block;
    IVRLinks& links;
    // The call matrices of a call-manager peripheral (none: the peripheral keeps none).
    std::function<CallMatrices*(PeripheralBase&)> matricesOf;
    uint32_t matchingMethod = kMatchByVRUComponent;
    int32_t kqClientType = 51;
};

// The message's type (-1 when shorter than a header).
int32_t VXRTMessageType(std::span<const uint8_t> message);
// True for the types that carry no dialog id (inbound: from the router).
bool VXRTTypeWithoutDialogID(int32_t type, bool inbound);
// Where the message's dialog id lies (an offset from the message's start), or none: a type without one, a
// DIALOG_FAIL of another FailureType or without events, or a message too short for it.
std::optional<size_t> VXRTDialogIDOffset(std::span<const uint8_t> message, bool inbound);
int32_t VXRTDialogIDAt(std::span<const uint8_t> message, size_t offset);

// The peripheral that owns an inbound message's dialogue (its dialog id now the peripheral's own), `self`
// for a message without dialog id, none for an unknown dialogue.
PeripheralBase* ProcessVXRTMessageIn(IVRLinkContext& context, PeripheralBase& self,
                                     std::span<uint8_t> message);
// Gives an outbound message of `sender` the dialog id the router knows. Returns that id (the message's own
// when it stays unchanged, -1 for a message without one).
int32_t ProcessVXRTMessageOut(IVRLinkContext& context, PeripheralBase& sender, std::span<uint8_t> message);
