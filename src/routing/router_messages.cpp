// The node's side of the class-136 dialogue with the router: the wire form out (SendVXRTMessage), the
// router's messages in (ProcessVXRTMsgs), and the answers to messages no peripheral can take.
#include <algorithm>
#include <array>
#include <cstring>
#include <memory>
#include <span>

#include "controller/global_information.h"
#include "controller/global_object.h"
#include "controller/qvo_ctrl_block.h"
#include "foundation/ctrl_trace/ctrl_trace.h"
#include "foundation/lnq/lnq.h"
#include "messages/central/vxrt/vxrt_control.h"
#include "messages/central/vxrt/vxrt_outcome.h"
#include "messages/central/vxrt/vxrt_text.h"
#include "messages/central/vxrt/vxrt_wire.h"
#include "messages/central/vxrt/vxrt_wrap.h"
#include "model/peripheral/peripheral.h"
#include "model/peripheral/qtf_link/qtf_link_environment.h"
#include "model/peripheral/routing/routing_client.h"
#include "platform/byte_order.h"
#include "routing/peripheral_routing.h"
#include "routing/router_dispatch.h"
#include "routing/routing_support.h"
#include "routing/seams/dialogue_relay_seam.h"
#include "transport/qvo_output.h"

namespace {

constexpr uint8_t kClassVXRT = 136;
// Both bounds are inclusive, so 0 and 61 are refused. The priority lookup, the metering and the
// send below share this range, and a new type past 60 needs the bound raised first.
constexpr int32_t kFirstType = 1;
constexpr int32_t kLastType = 60;

using routing_support::Block;
using routing_support::Flags;

// Being function-local, the sink is built on first use, whatever the order of static
// initialisation. The returned reference lets SetVXRTRouterSink replace the stored sink in place.
VXRTRouterSink& RouterSink() {
    static VXRTRouterSink sink;
    return sink;
}
}  // namespace

// Once meters are ruled out, type 4 gives 1 without a trace, and type 13 gives -1 with one trace
// line. A type within the range but in neither list gives -1 with two lines, and type 61 gives -1
// at the range check. A new type the node sends therefore needs an entry in kPriorityOne.
int32_t GetVXRTMsgVKTPriority(int32_t type) {
    if (type < kFirstType || type > kLastType) {
        QVOTraceMessage(FAIL_ROUTING, "GetVXRTMsgVKTPriority - Invalid message %d!", type);
        return -1;
    }
    if (type == vxrt::VXRT_METERS) return 0;
    // Types with priority 1, and the router's own types (which the node never sends).
    constexpr int32_t kPriorityOne[] = {1,  4,  5,  7,  8,  9,  10, 12, 14, 16, 17, 18,
                                        21, 22, 23, 24, 25, 26, 35, 41, 44, 47, 49, 52};
    constexpr int32_t kRouterOnly[] = {2, 3, 11, 13, 15};
    if (std::find(std::begin(kPriorityOne), std::end(kPriorityOne), type) != std::end(kPriorityOne)) return 1;
    if (std::find(std::begin(kRouterOnly), std::end(kRouterOnly), type) == std::end(kRouterOnly))
        QVOTraceMessage(FAIL_ROUTING, "GetVXRTMsgVKTPriority: Unknown message type %d", type);
    QVOTraceMessage(FAIL_ROUTING, "GetVXRTMsgVKTPriority - Invalid priority %d for message %d!", -1, type);
    return -1;
}

// Without a control block the id comes from the QTF link environment's settings, so callers need
// no check of their own.
int32_t NodePhysicalControllerID() {
    QVOCtrlBlock* block = Block();
    return block != nullptr ? block->GetPhysicalControllerID()
                            : GetQtfLinkEnvironment().Settings().PhysicalControllerID;
}

// The node's physical controller id goes where SendVXRTDialogFailToRouter puts a peripheral id.
// The type argument is that of the message received, not of the one sent.
void SendVXRTDeviantMsgRcvd(int32_t type, int32_t rcid) {
    vxrt::VXRTMSGDeviantMsgRcvd deviant;
    deviant.SetRoutingClientAndPeripheralID(rcid, NodePhysicalControllerID());
    deviant.SetInt(vxrt::rc_deviant_msg_rcvd::MsgType, type);
    SendVXRTMessage(deviant);
}

// Reports one dialogue per message, so the event count is fixed at 1; a caller with several failed
// dialogues calls this once for each.
void SendVXRTDialogFailToRouter(int32_t rcid, int32_t pid, int32_t did, int32_t relSeqNo, int32_t reason) {
    vxrt::VXRTMSGDialogFail fail;
    fail.SetRoutingClientAndPeripheralID(rcid, pid);
    fail.SetNumOfEvents(1);
    fail.SetEvent(did, relSeqNo, reason, 0);
    SendVXRTMessage(fail);
}

// While the stored sink tests true, encoded messages go to it and not to QVOOutput. Setting an
// empty one brings the normal output back.
void SetVXRTRouterSink(VXRTRouterSink sink) {
    RouterSink() = std::move(sink);
}

QVO_SEAM_DEFINE(VXRTDialogueRelay)

namespace {
// With kCountedByCaller, SendToRouter leaves the meters alone; passing kCounted for a message the
// caller also counts would count it twice.
enum class Metering { kCounted, kCountedByCaller };
void SendToRouter(const vxrt::VXRTBaseMSG& original, Peripheral* from, bool relay, Metering metering,
                  bool traceUnderDefault = true);
}  // namespace

void SendVXRTMessage(const vxrt::VXRTBaseMSG& original) {
    SendToRouter(original, nullptr, true, Metering::kCounted);
}

// Skips the relay, so the dialog id goes out exactly as the caller set it.
void SendVXRTMessageToRouter(const vxrt::VXRTBaseMSG& msg) {
    SendToRouter(msg, nullptr, false, Metering::kCounted);
}

// Naming the sender matters to the relay, which gets this peripheral instead of the one looked up
// by routing client id.
void SendVXRTMessageFrom(const vxrt::VXRTBaseMSG& original, Peripheral* from) {
    SendToRouter(original, from, true, Metering::kCountedByCaller);
}

void SendCountedVXRTMessageFrom(const vxrt::VXRTBaseMSG& original, Peripheral* from, bool traceUnderDefault) {
    SendToRouter(original, from, true, Metering::kCounted, traceUnderDefault);
}

namespace {
// Works in a fixed order: count, relabel through the relay, encode, trace, deliver. Counting comes
// first, so it sees the caller's own dialog id, and a message that then fails to encode has
// already been counted.
void SendToRouter(const vxrt::VXRTBaseMSG& original, Peripheral* from, bool relay, Metering metering,
                  bool traceUnderDefault) {
    // The message is counted, as it was built, in the meters of the routing client its routing client id
    // names.
    if (metering == Metering::kCounted && original.GetType() >= kFirstType && original.GetType() <= kLastType)
        if (Peripheral* counted = FindPeripheralByRoutingClientID(original.GetRoutingClientID()))
            if (RoutingClient* client = counted->GetRoutingClient()) client->UpdateVXRTMeters(original);
    // With a dialogue relay installed, a copy of the message takes the dialog id the router knows.
    std::unique_ptr<vxrt::VXRTBaseMSG> relayed;
    // One buffer serves every call, so a copy holds only until the next relayed send; two sends
    // must not overlap here.
    static std::array<uint8_t, vxrt::kInternalBufferSize> copy;
    if (relay && HasVXRTDialogueRelay()) {
        const size_t size = vxrt::kHeaderSize + static_cast<size_t>(original.GetFixedLength()) +
                            static_cast<size_t>(original.GetVariableLength());
        Peripheral* sender =
            from != nullptr ? from : FindPeripheralByRoutingClientID(original.GetRoutingClientID());
        // With no sender found, or a message larger than the buffer, relayed stays null and the
        // original goes out with its own dialog id.
        if (sender != nullptr && size <= copy.size()) {
            std::memcpy(copy.data(), original.GetBuffer(), size);
            // The relay gets the copy to write in, never the caller's message, which is const and
            // may still be needed with its old id.
            GetVXRTDialogueRelay().Outbound(*sender, std::span<uint8_t>(copy.data(), size));
            relayed = vxrt::WrapVXRTMessage(copy.data(), size);
        }
    }
    const vxrt::VXRTBaseMSG& msg = relayed ? *relayed : original;
    const int32_t type = msg.GetType();
    // The check before metering only skipped the count; this one stops the send. It also keeps the
    // later cast of the type to uint8_t lossless.
    if (type < kFirstType || type > kLastType) {
        QVOTraceMessage(FAIL_ROUTING, "SendVXRTMessage - Invalid message %d!", type);
        return;
    }
    // The largest wire form one output body can hold beside its sub-header. The local buffer and
    // the reserved area both use this size, so the later memcpy fits.
    constexpr int32_t kRoom = QVOOutput::kBodySize - QVOOutput::kSubHeaderSize;
    std::array<uint8_t, kRoom> wire;
    const size_t length = vxrt::EncodeWZUMsg(msg, wire.data(), wire.size());
    if (length == 0) {
        // The encoder gives 0 for a message it could not write: nothing goes to the router.
        QVOTraceMessage(FAIL_ROUTING, "SendVXRTMessage - Invalid message length %d!", 0);
        return;
    }
    GlobalObject* flags = Flags();
    // The message in full (with the peripheral and call context variables as their trace flags ask),
    // traced in parts that each stay under the trace line's limit: under the default trace flag when the
    // sender lets it, else under the routing-client messages' flag while the default flag is off.
    const bool traced =
        flags != nullptr &&
        (flags->GetTraceDefault() != 0 ? traceUnderDefault : flags->GetTraceRCMessages() != 0);
    // Uses msg rather than original, so the text shows the message as relabelled by the relay.
    // With the default flag on and traceUnderDefault false, nothing is traced even if the
    // routing-client flag is on.
    if (traced) {
        std::string text;
        msg.PrintDetail(text, flags->GetTracePeriphVars(), flags->GetTraceECCVars());
        vxrt::VXRTPrintLongText("SendVXRTMessage", text);
    }
    // The sink gets its own vector of just the encoded bytes, because wire ends with this call.
    if (RouterSink()) {
        RouterSink()(type,
                     std::vector<uint8_t>(wire.begin(), wire.begin() + static_cast<std::ptrdiff_t>(length)));
        return;
    }
    QVOOutput output(kDestinationCentralController, GetGlobalInformation()->GetKQAgentXRBHandle(), 0,
                     kClassVXRT, static_cast<uint8_t>(type),
                     static_cast<uint8_t>(GetVXRTMsgVKTPriority(type)));
    // Reserves the maximum; FlushLength below then gives the length really encoded, so the unused
    // rest is not counted as message.
    uint8_t* area = output.ReserveHeader(kRoom);
    if (area == nullptr) return;
    std::memcpy(area, wire.data(), length);
    output.FlushLength(static_cast<int32_t>(length));
}
}  // namespace

// Decodes the body into the internal form, wraps it, finds the peripheral of its routing client
// and picks one of three ways on: count only, the peripheral's own routing, or the general
// dispatch. A revision mismatch is traced but does not stop the message.
void ProcessVXRTMsgs(const XrbHeader& header, const uint8_t* body) {
    GlobalObject* flags = Flags();
    if (flags != nullptr && flags->GetRCRevisionNumber() != vxrt::kVXRTRevision)
        QVOTraceMessage(FAIL_ROUTING, "ProcessVXRTMsgs - RCRevision %d mismatch %d!",
                        flags->GetRCRevisionNumber(), static_cast<int32_t>(vxrt::kVXRTRevision));
    // The body is the 8-byte sub-header, then the wire form: anything shorter or unreadable is dropped.
    if (header.bodyLength <= QVOOutput::kSubHeaderSize) {
        QVOTraceMessage(FAIL_ROUTING, "ProcessVXRTMsgs - message %d of %d bytes has no VXRT message",
                        header.messageType, header.bodyLength);
        return;
    }
    // Shared by all calls and cleared each time, so no bytes of an earlier, longer message remain.
    // The clearing must come before the revision is stored, or it would erase it.
    static std::array<uint8_t, vxrt::kInternalBufferSize> internal;
    internal.fill(0);
    platform::StoreU16(internal.data() + vxrt::kHeaderRevision, vxrt::kVXRTRevision);
    // The length check above keeps this subtraction positive: a body of 40 bytes hands the decoder
    // 32, starting at offset 8.
    if (!vxrt::DecodeWZUMsg(body + QVOOutput::kSubHeaderSize, header.bodyLength - QVOOutput::kSubHeaderSize,
                            internal.data(), internal.size())) {
        QVOTraceMessage(FAIL_ROUTING, "ProcessVXRTMsgs - message %d of %d bytes does not decode; dropped",
                        header.messageType, header.bodyLength);
        return;
    }
    // The type is read straight from the decoded header because it decides which wrapper to build,
    // before there is a message object to ask.
    const bool typeChange = static_cast<int32_t>(platform::LoadU32(internal.data() + vxrt::kHeaderType)) ==
                            vxrt::CALL_TYPE_CHANGE;
    std::unique_ptr<vxrt::VXRTBaseMSG> msg = typeChange
                                                 ? WrapCallTypeChange(internal.data())
                                                 : vxrt::WrapVXRTMessage(internal.data(), internal.size());
    if (!msg) return;
    const bool trace =
        flags != nullptr && (flags->GetTraceRCMessages() != 0 || flags->GetTraceDefault() != 0);
    // In playback the BEGIN line shows the message's virtual time in place of its size.
    if (trace && GetGlobalInformation()->IsPlaybackMode() != 0)
        LNQTraceMessage("ProcessVXRTMsgs - BEGIN Msg=%d src=%u dest=%u flag=%u,vtime=%08x", msg->GetType(),
                        header.source, header.destination, header.flags, static_cast<unsigned>(header.vtime));
    else if (trace)
        LNQTraceMessage("ProcessVXRTMsgs - BEGIN Msg=%d src=%u dest=%u flag=%u size=%d", msg->GetType(),
                        header.source, header.destination, header.flags, header.bodyLength);
    Peripheral* routing = FindPeripheralByRoutingClientID(msg->GetRoutingClientID());
    // Both peripheral fields start as the router's addressee; the relay may later change
    // dispatch.peripheral alone. The dialog id is read before Inbound gets the buffer.
    RouterDispatch dispatch{*msg, routing, routing, DialogIDOf(*msg)};
    if (routing != nullptr) TraceLinkedNodeRouterMessage(*msg);
    bool delivered = false;
    bool unowned = false;
    if (routing != nullptr && HasVXRTDialogueRelay()) {
        // The dialogue's owner takes the message; a dialogue that maps to no peripheral is counted for the
        // routing client and dropped.
        Peripheral* owner = GetVXRTDialogueRelay().Inbound(*routing, std::span<uint8_t>(internal));
        if (owner == nullptr) {
            unowned = true;
            if (SimplifiedTraceOn())
                LNQTraceMessage(
                    "ProcessVXRTMsgs - !ERROR! - Incoming VXRT message on PID:%d does not map to an IVR "
                    "peripheral.",
                    routing->GetPeripheralID());
        } else {
            if (owner != routing && SimplifiedTraceOn())
                LNQTraceMessage(
                    "ProcessVXRTMsgs - !INFORM! - Incoming VXRT message is diverted from PID:%d to "
                    "PID:%d.",
                    routing->GetPeripheralID(), owner->GetPeripheralID());
            dispatch.peripheral = owner;
            // A false result is not a drop: the message goes on to the branches below, now with
            // the owner as its peripheral.
            delivered = GetVXRTDialogueRelay().Deliver(*dispatch.peripheral, std::span<uint8_t>(internal));
        }
    }
    // Either flag can be set only inside the relay branch, which requires routing to be non-null,
    // so the dereference below needs no check.
    if (delivered || unowned) {
        RoutingOf(*routing).Client().UpdateVXRTMeters(*msg);
    } else if (dispatch.peripheral == routing && routing != nullptr) {
        RoutingOf(*routing).RouterMessage(*msg);
    } else {
        // Reached by a diverted message or one whose routing client no peripheral has. A diverted
        // one is counted for the router's addressee but configured and dispatched for the owner;
        // with no peripheral, both steps are skipped and the dispatch gets null.
        if (routing != nullptr) RoutingOf(*routing).Client().UpdateVXRTMeters(*msg);
        if (dispatch.peripheral != nullptr) RoutingOf(*dispatch.peripheral).FollowConfiguration();
        DispatchRouterMessage(dispatch);
    }
    if (trace)
        LNQTraceMessage("ProcessVXRTMsgs - END Msg=%d src=%u dest=%u flag=%u", msg->GetType(), header.source,
                        header.destination, header.flags);
}
