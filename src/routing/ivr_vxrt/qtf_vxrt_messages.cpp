/*
 * Takes raw VXRT messages that a QTF sends for a peripheral, drops the ones that cannot be
 * handled, and routes the rest by type to handlers that update call and routing-client state
 * before the message usually goes on to the router. The entry function checks the bytes, wraps a
 * private copy of them and passes it to Dispatch, which may refuse it, consume it or forward it
 * through the counted send. Handlers work on that one wrapped message in place, so their order
 * against the send matters. A result of 1 means the message was handed to the send and 0 that it
 * was not, except for types left to the dialogue form, whose own result is returned.
 */
#include "routing/ivr_vxrt/qtf_vxrt_messages.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <memory>

#include "controller/global_information.h"
#include "controller/global_object.h"
#include "controller/qvo_ctrl_block.h"
#include "foundation/ctrl_trace/ctrl_trace.h"
#include "foundation/lnq/lnq_event.h"
#include "foundation/lnq/lnq_trace.h"
#include "messages/central/vxrt/vxrt_control.h"
#include "messages/central/vxrt/vxrt_outcome.h"
#include "messages/central/vxrt/vxrt_routing.h"
#include "messages/central/vxrt/vxrt_script.h"
#include "messages/central/vxrt/vxrt_wire.h"
#include "messages/central/vxrt/vxrt_wrap.h"
#include "model/call/call.h"
#include "model/peripheral/peripheral.h"
#include "model/peripheral/routing/rc_service.h"
#include "model/peripheral/services/peripheral_perform_services.h"
#include "platform/byte_order.h"
#include "routing/dialog_call_data.h"
#include "routing/ivr_link/ivr_trunks.h"
#include "routing/ivr_link/linked_node.h"
#include "routing/ivr_link/rc_start_halt.h"
#include "routing/ivr_vxrt/ivr_diversion.h"
#include "routing/ivr_vxrt/ivr_vxrt_support.h"
#include "routing/peripheral_routing.h"
#include "routing/vxrt_dialogue_form.h"

namespace {

constexpr uint32_t kCategoryInvalidType = 0x40;
// An upper bound on top of the list in QTFSendsType: a listed type numbered 36 or more would still
// be turned down there and be left to the dialogue form.
constexpr int32_t kLastQTFType = 35;

int64_t NowMs() {
    // Integer division drops the remainder, so a clock reading of 25,000 gives 2.
    return static_cast<int64_t>(GetGlobalInformation()->GetCurrentTime() / 10000u);
}

using ivr_vxrt::LinkedKQ;

// The types a QTF sends; every other one is invalid from a QTF.
bool QTFSendsType(int32_t type) {
    switch (type) {
        case vxrt::BEGIN_RC_REQ:
        case vxrt::HALT_RC_RESP:
        case vxrt::VXRT_METERS:
        case vxrt::NEW_CALL:
        case vxrt::CALL_EVENT_REPORT:
        case vxrt::REROUTE_REQ:
        case vxrt::ACTIVITY_TEST_RESP:
        case vxrt::REQUEST_INSTRUCTION:
        case vxrt::SCRIPT_RESP:
        case vxrt::DIALOG_FAIL:
        case vxrt::DIALOG_ERROR_CONF:
        case vxrt::BLIND_TRANSFER_CONF:
        case vxrt::TRANSFER_EVENT:
        case vxrt::CALL_FAILED_EVENT_IND:
        case vxrt::TERMINATE_DIALOG_REQ:
        case vxrt::MICROAPP_RESULT:
            return type <= kLastQTFType;
        default:
            return false;
    }
}

// A peripheral of VRU type 10 counts the ports its callers take once their message went to the router: a
// NEW_CALL takes a call-control port; a REQUEST_INSTRUCTION whose correlation id the peripheral holds
// takes a VRU port for the active call of its dialogue id (the call gives it back when it clears), any
// other a call-control port.
void CountPortsInUse(Peripheral& peripheral, const vxrt::VXRTBaseMSG& msg) {
    if (peripheral.GetVRUType() != 10) return;
    PeripheralPerformServices& statistics = GetPeripheralPerformServices();
    if (msg.GetType() == vxrt::NEW_CALL) {
        statistics.IncrementCallControlPorts(peripheral);
        return;
    }
    if (msg.GetType() != vxrt::REQUEST_INSTRUCTION) return;
    const std::string correlation = msg.GetText(vxrt::request_instruction::CorrID);
    // The empty id is tested first, so a request without one is never looked up and counts as a
    // call-control port.
    if (correlation.empty() || peripheral.GetCorrelatedCall(correlation) == nullptr) {
        statistics.IncrementCallControlPorts(peripheral);
        return;
    }
    // The id is used up before the call is looked up. If no call is then found, the id is gone all
    // the same and no port of either kind is counted.
    peripheral.RemoveCorrelationID(correlation);
    const auto& dialog = static_cast<const vxrt::VXRTBaseDialogMSG&>(msg);
    // The cast also yields null when the object found under this dialogue id is not a Call, so
    // both cases end in the trace below.
    auto* call = dynamic_cast<Call*>(peripheral.Calls().FindCall(dialog.GetDialogID()));
    if (call == nullptr) {
        LNQTraceMessage(
            "ProcessVXRTQTFMessage: Could not locate the call object for the dialog ID (%d) received in "
            "Request Instruction",
            dialog.GetDialogID());
        return;
    }
    // The count and the call's flag change together; raising one without the other would leave the
    // number of VRU ports in use out of step with the calls that hold them.
    statistics.IncrementVRUPorts(peripheral);
    call->SetVRUPortInUse(true);
}

// The dialogue of a message: its DID and DIDRelSeqNo (a DIALOG_FAIL's from its failure event 0).
void DialogueOf(const vxrt::VXRTBaseMSG& msg, int32_t& did, int32_t& relSeqNo) {
    // These defaults are set first, so the outputs hold a defined value before the message is
    // asked for its own ids.
    did = -1;
    relSeqNo = 0;
    if (msg.GetType() == vxrt::DIALOG_FAIL) {
        int32_t reason = 0;
        static_cast<const vxrt::VXRTMSGDialogFail&>(msg).GetEvent(0, did, relSeqNo, reason);
        return;
    }
    // The cast is unchecked: each type passed here other than DIALOG_FAIL must be a dialogue
    // message. The types that Dispatch refuses are the ones that reach it.
    static_cast<const vxrt::VXRTBaseDialogMSG&>(msg).GetDialogIDs(did, relSeqNo);
}

// A dialogue message while the peripheral's routing-client service is not active: the QTF hears at once.
void Refuse(Peripheral& peripheral, const vxrt::VXRTBaseMSG& msg) {
    LNQEventI2(kEventQTFDialogueRefused, 0, 0, msg.GetRoutingClientID(), msg.GetType());
    int32_t did = -1;
    int32_t relSeqNo = 0;
    DialogueOf(msg, did, relSeqNo);
    SendQTFDialogFail(peripheral, msg.GetRoutingClientID(), msg.GetPeripheralID(), did, relSeqNo,
                      kReasonRCServiceInactive);
}

// The result is a constant 1 that lets handlers return "forwarded" in one expression; it says
// nothing about whether the send succeeded.
int32_t Send(Peripheral& peripheral, const vxrt::VXRTBaseMSG& msg) {
    SendCountedVXRTMessageFrom(msg, &peripheral);
    return 1;
}

// The routing client's congestion counters (meters 63 to 65) in the QTF's meters message.
void FillCongestionData(const RoutingClient& client, vxrt::VXRTBaseMSG& meters) {
    // The words are read through a reference to the client's live counters, so this has to run
    // before the counters are reset. Whatever the QTF put in these three fields is overwritten.
    const VXRTMeterWords& words = client.GetVXRTMeters();
    meters.SetInt(vxrt::vxrt_meters::RR, static_cast<int32_t>(words[kMeterCongestedRequests]));
    meters.SetInt(vxrt::vxrt_meters::HCL, static_cast<int32_t>(words[kMeterHighestCongestionLevel]));
    meters.SetInt(vxrt::vxrt_meters::CD, static_cast<int32_t>(words[kMeterCongestedSeconds]));
}

// The script response's data go to the call of its dialogue before the message goes on.
void UpdateCallFromScriptResponse(Peripheral& peripheral, const vxrt::VXRTBaseMSG& msg) {
    namespace sr = vxrt::script_resp;
    DialogueVariables variables;
    // All ten variables, indexes 0 to 9, are copied, including empty ones.
    for (int32_t i = 0; i < 10; ++i) variables[static_cast<size_t>(i)] = msg.GetText(sr::PV, i);
    const std::string digits = msg.GetText(sr::CED);
    UpdateVXRTDialogCallData(peripheral, static_cast<const vxrt::VXRTBaseDialogMSG&>(msg).GetDialogID(),
                             nullptr, digits.c_str(), &variables, msg.GetInt(sr::ECCDataLen),
                             msg.FieldAddress(sr::ECCData));
}

int32_t CallEventReport(IVRLinkContext& context, Peripheral& peripheral, vxrt::VXRTBaseMSG& base) {
    auto& msg = static_cast<vxrt::VXRTMSGCallEventReport&>(base);
    const int32_t event = msg.GetInt(vxrt::call_event_report::Event);
    bool twoPhase = LinkedKQ(context);
    if (peripheral.GetClientType() == 52) {
        // The ZRD peripheral reports only the ends of dialogues and the events of calls that asked for them.
        auto* call = dynamic_cast<Call*>(peripheral.Calls().FindCallByVRURouterDID(msg.GetDialogID()));
        // Event 5 passes even when no call is found. Any other event needs a call whose selector
        // is at least 1; otherwise the report ends here, neither processed nor sent.
        if (event != 5 && (call == nullptr || call->GetEventSelector() < 1)) return 0;
        // For this client type the second phase runs whether or not LinkedKQ holds.
        twoPhase = true;
    }
    if (!twoPhase) {
        ProcessCallEventReport(context, peripheral, msg, -1);
        return Send(peripheral, msg);
    }
    // Sending may give the message the router's dialogue id: the IVR's own is kept for the second phase.
    const int32_t did = msg.GetDialogID();
    ProcessCallEventReport(context, peripheral, msg, -1);
    Send(peripheral, msg);
    // The second phase must follow the send. It is told apart from the first by its last argument:
    // the saved dialogue id here, -1 before.
    ProcessCallEventReport(context, peripheral, msg, did);
    return 1;
}

int32_t RequestInstruction(IVRLinkContext& context, Peripheral& peripheral, vxrt::VXRTBaseMSG& base) {
    auto& msg = static_cast<vxrt::VXRTMSGRequestInstr&>(base);
    // Starts as "send" and is passed to ProcessRequestInstr, which can clear it. Only this flag
    // decides whether the request is forwarded; the returned result merely selects the trace
    // below.
    int32_t sendFlag = 1;
    const int32_t result = ProcessRequestInstr(context, peripheral, msg, sendFlag);
    if (sendFlag == 0) return 0;
    if (result == 0) {
        GlobalObject* flags = GetGlobalInformation()->PeekGlobalObject();
        if (flags != nullptr && flags->GetTraceVXRTMessages() != 0)
            LNQTraceMessage(
                "ProcessVXRTQTFMessage.2 - !INFORM! - Passing Through REQUEST_INSTRUCTION to the router "
                "DID:%d "
                "on PID:%d",
                msg.GetDialogID(), peripheral.GetPeripheralID());
    }
    Send(peripheral, msg);
    CountPortsInUse(peripheral, msg);
    return 1;
}

int32_t Dispatch(IVRLinkContext& context, Peripheral& peripheral, vxrt::VXRTBaseMSG& msg) {
    const bool active = (peripheral.RCState().m_RCServiceStatus & kRCActive) != 0;
    const int32_t type = msg.GetType();
    // This comes before the check for an active service, so types handled by the dialogue form are
    // not refused here when the service is inactive.
    if (!QTFSendsType(type)) return GetVXRTDialogueForm().QTFMessage(peripheral, msg);
    if (type == vxrt::CALL_EVENT_REPORT)
        LNQTraceMessage("%s - CALL_EVENT_REPORT received cause code %d", "ProcessVXRTQTFMessage",
                        msg.GetInt(vxrt::call_event_report::Cause));
    // Only these types need an active service. The others pass in any state, among them
    // BEGIN_RC_REQ and HALT_RC_RESP, which deal with starting and halting the service itself.
    switch (type) {
        case vxrt::NEW_CALL:
        case vxrt::CALL_EVENT_REPORT:
        case vxrt::REROUTE_REQ:
        case vxrt::TERMINATE_DIALOG_REQ:
        case vxrt::MICROAPP_RESULT:
        case vxrt::REQUEST_INSTRUCTION:
        case vxrt::SCRIPT_RESP:
            if (!active) {
                Refuse(peripheral, msg);
                return 0;
            }
            break;
        default:
            break;
    }
    switch (type) {
        case vxrt::BEGIN_RC_REQ:
            // When LinkedKQ holds, the request is answered for locally and not sent on, hence the
            // 0. HALT_RC_RESP below follows the same pattern.
            if (!LinkedKQ(context)) return Send(peripheral, msg);
            ProcessVXRTBeginRCReqFromIVR(peripheral, msg.GetRoutingClientID(), msg.GetPeripheralID(),
                                         NowMs());
            return 0;
        case vxrt::HALT_RC_RESP:
            if (!LinkedKQ(context)) return Send(peripheral, msg);
            ProcessVXRTHaltRCRespFromIVR(peripheral);
            return 0;
        case vxrt::VXRT_METERS: {
            RoutingClient& client = peripheral.RoutingClientOf();
            FillCongestionData(client, msg);
            // Reset only after the values are in the message, so each meters message carries what
            // was gathered since the previous one.
            client.ResetMeters();
            // The QTF's periodic meters are traced under the routing-client messages' flag only.
            SendCountedVXRTMessageFrom(msg, &peripheral, false);
            return 1;
        }
        case vxrt::NEW_CALL:
            // A 0 from the handler stops both the send and the port count, so a call that is not
            // forwarded takes no port.
            if (ProcessNewCall(context, peripheral, static_cast<vxrt::VXRTMSGNewCall&>(msg)) == 0) return 0;
            Send(peripheral, msg);
            CountPortsInUse(peripheral, msg);
            return 1;
        case vxrt::CALL_EVENT_REPORT:
            return CallEventReport(context, peripheral, msg);
        case vxrt::REROUTE_REQ:
            return ProcessReRouteRequest(context, peripheral, msg) != 0 ? Send(peripheral, msg) : 0;
        case vxrt::TERMINATE_DIALOG_REQ:
            return ProcessTerminateDialogRequest(context, peripheral, msg) != 0 ? Send(peripheral, msg) : 0;
        case vxrt::MICROAPP_RESULT:
            return ProcessMicroappResult(context, peripheral, msg) != 0 ? Send(peripheral, msg) : 0;
        case vxrt::REQUEST_INSTRUCTION:
            return RequestInstruction(context, peripheral, msg);
        case vxrt::SCRIPT_RESP:
            // Runs before ProcessScriptResponse, so the call receives the data even if that
            // handler returns 0 and the response is not forwarded.
            UpdateCallFromScriptResponse(peripheral, msg);
            return ProcessScriptResponse(context, peripheral, msg) != 0 ? Send(peripheral, msg) : 0;
        case vxrt::DIALOG_FAIL:
            // The handler's outcome is not consulted: a dialogue failure is forwarded in every
            // case, as is DIALOG_ERROR_CONF below.
            ProcessDialogFail(context, peripheral, msg);
            return Send(peripheral, msg);
        case vxrt::DIALOG_ERROR_CONF:
            ProcessDialogErrorConf(context, peripheral, msg);
            return Send(peripheral, msg);
        default:  // ACTIVITY_TEST_RESP, BLIND_TRANSFER_CONF, TRANSFER_EVENT, CALL_FAILED_EVENT_IND
            return Send(peripheral, msg);
    }
}

}  // namespace

// Checks run from cheapest to dearest: length, service state, type, and only then the copy and the
// wrapping. Each failed check returns 0 and leaves the caller's bytes untouched, as they are at
// all times.
int32_t ProcessVXRTQTFMessage(IVRLinkContext& context, Peripheral& peripheral, const uint8_t* data,
                              size_t length) {
    const int32_t pid = peripheral.GetPeripheralID();
    if (data == nullptr || length < vxrt::kHeaderSize) {
        LNQTraceMessage("ProcessVXRTQTFMessage(PID=%d): VXRT message of %u bytes dropped", pid,
                        static_cast<unsigned>(length));
        return 0;
    }
    // The type is read straight from the start of the raw bytes, which the length check above
    // makes possible, so unwanted messages are rejected without being copied.
    const auto type = static_cast<int32_t>(platform::LoadU32(data));
    const RCServiceState& service = peripheral.RCState();
    // Either condition is enough to ignore the message: the service is activated from the QVO
    // side, or no QTF revision is set. The trace names the first when both hold.
    if (service.m_RCServiceQVOActivate || service.m_RCServiceQTFRevision == 0) {
        LNQTraceMessage("ProcessVXRTQTFMessage: ignoring QTF VXRT message type %d ... %s", type,
                        service.m_RCServiceQVOActivate ? "QVO RCService" : "QTF RCService REFUSED");
        return 0;
    }
    if (!QTFSendsType(type) && !GetVXRTDialogueForm().TakesQTFMessageType(type)) {
        QVOTraceMessage(kCategoryInvalidType, "ProcessVXRTQTFMessage: Invalid message type = %d", type);
        return 0;
    }
    // The message is wrapped in a copy of its own: the handlers rewrite ids and texts in place.
    static std::array<uint8_t, vxrt::kInternalBufferSize> buffer;
    // The buffer is static and shared by all calls, so calls must not overlap and the wrapped
    // message must not be kept after returning. Clearing it keeps the tail of a longer earlier
    // message from showing behind a shorter one.
    buffer.fill(0);
    const size_t size = std::min(length, buffer.size());  // the rest of a full QTF body is padding
    std::memcpy(buffer.data(), data, size);
    // Both header fields are overwritten whatever the QTF sent, and before wrapping, so the reader
    // and the later send see this revision and a zero reserved field.
    platform::StoreU16(buffer.data() + vxrt::kHeaderRevision, vxrt::kVXRTRevision);
    platform::StoreU16(buffer.data() + vxrt::kHeaderReserved, 0);
    std::unique_ptr<vxrt::VXRTBaseMSG> msg = vxrt::WrapVXRTMessage(buffer.data(), size);
    if (!msg) return 0;  // refused and traced by the reader
    return Dispatch(context, peripheral, *msg);
}

// For callers without a link context: it builds one from the control block for this single call
// and then follows the same path. Until the control block exists, messages are traced and dropped.
int32_t ProcessVXRTQTFMessage(Peripheral& peripheral, const uint8_t* data, size_t length) {
    QVOCtrlBlock* block = GetGlobalInformation()->PeekQVOCtrlBlock();
    if (block == nullptr) {
        LNQTraceMessage("ProcessVXRTQTFMessage(PID=%d): no model yet, VXRT message dropped",
                        peripheral.GetPeripheralID());
        return 0;
    }
    IVRLinkContext context = NodeIVRLinkContext(*block);
    return ProcessVXRTQTFMessage(context, peripheral, data, length);
}
