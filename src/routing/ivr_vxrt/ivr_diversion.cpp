/*
 * Decides for each dialogue message of an IVR which routing client it is sent to the router for,
 * and rewrites its ids to match. The call found by the message's dialogue id carries the choice:
 * NEW_CALL and REQUEST_INSTRUCTION work out a target and store it in the call, and the later
 * messages read it from there. That is why the order of the dialogue matters. With call matrix
 * matching the ids are not rewritten here. Some messages end here instead, such as a congested
 * NEW_CALL or a request that matches a pre-routed call. A reported end of dialogue can also clear
 * the linked call.
 */
#include "routing/ivr_vxrt/ivr_diversion.h"

#include <array>
#include <string>

#include "config/config_table_objects.h"
#include "config/kq_config_tables.h"
#include "controller/global_information.h"
#include "controller/global_object.h"
#include "controller/qvo_ctrl_block.h"
#include "foundation/ctrl_trace/ctrl_trace.h"
#include "foundation/lnq/lnq_trace.h"
#include "messages/central/vxrt/vxrt_outcome.h"
#include "messages/central/vxrt/vxrt_routing.h"
#include "model/call/call.h"
#include "model/peripheral/calls/peripheral_call.h"
#include "model/peripheral/peripheral.h"
#include "model/peripheral/routing/transfer_new_call.h"
#include "routing/call_source/call_source_matching.h"
#include "routing/call_source/vru_component.h"
#include "routing/ivr_link/dialogue_events.h"
#include "routing/ivr_link/ivr_links.h"
#include "routing/ivr_link/linked_calls.h"
#include "routing/ivr_vxrt/ivr_connects.h"
#include "routing/ivr_vxrt/ivr_vxrt_support.h"
#include "routing/route_request_sequence.h"
#include "routing/routed_call_answers.h"
#include "routing/vxrt_dialogue_form.h"
#include "statistics/kq_statistics/pre_routed_calls.h"

namespace {

namespace nc = vxrt::new_call;
namespace ri = vxrt::request_instruction;

// The skill target type of an agent device target, and the pre-route type of its pre-routed calls.
constexpr int32_t kSkillTargetTypeAgent = 4;
constexpr int32_t kPreRouteTypeDeviceTarget = 1;
// The ZRD peripheral: its dialogues stay with its own routing client.
constexpr int32_t kClientTypeZRD = 52;
// The VRU component status bit that keeps the call manager's call when the IVR call ends.
constexpr uint32_t kComponentKeepsWLKCall = 0x2;
// CALL_EVENT_REPORT events that end the IVR dialogue.
constexpr int32_t kEventDialogueEnd = 5;
constexpr int32_t kEventDialogueEndOther = 6;
constexpr size_t kCorrelationIDChars = 39;
// The third-party service of a CSTA clear connection request (its event type).
constexpr int32_t kCstaClearConnection = 9;

using ivr_vxrt::Flags;
using ivr_vxrt::LinkedKQ;
using ivr_vxrt::TraceDefault;
using ivr_vxrt::TraceSimplified;

// In this mode the handlers leave the routing client ids alone, and REQUEST_INSTRUCTION is passed
// to the call matrix function.
bool ByCallMatrix(const IVRLinkContext& context) {
    return context.matchingMethod == kMatchByCallMatrix;
}

int32_t PIDOf(const PeripheralBase* peripheral) {
    return peripheral != nullptr ? peripheral->GetPeripheralID() : -1;
}

// The message now names the target's routing client, on behalf of the node's physical controller.
void Divert(IVRLinkContext& context, vxrt::VXRTBaseMSG& msg, const PeripheralBase& target) {
    // Both ids are replaced together, so code that needs the sender's own ids, such as a
    // DIALOG_FAIL to the QTF, has to read them before this call.
    msg.SetRoutingClientAndPeripheralID(target.GetRCServiceRoutingClientID(),
                                        context.block.GetPhysicalControllerID());
}

// Null when no call holds the dialogue, or when the object found is not a Call; callers have to
// handle both.
Call* CallOfDialogue(Peripheral& peripheral, int32_t dialogID) {
    return dynamic_cast<Call*>(peripheral.Calls().FindCallByVRURouterDID(dialogID));
}

Peripheral* FirstAgentPeripheral(IVRLinkContext& context, Peripheral& ivr) {
    return dynamic_cast<Peripheral*>(context.links.FirstAgentPeripheral(ivr));
}

Peripheral* FirstPeripheral(IVRLinkContext& context) {
    // The count is tested before entry 0 is read, so a node without peripherals gives null.
    return context.block.GetNumPeripherals() > 0 ? dynamic_cast<Peripheral*>(context.block.GetPeripheral(0))
                                                 : nullptr;
}

int32_t DialogueIDOf(const vxrt::VXRTBaseMSG& msg) {
    // A DIALOG_FAIL carries its dialogue ids in a list of events and is not read as a dialogue
    // message. The id of event 0 stands for the whole message; it stays -1 if GetEvent does not
    // fill it.
    if (msg.GetType() == vxrt::DIALOG_FAIL) {
        int32_t did = -1, relSeqNo = 0, reason = 0;
        static_cast<const vxrt::VXRTMSGDialogFail&>(msg).GetEvent(0, did, relSeqNo, reason);
        return did;
    }
    return static_cast<const vxrt::VXRTBaseDialogMSG&>(msg).GetDialogID();
}

// The common diversion of the dialogue messages (each handler returns 1 in every case).
int32_t DivertDialogue(IVRLinkContext& context, Peripheral& peripheral, vxrt::VXRTBaseMSG& msg,
                       const char* handler) {
    // Unless the KQ is linked and matching is not by call matrix, the message goes on unchanged.
    if (!LinkedKQ(context) || ByCallMatrix(context)) return 1;
    const int32_t did = DialogueIDOf(msg);
    const int32_t pid = peripheral.GetPeripheralID();
    const bool trace = TraceSimplified(context);
    // This is tested before the call lookup, so even a call with another routing client stored
    // does not draw the message away from the ZRD peripheral.
    if (peripheral.GetClientType() == kClientTypeZRD) {
        Divert(context, msg, peripheral);
        if (trace && msg.GetType() != vxrt::DIALOG_FAIL)
            LNQTraceMessage("%s - !INFORM! - Set ZRD peripheral as the RCID:%d", handler,
                            peripheral.GetRCServiceRoutingClientID());
        return 1;
    }
    Peripheral* target = nullptr;
    // The peripheral stored in the call by NEW_CALL or REQUEST_INSTRUCTION wins, which keeps the
    // dialogue with one routing client. The IVR's first agent peripheral is only the fallback for
    // a missing call or an empty choice, and it is not stored.
    if (Call* call = CallOfDialogue(peripheral, did)) target = call->GetRCPeripheral();
    if (target == nullptr) target = FirstAgentPeripheral(context, peripheral);
    if (target == nullptr) {
        // No peripheral serves the dialogue: it goes to the router as the IVR's own.
        LNQTraceMessage(
            "%s - !ERROR! - DID:%d on PID:%d does not map to any WLK Agent Peripheral; sent undiverted.",
            handler, did, pid);
        return 1;
    }
    Divert(context, msg, *target);
    if (trace)
        LNQTraceMessage("%s - !INFORM! - DID:%d on PID:%d is diverted to PID:%d", handler, did, pid,
                        PIDOf(target));
    return 1;
}

// The call-manager data a NEW_CALL or REQUEST_INSTRUCTION carries for the call of its dialogue.
struct CallManagerFields {
    // The two message types keep the same data in different fields, so this set of references lets
    // one function read either of them.
    const vxrt::VXRTField& guid;
    const vxrt::VXRTField& pkid;
    const vxrt::VXRTField& name;
    const vxrt::VXRTField& trunkGroup;
    const vxrt::VXRTField& channel;
};
constexpr CallManagerFields kNewCallFields{nc::CallGUID, nc::PKID, nc::Name, nc::PstnTrunkGroupID,
                                           nc::PstnChannel};
constexpr CallManagerFields kRequestFields{ri::CallGUID, ri::PKID, ri::Name, ri::PstnTrunkGroupID,
                                           ri::PstnChannel};

void TakeCallManagerData(Call& call, const vxrt::VXRTBaseMSG& msg, const CallManagerFields& fields) {
    // All five values are overwritten each time, so a REQUEST_INSTRUCTION replaces what the
    // NEW_CALL of the same dialogue stored, even with empty texts.
    call.SetSCTCallGUID(msg.GetText(fields.guid).c_str());
    call.SetSCT_LocationParamPKID(msg.GetText(fields.pkid).c_str());
    call.SetSCT_LocationParamName(msg.GetText(fields.name).c_str());
    call.SetSCT_PstnTrunkGroupID(msg.GetText(fields.trunkGroup).c_str());
    call.SetSCT_PstnTrunkGroupChannelNumber(static_cast<uint32_t>(msg.GetInt(fields.channel)));
}

// The peripheral's congestion admission of a NEW_CALL: while the controller's congestion control is on, its
// share of the new calls is answered by the routing client's congestion treatment. True when answered.
bool HandleCongestedNewCall(Peripheral& peripheral, vxrt::VXRTMSGNewCall& msg, Call* call) {
    // Any congestion level other than 0 counts as on; a missing control block counts as off.
    const bool congestionOn = GetGlobalInformation()->PeekQVOCtrlBlock() != nullptr &&
                              GetGlobalInformation()->PeekQVOCtrlBlock()->GetCongestionLevel() != 0;
    // A call that has an original call behind it is reported to the admission check as a
    // consultation.
    const bool consultation = call != nullptr && call->GetConsultationOriginalCall() != nullptr;
    if (!peripheral.CheckCongestion(congestionOn, call != nullptr, consultation, 0,
                                    msg.GetInt(nc::OperationCode)))
        return false;
    call->SetRejectedForCongestion();
    HandleCongestedRequest(peripheral, nullptr, &msg);
    return true;
}

// The ZRD peripheral's NEW_CALL for a call being transferred from it: the call's routing data complete the
// message.
void UpdateTransferNewCallRequest(Peripheral& peripheral, vxrt::VXRTMSGNewCall& msg, Call& call) {
    // The array starts zeroed and each copy stops one byte short of the field, so every text stays
    // terminated; a longer text is cut.
    Call::PeripheralVariables variables{};
    for (int32_t i = 0; i < 10; ++i) {
        const std::string text = msg.GetText(nc::PV, i);
        text.copy(variables[i], sizeof variables[i] - 1);
    }
    // The array is passed by address and read again below, so anything the merge writes into it
    // also reaches the transfer data.
    call.MergePeripheralVariables(&variables);
    TransferCallData data;
    for (size_t i = 0; i < data.variables.size(); ++i) data.variables[i] = variables[i];
    // The context is copied only when size and pointer are both present; otherwise it stays empty.
    if (call.GetECCDataSize() > 0 && call.GetECCData() != nullptr)
        data.ecc.assign(call.GetECCData(), call.GetECCData() + call.GetECCDataSize());
    const RouterCallKey key = call.GetRouterCallKey();
    data.rtrDate = key.dateOfCall;
    data.rtrCID = key.callID;
    data.sequenceNumber = RouteRequestSequenceNumber(call, peripheral.GetClientType());
    const Call::NetworkCallData network = call.GetNetworkCallData();
    data.jvnCallID.pcid = static_cast<int16_t>(network.physicalControllerID);
    data.jvnCallID.rcid = static_cast<int16_t>(network.routingClientID);
    data.jvnCallID.remote[0] = static_cast<int16_t>(network.remotePhysicalControllerID);
    data.jvnCallID.remote[1] = static_cast<int16_t>(network.remoteRoutingClientID);
    data.jvnCallID.did = network.dialogID;
    data.jvnCallID.remDid = network.remoteDialogID;
    data.jvnCallID.grp = network.groupDeliveryKey;
    data.jvnCallID.data = network.data;
    data.jvnCallID.rtrData = network.routerPrivateData;
    // The dialogue id given here is the KQ's own call id, unlike the network call id above, whose
    // dialogue id comes from the network data.
    data.kqCallID.did = call.GetCallID();
    data.kqCallID.data = call.GetRoutingCrossRefID();
    data.jvnCalledParty = network.calledPartyNumber;
    data.qtfSupportsClearConnection = peripheral.IsThirdPartyServiceSupported(kCstaClearConnection);
    data.peripheralID = peripheral.GetPeripheralID();
    // The leading :: in the final call is needed because this function has the same name inside
    // the unnamed namespace and would hide the global one.
    TransferOrigin origin;
    origin.callID = call.GetCallID();
    // Both parts of the key have to be above 0: a date of 150000 with a call id of 0 does not
    // count as valid.
    origin.validRouterCallKey = key.dateOfCall > 0 && key.callID > 0;
    origin.originalTPRequestType = call.GetOriginalTPRequestType();
    // The request time is kept in milliseconds.
    const uint64_t nowMs = GlobalInformation::ToMilliseconds(GetGlobalInformation()->GetCurrentTime());
    const uint64_t at = call.GetOriginalTPRequestTime();
    // The times are unsigned, so a request time ahead of the clock would wrap to a huge age. With
    // now 10000 and a request at 7500 the age is 2500; with a request at 10001 it is 0.
    origin.originalTPRequestAgeMs = nowMs > at ? static_cast<int64_t>(nowMs - at) : 0;
    GlobalObject* flags = Flags();
    origin.traceNCT = flags != nullptr && flags->GetTraceNCT() != 0;
    ::UpdateTransferNewCallRequest(msg, origin, data);
}

}  // namespace

void SendQTFDialogFail(Peripheral& peripheral, int32_t rcid, int32_t pid, int32_t did, int32_t relSeqNo,
                       int32_t reason) {
    // The message goes straight to the peripheral's QTF through a temporary link, not to the
    // router.
    QTFVXRTLink qtf(peripheral);
    vxrt::SendVXRTDialogFail(qtf, rcid, pid, did, relSeqNo, reason);
}

int32_t ProcessNewCall(IVRLinkContext& context, Peripheral& peripheral, vxrt::VXRTMSGNewCall& msg) {
    const int32_t did = msg.GetDialogID();
    const int32_t pid = peripheral.GetPeripheralID();
    Call* call = CallOfDialogue(peripheral, did);
    // The data is stored before any of the exits below, so the call has it even when the NEW_CALL
    // goes no further.
    if (call != nullptr) TakeCallManagerData(*call, msg, kNewCallFields);
    // The dialogue form can stop a NEW_CALL only when its call is known; this comes before the
    // congestion check, so a stopped message does not count there.
    if (call != nullptr && !GetVXRTDialogueForm().NewCallGoesOn(peripheral, *call, msg)) return 0;
    const int32_t routeDevType = msg.GetInt(nc::RouteDevType);
    // Route device types 2 and 3 bypass the congestion check. A message answered by the congestion
    // treatment returns 0 and is not diverted.
    if (routeDevType != 2 && routeDevType != 3 && HandleCongestedNewCall(peripheral, msg, call)) return 0;
    if (!LinkedKQ(context)) return 1;
    const bool trace = TraceSimplified(context);
    // With call matrix matching the message keeps its ids and is only traced, and no routing
    // client is stored in the call.
    if (ByCallMatrix(context)) {
        LNQTraceMessage("Peripheral::ProcessVXRTNewCallFromIVR - !INFORM! - on PID:%d.", pid);
        if (TraceDefault())
            LNQTraceMessage("NewCallFromIVR - PID=%d RCID=%d DID=%d", pid, msg.GetRoutingClientID(), did);
        return 1;
    }
    Peripheral* target = nullptr;
    if (peripheral.GetClientType() == kClientTypeZRD) {
        // A transferred call may not be registered under this dialogue yet, so it is looked for by
        // dialogue or call id and then by the user-to-user text.
        Call* transferred = dynamic_cast<Call*>(peripheral.Calls().FindCallByVRURouterDIDOrCallID(did));
        if (transferred == nullptr)
            transferred = dynamic_cast<Call*>(peripheral.Calls().FindCallFromUUI(msg.GetText(nc::UUI)));
        if (transferred != nullptr) {
            // Storing the dialogue id and the routing client ties the call to the new dialogue, so
            // that the handlers of later messages, which look up calls by that id, can use it.
            transferred->SetVRURouterDID(did);
            transferred->SetRCPeripheral(&peripheral);
        }
        // The ids are set even if no transferred call was found; only the completion with the
        // call's routing data depends on it.
        Divert(context, msg, peripheral);
        if (transferred != nullptr) UpdateTransferNewCallRequest(peripheral, msg, *transferred);
        if (TraceDefault())
            LNQTraceMessage("NewCall - PID=%d RCID=%d DID=%d", pid, msg.GetRoutingClientID(), did);
        target = &peripheral;
    } else {
        if (call == nullptr) {
            // No IVR call holds the dialogue: the IVR is told at once instead of waiting for an answer.
            LNQTraceMessage("ProcessNewCall - !ERROR! - DID:%d on PID:%d HAS NO ACTIVE CALL.", did, pid);
            // The failure carries the ids and sequence number as the IVR sent them, since the
            // message has not been diverted at this point.
            SendQTFDialogFail(peripheral, msg.GetRoutingClientID(), msg.GetPeripheralID(), did,
                              msg.GetDIDRelSeqNo(), kReasonNoRoutingClient);
            return 0;
        }
        const std::string called = msg.GetText(nc::CalledParty);
        const std::string calling = msg.GetText(nc::CallingParty);
        // A routing client already stored in the call is taken first; the search by called number,
        // calling number and trunk runs only when there is none.
        target = call->GetRCPeripheral();
        if (target == nullptr)
            target = dynamic_cast<Peripheral*>(FindPeripheralRoutingClient(
                context.block, called.c_str(), calling.c_str(), call->GetTrunkNumber()));
        PeripheralBase* source = nullptr;
        // The source is worked out separately: first the peripheral of the call's VRU component,
        // then a search over the numbers.
        if (VRUComponent* component = ivr_link::VRUComponentOf(call)) source = component->GetPeripheral();
        if (source == nullptr)
            source = FindSourceofIVRCall(context.block, called.c_str(), calling.c_str(), call, 0, nullptr);
        auto* sourcePeripheral = dynamic_cast<Peripheral*>(source);
        if (target == nullptr) {
            target = sourcePeripheral;
        } else if (sourcePeripheral != nullptr && sourcePeripheral != target) {
            if (trace)
                LNQTraceMessage(
                    "ProcessNewCall - !ERROR! - PID:%d is changed to PID:%d by FindSourceofIVRCall for "
                    "DID:%d on "
                    "PID:%d.",
                    PIDOf(target), PIDOf(sourcePeripheral), did, pid);
            // When the two results differ, the source wins. If the call names peripheral 5001 and
            // the source is 5002, the message and the call both go to 5002.
            target = sourcePeripheral;
        }
        if (target != nullptr) {
            call->SetRCPeripheral(target);
        } else {
            // The first peripheral serves this message only. It is not stored in the call, so a
            // later message can still find the proper one.
            target = FirstPeripheral(context);
            if (trace)
                LNQTraceMessage(
                    "ProcessNewCall - !WARNING! - Applied First Peripheral Rule!! PID:%d for DID:%d.",
                    PIDOf(target), did);
        }
        // On a node without peripherals the target is still null here, and the message goes on
        // with its own ids.
        if (target != nullptr) Divert(context, msg, *target);
    }
    if (trace)
        LNQTraceMessage("ProcessNewCall - !INFORM! - DID:%d on PID:%d is diverted to PID:%d", did, pid,
                        PIDOf(target));
    return 1;
}

int32_t ProcessRequestInstr(IVRLinkContext& context, Peripheral& peripheral, vxrt::VXRTMSGRequestInstr& msg,
                            int32_t& sendFlag) {
    const int32_t did = msg.GetDialogID();
    const int32_t pid = peripheral.GetPeripheralID();
    const bool trace = TraceSimplified(context);
    const std::string called = msg.GetText(ri::CalledParty);
    // The pre-routed match comes before the linked KQ test, so it applies on every KQ. A called
    // number that is no target's DNIS goes straight to the normal path.
    if (PeripheralTarget* target = KQConfigTables(context.block).FindPeripheralTargetByDNIS(called)) {
        // Only an agent target is looked up among the pre-routed calls; for another target type
        // the result is null and the normal path follows.
        QVOPreRoutedCall* preRouted =
            target->m_SkillTargetType == kSkillTargetTypeAgent
                ? kq_pre_routed::Find(context.block, target->GetPeripheralTargetID(),
                                      kPreRouteTypeDeviceTarget)
                : nullptr;
        if (preRouted != nullptr) {
            if (trace) {
                std::string text;
                msg.Print(text);
                LNQTraceMessage("ProcessRequestInstr - !INFORM! - %s", text.c_str());
            }
            // This ends the pre-routed call, so preRouted must not be used after it.
            ProcessPreRoutedConnect(context, peripheral, *preRouted, msg);
            // The request has been answered by a CONNECT. The return value is 1 here as well, so
            // only this flag tells the caller so; the other paths leave the flag as it was.
            sendFlag = 0;
            if (TraceDefault())
                LNQTraceMessage("ProcessReqInstr - PID=%d RCID=%d DID=%d", pid, msg.GetRoutingClientID(),
                                did);
            return 1;
        }
        LNQTraceMessage("ProcessRequestInstr - !INFORM! - DID:%d on PID:%d HAS NO Pre-Route CALL.", did, pid);
    }
    Call* call = CallOfDialogue(peripheral, did);
    // The call manager data is stored on an unlinked KQ too, before the test that returns for it.
    if (call != nullptr) TakeCallManagerData(*call, msg, kRequestFields);
    if (!LinkedKQ(context)) return 1;
    if (ByCallMatrix(context)) {
        // The span is a writable view of the message's own buffer, so changes made there are
        // changes to msg. It covers the header and the fixed part, not the variable data.
        ProcessVXRTRequestInstrFromIVR(
            context, peripheral,
            std::span<uint8_t>(const_cast<uint8_t*>(msg.GetBuffer()),
                               vxrt::kHeaderSize + static_cast<size_t>(msg.GetFixedLength())));
        if (TraceDefault())
            LNQTraceMessage("ReqInstrFromIVR - PID=%d RCID=%d DID=%d", pid, msg.GetRoutingClientID(), did);
        return 1;
    }
    // Without a call there is nowhere to read or store a routing client. Unlike a NEW_CALL, the
    // request is dropped without a DIALOG_FAIL to the IVR.
    if (call == nullptr) {
        LNQTraceMessage("ProcessRequestInstr - !ERROR! - DID:%d on PID:%d HAS NO ACTIVE CALL.", did, pid);
        return 0;
    }
    const std::string calling = msg.GetText(ri::CallingParty);
    // The choice runs as for NEW_CALL: the stored client, then the search by numbers and trunk,
    // with the source of the call overriding both. It is repeated because the VRU component may
    // give a better answer by now.
    Peripheral* target = call->GetRCPeripheral();
    if (target == nullptr)
        target = dynamic_cast<Peripheral*>(FindPeripheralRoutingClient(
            context.block, called.c_str(), calling.c_str(), call->GetTrunkNumber()));
    VRUComponent* component = ivr_link::VRUComponentOf(call);
    PeripheralBase* source = component != nullptr ? component->GetPeripheral() : nullptr;
    if (source == nullptr)
        source = FindSourceofIVRCall(context.block, called.c_str(), calling.c_str(), call, 1, nullptr);
    auto* sourcePeripheral = dynamic_cast<Peripheral*>(source);
    if (target == nullptr) {
        target = sourcePeripheral;
    } else if (sourcePeripheral != nullptr && sourcePeripheral != target) {
        if (trace || TraceDefault())
            LNQTraceMessage(
                "ProcessRequestInstr - !ERROR! - PID:%d is changed to PID:%d for DID:%d on PID:%d.",
                PIDOf(target), PIDOf(sourcePeripheral), did, pid);
        target = sourcePeripheral;
    }
    if (component != nullptr) {
        std::string correlation;
        // A target id of -1 means that the component has no translation route target, and then its
        // own correlation id replaces the one in the message.
        const int32_t trTarget = component->GetTRTargetID();
        if (trTarget != -1) {
            correlation = msg.GetText(ri::CorrID);
            if (correlation.empty()) {
                if (trace)
                    LNQTraceMessage(
                        "ProcessRequestInstr - !WARNING! - Empty Correlation ID in DID:%d on PID:%d.", did,
                        pid);
                // The id of the target stands in for a missing correlation id: target 5012 gives
                // "P5012". A non-empty id from the IVR is kept.
                correlation = "P" + std::to_string(trTarget);
            }
        } else {
            correlation = component->m_CorrelationID;
        }
        // At most 39 characters are kept; a longer id loses its end. This runs on all three paths,
        // so an empty component id also empties the field.
        msg.SetCorrelationID(correlation.substr(0, kCorrelationIDChars));
        if (component->m_WLKCall != nullptr) component->m_WLKCall->SetEventSelector(0);
    }
    if (target != nullptr) {
        // Stored for the messages that follow in the dialogue; the first peripheral fallback below
        // is not stored.
        call->SetRCPeripheral(target);
    } else {
        target = FirstPeripheral(context);
        if (trace)
            LNQTraceMessage(
                "ProcessRequestInstr - !WARNING! - Applied First Peripheral Rule!! PID:%d for DID:%d.",
                PIDOf(target), did);
    }
    if (target != nullptr) Divert(context, msg, *target);
    if (trace || TraceDefault())
        LNQTraceMessage("ProcessRequestInstr - !INFORM! - DID:%d CorrID:%s on PID:%d is diverted to PID:%d",
                        did, msg.GetText(ri::CorrID).c_str(), pid, PIDOf(target));
    return 1;
}

// Turns the event cause or the reason code of the call manager's call into the cause reported when
// that call is cleared. It returns -1 when no row matches.
int32_t CallClearedCauseOfWLKCall(int32_t eventCause, int32_t rnaReasonCode, bool ivrCallConnected) {
    struct Row {
        int32_t cause;
        int32_t reason;  // -1: the row matches on the cause only
        int32_t cleared;
    };
    // The rows are tried in order and the first match decides, so their order matters. The value
    // -2 is a marker and is never returned.
    static constexpr std::array<Row, 5> kRows{
        {{1058, 7, 54}, {1059, 8, 55}, {1060, 9, -2}, {1061, -1, 57}, {1062, 10, 58}}};
    for (const Row& row : kRows) {
        // A row matches on either value, not on both together. Cause 1062 with reason 8 stops at
        // the second row through its reason and gives 55, although the last row has that cause.
        // Cause 1061 has no reason code of its own.
        if (eventCause != row.cause && (row.reason == -1 || rnaReasonCode != row.reason)) continue;
        // Here the state of the IVR call decides: cause 1060 gives 54 if that call was connected
        // and 56 if not.
        if (row.cleared == -2) return ivrCallConnected ? 54 : 56;
        return row.cleared;
    }
    return -1;
}

int32_t ProcessCallEventReport(IVRLinkContext& context, Peripheral& peripheral,
                               vxrt::VXRTMSGCallEventReport& msg, int32_t dialogID) {
    if (!LinkedKQ(context) || ByCallMatrix(context)) return 1;
    // The function has two uses. With -1 the id comes from the message, which is then diverted;
    // with an id of 0 or more, the message is left alone and only an end of dialogue is acted on.
    const int32_t did = dialogID >= 0 ? dialogID : msg.GetDialogID();
    const int32_t pid = peripheral.GetPeripheralID();
    const int32_t event = msg.GetInt(vxrt::call_event_report::Event);
    const bool trace = TraceSimplified(context);
    Call* call = CallOfDialogue(peripheral, did);
    Peripheral* target = call != nullptr ? call->GetRCPeripheral() : nullptr;
    // A stored routing client skips this block, even for the ZRD peripheral.
    if (target == nullptr) {
        if (peripheral.GetClientType() == kClientTypeZRD) {
            LNQTraceMessage("ProcessCallEventReport - !INFORM! - DID:%d on PID:%d ZRD Event Type:%d.", did,
                            pid, event);
            // With no call left to clean up, the dialogue id object is deleted directly. This
            // happens for event 5 only, and not when the report is merely to be diverted.
            if (call == nullptr && dialogID != -1 && event == kEventDialogueEnd)
                DeleteDialogID(context.block, did);
            return 0;
        }
        // The fallback is the same as for the other dialogue messages, but finding nothing returns
        // 0 here, whereas DivertDialogue returns 1.
        target = FirstAgentPeripheral(context, peripheral);
        if (target == nullptr) {
            if (trace)
                LNQTraceMessage(
                    "ProcessCallEventReport - !ERROR! - DID:%d on PID:%d does not map to any WLK Agent "
                    "Peripheral.",
                    did, pid);
            return 0;
        }
    }
    if (dialogID == -1) {
        Divert(context, msg, *target);
        if (trace)
            LNQTraceMessage("ProcessCallEventReport - !INFORM! - DID:%d on PID:%d is diverted to PID:%d", did,
                            pid, PIDOf(target));
        return 1;
    }
    // From here on only events 5 and 6 matter, and only if the call is known.
    if (call == nullptr || (event != kEventDialogueEnd && event != kEventDialogueEndOther)) return 1;
    VRUComponent* component = ivr_link::VRUComponentOf(call);
    if (component != nullptr && (component->GetStatus() & kComponentKeepsWLKCall) == 0) {
        if (Call* wlkCall = component->m_WLKCall) {
            // The IVR's context is handed over before the clearing below, while both calls are
            // still there to give and take it.
            wlkCall->TransferIVRContext(call, 0, 1);
            // Only a call whose clearing was held back is cleared now; otherwise the call
            // manager's call goes on with the context it received.
            if (wlkCall->IsClearDelayed()) {
                // The cleared event is raised before Cleared, because its cause is read from the
                // event cause and reason code that the call still holds.
                wlkCall->SimulateCallClearedEvent(
                    CallClearedCauseOfWLKCall(wlkCall->GetEventCause(), wlkCall->GetRNAReasonCodeReceived(),
                                              call->GetState() == CS_CONNECT));
                wlkCall->Cleared(0);
            }
        }
    } else if (peripheral.GetClientType() == kClientTypeZRD) {
        // Reached when the call has no component, or when the component's status keeps the call
        // manager's call. The id is taken from the call rather than from the message.
        DeleteReplacedDialogID(context.block, call->GetVRURouterDID());
    }
    return 1;
}

// The dialogue handlers from here on differ only in the name they pass for the trace; changes to
// the diversion rules belong in DivertDialogue.
int32_t ProcessReRouteRequest(IVRLinkContext& context, Peripheral& peripheral, vxrt::VXRTBaseMSG& msg) {
    return DivertDialogue(context, peripheral, msg, "ProcessReRouteRequest");
}

int32_t ProcessScriptResponse(IVRLinkContext& context, Peripheral& peripheral, vxrt::VXRTBaseMSG& msg) {
    return DivertDialogue(context, peripheral, msg, "ProcessScriptResponse");
}

int32_t ProcessTerminateDialogRequest(IVRLinkContext& context, Peripheral& peripheral,
                                      vxrt::VXRTBaseMSG& msg) {
    return DivertDialogue(context, peripheral, msg, "ProcessTerminateDialogRequest");
}

int32_t ProcessMicroappResult(IVRLinkContext& context, Peripheral& peripheral, vxrt::VXRTBaseMSG& msg) {
    return DivertDialogue(context, peripheral, msg, "ProcessMicroappResult");
}

int32_t ProcessDialogErrorConf(IVRLinkContext& context, Peripheral& peripheral, vxrt::VXRTBaseMSG& msg) {
    return DivertDialogue(context, peripheral, msg, "ProcessDialogErrorConf");
}

// The failure can list several events, but it is diverted as one message, by the call of its first
// event.
int32_t ProcessDialogFail(IVRLinkContext& context, Peripheral& peripheral, vxrt::VXRTBaseMSG& msg) {
    return DivertDialogue(context, peripheral, msg, "ProcessDialogFail");
}
