/*
 * Carries the router's answers to the calls, the peripheral's QTF and the CTI clients that wait
 * for them. Connect and VRU connect share one routine, steered by a table of message fields. It
 * finds the routed call by dialogue id and the call by the routed connection, updates the call,
 * and then answers a CTI client, starts a network take-back, or sends a route select or route end
 * to the QTF. A blind transfer confirmation has its own routine, which marks the call as a blind
 * consult; a later connect for that call takes the mark away. Invoke id and connection are read
 * from the routed call before it is handed over for removal.
 */
#include "routing/router_connects.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "controller/global_information.h"
#include "controller/global_object.h"
#include "controller/qvo_ctrl_block.h"
#include "events/call_periphery/dummy_transferred.h"
#include "events/call_road/csta_call_cleared.h"
#include "events/third_party/net_take_back.h"
#include "events/third_party/tp_invocations.h"
#include "foundation/ctrl_trace/ctrl_trace.h"
#include "foundation/lnq/lnq.h"
#include "messages/central/ecc/expanded_call_context.h"
#include "messages/central/vxrt/vxrt_messages.h"
#include "messages/central/vxrt/vxrt_text.h"
#include "messages/peripheral/tpcsta/tpcsta_request.h"
#include "model/agent/agent.h"
#include "model/agent/seams/agent_peripheral_tables.h"
#include "model/call/call.h"
#include "model/call/seams/call_target_form.h"
#include "model/call/seams/call_vru.h"
#include "model/peripheral/peripheral.h"
#include "model/peripheral/qtf_link/qtf_link_environment.h"
#include "model/peripheral/routing/route_requests.h"
#include "model/peripheral/tables/peripheral_tables.h"
#include "model/peripheral/tables/route_periph.h"
#include "platform/byte_order.h"
#include "routing/call_event_report.h"
#include "routing/peripheral_routing.h"
#include "routing/route_answers.h"
#include "routing/routed_call_answers.h"
#include "routing/router_dispatch.h"
#include "routing/routing_support.h"
#include "routing/vxrt_dialogue_form.h"
#include "statistics/kq_statistics/router_call_keys.h"

namespace {

using routing_support::Block;
using routing_support::Flags;
using Field = vxrt::VXRTField;

// Trace categories, passed as the first argument of QVOTraceMessage; they have no part in the
// routing itself.
constexpr uint32_t kCategoryAgentMissing = 1;
constexpr uint32_t kCategoryClientType = 2;
constexpr uint32_t kConnectCategoryRouting = 16;
constexpr uint32_t kConnectCategoryECC = 64;
// Passed both to the call and to the dialogue form's RouterCallDataTaken, so the two see the
// variables under the same source.
constexpr int32_t kConnectVariableSource = 2;
// A longer text is dropped whole, not cut: 131 characters are stored on the call, 132 leave its
// old value in place.
constexpr size_t kMaxUserToUserChars = 131;
constexpr int32_t kCallEventConnected = 8;
constexpr int32_t kCooperativeDrop = 1;
// Bytes into a call-id set: its Data word.
constexpr size_t kBlindCallIDsDataOffset = 20;
// The third-party service of the QTF that takes a take-back-and-transfer itself.
constexpr int32_t kServiceTakeBack = 203;

// Without a global flags object there is no route tracing, so callers need no null check of their
// own before asking.
bool RouteTrace() {
    GlobalObject* flags = Flags();
    return flags != nullptr && flags->GetDisplayRouteMsg() != 0;
}

// Applied to the client type of the peripheral that got the message, not to the node's own type,
// which ReportConnected and AgentLabel test separately.
bool IsIPPeripheralType(int32_t clientType) {
    return clientType == 51 || clientType == 52 || clientType == 54;
}

// The two answers that carry a label, read through one set of fields.
struct ConnectForm {
    const char* handler;  // name in the traces of the handler
    const char* title;    // name in the route-message traces
    bool vru;
    // The two tables below fill these fields by position, and they share one type. Swapping two of
    // them, or adding one in the middle, still compiles but reads the wrong message field, so
    // change the order here and in both tables together.
    Field routeID, errorCode, rtrDate, rtrCID, trTargetID, rckSeqNo, agentSkillTargetID, correlationID, uui,
        eventSelector, labelType, label, pv, svcType, callGUID, sipHeader, pkid, name, eccPayloadID;
};

namespace cn = vxrt::connect;
namespace vc = vxrt::vru_connect;

// With vru false, the shared routine also runs the steps that only a CONNECT has: the pre-call
// invoke id, RouterAnsweredCall, the answer to a CTI client and the take-back.
constexpr ConnectForm kConnect{
    "ProcessConnect", "KWV_CONNECT",  false,        cn::RouteID,     cn::ErrorCode, cn::RtrDate,
    cn::RtrCID,       cn::TRTargetID, cn::RCKSeqNo, cn::AGSTID,      cn::CorrID,    cn::UUI,
    cn::EventSel,     cn::LabelType,  cn::Label,    cn::PV,          cn::SvcType,   cn::CallGUID,
    cn::SIPHeader,    cn::PKID,       cn::Name,     cn::ECCPayloadID};
// The same positions as kConnect, filled from the other message's field set; vru is true, which
// limits the route select to the client types SupportsRouteSelect accepts.
constexpr ConnectForm kVRUConnect{
    "ProcessVRUConnect", "VRU_CONNECT",  true,         vc::RouteID,     vc::ErrorCode, vc::RtrDate,
    vc::RtrCID,          vc::TRTargetID, vc::RCKSeqNo, vc::AGSTID,      vc::CorrID,    vc::UUI,
    vc::EventSel,        vc::LabelType,  vc::Label,    vc::PV,          vc::SvcType,   vc::CallGUID,
    vc::SIPHeader,       vc::PKID,       vc::Name,     vc::ECCPayloadID};

// The message's expanded call context; a context that cannot be read is traced for `handler` and taken as
// none.
std::vector<uint8_t> ReadContext(const vxrt::VXRTBaseMSG& msg, const char* handler) {
    // Both stay at "nothing" until GetECCBindata fills them. The cast is there because Context()
    // is called on a non-const message, although only reading is meant.
    int32_t size = 0;
    const uint8_t* image = nullptr;
    auto* context = const_cast<vxrt::VXRTBaseMSG&>(msg).Context();
    if (context == nullptr || context->GetECCBindata(size, image) != 0 || size < 0) {
        QVOTraceMessage(kConnectCategoryECC, "%s - GetECCBindata failed!", handler);
        return {};
    }
    // An empty context is a normal case: it gives the same empty result as a failed read, but
    // without the trace.
    if (size == 0 || image == nullptr) return {};
    // The bytes are copied, so callers can keep the context without depending on the message's own
    // storage.
    return std::vector<uint8_t>(image, image + size);
}

void RouterVariablesOf(const vxrt::VXRTBaseMSG& msg, const Field& field,
                       Call::PeripheralVariables& variables) {
    // Zeroing the whole array first is what ends each text: the copy below moves at most size - 1
    // bytes and writes no terminator itself. A variable missing from the message becomes an empty
    // text.
    std::memset(variables, 0, sizeof variables);
    for (int32_t i = 0; i < 10; ++i) {
        const std::string text = msg.GetText(field, i);
        std::memcpy(variables[i], text.data(), std::min<size_t>(text.size(), sizeof variables[i] - 1));
    }
}

// The update is sent only on a node that has CTI servers; without a control block nothing happens.
// Callers run it after the call has its new data, so that the event can report them.
void UpdateCTIClients(Call& call) {
    QVOCtrlBlock* block = Block();
    if (block != nullptr && block->GetNumCTIServers() > 0) call.SendCTICallDataUpdateEvent(0, 1);
}

// A blind consult that gets a new route is no longer one.
void EndBlindConsult(Call& call) {
    // The marks removed here are those ProcessBlindTransferConf sets (blind consult, network
    // operation in progress) and the record that the dummy transfer was fired. The original call
    // of the consult loses that record too. A call that is no blind consult keeps its network
    // operation untouched.
    if (!call.IsBlindConsult()) return;
    call.ClearBlindConsult();
    call.SetDummyTransferFired(0);
    call.ClearNetworkOpInProgress();
    if (Call* original = call.GetConsultationOriginalCall()) original->SetDummyTransferFired(0);
}

void TakeSessionData(Call& call, const vxrt::VXRTBaseMSG& msg, const ConnectForm& form) {
    // An empty text means the router sent no value, so the call keeps what it has; an answer
    // cannot blank these fields.
    auto set = [&msg](const Field& field, auto setter) {
        const std::string text = msg.GetText(field);
        if (!text.empty()) setter(text.c_str());
    };
    set(form.callGUID, [&call](const char* t) { call.SetSCTCallGUID(t); });
    set(form.sipHeader, [&call](const char* t) { call.SetSCT_SIPHeader(t); });
    set(form.name, [&call](const char* t) { call.SetSCT_LocationParamName(t); });
    set(form.pkid, [&call](const char* t) { call.SetSCT_LocationParamPKID(t); });
    // Zero counts as "not given" here, as an empty text does above, and leaves the earlier
    // selector in place.
    if (const int32_t selector = msg.GetInt(form.eventSelector); selector != 0)
        call.SetEventSelector(selector);
    if (const int32_t svcType = msg.GetInt(form.svcType); svcType != 0) call.SetVXRTServiceType(svcType);
    // The field is read straight from the CONNECT set because ConnectForm has no entry for it.
    // Both conditions must hold: the message is a CONNECT, and the dialogue form in use carries
    // the invoke id.
    if (!form.vru && GetVXRTDialogueForm().ConnectCarriesPreCallInvokeID()) {
        if (const int32_t invokeID = msg.GetInt(cn::InvokeID); invokeID != 0)
            call.SetPreCallInvokeId(invokeID);
    }
}

// The router's call data become the call's (a route that answers a CTI request leaves them to the CTI
// answer).
void TakeCallData(Peripheral& peripheral, Call& call, const vxrt::VXRTBaseMSG& msg, const ConnectForm& form,
                  const std::vector<uint8_t>& ecc) {
    // Filled completely by RouterVariablesOf, unused entries included, so the call receives ten
    // defined texts.
    Call::PeripheralVariables variables;
    RouterVariablesOf(msg, form.pv, variables);
    call.SetPeripheralVariables(&variables, kConnectVariableSource, 0);
    const int32_t payload = msg.GetInt(form.eccPayloadID);
    // The payload id goes to the call only together with a context that was merged; with an empty
    // context or a failed merge the call keeps its old id.
    if (!ecc.empty() && call.MergeECCImage(ecc, form.handler)) {
        if (payload != 0) call.SetECCPayloadID(payload);
    }
    // The dialogue form gets the raw context and payload id whether or not the merge above
    // succeeded.
    GetVXRTDialogueForm().RouterCallDataTaken(call, &variables, kConnectVariableSource, ecc, payload);
    // Route id -1 means the router named no route. An id the peripheral's tables do not know also
    // leaves the call's route target as it was.
    if (const int32_t routeID = msg.GetInt(form.routeID); routeID != -1) {
        if (RoutePeriph* route = peripheral.GetTables().FindRoute(routeID)) {
            // Ringing is special for client type 50 only. The last two arguments below become 0,0
            // when neither flag holds, 1,0 when just one of them holds, and 1,1 when the rules
            // redirect ringing calls and this call is ringing.
            const bool ringing = peripheral.GetClientType() == 50 && call.GetState() == CS_ALERTING;
            const bool redirects = GetCallTargetForm().Rules().connectRedirectsRingingCall;
            call.AssignRouteTarget(route, -1, call.IsInboundCall() ? 1 : 0, redirects || ringing ? 1 : 0,
                                   redirects && ringing ? 1 : 0);
        }
    }
    const std::string uui = msg.GetText(form.uui);
    if (!uui.empty() && uui.size() <= kMaxUserToUserChars) call.SetUserToUser(uui.c_str());
    // Sent after variables, context, route target and user-to-user text are in place, so that one
    // event covers them all.
    UpdateCTIClients(call);
    call.SetPostRoute();
}

// An empty label on a node with an IP peripheral's QTF: the router selected an agent, whose extension
// becomes the label (its type 0).
std::string AgentLabel(vxrt::VXRTBaseMSG& msg, const ConnectForm& form, const std::string& label) {
    // A label from the router wins. The agent lookup is only for nodes with WBXR enabled;
    // elsewhere an empty label stays empty.
    if (!label.empty() || GetGlobalInformation()->IsWBXREnabled() == 0) return label;
    const int32_t skillTargetID = msg.GetInt(form.agentSkillTargetID);
    // Skill target -1 skips the lookup and ends in the same "no agent found" trace as an unknown
    // id.
    Agent* agent = skillTargetID != -1 ? GetPeripheralAgentTables().FindAgent(skillTargetID) : nullptr;
    if (agent == nullptr) {
        QVOTraceMessage(kCategoryAgentMissing, "%s - No agent found with STID:%d.", form.handler,
                        skillTargetID);
        LNQTraceMessage("%s - !ERROR! - No agent found with STID:%d.", form.handler, skillTargetID);
        return label;
    }
    // An agent without an extension gives no label either, and the message stays unchanged.
    if (agent->GetExtension().empty()) return label;
    // The extension is written back into the message, not just returned: the label type is read
    // from the message again for the route select and the traces, and must then be 0 to match this
    // label.
    msg.SetText(form.label, agent->GetExtension(), 0);
    msg.SetInt(form.labelType, 0, 0);
    GlobalObject* flags = Flags();
    if (flags != nullptr && flags->GetTraceSimplified() != 0 &&
        (GetGlobalInformation()->GetClientType() == 51 || GetGlobalInformation()->GetClientType() == 52))
        LNQTraceMessage("%s - !INFORM! - Selected Extension:%s of Agent ID:%s(STID:%d) on PID:%d.",
                        form.handler, agent->GetExtension().c_str(), agent->GetPeripheralNumber().c_str(),
                        skillTargetID,
                        agent->GetPeripheral() != nullptr ? agent->GetPeripheral()->GetPeripheralID() : -1);
    return agent->GetExtension();
}

// The call event report of a dialogue whose service type asks for one (bit 0).
void ReportConnected(Peripheral& peripheral, Call* call, const vxrt::VXRTBaseMSG& msg,
                     const ConnectForm& form, int32_t did) {
    // The values 4 and 8 are compared whole, while bit 0 is tested alone: 4 ends in the branch
    // below without a report, but 5 passes it and, having bit 0 set, can still lead to one.
    const int32_t svcType = msg.GetInt(form.svcType);
    const int32_t clientType = peripheral.GetClientType();
    if (svcType == 4 || svcType == 8) {
        // The hand-over of an IP peripheral's call to or from an IVR belongs to the IVR link.
        if (IsIPPeripheralType(clientType) && call != nullptr &&
            GetQtfLinkEnvironment().Settings().MatchCallsByMethod2222) {
            // Unlike TakeSessionData, this stores the selector even when it is 0, so it overwrites
            // an older one.
            call->SetEventSelector(msg.GetInt(form.eventSelector));
            call->SetCorrelationID(msg.GetText(form.correlationID).c_str());
        }
        return;
    }
    // Here the report goes out under the call's own routing cross reference, not under the
    // message's dialogue id. The dialogue id is deleted after the report, and also when bit 0 asks
    // for none.
    if (call != nullptr && GetGlobalInformation()->IsWBXREnabled() != 0 && IsIPPeripheralType(clientType)) {
        if ((svcType & 1) != 0) SendConnectedCallEventReport(peripheral, call->GetRoutingCrossRefID());
        GetVXRTDialogues().DeleteDialogID(call->GetRoutingCrossRefID());
        return;
    }
    const int32_t kqType = GetGlobalInformation()->GetClientType();
    // On a node of type 51 or 54, a peripheral of type 13 gets no report from here, even with bit
    // 0 set.
    if ((kqType == 51 || kqType == 54) && clientType == 13) return;
    if ((svcType & 1) != 0) SendConnectedCallEventReport(peripheral, did);
}

// A translation-route answer takes the next sequence number of a router call key the node knows (no
// reference is taken: the calls that use the key hold those).
void RaiseRouterCallKeySequence(const RouterCallKey& key) {
    QVOCtrlBlock* block = Block();
    if (block == nullptr) return;
    // A key the node does not know is ignored; no entry is created for it.
    if (RouterCallKeyObj* known = router_call_keys::Find(*block, key.dateOfCall, key.callID))
        ++known->m_SequenceNumber;
}

// A CONNECT passes for any client type at this point, though BuildRouteSelectImage may still
// refuse it. A VRU connect is accepted for types 13 and 15 only.
bool SupportsRouteSelect(const ConnectForm& form, int32_t clientType) {
    return !form.vru || clientType == 13 || clientType == 15;
}

// The call context variables of a router answer under its title, when the context variables' trace flag
// asks for them.
void TraceContextVariables(const char* title, const std::vector<uint8_t>& ecc) {
    GlobalObject* flags = Flags();
    if (flags == nullptr || flags->GetTraceECCVars() == 0 || ecc.empty()) return;
    // The variables are decoded again from the raw bytes, apart from any merge into the call, so
    // the trace shows what the router sent. A context that fails to decode or format leaves no
    // line.
    ecc::ExpandedCallContext context;
    std::string text;
    if (context.SetECCBindata(static_cast<int32_t>(ecc.size()), ecc.data()) == 0 &&
        context.FormatVariables(text) == 0 && !text.empty())
        LNQTraceMessage("%s%s", title, text.c_str());
}

void TraceConnect(Peripheral& peripheral, const vxrt::VXRTBaseMSG& msg, const ConnectForm& form,
                  const Call* call, const std::string& label, const std::vector<uint8_t>& ecc) {
    if (!RouteTrace()) return;
    const auto eccSize = static_cast<int32_t>(ecc.size());
    const int32_t callID = call != nullptr ? call->GetCallID() : -1;
    // The cast is unchecked: msg must be a dialogue message, as it is in ProcessRouterConnect, the
    // caller.
    const int32_t did = static_cast<const vxrt::VXRTBaseDialogMSG&>(msg).GetDialogID();
    std::string tail;
    auto add = [&tail](const char* format, const std::string& text) {
        if (text.empty()) return;
        // Each text is formatted into this buffer and cut at 599 characters including its tag;
        // empty texts add nothing to the line.
        char piece[600];
        std::snprintf(piece, sizeof piece, format, text.c_str());
        tail += piece;
    };
    add(" CallGUID=%s", msg.GetText(form.callGUID));
    add(" SIPHeader=%s", msg.GetText(form.sipHeader));
    const std::string pkid = msg.GetText(form.pkid), name = msg.GetText(form.name);
    if (!pkid.empty() || !name.empty()) tail += " LocationParam(PKID=" + pkid + ",Name=" + name + ")";
    const int32_t rcid = peripheral.GetRCServiceRoutingClientID();
    if (!form.vru) {
        // qvo-tdm's CONNECT takes no pre-call invoke id, and its trace names none.
        const std::string invoke = GetVXRTDialogueForm().ConnectCarriesPreCallInvokeID()
                                       ? " InvokeID=" + std::to_string(msg.GetInt(cn::InvokeID))
                                       : std::string();
        LNQTraceMessage(
            "KWV_CONNECT: RCID=%d CID=%d XRefID=%d RouteID=%d RouteSelect=%s RouteSelectState=%d TRPerTID=%d "
            "ErrorCode=%d RCK=(%d-%d) UUI=%s ECCSize=%d ECCPayloadID=%d%s %s",
            rcid, callID, did, msg.GetInt(form.routeID), label.c_str(), msg.GetInt(form.labelType),
            msg.GetInt(form.trTargetID), msg.GetInt(form.errorCode), msg.GetInt(form.rtrDate),
            msg.GetInt(form.rtrCID), msg.GetText(form.uui).c_str(), eccSize, msg.GetInt(form.eccPayloadID),
            invoke.c_str(), tail.c_str());
    } else {
        // Only a VRU connect has agent services; services 1 and 3 would appear as
        // "AgentServices=[1,3]", and an empty list adds no text.
        const std::vector<int16_t>& services = msg.GetAgentServices();
        if (!services.empty()) {
            tail += " CCAIConfigParam=" + msg.GetText(vc::CCAIConfigParam) + " AgentServices=[";
            for (size_t i = 0; i < services.size(); ++i)
                tail += (i > 0 ? "," : "") + std::to_string(services[i]);
            tail += "]";
        }
        LNQTraceMessage(
            "VRU_CONNECT: RCID=%d CID=%d XRefID=%d RouteID=%d RouteSelect=%s RouteSelectState=%d TRPerTID=%d "
            "ErrorCode=%d RCK=(%d-%d) UUI=%s ECCSize=%d ECCPayloadID=%d %s NumAgentServicesEnabled=%d",
            rcid, callID, did, msg.GetInt(form.routeID), label.c_str(), msg.GetInt(form.labelType),
            msg.GetInt(form.trTargetID), msg.GetInt(form.errorCode), msg.GetInt(form.rtrDate),
            msg.GetInt(form.rtrCID), msg.GetText(form.uui).c_str(), eccSize, msg.GetInt(form.eccPayloadID),
            tail.c_str(), static_cast<int32_t>(services.size()));
    }
    GlobalObject* flags = Flags();
    // The variables need a second flag on top of the route trace already checked at the start.
    if (flags != nullptr && flags->GetTracePeriphVars() != 0) {
        std::string pv[10];
        for (int32_t i = 0; i < 10; ++i) pv[i] = msg.GetText(form.pv, i);
        LNQTraceMessage(
            "%s: RCID=%d CID=%d XRefID=%d PV1=%s PV2=%s PV3=%s PV4=%s PV5=%s PV6=%s PV7=%s PV8=%s PV9=%s "
            "PV10=%s",
            form.title, rcid, callID, did, pv[0].c_str(), pv[1].c_str(), pv[2].c_str(), pv[3].c_str(),
            pv[4].c_str(), pv[5].c_str(), pv[6].c_str(), pv[7].c_str(), pv[8].c_str(), pv[9].c_str());
    }
    TraceContextVariables(form.vru ? "VRU_CONNECT:" : "IRC_CONNECT:", ecc);
}

// Nearly every step must cope with a missing routed call or call: the router's answer is still
// passed to the QTF under the dialogue id when the node has no record of either.
void ProcessRouterConnect(Peripheral& peripheral, vxrt::VXRTBaseDialogMSG& msg, const ConnectForm& form) {
    PeripheralRouting& routing = RoutingOf(peripheral);
    const int32_t pid = peripheral.GetPeripheralID();
    const int32_t did = msg.GetDialogID();
    const RouterCallKey key{msg.GetInt(form.rtrDate), msg.GetInt(form.rtrCID)};
    const int32_t error = msg.GetInt(form.errorCode);
    const int32_t trTarget = msg.GetInt(form.trTargetID);
    RoutedCallObj* routed = routing.Client().FindRoutedCall(did);
    Call* call = nullptr;
    // Stays 0 unless the routed call belongs to a CTI client's request; this value decides below
    // who gets the answer.
    int32_t invokeID = 0;
    if (routed != nullptr) {
        // Kept on the routed call too, since a later blind transfer confirmation takes the key
        // from there in place of the one in its own message.
        routed->SetRouterCallKey(key);
        call = CallOfRoutedConnection(peripheral, *routed);
        if (call != nullptr) {
            call->SetRouterCallKey(key, msg.GetInt(form.rckSeqNo));
            if (!form.vru) GetVXRTDialogueForm().RouterAnsweredCall(*call);
            // Must come before the new data are taken: the call is being routed again, so marks of
            // an earlier blind transfer no longer apply.
            EndBlindConsult(*call);
        }
        invokeID = routed->GetTPInvokeID();
    }
    // Session data are taken even when the router reports an error; the call data further down
    // need error 0.
    if (call != nullptr) TakeSessionData(*call, msg, form);
    if (trTarget != -1) RaiseRouterCallKeySequence(key);
    const std::vector<uint8_t> ecc = ReadContext(msg, "ProcessConnect");
    std::string label;
    if (error == 0) {
        // A non-zero invoke id skips this step, because then the CTI answer brings the call data.
        if (call != nullptr && invokeID == 0) TakeCallData(peripheral, *call, msg, form, ecc);
        // May change the label and label type inside msg, so it has to run before the route select
        // is filled and before the traces.
        label = AgentLabel(msg, form, msg.GetText(form.label, 0));
        // Only the first label is used; a second one causes this warning and nothing else.
        if (!msg.GetText(form.label, 1).empty())
            QVOTraceMessage(kConnectCategoryRouting, "%s - multiple labels not supported (XRefID=%d).",
                            form.vru ? GetVXRTDialogueForm().VRUConnectLabelWarningName() : "ProcessConnect",
                            did);
    }
    const int32_t removalType = error != 0 ? kRemovalRouteFailed : kRemovalRouterAnswered;
    // Comes before the branches below, so each way out of this routine, the early returns
    // included, has already dealt with the report.
    ReportConnected(peripheral, call, msg, form, did);
    if (invokeID != 0 && !form.vru) {
        // The route answers a CTI client's request: the client gets the answer, the QTF nothing.
        const int answer =
            routing.Requests().CTIRouteResponse(static_cast<const vxrt::VXRTMSGConnect&>(msg), invokeID);
        // Zero means the request was answered and the routed call can go. Any other value is
        // passed on as the response type, so that the failure is handled like a failed route.
        if (answer != 0)
            HandleRouteCallResponse(peripheral, routed, did, answer, key, trTarget);
        else
            routing.Client().RemoveRoutedCall(routed, kRemovalRouterAnswered);
        TraceConnect(peripheral, msg, form, call, label, ecc);
        return;
    }
    if (!form.vru && StartsWithDTMF(label.c_str()) &&
        !peripheral.IsThirdPartyServiceSupported(kServiceTakeBack)) {
        // A take-back-and-transfer: the switch's route dialogue ends (279) and the network takes the call
        // back with the label's digits; the routed call waits for the switch's route end or the monitor.
        SendRouteEndRequest(&peripheral, pid, pid, did, kErrorBlindTransferred);
        ProcessNetTakeBacknXfer(peripheral, did, label.c_str(), call);
        TraceConnect(peripheral, msg, form, call, label, ecc);
        return;
    }
    // Filled from the message after AgentLabel, so an agent's extension arrives here with label
    // type 0.
    RouteSelectAnswer answer;
    answer.clientType = peripheral.GetClientType();
    answer.labelType = msg.GetInt(form.labelType, 0);
    answer.routeRegisterReqID = pid;
    answer.routingCrossRefID = did;
    answer.label = label;
    answer.dateOfCall = key.dateOfCall;
    answer.routerCallID = key.callID;
    for (size_t i = 0; i < answer.variables.size(); ++i)
        answer.variables[i] = msg.GetText(form.pv, static_cast<int32_t>(i));
    answer.ecc = ecc;
    // One buffer serves each run of this routine: its content lasts only until the next route
    // select is built, and two runs must not overlap.
    static CSTAImage image{};
    // The image is built even when the router reports an error, so an unsupported client type or
    // an oversized answer ends the routine before any route end is sent.
    const RouteSelectBuild built = SupportsRouteSelect(form, answer.clientType)
                                       ? BuildRouteSelectImage(pid, answer, image)
                                       : RouteSelectBuild::kUnsupportedClientType;
    if (built == RouteSelectBuild::kUnsupportedClientType) {
        QVOTraceMessage(kCategoryClientType, "%s - non-supported ClientType %d.", form.handler,
                        answer.clientType);
        return;
    }
    if (built == RouteSelectBuild::kTooLarge) return;
    // Returns before HandleRouteCallResponse: with an inactive QTF nothing is sent and the routed
    // call is not handed over for removal here.
    if (!peripheral.IsQTFActive()) {
        QVOTraceMessage(kConnectCategoryRouting, "%s - Peripheral %d inactive!", form.handler, pid);
        return;
    }
    // Exactly one of the two goes out. A router error is shifted by kRouterErrorBase: error 5 is
    // sent as kRouterErrorBase + 5.
    if (error == 0)
        peripheral.SendCSTAToQTF(image, image.Area2());
    else
        SendRouteEndRequest(&peripheral, pid, pid, did, error + kRouterErrorBase);
    // Runs after the send and receives the routed call, which may be null; the routed call is not
    // used again afterwards, only the call is.
    HandleRouteCallResponse(peripheral, routed, did, removalType, key, trTarget);
    TraceConnect(peripheral, msg, form, call, label, ecc);
}

// For the trace only. Zero is "none" and otherwise bit 0 decides: 1 gives COOP_DROP, 2 gives
// INVALID_COOP_FLAG.
const char* CooperationName(int32_t code) {
    if (code == 0) return "COOP_NONE";
    return (code & 1) != 0 ? "COOP_DROP" : "INVALID_COOP_FLAG";
}

// The cooperative drop of a blind transfer: the connection the transfer leaves behind is cleared through
// the QTF under a new invoke id of the node.
void ClearCooperatively(Peripheral& peripheral, const RoutedConnection& connection) {
    TPInvocationMap& invocations = GetTPInvocationMap();
    TPCSTAClearConnectionMsg request(static_cast<uint16_t>(peripheral.GetPeripheralID()),
                                     invocations.NextQVOInvokeID(), 0);
    request.SetConnectionID(TPCSTAClearConnectionMsg::kCall, connection.callID, connection.deviceID.c_str(),
                            connection.deviceIDType);
    // Registered before the request is sent, so that an answer carrying the new invoke id finds
    // its invocation.
    invocations.AddInvocationByQVOInvokeID(peripheral, request);
    peripheral.SendCSTAToQTF(request.Image(), request.Area2());
    GlobalObject* flags = Flags();
    if (flags != nullptr && (flags->GetTraceTPMessages() != 0 || flags->GetDisplayRouteMsg() != 0))
        request.Print("ProcessBlindTransferConf-ClearCall", 0, 0);
}

}  // namespace

// The call is looked up afresh by call id, device id and device type on each use. The result is
// null when no call has that connection, or when the object found is not a Call, so callers must
// check it.
Call* CallOfRoutedConnection(Peripheral& peripheral, const RoutedCallObj& routedCall) {
    const RoutedConnection& connection = routedCall.GetConnection();
    ConnectionKey key;
    key.callID = connection.callID;
    key.deviceID = connection.deviceID;
    key.deviceIDType = connection.deviceIDType;
    return dynamic_cast<Call*>(peripheral.Calls().FindCallByConnectionID(key));
}

void SendConnectedCallEventReport(Peripheral& peripheral, int32_t dialogID) {
    SendCallEventReport(peripheral, dialogID, -1, kCallEventConnected, 0);
}

// The cast matters: the shared routine may write an agent's extension and label type into the
// message, so the caller's object can change despite the const reference and must not be a truly
// constant one.
void ProcessConnect(Peripheral& peripheral, const vxrt::VXRTMSGConnect& connect) {
    ProcessRouterConnect(peripheral, const_cast<vxrt::VXRTMSGConnect&>(connect), kConnect);
}

void ProcessVRUConnect(Peripheral& peripheral, const vxrt::VXRTMSGVRUConnect& connect) {
    ProcessRouterConnect(peripheral, const_cast<vxrt::VXRTMSGVRUConnect&>(connect), kVRUConnect);
}

int ProcessBlindTransferConf(Peripheral& peripheral, vxrt::VXRTMSGBlindTransferConf& conf) {
    namespace bt = vxrt::blind_transfer_conf;
    PeripheralRouting& routing = RoutingOf(peripheral);
    const int32_t pid = peripheral.GetPeripheralID();
    // The routing cross reference travels in the Data word of the call-id set. A message without
    // the set gives 0, which is then looked up like any other reference.
    const uint8_t* set = conf.FieldAddress(bt::KQCallID);
    const int32_t xref =
        set != nullptr ? static_cast<int32_t>(platform::LoadU32(set + kBlindCallIDsDataOffset)) : 0;
    RouterCallKey key{conf.GetInt(bt::RtrDate), conf.GetInt(bt::RtrCID)};
    const int32_t error = conf.GetInt(bt::ErrorCode);
    const int32_t cooperation = conf.GetInt(bt::CooperationCode);
    const std::vector<uint8_t> ecc = ReadContext(conf, "ProcessBlindTransferConf");
    RoutedConnection cleared;  // call id -1: nothing to clear
    Call* call = nullptr;
    RoutedCallObj* routed = routing.Client().FindRoutedCall(xref);
    // No routed call here, but the QTF serves the routing client itself: the message is passed on
    // as received, header plus fixed part, and none of the steps below apply.
    if (routed == nullptr && QTFServesRoutingClient(peripheral)) {
        const size_t length = vxrt::kHeaderSize + static_cast<size_t>(conf.GetFixedLength());
        peripheral.SendQTFVXRTMessage(conf.GetType(), conf.GetBuffer(), length);
        return 0;
    }
    if (routed == nullptr) {
        if (RouteTrace())
            LNQTraceMessage("ProcessBlindTransferConf: No routedCallObj found for XRefID %d", xref);
    } else {
        // The routed call's key replaces the one from the message, for the removal and for the
        // trace.
        key = routed->GetRouterCallKey();
        call = CallOfRoutedConnection(peripheral, *routed);
        // Starts as the call itself and becomes the original call only for a consult without a
        // network routing client id. A call that names itself as its original does not count, so
        // "other != call" later means two distinct calls.
        Call* other = call;
        if (call != nullptr && !call->HasNetworkRCID() && call->GetConsultationOriginalCall() != nullptr &&
            call->GetConsultationOriginalCall() != call)
            other = call->GetConsultationOriginalCall();
        // A copy, because the cooperative drop at the end needs the connection after the routed
        // call has been handed over for removal.
        cleared = routed->GetConnection();
        // For a consult the leg to clear is the original call's destination connection, so all
        // three parts of the key are replaced together.
        if (other != nullptr && other != call) {
            const ConnectionKey destination = other->GetDestinationConnectionKey();
            cleared.callID = destination.callID;
            cleared.deviceID = destination.deviceID;
            cleared.deviceIDType = destination.deviceIDType;
        }
        int32_t removalType = kRemovalRouterAnswered;
        if (error == 0 && call != nullptr) {
            // EndBlindConsult clears this again if the call gets a new route.
            call->SetNetworkOpInProgress(1);
            if (other != call)
                other->SetEventCause(kCauseNetworkTransfer);
            else if (call->IsCTINetworkTransfer())
                call->SetEventCause(kCauseNetworkTransfer);
            Call::PeripheralVariables variables;
            RouterVariablesOf(conf, bt::PV, variables);
            // The call, and the original call whose connection is cleared, take the router's data.
            for (Call* each : {call, other}) {
                each->SetPeripheralVariables(&variables, kConnectVariableSource, 0);
                if (!ecc.empty()) each->MergeECCImage(ecc, "ProcessBlindTransferConf");
                UpdateCTIClients(*each);
                // Without a separate original call both entries of the list are the same call;
                // leaving after the first pass avoids merging the data and notifying the CTI
                // clients twice.
                if (other == call) break;
            }
        } else if (error != 0) {
            removalType = kRemovalRouteFailed;
        }
        const int32_t invokeID = routed->GetTPInvokeID();
        if (invokeID != 0) {
            // The blind transfer answers a CTI client's request: the client hears the result. A confirmed
            // transfer keeps its routed call pending, as a switch's does, until the router's transfer event
            // (or the call's clearing) ends it.
            const int answer = routing.Requests().ConfirmNetworkTransfer(error, invokeID);
            // Three outcomes: no matching invocation counts as a failed route, whatever the
            // router's error; with an invocation, error 5 becomes kRouterErrorBase + 5, and error
            // 0 becomes 0, which skips the removal below.
            const int32_t responseType = answer == kNoInvocation ? kRemovalRouteFailed
                                         : error != 0            ? error + kRouterErrorBase
                                                                 : 0;
            if (responseType != 0) HandleRouteCallResponse(peripheral, routed, xref, responseType, key, -1);
        } else if (!peripheral.IsQTFActive()) {
            QVOTraceMessage(kConnectCategoryRouting, "ProcessBlindTransferConf - Peripheral %d inactive!",
                            pid);
            // Leaves at once, so with an inactive QTF the call is not marked as a blind consult
            // and no cooperative drop is sent.
            return 0;
        } else {
            // The switch's route dialogue is ended on success as well: error 0 sends
            // kErrorBlindTransferred, the same code the take-back of a connect uses.
            SendRouteEndRequest(&peripheral, pid, pid, xref,
                                error != 0 ? error + kRouterErrorBase : kErrorBlindTransferred);
            HandleRouteCallResponse(peripheral, routed, xref, removalType, key, -1);
        }
    }
    // The mark must be set before the check at the end, which sends the dummy transferred event
    // only for a blind consult.
    if (error == 0 && call != nullptr) {
        call->SetBlindConsult();
        GlobalObject* flags = Flags();
        if (flags != nullptr && flags->GetTraceNCT() != 0)
            LNQTraceMessage("ProcessBlindTransferConf:: BlindConsultFlag set for call %ld",
                            static_cast<long>(call->GetCallID()));
    }
    // Built even without route tracing, since the warning about an impossible cooperative drop
    // prints it too.
    std::string ids;
    vxrt::VXRTPrintCallIDs(ids, " KQCallID=", set);
    if (RouteTrace())
        LNQTraceMessage(
            "KWV_BLIND_TRANSFER_CONF:: ErrorCode=%d CooperationCode=%s callID=%d XRefID=%d "
            "TRPeripheralTargetID=%d RtrCallKey=(%d-%d) ECCSize=%d %s",
            error, CooperationName(cooperation), call != nullptr ? call->GetCallID() : -1, xref,
            conf.GetInt(bt::TRTargetID), key.dateOfCall, key.callID, static_cast<int32_t>(ecc.size()),
            ids.c_str());
    if (RouteTrace()) {
        GlobalObject* flags = Flags();
        if (flags != nullptr && flags->GetTracePeriphVars() != 0) {
            std::string pv[10];
            for (int32_t i = 0; i < 10; ++i) pv[i] = conf.GetText(bt::PV, i);
            LNQTraceMessage(
                "KWV_BLIND_TRANSFER_CONF: callID=%d  XRefID=%d PV1=%s PV2=%s PV3=%s PV4=%s PV5=%s PV6=%s "
                "PV7=%s PV8=%s PV9=%s PV10=%s",
                call != nullptr ? call->GetCallID() : -1, xref, pv[0].c_str(), pv[1].c_str(), pv[2].c_str(),
                pv[3].c_str(), pv[4].c_str(), pv[5].c_str(), pv[6].c_str(), pv[7].c_str(), pv[8].c_str(),
                pv[9].c_str());
        }
        TraceContextVariables("KWV_BLIND_TRANSFER_CONF:", ecc);
    }
    if (cooperation == kCooperativeDrop) {
        // Call id -1 is the initial value of the copied connection, left in place when no routed
        // call was found. There is then nothing to name in a clear request, so only the warning is
        // written.
        if (cleared.callID == -1)
            QVOTraceMessage(
                kConnectCategoryRouting,
                "ProcessBlindTransferConf - Unable to Cooperatively clear call, no routedCallObj for %s",
                ids.c_str());
        else
            ClearCooperatively(peripheral, cleared);
    }
    if (call != nullptr) {
        call->SetKQActiveCallAdditionalData(xref);
        // If the primary leg was already cleared when the confirmation came, the transferred event
        // is sent now. It needs error 0 as well, because the blind consult mark may date from an
        // earlier confirmation.
        if (call->IsBlindConsult() && call->IsNBTPrimaryLegCleared() && error == 0)
            SendDummyTransferredEvent(peripheral, call);
    }
    return 0;
}
