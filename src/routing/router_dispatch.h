// The dispatcher of the router's class-136 messages, one row per VXRT type: what the node does when no
// peripheral has the message's routing client id, when that peripheral's QTF is not active, and when it is
// (the type's handler). Refusals are answers to the router (RC_DEVIANT_MSG_RCVD, a DIALOG_FAIL with reason 7
// or 8), warning events or traces; a type without a row is traced as invalid and dropped. "Forward" is the
// message unchanged to the peripheral's QTF (QTF message type 24). The QTF serves the routing client when
// the node does not run the service itself (QVO-activate flag clear) and the QTF was granted a revision:
// then the dialogues are the QTF's and the node relays. Main thread only.
#pragma once

#include <cstdint>
#include <memory>

class Peripheral;
namespace vxrt {
class VXRTBaseMSG;
}

// What happens to a router message outside its handler.
enum class RouterRefusal : uint8_t {
    kInvalid,       // traced as an invalid type
    kNothing,       // dropped silently
    kDeviant,       // RC_DEVIANT_MSG_RCVD {RCID, physical controller id, type}
    kEvent,         // warning event 0xA108802E with the RCID
    kEventFail7,    // the warning event, then DIALOG_FAIL reason 7
    kFail8,         // DIALOG_FAIL reason 8
    kEventFail8,    // the warning event, then DIALOG_FAIL reason 8
    kBeginWarning,  // warning event 0xA108802C, then RC_DEVIANT_MSG_RCVD
    kHaltWarning,   // warning event 0xA108802D, then RC_DEVIANT_MSG_RCVD
    kTrace,         // the row's trace text
    kHandler,       // the type's handler all the same (it tells the situations apart itself)
};

struct RouterDispatch;
using RouterMessageHandler = void (*)(RouterDispatch& dispatch);

struct RouterMessageRow {
    int32_t type;
    RouterRefusal noPeripheral;
    RouterRefusal qtfNotActive;
    RouterMessageHandler handler;  // the peripheral's QTF is active
    const char* trace;             // the text of kTrace
};

// The row of a type, or none (an invalid type).
const RouterMessageRow* FindRouterMessageRow(int32_t type);

// One router message on its way: the peripheral it is for (none: no peripheral has its routing client id),
// the peripheral of its routing client id before an IVR-linked node diverted it, and its dialog id as
// received.
struct RouterDispatch {
    vxrt::VXRTBaseMSG& msg;
    Peripheral* peripheral = nullptr;
    Peripheral* routing = nullptr;
    int32_t receivedDID = 0;
};

// The dialog id of a dialogue message (0 for the others).
int32_t DialogIDOf(const vxrt::VXRTBaseMSG& msg);

// On a node whose call-manager peripherals are linked with IVR peripherals, with the router-message trace
// on: the whole message, before its dialogue's owner is looked up. The answers that carry call variables
// and call context show them as the trace switches ask, the other handled types plainly; a type no row
// handles is named invalid, and a call type change is not traced.
void TraceLinkedNodeRouterMessage(const vxrt::VXRTBaseMSG& msg);
// The simplified trace of a linked node: on a node of KQ client type 51 or 52 with the simplified (or the
// default) trace flag.
bool SimplifiedTraceOn();

// The router's call type change (a type without a message class) around its decoded internal buffer.
std::unique_ptr<vxrt::VXRTBaseMSG> WrapCallTypeChange(uint8_t* buffer);

// Dispatches the message by its row.
void DispatchRouterMessage(RouterDispatch& dispatch);

// Warning event of a deviant-message notice the router sent for a routing client, with the RCID and the
// type it could not serve.
inline constexpr uint32_t kEventRouterDeviantMessage = 0xA108802F;
// DIALOG_FAIL reason codes of the dispatcher: no peripheral has the routing client id; the peripheral's
// QTF is not active.
inline constexpr int32_t kReasonNoPeripheral = 7;
inline constexpr int32_t kReasonQTFNotActive = 8;

// Whether the peripheral's QTF serves its routing client (the node relays its dialogues).
bool QTFServesRoutingClient(Peripheral& peripheral);
// The message unchanged to the peripheral's QTF.
void ForwardToQTF(Peripheral& peripheral, const vxrt::VXRTBaseMSG& msg);
