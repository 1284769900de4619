/*
 * Receives private events, picks out the types handled for TDM and applies them to the calls and
 * agents of a peripheral; other types go to the common handlers. TdmPrivateEvent is the entry: it
 * reads the type, resolves the peripheral and calls one handler. A handler decodes its record
 * first and returns before changing a call if that fails. Calls are then found by connection,
 * among the pending cleared calls, or through a conference controller. Starting a new transaction
 * also decides whether CTI clients hear of the new call at once or later.
 */
#include "flavour/tdm/indications/tdm_private_indications.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

#include "controller/global_information.h"
#include "controller/qvo_ctrl_block.h"
#include "events/call_road/csta_call_handlers.h"
#include "events/call_road/csta_handler_support.h"
#include "events/cti_relay/cti_call_notice.h"
#include "events/dispatch/csta_dispatcher.h"
#include "events/dispatch/csta_lookups.h"
#include "events/private/csta_private_events.h"
#include "events/private/csta_private_records.h"
#include "flavour/tdm/indications/tdm_party_indications.h"
#include "flavour/tdm/indications/tdm_tcd_statistics.h"
#include "foundation/ctrl_trace/ctrl_trace.h"
#include "foundation/lnq/lnq.h"
#include "messages/peripheral/csta/csta_image.h"
#include "messages/peripheral/csta/private_data.h"
#include "model/agent/agent.h"
#include "model/call/call.h"
#include "model/call/conference_party.h"
#include "model/call/data/call_environment.h"
#include "model/call/termination/call_termination.h"
#include "model/peripheral/peripheral.h"
#include "model/peripheral_agents/peripheral_agents.h"
#include "platform/byte_order.h"

namespace tdm_indications {

namespace {

constexpr int32_t kPrivateEventType = 93;
constexpr size_t kRecordStart = 4;  // the record follows the private type
// A tick is 100 nanoseconds.
constexpr int64_t kTicksPerSecond = 10000000;

using csta_handlers::CTIServersConfigured;
using csta_handlers::TypeText;

// The answer switches ProcessNewTransActionInd between two sets of rules: call id checks, the
// conference lookup and the way the old call ends.
bool IsATT(int32_t clientType) {
    return clientType == 1 || clientType == 12;
}

// A peripheral already set on the event wins. Otherwise the id in the event image is looked up,
// and the result is null when there is no control block, no image, or the object found is not a
// Peripheral.
Peripheral* PeripheralOf(const CstaEventContext& event) {
    if (event.peripheral != nullptr) return event.peripheral;
    GlobalInformation* info = GetGlobalInformation();
    QVOCtrlBlock* block = info != nullptr ? info->PeekQVOCtrlBlock() : nullptr;
    if (block == nullptr || event.image == nullptr) return nullptr;
    return dynamic_cast<Peripheral*>(
        block->FindPeripheral(static_cast<int32_t>(CSTAPeripheralID(*event.image))));
}

// The pending cleared call of the connection: of its call id, with the connection's device on either side.
Call* FindPendingClearedCall(Peripheral& peripheral, const CSTAConnectionRecord& connection) {
    // The call id alone does not settle the match, as the collection may return several calls for
    // it; the device id decides, and the first match in collection order is returned.
    std::vector<PeripheralCall*> calls;
    peripheral.Calls().CollectClearedCalls(connection.callID, calls);
    for (PeripheralCall* entry : calls) {
        auto* call = dynamic_cast<Call*>(entry);
        // The list holds PeripheralCall pointers, and entries of another derived type have no part
        // in this match.
        if (call == nullptr) continue;
        if (std::strcmp(call->GetDestinationConnection().GetDeviceID(), connection.deviceID) == 0 ||
            std::strcmp(call->GetSourceConnection().GetDeviceID(), connection.deviceID) == 0)
            return call;
    }
    return nullptr;
}

constexpr int32_t kVRUClientType = 13;

// The new call of a new transaction keeps the old call's VRU port.
void NewTransactionOldCall(Call& next, Call& old, const NewTransactionRecord& /*r*/) {
    // Runs as a callback given to CSTAStartNewTransactionCall, which is why it has the unused
    // record parameter: both callbacks must share one signature.
    next.SetVRUPortInUse(old.IsVRUPortInUse());
}

// A VRU's old call ends with the router's call as the record names it: its router call key (when both
// words are set), sequence number, call type id and dialed digits.
void NewTransactionVRUOldCall(Call& next, Call& old, const NewTransactionRecord& r) {
    // The port flag is carried over here as well, so this callback does everything the plain one
    // does and then adds the router data to the old call.
    NewTransactionOldCall(next, old, r);
    ApplyNewTransactionVRUData(old, r);
}

// Passed to the record readers, which report the reason for a refusal through it; the handlers can
// then simply return. The peripheral id has to be set before reading, because it goes into the
// trace text.
struct RefusalTrace : PrivateRecordReporter {
    int32_t peripheralID = 0;
    void Refused(int32_t privateType, const char* reason) override {
        QVOTraceMessage(FAIL_CSTA, "CSTAPrivateEventMessages:: private type %d %s for peripheral %d.",
                        privateType, reason, peripheralID);
    }
};

}  // namespace

// Each value is optional: -1, or an empty digit text, means the record does not carry it and the
// call keeps what it has.
void ApplyNewTransactionVRUData(Call& old, const NewTransactionRecord& r) {
    // The setter takes key and sequence number together, so each step passes the current value of
    // the part it does not change. With date 150, number 42 and sequence -1 the key becomes {150,
    // 42} and the old sequence number stays. A key with only one word set is ignored.
    if (r.plqDate != -1 && r.plqNumber != -1)
        old.SetRouterCallKey(RouterCallKey{r.plqDate, r.plqNumber}, old.GetRouterCallKeySequenceNumber());
    // Must follow the key step, since it reads the key back from the call and would otherwise pair
    // the new sequence number with the old key.
    if (r.plqSequence != -1) old.SetRouterCallKey(old.GetRouterCallKey(), r.plqSequence);
    if (r.callTypeID != -1) old.SetCallTypeID(r.callTypeID);
    if (!r.calledPartyNumber.empty()) old.SetDigitsDialed(r.calledPartyNumber.c_str(), 0);
}

bool ReadCallSetParameterRecord(const uint8_t* area2, CallSetParameterRecord* record) {
    uint8_t bytes[kCallSetParameterRecordSize];
    if (area2 == nullptr || ReadPrivateData(area2, kRecordStart, bytes, sizeof bytes) == 0) return false;
    // The command is at 0, the 72-byte connection at 4, the extension text at 76 and the wrap-up
    // seconds at 140, so the last field ends at 144.
    record->command = static_cast<int32_t>(platform::LoadU32(bytes));
    record->connection = ReadConnectionRecord(bytes + 4);
    const char* extension = reinterpret_cast<const char*>(bytes + 76);
    // The text need not end in a NUL; an extension of 64 characters is taken whole.
    record->agentExtension.assign(extension, strnlen(extension, 64));
    record->wrapupSeconds = static_cast<int32_t>(platform::LoadU32(bytes + 140));
    return true;
}

uint64_t WrapupTimeOfSeconds(int32_t seconds) {
    // The seconds are widened before multiplying, since 215 seconds already give 2,150,000,000
    // ticks, more than 32 signed bits hold. 30 seconds become 300,000,000 ticks; zero and negative
    // values become 0.
    return seconds > 0 ? static_cast<uint64_t>(int64_t{seconds} * kTicksPerSecond) : 0;
}

// Completes a call that has been cleared but still waits on the peripheral's list, using the agent
// and wrap-up time from the record. Every check comes before the first change, so an unsupported
// command, a missing call id, an unknown agent or an unmatched call leaves the calls as they were.
void CallSetParameterInd(const CstaEventContext& event, Peripheral& peripheral) {
    CallSetParameterRecord r;
    if (!ReadCallSetParameterRecord(event.area2, &r)) {
        QVOTraceMessage(FAIL_CSTA,
                        "CSTAPrivateEventMessages:: private type %d record shorter than %d bytes for "
                        "peripheral %d.",
                        kPrivateTypeCallSetParameter, static_cast<int>(kCallSetParameterRecordSize),
                        peripheral.GetPeripheralID());
        return;
    }
    const CSTAConnectionRecord& c = r.connection;
    if (call_env::DisplayCSTACallEventMsg())
        LNQTraceMessage(
            "CSTA_PRIVATE::CALL_SET_PARAMETER_IND - Command=%d Connection=(CallID=%d Device=%s Type=%s) Ext: "
            "%s "
            "WrapupTime=%d",
            r.command, c.callID, c.deviceID, TypeText(c.deviceIDType), r.agentExtension.c_str(),
            r.wrapupSeconds);
    if (r.command != 1) {
        LNQTraceMessage("Unsupported command: %d specified in CallSetParameterInd from QTF", r.command);
        return;
    }
    // -1 stands for no call, so it is refused before any lookup.
    if (c.callID == -1) {
        QVOTraceMessage(FAIL_CSTA,
                        "CSTAPrivateEventMessages - CALL_SET_PARAMETER_IND received an invalid callID %d for "
                        "peripheral %d.",
                        c.callID, peripheral.GetPeripheralID());
        return;
    }
    Agent* agent = PeripheralAgents::Of(peripheral).FindAgentByExtension(r.agentExtension.c_str());
    if (agent == nullptr) {
        LNQTraceMessage("CallSetParameterInd CallID: %d Agent not found for Ext: %s", c.callID,
                        r.agentExtension.c_str());
        return;
    }
    // Searches the pending cleared calls only; a call that is not on that list is not found here,
    // even if its connection matches.
    Call* call = FindPendingClearedCall(peripheral, c);
    if (call == nullptr) {
        LNQTraceMessage(
            "CallSetParameterInd connection=(CallID=%d Device=%s Type=%s) Ext: %s AgentID: %s Call not found "
            "on pending cleared list.",
            c.callID, c.deviceID, TypeText(c.deviceIDType), r.agentExtension.c_str(),
            agent->GetPeripheralNumber().c_str());
        return;
    }
    // The call records the agent that completes it (no skill group, no line type, not received) and clears
    // when it can; a call that went on to termination is left alone (it may be back in its pool).
    call->SetPendingRNACompletion(agent->GetSkillTargetID(), -1, -1, 0);
    // While a network operation is in progress ClearCall is skipped, but the agent is still taken
    // off the call below. After a nonzero result the call pointer must not be used again, hence
    // the return before DeassignAgent.
    if (!call->IsNetworkOpInProgress() && CallTermination::ClearCall(*call, 0) != 0) return;
    // The agent leaves the call with the wrap-up time the ACD gave.
    CallTermination::DeassignAgent(*call, WrapupTimeOfSeconds(r.wrapupSeconds));
}

// Replaces the call of the old connection by a new one and settles what CTI clients are told. For
// ATT client types the conference is examined before the new call is started and once more
// afterwards; both answers are needed to hold the created event back.
void ProcessNewTransActionInd(const CstaEventContext& event, Peripheral& peripheral) {
    RefusalTrace reporter;
    reporter.peripheralID = peripheral.GetPeripheralID();
    NewTransactionRecord r;
    // The reader has already reported the reason through the reporter when it returns false.
    if (!ReadNewTransactionRecord(event.area2, &r, reporter)) return;
    const int32_t peripheralID = peripheral.GetPeripheralID();
    const int32_t clientType = peripheral.GetClientType();
    const bool att = IsATT(clientType);
    if (call_env::DisplayCSTACallEventMsg())
        LNQTraceMessage(
            "ProcessNewTransactionInd: NEW_TRANSACTION OldCall (CID=%d DevID=%s DevType=%s) NewCall (CID=%d "
            "DevID=%s DevType=%s) ServiceID=%d ConnectionInfo=%d PLQCallID_Date=%lu, PLQCallID_ID=%lu, "
            "PLQCallID_Seq#:%d CallTypeID=%d",
            r.oldCall.callID, r.oldCall.deviceID, TypeText(r.oldCall.deviceIDType), r.newCall.callID,
            r.newCall.deviceID, TypeText(r.newCall.deviceIDType), r.serviceID, r.connInfo,
            static_cast<unsigned long>(static_cast<uint32_t>(r.plqDate)),
            static_cast<unsigned long>(static_cast<uint32_t>(r.plqNumber)), r.plqSequence, r.callTypeID);
    // Set when the old connection had a conference party before the transaction started. It stays
    // false for other client types, which therefore send the created event directly.
    bool holdBackCreated = false;
    if (att) {
        // On ATT both connections must carry the same valid call id: 500 and 500 go on, while 500
        // and 501, or -1 and -1, are traced and dropped. Other client types may name two different
        // calls.
        if (r.oldCall.callID != r.newCall.callID || r.newCall.callID == -1) {
            QVOTraceMessage(
                FAIL_CSTA,
                "ProcessNewTransActionInd - Invalid NEW_TRANSACTION_IND received - OldCall = %d NewCall "
                "= %d for peripheral %d.",
                r.oldCall.callID, r.newCall.callID, peripheralID);
            return;
        }
        const bool traced = call_env::TraceMaskBit(0x40);
        // The cast yields null for a missing controller and for an object that is not a Call, so
        // both count as no controller. The transaction goes on in either case, only without the
        // hold-back.
        auto* controller =
            dynamic_cast<Call*>(peripheral.Calls().FindConferenceControllerCall(r.oldCall.callID));
        if (controller == nullptr) {
            if (traced)
                LNQTraceMessage("ProcessNewTransActionInd - no ConfCtrlCall FOUND associated with callID=%ld",
                                static_cast<long>(r.oldCall.callID));
        } else if (controller->FindConferenceParty(r.oldCall) != nullptr) {
            holdBackCreated = true;
            if (traced)
                LNQTraceMessage("ProcessNewTransActionInd - Found old ConfCtrlCall=%ld(0x%x)",
                                static_cast<long>(r.oldCall.callID), static_cast<unsigned>(r.oldCall.callID));
        } else if (traced) {
            LNQTraceMessage(
                "ProcessNewTransActionInd - No ConfParty found under OldCall=%ld(0x%x) associated with "
                "connection[%ld,%s]",
                static_cast<long>(r.oldCall.callID), static_cast<unsigned>(r.oldCall.callID),
                static_cast<long>(r.oldCall.callID), r.oldCall.deviceID);
        }
    }
    // The result is passed on by address and not used again in this function; the later steps work
    // with the new call and ask the conference controller afresh.
    Call* old = CSTAFindCallByConnection(peripheral, kPrivateEventType, r.oldCall, -1);
    // An ATT old call ends without the new-transaction cause and is not marked failed.
    Call* call = CSTAStartNewTransactionCall(
        peripheral, r, &old, !att, att ? 0 : 1,
        clientType == kVRUClientType ? &NewTransactionVRUOldCall : &NewTransactionOldCall);
    if (call == nullptr) return;
    // Done ahead of the CTI check so that the new call gets its state even when no CTI server is
    // configured, and ahead of the created event so that the state is set when it is sent.
    CSTASetCallStateFromConnectionState(r.newCall, *call, r.connInfo);
    // Everything after this point concerns only what CTI clients hear.
    if (!CTIServersConfigured()) return;
    // An ATT call whose old call is still held by the conference party of the old connection holds its
    // created event back until its next delivered event; the old call's end is then told to the CTI clients
    // as a new transaction.
    Call* stillThere = nullptr;
    // The controller and party are looked up again instead of being kept from above, because the
    // new transaction has been started in between and the party may now hold another call or be
    // gone.
    if (att && holdBackCreated) {
        auto* controller =
            dynamic_cast<Call*>(peripheral.Calls().FindConferenceControllerCall(r.oldCall.callID));
        const ConferenceParty* party =
            controller != nullptr ? controller->FindConferenceParty(r.oldCall) : nullptr;
        stillThere = party != nullptr ? party->GetCall() : nullptr;
    }
    // A party that already holds the new call gives no reason to wait, so the created event then
    // goes out at once. The hold-back needs a different call that is still in the party.
    if (stillThere != nullptr && stillThere != call) {
        call->SetCallCreatedDelayed();
        stillThere->SetCTITerminationHint(6);
        if (call_env::TraceMaskBit(0x40))
            LNQTraceMessage(
                "ProcessNewTransactionInd - Pending clear for OldCall=%ld(0x%x). Delaying CALL_CREATED_EVENT "
                "for NewCall=%ld(0x%x)",
                static_cast<long>(stillThere->GetCallID()), static_cast<unsigned>(stillThere->GetCallID()),
                static_cast<long>(call->GetCallID()), static_cast<unsigned>(call->GetCallID()));
        // Leaves without SendCallCreated; sending it here as well would defeat the delay just set
        // on the call.
        return;
    }
    GetCtiCallEvents().SendCallCreated(*call, 0);
}

void ReassignCallIDInd(const CstaEventContext& event, Peripheral& peripheral) {
    RefusalTrace reporter;
    reporter.peripheralID = peripheral.GetPeripheralID();
    ReassignCallIDRecord r;
    if (!ReadReassignCallIDRecord(event.area2, &r, reporter)) return;
    Call* call = CSTAFindCallByConnection(peripheral, kPrivateEventType, r.connection, -1);
    // The full connection is tried first, as it is the narrower match; the call id alone is the
    // fallback when the device does not match.
    if (call == nullptr) call = CSTAGetCallByCallID(peripheral, r.connection.callID);
    // Traced also when no call has the connection.
    if (call_env::DisplayCSTACallEventMsg())
        LNQTraceMessage(
            "CSTA_PRIVATE::PROCESS_REASSIGN_CALLID_IND - Connection=(CallID=%d Device=%s Type=%s) "
            "NewCallID=%d "
            "RequestedCallObj=0x%x",
            r.connection.callID, r.connection.deviceID, TypeText(r.connection.deviceIDType), r.newCallID,
            static_cast<unsigned>(reinterpret_cast<uintptr_t>(call)));
    // With no call found by either lookup the event ends with the trace.
    if (call != nullptr) CSTAReassignCallID(*call, r.newCallID);
}

// The list of types in the first condition and the switch below belong together. A type missing
// from the list goes to the common handlers and does not reach the switch, so a new type needs an
// entry in both. An event whose private type cannot be read also goes to the common handlers.
void TdmPrivateEvent(CstaEventContext& event, CstaEventHandlers& common) {
    int32_t type = 0;
    if (!PrivateEventType(event, &type) ||
        (type != kPrivateTypeQtfTcd && type != kPrivateTypeNewTransaction &&
         type != kPrivateTypeCallSetParameter && type != kPrivateTypeReassignCallID &&
         type != kPrivateTypeVoiceAgentAttributeLogin && type != kPrivateTypeCallPartyUpdate &&
         type != kPrivateTypeReassignAgentSkillGroup && type != kPrivateTypeRTPStarted &&
         type != kPrivateTypeRTPStopped)) {
        common.Handle(event);
        return;
    }
    // Resolved once for all types, so the handlers can take a reference and need no null check of
    // their own.
    Peripheral* peripheral = PeripheralOf(event);
    if (peripheral == nullptr) {
        QVOTraceMessage(FAIL_CSTA, "CSTAPrivateEventMessages:: Invalid PeripheralID %d specified.",
                        static_cast<int32_t>(CSTAPeripheralID(*event.image)));
        return;
    }
    switch (type) {
        case kPrivateTypeQtfTcd: {
            // The stated length is capped before it is turned into a pointer.
            const size_t used = std::min<size_t>(PrivateDataLength(event.area2), kPrivateArea2DataMax);
            const uint8_t* begin = PrivateDataAt(event.area2, kRecordStart);
            // The end is kept from falling before the start: with 2 bytes used both pointers stand
            // at offset 4 and the range is empty, while 104 used bytes give a range of 100.
            const uint8_t* end = PrivateDataAt(event.area2, std::max(used, kRecordStart));
            ProcessQtfTcdIndication(*peripheral, begin, end);
            return;
        }
        case kPrivateTypeNewTransaction:
            ProcessNewTransActionInd(event, *peripheral);
            return;
        case kPrivateTypeCallSetParameter:
            CallSetParameterInd(event, *peripheral);
            return;
        case kPrivateTypeReassignCallID:
            ReassignCallIDInd(event, *peripheral);
            return;
        case kPrivateTypeCallPartyUpdate:
            TdmCallPartyUpdateInd(event, *peripheral);
            return;
        case kPrivateTypeReassignAgentSkillGroup:
            TdmReassignAgentSkillGroupInd(event, *peripheral);
            return;
        // Both notices share a handler, which needs the type to choose between the two record
        // layouts.
        case kPrivateTypeRTPStarted:
        case kPrivateTypeRTPStopped:
            TdmRTPInd(event, *peripheral, type);
            return;
        // Listing the login type in the condition above brings it here, where it is traced and
        // ends, instead of passing to the common handlers.
        default:
            // The voice agent attribute login is not a private type of the TDM flavour.
            QVOTraceMessage(FAIL_CSTA, "CSTAPrivateEventMessages:: Invalid message type specified %d", type);
            return;
    }
}

}  // namespace tdm_indications
