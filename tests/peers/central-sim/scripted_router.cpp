/*
 * Builds and reads the router side of a scripted VXRT exchange as raw wire bytes. An incoming
 * buffer goes to ReadNewCall, which copies the call's IDs and texts into a NewCallSeen;
 * ConnectWire then combines those IDs with a ConnectScript to form the answer. The other builders
 * need only a routing client ID and a peripheral ID. Nothing here sends or receives: callers get
 * byte vectors and move them themselves.
 */
#include "scripted_router.h"

#include <array>
#include <memory>

#include "messages/central/vxrt/vxrt_control.h"
#include "messages/central/vxrt/vxrt_messages.h"
#include "messages/central/vxrt/vxrt_wire.h"
#include "platform/byte_order.h"

namespace scripted_router {

namespace {

// Encodes into an oversized zeroed buffer, then cuts it to the length the encoder returns, so the
// vector's size is the message length.
std::vector<uint8_t> Encode(const vxrt::VXRTBaseMSG& msg) {
    std::vector<uint8_t> wire(vxrt::kInternalBufferSize + 256, 0);
    const size_t length = vxrt::EncodeWZUMsg(msg, wire.data(), wire.size());
    wire.resize(length);
    return wire;
}

}  // namespace

// The type is an unsigned 16-bit value, 0 to 65535 once widened, so -1 for a buffer under two
// bytes cannot be mistaken for a real type.
int32_t WireType(const uint8_t* wire, size_t length) {
    return length < 2 ? -1 : static_cast<int32_t>(platform::LoadU16(wire));
}

// On false, seen is left untouched, because it is filled only after both the type check and the
// decode succeed.
bool ReadNewCall(const uint8_t* wire, size_t length, NewCallSeen* seen) {
    if (WireType(wire, length) != vxrt::NEW_CALL) return false;
    static std::array<uint8_t, vxrt::kInternalBufferSize> internal;
    // The static buffer outlives each call, so it is cleared to keep fields of the previous
    // message from showing through, and calls must not overlap.
    internal.fill(0);
    platform::StoreU16(internal.data() + vxrt::kHeaderRevision, vxrt::kVXRTRevision);
    if (!vxrt::DecodeWZUMsg(wire, length, internal.data(), internal.size())) return false;
    vxrt::VXRTMSGNewCall call(internal.data());
    seen->rcid = call.GetRoutingClientID();
    seen->pid = call.GetPeripheralID();
    call.GetDialogIDs(seen->did, seen->relSeqNo);
    seen->calledParty = call.GetText(vxrt::new_call::CalledParty);
    seen->callingParty = call.GetText(vxrt::new_call::CallingParty);
    seen->originator = call.GetText(vxrt::new_call::Originator);
    return true;
}

// The IDs taken from the call are echoed in the answer, tying it to that dialog.
std::vector<uint8_t> ConnectWire(const NewCallSeen& call, const ConnectScript& script) {
    if (script.vru) {
        vxrt::VXRTMSGVRUConnect connect;
        connect.SetRoutingClientAndPeripheralID(call.rcid, call.pid);
        connect.SetDialogID(call.did, call.relSeqNo);
        connect.SetInt(vxrt::vru_connect::RouteID, -1);
        connect.SetInt(vxrt::vru_connect::ErrorCode, script.errorCode);
        connect.SetInt(vxrt::vru_connect::RtrDate, script.rtrDate);
        connect.SetInt(vxrt::vru_connect::RtrCID, script.rtrCID);
        connect.SetInt(vxrt::vru_connect::TRTargetID, script.trTargetID);
        // A value of -1 means no agent: the field is left unset rather than sent as -1.
        if (script.agentSkillTargetID != -1)
            connect.SetInt(vxrt::vru_connect::AGSTID, script.agentSkillTargetID);
        connect.SetInt(vxrt::vru_connect::LabelType, script.labelType, 0);
        connect.SetText(vxrt::vru_connect::Label, script.label, 0);
        if (!script.pv1.empty()) connect.SetText(vxrt::vru_connect::PV, script.pv1, 0);
        return Encode(connect);
    }
    vxrt::VXRTMSGConnect connect;
    connect.SetRoutingClientAndPeripheralID(call.rcid, call.pid);
    connect.SetDialogID(call.did, call.relSeqNo);
    connect.SetInt(vxrt::connect::ErrorCode, script.errorCode);
    connect.SetInt(vxrt::connect::RtrDate, script.rtrDate);
    connect.SetInt(vxrt::connect::RtrCID, script.rtrCID);
    connect.SetInt(vxrt::connect::TRTargetID, script.trTargetID);
    if (script.agentSkillTargetID != -1) connect.SetInt(vxrt::connect::AGSTID, script.agentSkillTargetID);
    connect.SetInt(vxrt::connect::LabelType, script.labelType, 0);
    connect.SetText(vxrt::connect::Label, script.label, 0);
    if (!script.pv1.empty()) connect.SetText(vxrt::connect::PV, script.pv1, 0);
    return Encode(connect);
}

std::vector<uint8_t> BeginRCRespWire(int32_t rcid, int32_t pid, int32_t state) {
    vxrt::VXRTMSGBeginRCResp answer;
    answer.SetRoutingClientAndPeripheralID(rcid, pid);
    answer.SetInt(vxrt::begin_rc_resp::State, state);
    return Encode(answer);
}

std::vector<uint8_t> HaltRCReqWire(int32_t rcid, int32_t pid) {
    vxrt::VXRTMSGHaltRCReq halt;
    halt.SetRoutingClientAndPeripheralID(rcid, pid);
    return Encode(halt);
}

}  // namespace scripted_router
