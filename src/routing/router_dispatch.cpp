/*
 * Takes one router message at a time through a table of rows. DispatchRouterMessage looks up the
 * row of the message's type, first in kRows and then in the dialogue form's rows, and either hands
 * the message to Refuse or runs the row's handler. Handlers for dialogues mostly branch on
 * QTFServesRoutingClient, which decides between relaying the message to the QTF and working on the
 * node's own calls. Where a handler does both, call data is brought up to date before the relay.
 * The message and its peripheral travel together in RouterDispatch, whose peripheral may be null
 * until the dispatcher has tested it.
 */
#include "routing/router_dispatch.h"

#include <algorithm>
#include <array>
#include <memory>
#include <optional>
#include <string>

#include "controller/global_information.h"
#include "controller/global_object.h"
#include "controller/qvo_ctrl_block.h"
#include "events/third_party/tp_confirmations.h"
#include "events/third_party/tp_invocations.h"
#include "foundation/ctrl_trace/ctrl_trace.h"
#include "foundation/lnq/lnq.h"
#include "messages/central/vxrt/vxrt_catalogue.h"
#include "messages/central/vxrt/vxrt_messages.h"
#include "messages/peripheral/tpcsta/tpcsta_confirmation.h"
#include "messages/peripheral/tpcsta/tpcsta_request.h"
#include "model/call/call.h"
#include "model/peripheral/peripheral.h"
#include "platform/byte_order.h"
#include "routing/dialog_call_data.h"
#include "routing/dialogue_endings.h"
#include "routing/nct_events.h"
#include "routing/peripheral_routing.h"
#include "routing/router_connects.h"
#include "routing/routing_support.h"
#include "routing/vxrt_dialogue_form.h"

namespace {

constexpr uint32_t kDispatchCategory = FAIL_ROUTING;
// Five four-byte fields make up the body: 5 * 4 = 20.
constexpr uint16_t kCallTypeChangeBodySize = 20;
// The RCID takes bytes 0 to 3 and the PID bytes 4 to 7, so the dialog id starts at byte 8.
constexpr vxrt::VXRTField kCallTypeChangeDID = vxrt::Int32("DID", 8);
// Bytes into a call-id set: its Data word.
constexpr size_t kDispatchCallIDsDataOffset = 20;

using routing_support::Flags;

// The client type is read again at each call, so the answer follows the global information and is
// not fixed at start.
bool LinkedIVRNode() {
    const int32_t type = GetGlobalInformation()->GetClientType();
    return type == 51 || type == 52;
}

int32_t RoutingClientID(const vxrt::VXRTBaseMSG& msg) {
    return msg.GetRoutingClientID();
}

// The cast is unchecked, so this may be used only for types whose message class derives from
// VXRTBaseDialogMSG. That also binds the table: a row may name a refusal that ends in a
// DIALOG_FAIL only for such a type. DialogIDOf is the checked way for a message of unknown kind.
const vxrt::VXRTBaseDialogMSG& Dialogue(const RouterDispatch& dispatch) {
    return static_cast<const vxrt::VXRTBaseDialogMSG&>(dispatch.msg);
}

// Dialog id and relative sequence number are taken back from the refused message itself, so the
// failure names exactly the dialogue step that the router sent.
void FailDialogue(const RouterDispatch& dispatch, int32_t reason) {
    const auto& dialogue = Dialogue(dispatch);
    SendVXRTDialogFailToRouter(dispatch.msg.GetRoutingClientID(), dispatch.msg.GetPeripheralID(),
                               dialogue.GetDialogID(), dialogue.GetDIDRelSeqNo(), reason);
}

// Works from the message and its row alone and leaves dispatch.peripheral untouched, because it
// also runs when there is no peripheral. Only the kHandler case passes the dispatch on.
void Refuse(RouterDispatch& dispatch, const RouterMessageRow& row, RouterRefusal refusal) {
    const int32_t rcid = RoutingClientID(dispatch.msg);
    const int32_t type = dispatch.msg.GetType();
    switch (refusal) {
        case RouterRefusal::kInvalid:
            QVOTraceMessage(kDispatchCategory, "Peripheral::ProcessVXRTMessage: Invalid message type = %d",
                            type);
            return;
        case RouterRefusal::kNothing:
            return;
        case RouterRefusal::kDeviant:
            SendVXRTDeviantMsgRcvd(type, rcid);
            return;
        case RouterRefusal::kEvent:
            LNQEventI1(kEventRouterMessageNotTaken, 0, 0, rcid);
            return;
        case RouterRefusal::kEventFail7:
            LNQEventI1(kEventRouterMessageNotTaken, 0, 0, rcid);
            FailDialogue(dispatch, kReasonNoPeripheral);
            return;
        case RouterRefusal::kFail8:
            FailDialogue(dispatch, kReasonQTFNotActive);
            return;
        case RouterRefusal::kEventFail8:
            LNQEventI1(kEventRouterMessageNotTaken, 0, 0, rcid);
            FailDialogue(dispatch, kReasonQTFNotActive);
            return;
        case RouterRefusal::kBeginWarning:
            LNQEventI1(kEventBeginForUnknownRoutingClient, 0, 0, rcid);
            SendVXRTDeviantMsgRcvd(type, rcid);
            return;
        case RouterRefusal::kHaltWarning:
            LNQEventI1(kEventHaltForUnknownRoutingClient, 0, 0, rcid);
            SendVXRTDeviantMsgRcvd(type, rcid);
            return;
        case RouterRefusal::kTrace:
            // The row's text is passed as an argument and not as the format, so a percent sign in
            // it would be printed as it stands.
            LNQTraceMessage("%s", row.trace != nullptr ? row.trace : "");
            return;
        // Within DispatchRouterMessage only the missing-peripheral case gets here, since a
        // kHandler row with an inactive QTF skips Refuse and goes straight to the handler. A
        // handler named this way must therefore test d.peripheral before using it.
        case RouterRefusal::kHandler:
            if (row.handler != nullptr) row.handler(dispatch);
            return;
    }
}

// ---- handlers (the peripheral's QTF is active) ----

void Forward(RouterDispatch& d) {
    // Dereferences the peripheral without a test. This is also used directly as a row handler, so
    // those rows must not name kHandler for a missing peripheral.
    ForwardToQTF(*d.peripheral, d.msg);
}

void ForwardWhenQTFServes(RouterDispatch& d) {
    if (QTFServesRoutingClient(*d.peripheral)) Forward(d);
}

void BeginRCResp(RouterDispatch& d) {
    // The relay is decided before the activation, because QTFServesRoutingClient reads the same
    // service object that ActivateRCService works on. A State of 0 leaves the node's service as it
    // was.
    ForwardWhenQTFServes(d);
    if (d.msg.GetInt(vxrt::begin_rc_resp::State) != 0) RoutingOf(*d.peripheral).Service().ActivateRCService();
}

void HaltRCReq(RouterDispatch& d) {
    // Relayed first, while the service still has the state that QTFServesRoutingClient has to
    // judge; the lines below take that service down and drop its routed calls.
    ForwardWhenQTFServes(d);
    PeripheralRouting& routing = RoutingOf(*d.peripheral);
    routing.Service().DeactivateRCService();
    routing.Client().RemoveAllRoutedCalls();
    // Only a node that runs the service itself answers the halt; otherwise the answer is not given
    // here. The flag and the routing client id are read after DeactivateRCService, so this step
    // depends on that call leaving both in place.
    if (routing.Service().m_RCServiceQVOActivate) {
        vxrt::VXRTMSGHaltRCResp answer;
        answer.SetRoutingClientAndPeripheralID(routing.Service().m_RCServiceRoutingClientID,
                                               NodePhysicalControllerID());
        SendVXRTMessage(answer);
    }
}

void DeviantMsgRcvd(RouterDispatch& d) {
    if (QTFServesRoutingClient(*d.peripheral)) {
        Forward(d);
        return;
    }
    // With no QTF serving the client there is nobody to relay the notice to, so it ends here as a
    // warning event.
    LNQEventI2(kEventRouterDeviantMessage, 0, 0, d.msg.GetRoutingClientID(),
               d.msg.GetInt(vxrt::rc_deviant_msg_rcvd::MsgType));
}

// A call control call of a VRU peripheral of type 10 that the router connects with service type 4 is filed
// under the answer's correlation id, where the IVR's REQUEST_INSTRUCTION finds it again.
void FileByCorrelationID(Peripheral& p, int32_t did, int32_t svcType, const std::string& correlation) {
    if (p.GetVRUType() != 10 || svcType != 4 || correlation.empty()) return;
    // The dynamic_cast gives null both for a dialogue without a call and for a call object of
    // another class, and neither is filed.
    if (auto* call = dynamic_cast<Call*>(p.Calls().FindCall(did))) p.SetCorrelatedCall(call, correlation);
}

void ConnectMessage(RouterDispatch& d) {
    Peripheral& p = *d.peripheral;
    const auto& connect = static_cast<const vxrt::VXRTMSGConnect&>(d.msg);
    const int32_t did = connect.GetDialogID();
    // A pending routed call under the dialog id makes the dialogue the node's own, even when the
    // QTF serves the routing client. So the node handles the CONNECT when either condition holds
    // and relays it only when the QTF serves and no routed call is found.
    if (!QTFServesRoutingClient(p) || p.RoutingClientOf().FindRoutedCall(did) != nullptr) {
        ProcessConnect(p, connect);
    } else {
        // The dialogue is the QTF's: an IVR-linked node tells the router the call is connected first.
        if (LinkedIVRNode() && d.routing != nullptr && (connect.GetInt(vxrt::connect::SvcType) & 1) != 0)
            SendConnectedCallEventReport(*d.routing, d.receivedDID);
        GetVXRTDialogueForm().ConnectForwardedToQTF(d);
        if (GetVXRTDialogueForm().TracesForwardedConnects())
            LNQTraceMessage("ProcessVXRTMsgs: CONNECT Forward Response to QTF");
        Forward(d);
    }
    // Looked up after either branch, so it sees the calls as the connect left them. Without a call
    // there is nothing to file under the correlation id.
    if (p.Calls().FindCall(did) == nullptr) return;
    if (GetVXRTDialogueForm().TracesForwardedConnects())
        LNQTraceMessage("Found the call Object : dialogueID - %d", did);
    FileByCorrelationID(p, did, connect.GetInt(vxrt::connect::SvcType),
                        connect.GetText(vxrt::connect::CorrID));
}

// Makes the same choice between node and QTF as ConnectMessage, but sends no call event report
// before the relay.
void VRUConnectMessage(RouterDispatch& d) {
    Peripheral& p = *d.peripheral;
    const auto& connect = static_cast<const vxrt::VXRTMSGVRUConnect&>(d.msg);
    const int32_t did = connect.GetDialogID();
    if (!QTFServesRoutingClient(p) || p.RoutingClientOf().FindRoutedCall(did) != nullptr) {
        ProcessVRUConnect(p, connect);
    } else {
        GetVXRTDialogueForm().VRUConnectForwardedToQTF(d);
        if (GetVXRTDialogueForm().TracesForwardedConnects())
            LNQTraceMessage("ProcessVXRTMsgs: VRU_CONNECT Forward Response to QTF");
        Forward(d);
    }
    // FileByCorrelationID tests the VRU type again; returning here just spares reading the two
    // fields for other peripherals.
    if (p.GetVRUType() != 10) return;
    FileByCorrelationID(p, did, connect.GetInt(vxrt::vru_connect::SvcType),
                        connect.GetText(vxrt::vru_connect::CorrID));
}

void ActivityTestReq(RouterDispatch& d) {
    if (QTFServesRoutingClient(*d.peripheral)) {
        Forward(d);
        return;
    }
    // Without a serving QTF the request is only traced, and this handler sends the router no
    // answer.
    QVOTraceMessage(
        kDispatchCategory,
        "ProcessVXRTMsgs - ACTIVITY_TEST_REQ not supported by KQ Routing Client (DlgID=%d seqNo=%d)",
        d.msg.GetInt(vxrt::activity_test_req::DID, 1), d.msg.GetInt(vxrt::activity_test_req::DIDRelSeqNo, 1));
}

DialogueVariables VariablesOf(const vxrt::VXRTBaseMSG& msg, const vxrt::VXRTField& field) {
    DialogueVariables variables;
    // The size of DialogueVariables sets how many elements of the field are read, each by its
    // index.
    for (size_t i = 0; i < variables.size(); ++i) variables[i] = msg.GetText(field, static_cast<int32_t>(i));
    return variables;
}

// The message's expanded call context (length 0 when it has none or it cannot be read).
int32_t ContextOf(vxrt::VXRTBaseMSG& msg, const uint8_t** data) {
    int32_t length = 0;
    *data = nullptr;
    ecc::ExpandedCallContext* context = msg.Context();
    // After a failed read the length may already have been written, so 0 is returned in its place.
    // The data pointer may be set in that case too, so callers must go by the returned length and
    // not by the pointer.
    if (context == nullptr || context->GetECCBindata(length, *data) != 0 || length < 0) return 0;
    return length;
}

void RunScript(RouterDispatch& d) {
    Peripheral& p = *d.peripheral;
    const auto& dialogue = Dialogue(d);
    if (!QTFServesRoutingClient(p)) {
        QVOTraceMessage(kDispatchCategory,
                        "ProcessVXRTMsgs - RUN_SCRIPT not supported by KQ Routing Client (DlgID=%d seqNo=%d)",
                        dialogue.GetDialogID(), dialogue.GetDIDRelSeqNo());
        return;
    }
    // On an IVR-linked node the peripheral's call data is left alone here and the script request
    // is simply relayed.
    if (!LinkedIVRNode()) {
        // The call is found by its VRU router dialog id, unlike in the connect handlers, which use
        // FindCall. A missing call only skips these three updates; the dialogue's call data is
        // still passed on below.
        if (auto* call = dynamic_cast<Call*>(p.Calls().FindCallByVRURouterDID(dialogue.GetDialogID()))) {
            call->SetUserToUser(d.msg.GetText(vxrt::run_script::UUI).c_str());
            call->SetSCTCallGUID(d.msg.GetText(vxrt::run_script::CallGUID).c_str());
            GetVXRTDialogueForm().RouterAnsweredCall(*call);
        }
        const DialogueVariables variables = VariablesOf(d.msg, vxrt::run_script::PV);
        const uint8_t* ecc = nullptr;
        const int32_t eccLength = ContextOf(d.msg, &ecc);
        UpdateVXRTDialogCallData(p, dialogue.GetDialogID(),
                                 d.msg.GetText(vxrt::run_script::CallingParty).c_str(),
                                 d.msg.GetText(vxrt::run_script::CED).c_str(), &variables, eccLength, ecc);
    }
    // Sent last, so the node's own call data is up to date before the QTF receives the request.
    Forward(d);
}

// The micro-application requests: the ones with call data give it to the dialogue's call first.
void MicroappRequest(RouterDispatch& d) {
    // Traced ahead of the checks below, so a request that is then refused still shows up in the
    // trace.
    GlobalObject* flags = Flags();
    if (flags != nullptr && (flags->GetTraceRCMessages() != 0 || flags->GetTraceDefault() != 0)) {
        std::string text;
        d.msg.PrintDetail(text, flags->GetTracePeriphVars(), flags->GetTraceECCVars());
        LNQTraceMessage("ProcessVXRTMsgs: %s", text.c_str());
    }
    const auto& dialogue = Dialogue(d);
    // The micro-application rows name kHandler for both refusals, so the dispatcher's two checks
    // are made here. This one has to come first, because everything below dereferences the
    // peripheral. The outcome matches that of RUN_SCRIPT: event and reason 7 without a peripheral,
    // reason 8 with an inactive QTF.
    if (d.peripheral == nullptr) {
        LNQEventI1(kEventRouterMessageNotTaken, 0, 0, d.msg.GetRoutingClientID());
        FailDialogue(d, kReasonNoPeripheral);
        return;
    }
    Peripheral& p = *d.peripheral;
    if (!p.IsQTFActive()) {
        FailDialogue(d, kReasonQTFNotActive);
        return;
    }
    if (!QTFServesRoutingClient(p)) {
        QVOTraceMessage(
            kDispatchCategory,
            "ProcessVXRTMsgs - MicroApp Requests not supported by KQ Routing Client (DlgID=%d seqNo=%d)",
            dialogue.GetDialogID(), dialogue.GetDIDRelSeqNo());
        return;
    }
    // Stays null for the types whose variables are not read, here MICROAPP_CONTEXT and
    // MICROAPP_PLAY_CONTINUE. It also decides whether the call context is read.
    const vxrt::VXRTField* pv = nullptr;
    switch (d.msg.GetType()) {
        case vxrt::MICROAPP_PLAY:
            pv = &vxrt::microapp_play::PV;
            break;
        case vxrt::MICROAPP_COLLECT_DATA:
            pv = &vxrt::microapp_collect_data::PV;
            break;
        case vxrt::MICROAPP_MENU:
            pv = &vxrt::microapp_menu::PV;
            break;
        default:
            break;
    }
    // Declared outside the if because its address is passed to UpdateVXRTDialogCallData, so it
    // must live until that call returns.
    std::optional<DialogueVariables> variables;
    const uint8_t* ecc = nullptr;
    int32_t eccLength = 0;
    if (pv != nullptr) {
        variables = VariablesOf(d.msg, *pv);
        eccLength = ContextOf(d.msg, &ecc);
    }
    // Null marks data this request does not supply. A MICROAPP_MENU passes its variables and
    // context, while a MICROAPP_PLAY_CONTINUE passes null, length 0 and null. The calling party
    // and the entered digits are null for every type here.
    UpdateVXRTDialogCallData(p, dialogue.GetDialogID(), nullptr, nullptr, variables ? &*variables : nullptr,
                             eccLength, ecc);
    Forward(d);
}

void DialogFail(RouterDispatch& d) {
    // The node ends its own side first and does so whoever owns the dialogue; the relay depends on
    // the QTF serving the client. ReleaseInd keeps the same order.
    ProcessDialogFail(*d.peripheral, static_cast<vxrt::VXRTMSGDialogFail&>(d.msg));
    ForwardWhenQTFServes(d);
}

void ReleaseInd(RouterDispatch& d) {
    ProcessReleaseInd(*d.peripheral, Dialogue(d).GetDialogID());
    ForwardWhenQTFServes(d);
}

// This handler and the short ones after it fit the peripheral functions to the
// RouterMessageHandler signature. They dereference the peripheral untested, which holds as long as
// their rows do not name kHandler for a missing one.
void TransferEvent(RouterDispatch& d) {
    ProcessTransferEvent(*d.peripheral, d.msg);
}
void CallFailedEvent(RouterDispatch& d) {
    ProcessCallFailedEventInd(*d.peripheral, d.msg);
}
void ConsultConf(RouterDispatch& d) {
    ProcessConsultConnectConf(*d.peripheral, d.msg);
}
void HeldEvent(RouterDispatch& d) {
    ProcessNCT_HeldEvent(*d.peripheral, d.msg);
}
void OriginatedEvent(RouterDispatch& d) {
    ProcessNCT_OriginatedEvent(*d.peripheral, d.msg);
}
void EstablishedEvent(RouterDispatch& d) {
    ProcessNCT_EstablishedEvent(*d.peripheral, d.msg);
}
void RetrievedEvent(RouterDispatch& d) {
    ProcessNCT_RetrievedEvent(*d.peripheral, d.msg);
}
void ConnectionClearedEvent(RouterDispatch& d) {
    NCTClearedConnection(*d.peripheral, d.msg);
}
void ConferencedEvent(RouterDispatch& d) {
    ProcessNCT_ConferencedEvent(*d.peripheral, d.msg);
}
void CallTypeChange(RouterDispatch& d) {
    // The dialog id is read through the local field description, because the wrapped message is no
    // dialogue message and Dialogue must not be used on it.
    ProcessCallTypeChangeInd(*d.peripheral, d.msg.GetInt(kCallTypeChangeDID),
                             d.msg.GetInt(vxrt::call_type_change::Value));
}

void BlindTransferConf(RouterDispatch& d) {
    ProcessBlindTransferConf(*d.peripheral, static_cast<vxrt::VXRTMSGBlindTransferConf&>(d.msg));
}

void DropConnectionConf(RouterDispatch&) {
    LNQTraceMessage("DROP_CONNECTION_CONF not yet handled");
}

// The Data word of a call-id set: the routed call's cross-reference id or the node's invoke id.
int32_t CallIDsData(const vxrt::VXRTBaseMSG& msg, const vxrt::VXRTField& field) {
    // Reads bytes 20 to 23, so the set must be at least 24 bytes long. A message without the set
    // gives 0, which is then looked up like any other id.
    const uint8_t* set = msg.FieldAddress(field);
    return set != nullptr ? static_cast<int32_t>(platform::LoadU32(set + kDispatchCallIDsDataOffset)) : 0;
}

// The router confirms a third-party request the node sent on for a network call: the CTI client that made
// it hears the result, but only when the request is this peripheral's and of the confirmed kind (another
// peripheral's request, or one of another kind under the same invoke id, is traced and left alone).
void ThirdPartyConfirmation(RouterDispatch& d, int32_t requestType) {
    Peripheral& p = *d.peripheral;
    const int32_t invokeID = CallIDsData(d.msg, vxrt::network_conf::KQCallID);
    const TPInvocation* pending = GetTPInvocationMap().FindInvocationByQVOInvokeID(invokeID);
    // The null test must stay first, since the other two read the invocation. All three must hold
    // before the client is answered, because an invoke id alone does not show whose request it is
    // or of what kind.
    if (pending == nullptr || pending->GetPeripheral() != &p || pending->GetEventType() != requestType) {
        QVOTraceMessage(kDispatchCategory, "ProcessVXRTMsgs - %sfor InvokeID %d on PID:%d matches no request",
                        d.msg.GetMsgName().c_str(), invokeID, p.GetPeripheralID());
        return;
    }
    // A confirmation's event type is its request's plus one; an error is a universal failure.
    const int32_t error = d.msg.GetInt(vxrt::network_conf::ErrorCode);
    // Only whether the error code is zero matters: its value picks the failure type but is not
    // passed on to NewConfirmation.
    const uint16_t confType =
        error != 0 ? kCSTAUniversalFailureConfType : static_cast<uint16_t>(requestType + 1);
    std::unique_ptr<TPCSTAConfEventMsg> conf =
        NewConfirmation(confType, static_cast<uint16_t>(p.GetPeripheralID()), invokeID, 0);
    // If no confirmation object could be made, nothing is sent from here and the pending
    // invocation is not touched.
    if (conf != nullptr) ConfirmInvocation(*conf);
}

// This handler and the three after it differ only in the request kind they accept, taken from the
// request class's own spec. A confirmation that meets a request of another kind is therefore
// traced and not delivered.
void AlternateCallConf(RouterDispatch& d) {
    ThirdPartyConfirmation(d, TPCSTAAlternateCallMsg::kSpec.eventType);
}
void ReconnectCallConf(RouterDispatch& d) {
    ThirdPartyConfirmation(d, TPCSTAReconnectCallMsg::kSpec.eventType);
}
void ConsultTransferConf(RouterDispatch& d) {
    ThirdPartyConfirmation(d, TPCSTATransferCallMsg::kSpec.eventType);
}
void ConferenceCallConf(RouterDispatch& d) {
    ThirdPartyConfirmation(d, TPCSTAConferenceCallMsg::kSpec.eventType);
}

using R = RouterRefusal;

// One row per type the router may send; the types it may not send (requests of the node, for one) have
// none.
constexpr RouterMessageRow kRows[] = {
    {vxrt::BEGIN_RC_RESP, R::kBeginWarning, R::kNothing, BeginRCResp, nullptr},
    {vxrt::HALT_RC_REQ, R::kHaltWarning, R::kNothing, HaltRCReq, nullptr},
    {vxrt::RC_DEVIANT_MSG_RCVD, R::kNothing, R::kNothing, DeviantMsgRcvd, nullptr},
    {vxrt::CONNECT, R::kDeviant, R::kEventFail8, ConnectMessage, nullptr},
    {vxrt::ACTIVITY_TEST_REQ, R::kDeviant, R::kDeviant, ActivityTestReq, nullptr},
    {vxrt::RUN_SCRIPT, R::kEventFail7, R::kFail8, RunScript, nullptr},
    {vxrt::DIALOG_FAIL, R::kEvent, R::kNothing, DialogFail, nullptr},
    {vxrt::RELEASE_IND, R::kEvent, R::kNothing, ReleaseInd, nullptr},
    {vxrt::BLIND_TRANSFER_CONF, R::kDeviant, R::kEvent, BlindTransferConf, nullptr},
    {vxrt::TRANSFER_EVENT, R::kDeviant, R::kEvent, TransferEvent, nullptr},
    {vxrt::CALL_FAILED_EVENT_IND, R::kDeviant, R::kEvent, CallFailedEvent, nullptr},
    {vxrt::VRU_QUEUE_SERVICE, R::kDeviant, R::kEvent, Forward, nullptr},
    {vxrt::VRU_QUEUE_EVENT, R::kDeviant, R::kEvent, Forward, nullptr},
    {vxrt::TERMINATE_DIALOG_RESP, R::kDeviant, R::kEvent, Forward, nullptr},
    {vxrt::MICROAPP_CONTEXT, R::kHandler, R::kHandler, MicroappRequest, nullptr},
    {vxrt::MICROAPP_PLAY, R::kHandler, R::kHandler, MicroappRequest, nullptr},
    {vxrt::MICROAPP_PLAY_CONTINUE, R::kHandler, R::kHandler, MicroappRequest, nullptr},
    {vxrt::MICROAPP_COLLECT_DATA, R::kHandler, R::kHandler, MicroappRequest, nullptr},
    {vxrt::MICROAPP_MENU, R::kHandler, R::kHandler, MicroappRequest, nullptr},
    {vxrt::CONSULT_CONF, R::kTrace, R::kEvent, ConsultConf, "CONSULT_CONF peripheral = NULL"},
    {vxrt::CALL_HELD_EVENT_IND, R::kTrace, R::kEvent, HeldEvent, "CALL_HELD_EVENT_IND peripheral = NULL"},
    {vxrt::CALL_ORIGINATED_EVENT_IND, R::kTrace, R::kEvent, OriginatedEvent,
     "CALL_ORIGINATED_EVENT_IND peripheral = NULL"},
    {vxrt::CALL_ESTABLISHED_EVENT_IND, R::kTrace, R::kEvent, EstablishedEvent,
     "CALL_ESTABLISHED_EVENT_IND peripheral = NULL"},
    {vxrt::ALTERNATE_CALL_CONF_IND, R::kTrace, R::kEvent, AlternateCallConf,
     "ALTERNATE_CALL_CONF_IND peripheral = NULL"},
    {vxrt::RETRIEVED_EVENT, R::kTrace, R::kEvent, RetrievedEvent, "RETRIEVED_EVENT peripheral = NULL"},
    {vxrt::RECONNECT_CALL_CONF_IND, R::kTrace, R::kEvent, ReconnectCallConf,
     "RECONNECT_CALL_CONF_IND peripheral = NULL"},
    {vxrt::CONNECTION_CLEARED_EVENT, R::kTrace, R::kEvent, ConnectionClearedEvent,
     "CONNECTION_CLEARED_EVENT peripheral = NULL"},
    {vxrt::CONSULT_TRANSFER_CONF, R::kTrace, R::kEvent, ConsultTransferConf,
     "CONSULT_TRANSFER_CONF peripheral = NULL"},
    {vxrt::CONFERENCE_CALL_CONF_IND, R::kTrace, R::kEvent, ConferenceCallConf,
     "CONFERENCE_CALL_CONF_IND peripheral = NULL"},
    {vxrt::CONFERENCED_EVENT, R::kTrace, R::kEvent, ConferencedEvent, "CONFERENCED_EVENT peripheral = NULL"},
    {vxrt::DROP_CONNECTION_CONF, R::kHandler, R::kHandler, DropConnectionConf, nullptr},
    {vxrt::CALL_TYPE_CHANGE, R::kTrace, R::kEvent, CallTypeChange, "CALL_TYPE_CHANGE: Peripheral Not found!"},
    {vxrt::VRU_CONNECT, R::kDeviant, R::kEventFail8, VRUConnectMessage, nullptr},
    {vxrt::SERVICE_UPDATE, R::kDeviant, R::kDeviant, Forward, nullptr},
};

// The call type change has no message class of its own: its body (RCID, PID, DID, DIDRelSeqNo, new call
// type id) is read through a 20-byte description of it.
class CallTypeChangeMsg : public vxrt::VXRTBaseMSG {
  public:
    explicit CallTypeChangeMsg(uint8_t* buffer) : VXRTBaseMSG(Info(), buffer) {}

  private:
    static const vxrt::VXRTClassInfo& Info() {
        static const vxrt::VXRTClassInfo info = [] {
            // A copy of the catalogue entry is changed, so other users of the entry keep its
            // original length. The copy is static, is built once at first use and outlives the
            // messages that refer to it.
            vxrt::VXRTClassInfo described = *vxrt::FindVXRTClass(vxrt::CALL_TYPE_CHANGE);
            described.fixedLength = kCallTypeChangeBodySize;
            return described;
        }();
        return info;
    }
};

}  // namespace

QVO_SEAM_DEFINE(VXRTDialogueForm)

std::unique_ptr<vxrt::VXRTBaseMSG> WrapCallTypeChange(uint8_t* buffer) {
    return std::make_unique<CallTypeChangeMsg>(buffer);
}

const RouterMessageRow* FindRouterMessageRow(int32_t type) {
    // A linear search in which the first match wins, so a type should have one row only; the order
    // of the rows has no other effect. The returned pointer refers to static data and stays valid.
    const auto* row = std::find_if(std::begin(kRows), std::end(kRows),
                                   [type](const RouterMessageRow& r) { return r.type == type; });
    return row != std::end(kRows) ? row : nullptr;
}

bool QTFServesRoutingClient(Peripheral& peripheral) {
    const RCService& service = RoutingOf(peripheral).Service();
    // Both conditions are needed. With the flag clear but revision 0 the result is false although
    // the node does not run the service either: a CONNECT is then processed by the node, while a
    // RUN_SCRIPT is only traced.
    return !service.m_RCServiceQVOActivate && service.m_RCServiceQTFRevision != 0;
}

void ForwardToQTF(Peripheral& peripheral, const vxrt::VXRTBaseMSG& msg) {
    // The length covers the header and both body parts, fixed and variable, since the whole buffer
    // goes out and not just the body.
    const size_t length = vxrt::kHeaderSize + static_cast<size_t>(msg.GetFixedLength()) +
                          static_cast<size_t>(msg.GetVariableLength());
    peripheral.SendQTFVXRTMessage(msg.GetType(), msg.GetBuffer(), length);
}

int32_t DialogIDOf(const vxrt::VXRTBaseMSG& msg) {
    // The checked cast lets this take any message. A wrapped call type change also gives 0,
    // although its body has a dialog id.
    const auto* dialogue = dynamic_cast<const vxrt::VXRTBaseDialogMSG*>(&msg);
    return dialogue != nullptr ? dialogue->GetDialogID() : 0;
}

bool SimplifiedTraceOn() {
    GlobalObject* flags = Flags();
    return flags != nullptr && LinkedIVRNode() &&
           (flags->GetTraceSimplified() != 0 || flags->GetTraceDefault() != 0);
}

void TraceLinkedNodeRouterMessage(const vxrt::VXRTBaseMSG& msg) {
    GlobalObject* flags = Flags();
    if (flags == nullptr || (flags->GetTraceRCMessages() == 0 && flags->GetTraceDefault() == 0) ||
        !LinkedIVRNode())
        return;
    const int32_t type = msg.GetType();
    // A call type change has a row in the table, so without this return it would be printed like
    // the other handled types.
    if (type == vxrt::CALL_TYPE_CHANGE) return;
    // The flavour's own router messages are handled too, so they are traced like the common ones.
    if (FindRouterMessageRow(type) == nullptr && GetVXRTDialogueForm().RouterRow(type) == nullptr) {
        QVOTraceMessage(kDispatchCategory, "Peripheral::ProcessVXRTMessage: Invalid message type = %d", type);
        return;
    }
    // This list is kept apart from kRows: a new type whose variables or context should follow the
    // trace switches has to be added here too. For example, a CONNECT goes through PrintDetail,
    // while a DIALOG_FAIL goes through Print.
    static constexpr int32_t kDetailed[] = {
        vxrt::CONNECT,       vxrt::RUN_SCRIPT,    vxrt::BLIND_TRANSFER_CONF,
        vxrt::MICROAPP_PLAY, vxrt::MICROAPP_MENU, vxrt::MICROAPP_COLLECT_DATA,
        vxrt::CONSULT_CONF,  vxrt::VRU_CONNECT};
    std::string text;
    if (std::find(std::begin(kDetailed), std::end(kDetailed), type) != std::end(kDetailed))
        msg.PrintDetail(text, flags->GetTracePeriphVars(), flags->GetTraceECCVars());
    else
        msg.Print(text);
    LNQTraceMessage("ProcessVXRTMsgs: %s", text.c_str());
}

void DispatchRouterMessage(RouterDispatch& dispatch) {
    const RouterMessageRow* row = FindRouterMessageRow(dispatch.msg.GetType());
    // The dialogue form is asked only about types without a common row, so its rows can add types
    // but cannot replace a row of kRows.
    if (row == nullptr) row = GetVXRTDialogueForm().RouterRow(dispatch.msg.GetType());
    if (row == nullptr) {
        QVOTraceMessage(kDispatchCategory, "Peripheral::ProcessVXRTMessage: Invalid message type = %d",
                        dispatch.msg.GetType());
        return;
    }
    // Must come before the QTF check, which dereferences the peripheral.
    if (dispatch.peripheral == nullptr) {
        Refuse(dispatch, *row, row->noPeripheral);
        return;
    }
    // The form is asked last, and only when the QTF is inactive and the row would refuse. If it
    // declines, a CONNECT ends in the warning event and a DIALOG_FAIL with reason 8, whereas a
    // MICROAPP_MENU passes this test and is failed by its own handler. If it accepts, the handler
    // runs although the QTF is not active.
    if (!dispatch.peripheral->IsQTFActive() && row->qtfNotActive != RouterRefusal::kHandler &&
        !GetVXRTDialogueForm().TakenWithoutActiveQTF(dispatch)) {
        Refuse(dispatch, *row, row->qtfNotActive);
        return;
    }
    // Called without a null test, so every row, including those of the dialogue form, has to name
    // a handler.
    row->handler(dispatch);
}
