/*
 * Turns the router's messages that end, transfer or relabel a dialogue into changes on the
 * peripheral's calls, answers to route requesters and events for the CTI servers. Dialogue failure
 * and release share one path, which resets the blind-consult marks, answers the requester and then
 * hands the routed call to the route response handling. Failed and transfer events look for a
 * routed call by the id in their call id set; without one they go to the network call handlers or
 * to the QTF. The call is found through the routed call's connection, so it must be resolved
 * before the routed call is removed. The two event images are static buffers, so their handlers
 * must not run concurrently or re-enter themselves.
 */
#include "routing/dialogue_endings.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "controller/global_information.h"
#include "controller/global_object.h"
#include "controller/qvo_ctrl_block.h"
#include "events/cti_relay/cti_csta_relay.h"
#include "events/dispatch/csta_dispatcher.h"
#include "events/dispatch/csta_event_body.h"
#include "foundation/ctrl_trace/ctrl_trace.h"
#include "foundation/lnq/lnq.h"
#include "messages/central/vxrt/vxrt_messages.h"
#include "messages/central/vxrt/vxrt_text.h"
#include "messages/peripheral/csta/csta_event_template.h"
#include "messages/peripheral/csta/private_data.h"
#include "model/agent/agent.h"
#include "model/agent/agent_line.h"
#include "model/agent/state/agent_cti_report.h"
#include "model/call/call.h"
#include "model/peripheral/peripheral.h"
#include "model/peripheral/peripheral_output.h"
#include "model/peripheral/services/peripheral_cti_services.h"
#include "model/peripheral_agents/peripheral_agents.h"
#include "platform/byte_order.h"
#include "routing/call_source/call_source_matching.h"
#include "routing/nct_events.h"
#include "routing/peripheral_routing.h"
#include "routing/routed_call_answers.h"
#include "routing/router_connects.h"
#include "routing/router_dispatch.h"
#include "routing/routing_support.h"
#include "routing/vxrt_dialogue_form.h"

namespace {

using routing_support::Block;
using routing_support::Flags;

constexpr uint32_t kEndingCategoryRouting = 16;
// Byte offsets within a call id set: 32-bit words are read at 8 and 20, and the CCID bytes start
// at 28.
constexpr int32_t kEndingCallIDsDID = 8;
constexpr int32_t kEndingCallIDsData = 20;
constexpr int32_t kEndingCallIDsCCID = 28;
constexpr uint8_t kEndingCTISubHeader = 255;
constexpr size_t kEndingEventPrivateCapacity = 2906;

// A missing global object counts as the flag being off, so tracing needs no check by the caller.
bool EndingRouteTrace() {
    GlobalObject* flags = Flags();
    return flags != nullptr && flags->GetDisplayRouteMsg() != 0;
}
bool EndingNCTTrace() {
    GlobalObject* flags = Flags();
    return flags != nullptr && flags->GetTraceNCT() != 0;
}
// The simplified trace: its flag (or the default trace) on a node whose call managers are linked with IVRs.
bool EndingSimplifiedTrace() {
    return SimplifiedTraceOn();
}
// Without a controller block there are no servers to tell, and the handlers then skip building
// their event but still update the calls.
bool EndingCTIServersConfigured() {
    QVOCtrlBlock* block = Block();
    return block != nullptr && block->GetNumCTIServers() > 0;
}

// A field without an address reads as 0, which the caller cannot tell from a stored 0; the lookup
// that follows then runs with id 0.
int32_t EndingSetWord(const vxrt::VXRTBaseMSG& msg, const vxrt::VXRTField& field, int32_t offset) {
    const uint8_t* set = msg.FieldAddress(field);
    return set != nullptr ? static_cast<int32_t>(platform::LoadU32(set + offset)) : 0;
}

std::string EndingPrintSet(const vxrt::VXRTBaseMSG& msg, const vxrt::VXRTField& field, const char* label) {
    std::string text;
    vxrt::VXRTPrintCallIDs(text, label, msg.FieldAddress(field));
    return text;
}

// The cast makes a call of another kind look like no call, so callers have a single null case to
// handle.
Call* EndingActiveCall(Peripheral& peripheral, int32_t callID) {
    return dynamic_cast<Call*>(peripheral.Calls().FindCall(callID));
}

// The blind-consult marks of the routed call's call are reset when the router ends its dialogue: the
// network transfer it stood for will not happen. A dialogue failure also ends the network operation.
void EndingResetBlindConsult(Call& call, bool endNetworkOperation, const char* handler) {
    call.SetKQActiveCallAdditionalData(0);
    call.SetDummyTransferFired(0);
    call.SetQtfTransferFiredForNBT(0);
    Call* original = call.GetConsultationOriginalCall();
    // The original's marks are reset only once it has cleared; an original that is still up keeps
    // its own.
    if (original != nullptr && original->IsFlag(CallFlag::CallCleared)) {
        original->SetDummyTransferFired(0);
        original->SetQtfTransferFiredForNBT(0);
    }
    call.ClearBlindConsult();
    if (endNetworkOperation) call.ClearNetworkOpInProgress();
    LNQTraceMessage(
        "%s - Flags for BlindConsult and TxEventFiredForNBT reset for Call=%ld, ConsultOrigCall=%ld", handler,
        static_cast<long>(call.GetCallID()),
        static_cast<long>(original != nullptr ? original->GetCallID() : 0));
}

// The router ended the dialogue of routed call `routed` with `error` (the route end's error value, or the
// CTI request's error before + 1000) → false when the peripheral's QTF is not active (traced; the routed
// call stays for the monitor).
bool EndingEndRoutedDialogue(Peripheral& peripheral, RoutedCallObj* routed, int32_t did, int32_t error,
                             bool endNetworkOperation, const char* handler, Call** callOut) {
    // Resolved first and handed out before the inactive check below, so the caller has the call,
    // or null, whichever result is returned.
    Call* call = CallOfRoutedConnection(peripheral, *routed);
    *callOut = call;
    if (call != nullptr && call->IsBlindConsult())
        EndingResetBlindConsult(*call, endNetworkOperation, handler);
    if (call != nullptr) GetVXRTDialogueForm().RouterAnsweredCall(*call);
    const int32_t pid = peripheral.GetPeripheralID();
    const int32_t invokeID = routed->GetTPInvokeID();
    int32_t removalType = kRemovalRouteFailed;
    // Invoke id 0 means that no CTI request stands behind the route, so the peripheral itself gets
    // a route end. With any other id the waiting CTI invocation is failed instead, and that step
    // decides the removal type. Only the first case needs an active QTF.
    if (invokeID == 0) {
        if (!peripheral.IsQTFActive()) {
            QVOTraceMessage(kEndingCategoryRouting, "%s - Peripheral %d inactive!", handler, pid);
            return false;
        }
        // The base is added here, so callers pass the bare reason: a failure with reason 7 goes
        // out as kRouterErrorBase + 7.
        SendRouteEndRequest(&peripheral, pid, pid, did, error + kRouterErrorBase);
    } else {
        removalType = RoutingOf(peripheral).Requests().FailCTIRouteRequest(error, invokeID);
    }
    HandleRouteCallResponse(peripheral, routed, did, removalType, RouterCallKey{}, -1);
    return true;
}

// A null or empty extension gives the same status 1 as an unknown device. A longer text than the
// field takes is cut one byte short of its size.
CSTAExtendedDevice EndingExtensionDevice(const char* extension) {
    CSTAExtendedDevice device;
    if (extension == nullptr || extension[0] == '\0') {
        device.deviceIDStatus = 1;
        return device;
    }
    std::strncpy(device.deviceID, extension, sizeof device.deviceID - 1);
    device.deviceIDStatus = kDeviceIDProvided;
    return device;
}

CSTAExtendedDevice EndingUnknownDevice() {
    CSTAExtendedDevice device;
    device.deviceIDStatus = 1;
    return device;
}

// The instrument of the agent with the peripheral number, or none.
const char* EndingAgentInstrumentOf(Peripheral& peripheral, const char* agentID) {
    // The agent must be found and have an instrument. If either is missing the result is null,
    // which lets the caller try its next candidate.
    if (agentID == nullptr || agentID[0] == '\0') return nullptr;
    Agent* agent = PeripheralAgents::Of(peripheral).FindAgentByPeripheralNumber(agentID);
    if (agent == nullptr || agent->GetInstrument() == nullptr) return nullptr;
    return agent->GetInstrument()->GetInstrumentString();
}

// The device an event names for the agent of a network call: the destination agent's instrument of the
// original call, else the source agent's of the call.
CSTAExtendedDevice EndingAgentDevice(Peripheral& peripheral, const Call* original, const Call* call) {
    // Both event handlers pass the call itself as the original when it is not a consult leg, so a
    // null original here also means a null call and there is no agent to look for.
    if (original == nullptr) return EndingUnknownDevice();
    if (const char* text = EndingAgentInstrumentOf(peripheral, original->GetDestinationAgentID()))
        return EndingExtensionDevice(text);
    if (call != nullptr) {
        if (const char* text = EndingAgentInstrumentOf(peripheral, call->GetSourceAgentID()))
            return EndingExtensionDevice(text);
    }
    return EndingUnknownDevice();
}

CSTAConnectionRecord EndingRecordOfRouted(const RoutedConnection& connection) {
    CSTAConnectionRecord record;
    MakeConnectionIDRecord(&record, connection.callID, connection.deviceID.c_str());
    record.deviceIDType = connection.deviceIDType;
    return record;
}

CSTAConnectionRecord EndingRecordOfKey(const ConnectionKey& key) {
    CSTAConnectionRecord record;
    MakeConnectionIDRecord(&record, key.callID, key.deviceID.c_str());
    record.deviceIDType = key.deviceIDType;
    return record;
}

// A call id of -1 stands for no call. The transfer event passes a real id when it knows the call
// but not its device, and the other parts keep their defaults.
CSTAConnectionRecord EndingNoConnection(int32_t callID = -1) {
    CSTAConnectionRecord record;
    record.callID = callID;
    return record;
}

// A zeroed unsolicited event of the type for the peripheral, its private data emptied.
void EndingPrepareEvent(CSTAImage& image, const Peripheral& peripheral, int32_t eventType) {
    // The images are static, so without the clearing, bytes of the previous event would stay in
    // parts that this event does not write. The private data is set up last because the clearing
    // covers it too.
    std::memset(image.bytes, 0, sizeof image.bytes);
    image.SetHeader(static_cast<uint16_t>(peripheral.GetPeripheralID()), kCSTAClassUnsolicited,
                    static_cast<uint16_t>(eventType));
    InitPrivateData(image.Area2());
}

// Works from either leg: a consult call yields its original, an original yields its consult call,
// and a call with neither yields null.
Call* EndingPartnerOf(Call& call) {
    if (Call* original = call.GetConsultationOriginalCall()) return original;
    return call.GetConsultationCall();
}

// The mark may sit on either leg, so an original whose consult call is a network consult counts as
// well.
bool EndingNetworkConsultPair(Call* call) {
    if (call == nullptr) return false;
    Call* partner = EndingPartnerOf(*call);
    return call->IsNetworkConsult() || (partner != nullptr && partner->IsNetworkConsult());
}

// Takes an id and not a pointer, so a routed call that has already been removed is simply not
// found and nothing is removed twice.
void EndingRemoveIfPending(RoutingClient& client, int32_t xref) {
    if (xref == -1) return;
    if (RoutedCallObj* pending = client.FindRoutedCall(xref)) client.RemoveRoutedCall(pending, 0);
}

// Sends one message to each present CTI server. Its body is five 32-bit words at offsets 0, 4, 8,
// 12 and 16, which fill the 20 bytes reserved, followed by the source device as a floating string.
// The trace prints the call's current type as the old one, so callers must change the type only
// after this returns.
void EndingSendCallTypeChanged(Peripheral& eventPeripheral, Call& call, int32_t newCallTypeID) {
    const ConnectionKey source = call.GetSourceConnectionKey();
    for (const PresentCTIServer& server : GetPeripheralCtiServices().PresentCTIServers()) {
        std::vector<uint8_t> body(20, 0);
        platform::StoreU32(body.data(), static_cast<uint32_t>(server.number));
        platform::StoreU32(body.data() + 4, static_cast<uint32_t>(eventPeripheral.GetPeripheralID()));
        platform::StoreU32(body.data() + 8, static_cast<uint32_t>(call.GetCallID()));
        platform::StoreU32(body.data() + 12, static_cast<uint32_t>(source.deviceIDType));
        platform::StoreU32(body.data() + 16, static_cast<uint32_t>(newCallTypeID));
        // A server whose device string cannot be appended is passed over without trace or message;
        // the remaining servers are still served.
        if (!agent_cti::AppendFloatingString(body, source.deviceID)) continue;
        if (EndingSimplifiedTrace())
            LNQTraceMessage(
                "ProcessCallTypeChangeInd - !INFORM! - Call:%d changed CallTypeID from %d to %d on PID:%d.",
                call.GetCallID(), call.GetCallTypeID(), newCallTypeID, eventPeripheral.GetPeripheralID());
        // A server with handle 255 gets its trace line but no message.
        if (server.xrbHandle != 255)
            GetPeripheralOutput().SendToCTIServer(server.xrbHandle, kCTICallTypeChangedEvent,
                                                  kEndingCTISubHeader, body);
    }
}

// The call of a dialogue id on a peripheral of client type 52: the active call of that VXRT dialogue, else
// the one with that call id.
Call* EndingFindCallByDialogID(Peripheral& peripheral, int32_t id) {
    // Without this check, an id of -1 would match the first call whose cross reference is itself
    // -1.
    if (id == -1) return nullptr;
    // Walks the buckets of active calls because the cross reference is not the key they are looked
    // up by here; the first match wins.
    for (const auto& bucket : peripheral.Calls().ActiveCalls()) {
        for (PeripheralCall* at = bucket.Head(); at != nullptr; at = at->PeripheralLink().next) {
            auto* call = dynamic_cast<Call*>(at);
            if (call != nullptr && call->GetRoutingCrossRefID() == id) return call;
        }
    }
    return EndingActiveCall(peripheral, id);
}

}  // namespace

bool GetCallAgentSide(const Call& call, CallAgentSide* out) {
    *out = CallAgentSide{};
    const CallConnection& source = call.GetSourceConnection();
    const CallConnection& destination = call.GetDestinationConnection();
    // The source end is tried first, so when both ends have an agent extension the source is
    // reported, with side 0.
    for (const auto* each : {&source, &destination}) {
        const char* extension = each->GetAgentExtension();
        if (extension == nullptr) continue;
        out->extension = extension;
        out->skillGroup = each->GetSkillGroupPeripheralNumber();
        out->lineHandle = each->GetLineHandle();
        out->lineType = each->GetLineType();
        out->side = each == &source ? 0 : 1;
        return true;
    }
    // With no agent on either end, only the line is reported: the source's if its handle is not
    // -1, else the destination's, even if that is -1 too. The extension and skill group keep their
    // defaults, and false tells the caller that no agent was found.
    const CallConnection& line = source.GetLineHandle() != -1 ? source : destination;
    out->lineHandle = line.GetLineHandle();
    out->lineType = line.GetLineType();
    out->side = &line == &source ? 0 : 1;
    return false;
}

// Acts on failure type 2 only; any other type leaves calls and routes untouched. One message can
// carry several failed dialogues, and each is ended through its own routed call with its own
// reason.
void ProcessDialogFail(Peripheral& peripheral, const vxrt::VXRTMSGDialogFail& fail) {
    if (fail.GetInt(vxrt::dialog_fail::FailureType) != 2) return;
    RoutingClient& client = RoutingOf(peripheral).Client();
    // The count is bounded by the body's capacity (GetEvent refuses an event past it).
    const int32_t count = std::min(fail.GetInt(vxrt::dialog_fail::NumOfEvents), vxrt::dialog_fail::kCapacity);
    for (int32_t i = 0; i < count; ++i) {
        int32_t did = 0, relSeqNo = 0, reason = 0;
        // An event that cannot be read ends the loop, since its dialogue id would be left at 0.
        if (fail.GetEvent(i, did, relSeqNo, reason) == 0) break;
        if (RoutedCallObj* routed = client.FindRoutedCall(did)) {
            Call* call = nullptr;
            if (!EndingEndRoutedDialogue(peripheral, routed, did, reason, true, "ProcessDialogFail", &call))
                return;
            if (EndingRouteTrace())
                LNQTraceMessage("KWV_DIALOG_FAIL:: RCID=%d callID=%d XRefID=%d ErrorCode=%d",
                                peripheral.GetRCServiceRoutingClientID(),
                                call != nullptr ? call->GetCallID() : -1, did, reason);
        }
        // Reached also when no routed call has the id, so on client type 52 the replaced dialogue
        // id is dropped in both cases.
        if (peripheral.GetClientType() == 52) {
            if (QVOCtrlBlock* block = Block()) DeleteReplacedDialogID(*block, did);
        }
    }
}

void ProcessReleaseInd(Peripheral& peripheral, int32_t did) {
    // Done before the lookup, so the dialogue id is dropped even when no routed call is left or
    // the peripheral is inactive.
    if (QVOCtrlBlock* block = Block()) DeleteDialogID(*block, did);
    RoutedCallObj* routed = RoutingOf(peripheral).Client().FindRoutedCall(did);
    if (routed == nullptr) return;
    Call* call = nullptr;
    // The shared path adds the router error base again, so it is subtracted here and the requester
    // receives exactly kErrorDialogueReleased.
    if (!EndingEndRoutedDialogue(peripheral, routed, did, kErrorDialogueReleased - kRouterErrorBase, false,
                                 "ProcessReleaseInd", &call))
        return;
    if (EndingRouteTrace())
        LNQTraceMessage("KWV_RELEASE_IND:: RCID=%d callID=%d XRefID=%d",
                        peripheral.GetRCServiceRoutingClientID(), call != nullptr ? call->GetCallID() : -1,
                        did);
}

// Three outcomes are possible. A routed call is failed here, with an event to the CTI servers and
// its removal; a network consult without one goes to the network call handler; the rest without
// one goes to the QTF if that serves this routing client, else to the network call handler as
// well.
void ProcessCallFailedEventInd(Peripheral& peripheral, const vxrt::VXRTBaseMSG& msg) {
    namespace cf = vxrt::call_failed_event;
    const int32_t state = msg.GetInt(cf::ConnState);
    const int32_t cause = msg.GetInt(cf::Cause);
    if (EndingRouteTrace())
        LNQTraceMessage("KWV_CALL_FAILED_EVENT_IND:: ConnectionState=%d Cause=%d\n    %s", state, cause,
                        EndingPrintSet(msg, cf::KQCallID, " KQCallID=").c_str());
    RoutingClient& client = RoutingOf(peripheral).Client();
    RoutedCallObj* routed = client.FindRoutedCall(EndingSetWord(msg, cf::KQCallID, kEndingCallIDsData));
    Call* named = FindCallByVXRTCallID(peripheral, msg.FieldAddress(cf::KQCallID), false);
    if (named != nullptr) {
        Call* partner = EndingPartnerOf(*named);
        // The blind-consult marks are cleared before the message is passed on, so the paths that
        // return early leave the call without them too.
        if (named->IsBlindConsult()) {
            named->ClearBlindConsult();
            named->SetDummyTransferFired(0);
            named->ClearNetworkOpInProgress();
            if (partner != nullptr) partner->SetDummyTransferFired(0);
        }
        if (EndingNetworkConsultPair(named) && routed == nullptr) {
            ProcessNCT_FailedEvent(peripheral, msg);
            return;
        }
    }
    if (routed == nullptr) {
        if (QTFServesRoutingClient(peripheral))
            ForwardToQTF(peripheral, msg);
        else
            ProcessNCT_FailedEvent(peripheral, msg);
        return;
    }
    Call* call = CallOfRoutedConnection(peripheral, *routed);
    Call* original = call;
    // A consult leg without a network routing client of its own is represented by its original
    // call, whose destination agent is then the first choice for the event's device.
    if (call != nullptr && !call->HasNetworkRCID() && call->GetConsultationOriginalCall() != nullptr)
        original = call->GetConsultationOriginalCall();
    if (EndingCTIServersConfigured()) {
        static CSTAImage image{};
        EndingPrepareEvent(image, peripheral, kCSTAFailedEvent);
        const CSTAEventBodyLayout& layout = *FindBodyLayout(kCSTAFailedEvent);
        const CSTAConnectionRecord failing = EndingRecordOfRouted(routed->GetConnection());
        WriteBodyConnection(image, PartOffset(layout, 0), failing);
        WriteBodyDevice(image, PartOffset(layout, 1), EndingAgentDevice(peripheral, original, call));
        WriteBodyDevice(image, PartOffset(layout, 2), EndingUnknownDevice());
        WriteBodyInt32(image, LocalConnectionInfoOffset(layout), state);
        WriteBodyInt32(image, CauseOffset(layout), cause);
        CSTADisplayCallEventReports(image, kCSTAFailedEvent);
        SendCTICSTAMessage(&failing, 0, nullptr, image, call, nullptr, "");
    }
    // Outside the CTI branch on purpose of state: the network operation ends and the cause is kept
    // on the call whether or not servers are configured.
    if (call != nullptr) {
        call->ClearNetworkOpInProgress();
        call->SetEventCause(cause);
    }
    // Last, because the event above is built from the routed call's connection.
    client.RemoveRoutedCall(routed, 0);
}

// Matches the router's transfer report with the routed call and tells the CTI servers of it,
// unless the transfer was already reported for this call. Afterwards it removes the routed call
// and those still pending on the call and its original.
void ProcessTransferEvent(Peripheral& peripheral, const vxrt::VXRTBaseMSG& msg) {
    namespace te = vxrt::transfer_event;
    const int32_t state = msg.GetInt(te::ConnState);
    const int32_t cause = msg.GetInt(te::Cause);
    if (EndingRouteTrace())
        LNQTraceMessage("KWV_TRANSFER_EVENT:: ConnectionState=%d Cause=%d %s %s %s", state, cause,
                        EndingPrintSet(msg, te::KQActiveCallID, " KQActiveCID=").c_str(),
                        EndingPrintSet(msg, te::KQHeldCallID, " KQHeldCID=").c_str(),
                        EndingPrintSet(msg, te::JVNResultCallID, " JVNResultCID=").c_str());
    RoutingClient& client = RoutingOf(peripheral).Client();
    const int32_t xref = EndingSetWord(msg, te::KQActiveCallID, kEndingCallIDsData);
    RoutedCallObj* routed = client.FindRoutedCall(xref);
    const uint8_t* held = msg.FieldAddress(te::KQHeldCallID);
    Call* named =
        FindCallByCallIDAndCCID(peripheral, EndingSetWord(msg, te::KQActiveCallID, kEndingCallIDsDID),
                                held != nullptr ? held + kEndingCallIDsCCID : nullptr);
    // Without a routed call, a network consult pair goes to the network call handler even if the
    // QTF serves the client. Other calls go there only if the QTF does not, and what remains is
    // forwarded below.
    if ((EndingNetworkConsultPair(named) && routed == nullptr) ||
        (routed == nullptr && !QTFServesRoutingClient(peripheral))) {
        ProcessNCT_TransferredEvent(peripheral, msg);
        return;
    }
    if (routed == nullptr) {
        ForwardToQTF(peripheral, msg);
        return;
    }
    const RoutedConnection& connection = routed->GetConnection();
    Call* call = CallOfRoutedConnection(peripheral, *routed);
    // The call may have left the active calls by the time the transfer is reported, so the cleared
    // calls and then the wrap-up data are searched for the same call id.
    if (call == nullptr) call = dynamic_cast<Call*>(peripheral.Calls().FindClearedCall(connection.callID));
    if (call == nullptr) call = dynamic_cast<Call*>(peripheral.Calls().FindWrapupDataCall(connection.callID));
    Call* original = call;
    if (call != nullptr && !call->HasNetworkRCID() && call->GetConsultationOriginalCall() != nullptr)
        original = call->GetConsultationOriginalCall();
    // A network consult fires whenever the event arrives. A blind consult fires only while neither
    // mark is set, so a transfer already announced, by this code or from the QTF, is not announced
    // again.
    const bool fire = call != nullptr &&
                      (call->IsNetworkConsult() || (call->IsBlindConsult() && !call->IsDummyTransferFired() &&
                                                    !call->IsQtfTransferFiredForNBT()));
    if (fire) {
        if (EndingCTIServersConfigured()) {
            static CSTAImage image{};
            EndingPrepareEvent(image, peripheral, kCSTATransferredEvent);
            const CSTAEventBodyLayout& layout = *FindBodyLayout(kCSTATransferredEvent);
            const CSTAConnectionRecord routedRecord = EndingRecordOfRouted(connection);
            // By default the routed connection is the primary and there is no secondary. It moves
            // to secondary when a better primary is known: first the held call, if its set starts
            // with a nonzero 16-bit word, and otherwise the destination connection of the original
            // call. A held call 700 thus gives primary 700 without a device, and the routed
            // connection as secondary.
            CSTAConnectionRecord primary = routedRecord, secondary = EndingNoConnection();
            if (held != nullptr && platform::LoadU16(held) != 0) {
                primary =
                    EndingNoConnection(static_cast<int32_t>(platform::LoadU32(held + kEndingCallIDsDID)));
                secondary = routedRecord;
            } else if (original != call) {
                primary = EndingRecordOfKey(original->GetDestinationConnectionKey());
                secondary = routedRecord;
            }
            WriteBodyConnection(image, PartOffset(layout, 0), primary);
            WriteBodyConnection(image, PartOffset(layout, 1), secondary);
            WriteBodyDevice(image, PartOffset(layout, 2), EndingAgentDevice(peripheral, original, call));
            WriteBodyDevice(image, PartOffset(layout, 3), EndingUnknownDevice());
            // The event's connection list gets a single placeholder entry, with call id -1 and
            // device status 1.
            uint8_t entry[kConnectionListEntrySize] = {};
            WriteConnectionRecord(EndingNoConnection(), entry);
            platform::StoreU32(entry + kCSTAConnectionSize + kCSTADeviceIDStatus, 1);
            const int32_t offset =
                AppendPrivateData(image.Area2(), entry, sizeof entry, kEndingEventPrivateCapacity);
            // If the entry did not fit, the offset is negative, and count and offset are both
            // written as 0, so that the event carries an empty list and no bad offset.
            WriteBodyInt32(image, ListCountOffset(layout), offset >= 0 ? 1 : 0);
            WriteBodyInt32(image, ListCountOffset(layout) + 4, std::max(offset, 0));
            WriteBodyInt32(image, LocalConnectionInfoOffset(layout), -1);
            WriteBodyInt32(image, CauseOffset(layout), kCauseTransfer);
            if (EndingNCTTrace())
                LNQTraceMessage(
                    "ProcessTransferEvent - !INFORM! KWV_TRANSFER_EVENT firing Dummy CTI Transfer event for "
                    "call=%ld",
                    static_cast<long>(call->GetCallID()));
            // Both legs are marked, so a later transfer report that finds this blind consult takes
            // the trace branch below and does not fire a second event.
            call->SetDummyTransferFired(1);
            if (Call* consultOriginal = call->GetConsultationOriginalCall())
                consultOriginal->SetDummyTransferFired(1);
            CSTADisplayCallEventReports(image, kCSTATransferredEvent);
            SendCTICSTAMessage(&routedRecord, 0, nullptr, image, call, image.Area2(), "");
        }
    } else if (EndingNCTTrace()) {
        // Tells apart why nothing was fired: no blind consult was found, this code had already
        // sent the event, or the QTF had.
        if (call == nullptr || !call->IsBlindConsult())
            LNQTraceMessage(
                "ProcessTransferEvent - !WARNING! Call not found. Transfer event must have already been "
                "forwarded "
                "to CTI.");
        else if (call->IsDummyTransferFired())
            LNQTraceMessage(
                "ProcessTransferEvent - !INFORM! Dummy Transfer event successfully matched with "
                "KWV_TRANSFER_EVENT "
                "for call=%ld",
                static_cast<long>(call->GetCallID()));
        else
            LNQTraceMessage(
                "ProcessTransferEvent - !INFORM! Transfer event from QTF already fired for call=%ld",
                static_cast<long>(call->GetCallID()));
    }
    if (call != nullptr && call->IsNetworkConsult()) call->ClearNetworkOpInProgress();
    // Removed before the two lookups below: if the call's own cross reference is the same id, the
    // lookup should find nothing, and not the routed call just removed.
    client.RemoveRoutedCall(routed, 0);
    if (call != nullptr) EndingRemoveIfPending(client, call->GetRoutedCallObjXRefID());
    if (original != nullptr && original != call)
        EndingRemoveIfPending(client, original->GetRoutedCallObjXRefID());
}

// Finds the call by its routed call first and otherwise by client type, reports the new type to
// the CTI servers and stores it on the call last. The event may name a different peripheral from
// the one that received the message.
void ProcessCallTypeChangeInd(Peripheral& peripheral, int32_t did, int32_t newCallTypeID) {
    Peripheral* eventPeripheral = &peripheral;
    Call* call = nullptr;
    if (RoutedCallObj* routed = RoutingOf(peripheral).Client().FindRoutedCall(did)) {
        call = CallOfRoutedConnection(peripheral, *routed);
    } else {
        const int32_t kqType = GetGlobalInformation()->GetClientType();
        if ((kqType == 51 || kqType == 54) && peripheral.GetClientType() == 13)
            call = dynamic_cast<Call*>(peripheral.Calls().FindCallByVRURouterDID(did));
        if (call != nullptr) {
            // CTI clients do not know this call, so the new type is only stored and no event is
            // sent.
            if (!call->IsFlag(CallFlag::CTIAware)) {
                if (EndingSimplifiedTrace())
                    LNQTraceMessage(
                        "ProcessCallTypeChangeInd - !INFORM! - IVR Call:%d changed CallTypeID from %d to %d "
                        "on "
                        "PID:%d. CTI Not Updated.!",
                        call->GetCallID(), call->GetCallTypeID(), newCallTypeID,
                        peripheral.GetPeripheralID());
                call->SetCallTypeID(newCallTypeID);
                return;
            }
            if (call->GetRCPeripheral() == nullptr) {
                if (EndingSimplifiedTrace())
                    LNQTraceMessage(
                        "ProcessCallTypeChangeInd - !WARNING! - IVR Call:%d changed CallTypeID from %d to %d "
                        "on "
                        "PID:%d. CTI Not Updated! No RC Peripheral!",
                        call->GetCallID(), call->GetCallTypeID(), newCallTypeID,
                        peripheral.GetPeripheralID());
                return;
            }
            // From here the event carries the id of the call's routing client peripheral, not that
            // of the IVR that received the message.
            eventPeripheral = call->GetRCPeripheral();
        } else if (peripheral.GetClientType() == 52) {
            call = EndingFindCallByDialogID(peripheral, did);
        }
    }
    if (call == nullptr) {
        if (EndingSimplifiedTrace())
            LNQTraceMessage(
                "ProcessCallTypeChangeInd - !WARNING! - No Call Object found for Dialog:%d CallTypeID:%d "
                "on PID:%d.",
                did, newCallTypeID, peripheral.GetPeripheralID());
        return;
    }
    // Must come before the type is stored, because the trace reads the old type from the call.
    EndingSendCallTypeChanged(*eventPeripheral, *call, newCallTypeID);
    // Runs while the call still holds its old type, and only if nothing is saved yet (-1). If an
    // alerting call goes from type 10 to 11 and then 12, the second change finds a saved value and
    // leaves it alone.
    if (call->GetAlertingConnection().GetAgentExtension() != nullptr && call->GetState() == CS_ALERTING &&
        call->GetCallTypeIDForRedirect() == -1)
        call->SaveCallTypeIDForRedirect();
    call->SetCallTypeID(newCallTypeID);
}
