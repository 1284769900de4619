/*
 * Builds one router request about the two calls of a network consult and sends it through the
 * installed sender. The kind selects the message class and also which call fills the first and
 * second network identifier and which one the node's identifier names. Three records are then
 * written at fixed offsets that all four message classes share. A missing call is not an error;
 * its record is written as zeros. Nothing is kept between calls.
 */
#include "events/third_party/network_call_requests.h"

#include <string>

#include "controller/global_information.h"
#include "controller/global_object.h"
#include "controller/qvo_ctrl_block.h"
#include "foundation/lnq/lnq.h"
#include "messages/central/vxrt/vxrt_network.h"
#include "model/call/call.h"
#include "model/peripheral/peripheral.h"
#include "model/peripheral/routing/new_call_request.h"
#include "platform/byte_order.h"

QVO_SEAM_DEFINE(NetworkCallRequestSender)

namespace {

// The network's identifier of a call, as the call keeps it; all zeros without a call.
CallIdSet NetworkIdentifier(const Call* call) {
    // Returned as it is when there is no call, so the zeros depend on a new CallIdSet starting out
    // cleared.
    CallIdSet set;
    if (call == nullptr) return set;
    const Call::NetworkCallData data = call->GetNetworkCallData();
    // The casts keep the low 16 bits, so an id of 0xFFFF is written as -1.
    set.pcid = static_cast<int16_t>(data.physicalControllerID);
    set.rcid = static_cast<int16_t>(data.routingClientID);
    set.remote[0] = static_cast<int16_t>(data.remotePhysicalControllerID);
    set.remote[1] = static_cast<int16_t>(data.remoteRoutingClientID);
    set.did = data.dialogID;
    set.remDid = data.remoteDialogID;
    set.grp = data.groupDeliveryKey;
    set.data = data.data;
    set.rtrData = data.routerPrivateData;
    // The identifier is split into two halves, bytes 0 to 3 and bytes 4 to 7.
    set.ccid[0] = static_cast<int32_t>(platform::LoadU32(data.ccid.data()));
    set.ccid[1] = static_cast<int32_t>(platform::LoadU32(data.ccid.data() + 4));
    return set;
}

// The node's identifier of the dialogue about `call`; all zeros without a call.
CallIdSet NodeIdentifier(const Call* call, int32_t pcid, int32_t rcid, int32_t qvoInvokeID) {
    CallIdSet set;
    if (call == nullptr) return set;
    // The routing client id goes in twice: cut to 16 bits as the client id, and in full as the
    // group key.
    call->FillVXRTDialogData(&set, static_cast<int16_t>(pcid), static_cast<int16_t>(rcid), rcid, qvoInvokeID,
                             0, nullptr);
    return set;
}

// Conference is built after the switch, so each path returns a message and the caller need not
// test for null.
std::unique_ptr<vxrt::VXRTBaseMSG> NewMessage(NetworkCallRequest kind) {
    switch (kind) {
        case NetworkCallRequest::kAlternate:
            return std::make_unique<vxrt::VXRTMSGAlternateCallReq>();
        case NetworkCallRequest::kReconnect:
            return std::make_unique<vxrt::VXRTMSGReconnectCallReq>();
        case NetworkCallRequest::kConsultativeTransfer:
            return std::make_unique<vxrt::VXRTMSGConsultativeTransferReq>();
        case NetworkCallRequest::kConference:
            break;
    }
    return std::make_unique<vxrt::VXRTMSGConferenceCallReq>();
}

// Either display switch is enough; without a global object nothing is traced.
bool TraceRequests() {
    const GlobalObject* global = GetGlobalInformation()->PeekGlobalObject();
    return global != nullptr &&
           (global->GetDisplayCSTACallEventMsg() != 0 || global->GetDisplayRouteMsg() != 0);
}

}  // namespace

std::unique_ptr<vxrt::VXRTBaseMSG> BuildNetworkCallRequest(NetworkCallRequest kind, Peripheral& peripheral,
                                                           const Call* active, const Call* held,
                                                           int32_t qvoInvokeID) {
    const QVOCtrlBlock* block = GetGlobalInformation()->PeekQVOCtrlBlock();
    // Without a control block the controller id is 0 and the request is still built.
    const int32_t pcid = block != nullptr ? block->GetPhysicalControllerID() : 0;
    const int32_t rcid = peripheral.RCState().m_RCServiceRoutingClientID;
    std::unique_ptr<vxrt::VXRTBaseMSG> msg = NewMessage(kind);
    msg->SetRoutingClientAndPeripheralID(rcid, pcid);
    // The calls behind offset 8 (the first network identifier), offset 44 (the second) and KQCallID.
    const Call* first = active;
    const Call* second = held;
    const Call* named = held;
    switch (kind) {
        case NetworkCallRequest::kAlternate:
            named = active;
            break;
        // Only the two network identifiers change places; the node's identifier still names the
        // held call.
        case NetworkCallRequest::kReconnect:
            first = held;
            second = active;
            break;
        // The starting values already fit: active first, held second, and the held call named.
        case NetworkCallRequest::kConsultativeTransfer:
            break;
        case NetworkCallRequest::kConference:
            // With active call A and held call H, the order is H, A with A named if A has a
            // consultation call, and otherwise A, H with H named. A missing active call takes the
            // second form.
            if (active != nullptr && active->GetConsultationCall() != nullptr) {
                first = held;
                second = active;
                named = active;
            }
            break;
    }
    // (The reconnect's own fields name these offsets JVNHeldCallID and JVNActiveCallID.)
    WriteCallIdSet(*msg, vxrt::network_request::JVNActiveCallID, NetworkIdentifier(first));
    WriteCallIdSet(*msg, vxrt::network_request::JVNHeldCallID, NetworkIdentifier(second));
    WriteCallIdSet(*msg, vxrt::network_request::KQCallID, NodeIdentifier(named, pcid, rcid, qvoInvokeID));
    msg->SetInt(vxrt::network_request::OperationFlags, 0);
    return msg;
}

void SendNetworkCallRequest(NetworkCallRequest kind, Peripheral& peripheral, const Call* active,
                            const Call* held, int32_t qvoInvokeID) {
    const std::unique_ptr<vxrt::VXRTBaseMSG> msg =
        BuildNetworkCallRequest(kind, peripheral, active, held, qvoInvokeID);
    // Sent before the trace switches are looked at, so tracing decides only whether the text is
    // built.
    GetNetworkCallRequestSender().SendToRouter(*msg);
    if (!TraceRequests()) return;
    std::string text;
    msg->Print(text);
    // Passed as an argument and not as the format, so a percent sign in the text is printed as it
    // is.
    LNQTraceMessage("%s", text.c_str());
}
