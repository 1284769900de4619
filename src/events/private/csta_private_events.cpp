/*
 * Handles the private CSTA events that concern calls: queue removal, new transactions, party
 * updates and their end, and changed call ids. A handler placed in front of the existing chain
 * reads the private type, finds the peripheral and switches to one function per type; events it
 * does not take go on to the next handler. Those functions read their record from the event's
 * second area, find the call by its connection, change the call model and, where CTI servers are
 * configured, tell the clients. The functions after the unnamed namespace hold the steps that
 * other code can call too.
 */
#include "events/private/csta_private_events.h"

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "controller/global_information.h"
#include "controller/qvo_ctrl_block.h"
#include "events/agent_line/csta_agent_steps.h"
#include "events/call_road/csta_call_handlers.h"
#include "events/call_road/csta_call_steps.h"
#include "events/call_road/csta_handler_support.h"
#include "events/call_road/csta_queued.h"
#include "events/cti_relay/cti_call_notice.h"
#include "events/cti_relay/cti_csta_relay.h"
#include "events/dispatch/csta_dispatcher.h"
#include "events/dispatch/csta_lookups.h"
#include "events/private/agent_private_events.h"
#include "events/private/csta_call_party_update.h"
#include "foundation/ctrl_trace/ctrl_trace.h"
#include "foundation/lnq/lnq.h"
#include "messages/peripheral/csta/csta_event_template.h"
#include "messages/peripheral/texts/csta_names.h"
#include "model/call/active/active_calls.h"
#include "model/call/call.h"
#include "model/call/call_pool.h"
#include "model/call/data/call_environment.h"
#include "model/call/seams/call_services.h"
#include "model/call/seams/call_vru.h"
#include "model/call/termination/call_termination.h"
#include "model/call/termination/termination_services.h"
#include "model/peripheral/peripheral.h"
#include "model/peripheral/tables/route_periph.h"

namespace {

// Passed to each connection lookup here as the type of the event being processed.
constexpr int32_t kPrivateEventType = 93;  // CSTA_PRIVATE

using csta_handlers::CTIServersConfigured;
using csta_handlers::TypeText;

// Gives the record readers a place to report a refusal. The peripheral id must be set before a
// reader runs, since it goes into the trace; `Take` does so for each event.
struct TraceReporter : PrivateRecordReporter {
    int32_t peripheralID = 0;
    void Refused(int32_t privateType, const char* reason) override {
        QVOTraceMessage(FAIL_CSTA, "CSTAPrivateEventMessages:: private type %d %s for peripheral %d.",
                        privateType, reason, peripheralID);
    }
};

// Sends the event on with its unread second area, so clients get the private data as received,
// plus the arguments worked out here. Without connection, arguments and call it is a plain
// pass-through.
void RelayWhole(const CstaEventContext& event, const CSTAConnectionRecord* connection, int32_t count,
                const int32_t* arguments, const Call* call) {
    CSTARelayPrivateEvent(event, connection, count, arguments, call);
}

// On an IVR node, a dequeue at a VRU peripheral names the IVR call by its router dialogue id: the call
// manager's call of that IVR call's VRU component is marked as taken from the queue (called-party
// disposition 13); nothing else of the event applies.
void DequeueAtIVR(Peripheral& peripheral, int32_t dialogueID) {
    // The caller comes here for client types 51 and 54, while the traces below need 51 or 52. Of
    // the two, then, only 51 explains a failed lookup, and 54 returns silently.
    const int32_t kq = call_env::KQClientType();
    const bool inform = (kq == 51 || kq == 52) && call_env::TraceSimplified();
    auto* ivr = dynamic_cast<Call*>(peripheral.Calls().FindCallByVRURouterDID(dialogueID));
    if (ivr == nullptr) {
        if (inform)
            LNQTraceMessage("ProcessCallDequeueInd - !INFORM! - CSTA_PRIVATE:: Can't find the IVR call.");
        return;
    }
    StdObjectBase* component = ivr->GetVRUComponent();
    if (component == nullptr) {
        if (inform)
            LNQTraceMessage(
                "ProcessCallDequeueInd - !INFORM! - CSTA_PRIVATE:: Can't find the VRUComponent for the IVR "
                "call.");
        return;
    }
    // The call to be marked is two steps away: dialogue id to IVR call, then that call's VRU
    // component to the call found here. A gap at any step leaves all calls as they were.
    Call* wlk = GetVRUComponents().GetWLKCall(*component);
    if (wlk == nullptr) {
        if (inform)
            LNQTraceMessage(
                "ProcessCallDequeueInd - !INFORM! - CSTA_PRIVATE:: Can't find the associated WLK call.");
        return;
    }
    wlk->SetCalledPartyDisposition(13);
}

// Takes a call out of the skill group queues named in the record, brings its state in line with
// the reported connection and relays the event for CTI calls. The removal comes before the relay,
// so the queue element sent to clients is the one left after it.
void CallDequeue(const CstaEventContext& event, Peripheral& peripheral, TraceReporter& reporter) {
    // Static, so one buffer serves all events: its content is valid only until the next dequeue
    // event, and this function must not be entered again while it runs.
    static CallDequeueRecord record;
    if (!ReadCallDequeueRecord(event.area2, &record, reporter)) return;
    if (call_env::DisplayCSTACallEventMsg()) {
        std::string groups;
        char one[32];
        // Breaks the line after each fifth group: with seven groups the break follows index 4, and
        // the last two stand on the second line.
        for (int32_t i = 0; i < record.groupsRead; ++i) {
            std::snprintf(one, sizeof one, "0x%x(%d),", static_cast<unsigned>(record.groups[i]),
                          record.groups[i]);
            groups += one;
            if ((i + 1) % 5 == 0) groups += "\n           ";
        }
        LNQTraceMessage(
            "CSTA_PRIVATE::CALL_DEQUEUE_IND - Connection=(CallID=%d Device=%s Type=%s)\n    "
            "ConnectionInfo=%s NumGroups=%d\n    Groups=%s",
            record.connection.callID, record.connection.deviceID, TypeText(record.connection.deviceIDType),
            LocalConnectionStateName(record.connectionInfo), record.numGroups, groups.c_str());
    }
    const int32_t kq = call_env::KQClientType();
    // Must come before the check for call id -1 and the connection lookup, because here the call
    // id field holds a router dialogue id and not an id of the peripheral's own calls.
    if ((kq == 51 || kq == 54) && peripheral.GetClientType() == 13) {
        DequeueAtIVR(peripheral, record.connection.callID);
        return;
    }
    if (record.connection.callID == -1) {
        QVOTraceMessage(FAIL_CSTA,
                        "CSTAPrivateEventMessages - CALL_DEQUEUE_IND received an invalid callID %d for "
                        "peripheral %d.",
                        record.connection.callID, peripheral.GetPeripheralID());
        return;
    }
    Call* call = CSTAFindCallByConnection(peripheral, kPrivateEventType, record.connection, -1);
    if (call == nullptr) return;
    // A record that names no group passes -1 in place of a group number. Otherwise the loop runs
    // over the groups actually read, not over the count the record states.
    if (record.numGroups < 1) {
        call->RemoveQueuedSkillGroups(-1);
    } else {
        for (int32_t i = 0; i < record.groupsRead; ++i) call->RemoveQueuedSkillGroups(record.groups[i]);
    }
    // The state is set only on a difference, so a dequeue that leaves the connection as it was
    // causes no state change.
    if (record.connectionInfo != call->GetState())
        CSTASetCallStateFromConnectionState(record.connection, *call, record.connectionInfo);
    if (!CTIServersConfigured() || !call->IsCTICallOrConferencedCTICall()) return;
    // Room for four fixed values and two per group. With three groups the pairs fill indexes 4 to
    // 9 and the count sent is 4 + 2 * 3 = 10.
    int32_t arguments[4 + 2 * kDequeueRelayGroupsMax];
    // The service's peripheral number and skill target id (both -1 without a service) and its queue.
    CSTAServiceArguments(*call, -1, &arguments[0], &arguments[1]);
    arguments[2] = CSTAQueuedNowElement(*call);
    arguments[3] = record.numGroups;
    // Keeps the pairs within the array when more groups were read than a relay may carry; the
    // groups beyond the limit were still removed from the call above.
    const int32_t pairs = std::min(record.groupsRead, kDequeueRelayGroupsMax);
    for (int32_t i = 0; i < pairs; ++i) {
        arguments[4 + 2 * i] = record.groups[i];
        arguments[5 + 2 * i] = GetTerminationTargets().SkillGroupSkillTargetID(peripheral, record.groups[i]);
    }
    RelayWhole(event, &record.connection, 4 + 2 * pairs, arguments, call);
}

// A refused record ends here, already traced by the reporter; an accepted one is processed in the
// common form, the default of the last parameter.
void CallPartyUpdate(const CstaEventContext& event, Peripheral& peripheral, TraceReporter& reporter) {
    CallPartyUpdateRecord record;
    if (ReadCallPartyUpdateRecord(event.area2, &record, reporter))
        ProcessCallPartyUpdateInd(event, peripheral, record);
}

// A VRU peripheral's new transaction carries the router's call key, call type and network called number of
// the old call: the old call takes them before it ends.
void TakeVRUNewTransactionData(Call& /*next*/, Call& old, const NewTransactionRecord& r) {
    // The key is replaced only when both halves are present; one half alone would mix two keys.
    // The call keeps its sequence number at this point.
    if (r.plqDate != -1 && r.plqNumber != -1)
        old.SetRouterCallKey(RouterCallKey{r.plqDate, r.plqNumber}, old.GetRouterCallKeySequenceNumber());
    // Reads the key back from the call, so it works with the key just set or with the older one.
    // For date 100, number 7 and sequence 2, the first step stores (100, 7) with the old sequence
    // and this one stores (100, 7) with 2.
    if (r.plqSequence != -1) old.SetRouterCallKey(old.GetRouterCallKey(), r.plqSequence);
    if (r.callTypeID != -1) old.SetCallTypeID(r.callTypeID);
    if (!r.calledPartyNumber.empty()) old.SetDigitsDialed(r.calledPartyNumber.c_str(), 0);
}

// Starts the call that continues an old one under a new connection. The old call may be unknown:
// the new call is then made without anything to inherit.
void NewTransaction(const CstaEventContext& event, Peripheral& peripheral, TraceReporter& reporter) {
    NewTransactionRecord r;
    if (!ReadNewTransactionRecord(event.area2, &r, reporter)) return;
    // The key halves go through a 32-bit unsigned type first, so an absent -1 prints as 4294967295
    // whatever the width of long.
    if (call_env::DisplayCSTACallEventMsg())
        LNQTraceMessage(
            "NEW_TRANSACTION: OldCall (CID=%d DevID=%s DevType=%s) NewCall (CID=%d DevID=%s "
            "DevType=%s) SvcID=%d ConnInfo=%d PLQCallID_Date=%lu, PLQCallID_ID=%lu, PLQCallID_Seq#:%d "
            "CallTypeID=%d, JVNCalledParty#=%s ",
            r.oldCall.callID, r.oldCall.deviceID, TypeText(r.oldCall.deviceIDType), r.newCall.callID,
            r.newCall.deviceID, TypeText(r.newCall.deviceIDType), r.serviceID, r.connInfo,
            static_cast<unsigned long>(static_cast<uint32_t>(r.plqDate)),
            static_cast<unsigned long>(static_cast<uint32_t>(r.plqNumber)), r.plqSequence, r.callTypeID,
            r.calledPartyNumber.c_str());
    Call* old = CSTAFindCallByConnection(peripheral, kPrivateEventType, r.oldCall, -1);
    Call* call = CSTAStartNewTransactionCall(
        peripheral, r, &old, true, 0, IsVRUPeripheral(&peripheral) ? &TakeVRUNewTransactionData : nullptr);
    if (call == nullptr) return;
    // The state is set before the created notice goes out, so clients are told of a call that
    // already has its target, inherited data and state.
    CSTASetCallStateFromConnectionState(r.newCall, *call, r.connInfo);
    if (CTIServersConfigured()) GetCtiCallEvents().SendCallCreated(*call, 0);
}

// Marks the end of a series of party updates. Command 1 ends the calls still waiting for an
// update; any other command changes nothing in the model. The event is relayed in either case.
void CallPartyUpdateDone(const CstaEventContext& event, Peripheral& peripheral, TraceReporter& reporter) {
    int32_t command = 0;
    if (!ReadPrivateInt32(event.area2, 0, &command)) {
        reporter.Refused(kCSTAPrivateCallPartyUpdateDone, "record shorter than 4 bytes");
        return;
    }
    if (call_env::DisplayCSTACallEventMsg())
        LNQTraceMessage("CSTA_PRIVATE::PROCESS_CALL_PARTY_UPDATE_DONE_IND - PID=%d, Command=%d",
                        peripheral.GetPeripheralID(), command);
    if (command == 1) peripheral.EndCallsAwaitingPartyUpdate();
    RelayWhole(event, nullptr, 0, nullptr, nullptr);
}

// Gives a known call a new id. The connection is tried first, and the bare call id serves when no
// call matches the connection; an event for an unknown call is dropped without a trace.
void ReassignCallID(const CstaEventContext& event, Peripheral& peripheral, TraceReporter& reporter) {
    ReassignCallIDRecord r;
    if (!ReadReassignCallIDRecord(event.area2, &r, reporter)) return;
    Call* call = CSTAFindCallByConnection(peripheral, kPrivateEventType, r.connection, -1);
    if (call == nullptr) call = CSTAGetCallByCallID(peripheral, r.connection.callID);
    if (call == nullptr) return;
    CSTAReassignCallID(*call, r.newCallID);
    if (call_env::DisplayCSTACallEventMsg()) {
        const CallConnection& source = call->GetSourceConnection();
        LNQTraceMessage(
            "CSTA_PRIVATE::PROCESS_REASSIGN_CALLID_IND - Connection=(CallID=%d Device=%s Type=%s) "
            "NewCallID=%d RequestedCallObj=0x%x Src(CallID = %d DeviceID = %s DevType = %s)",
            r.connection.callID, r.connection.deviceID, TypeText(r.connection.deviceIDType), r.newCallID,
            static_cast<unsigned>(reinterpret_cast<uintptr_t>(call)), source.GetCallID(),
            source.GetDeviceID(), TypeText(source.GetDeviceIDType()));
    }
}

// The private types other handlers take.
bool TakenElsewhere(int32_t type) {
    return type == 4 || type == 6 || type == 11 || type == 16 || type == 17 || type == 20 || type == 24 ||
           type == 27;
}

// One link in the chain of event handlers. An event is either consumed here or handed on
// unchanged, never both.
class CallPrivateEventHandler : public CstaEventHandlers {
  public:
    explicit CallPrivateEventHandler(CstaEventHandlers& next) : m_Next(next) {}
    void Handle(CstaEventContext& event) override {
        if (!Take(event)) m_Next.Handle(event);
    }

  private:
    // Returns whether the event is consumed. An unknown peripheral, a refused record or an unknown
    // type still returns true: such an event is traced and must not reach the next handler. False
    // is kept for events that are not private and for the types listed in `TakenElsewhere`.
    static bool Take(const CstaEventContext& event) {
        int32_t type = 0;
        if (!PrivateEventType(event, &type) || TakenElsewhere(type)) return false;
        const int32_t peripheralID = static_cast<int32_t>(CSTAPeripheralID(*event.image));
        // The event may already carry its peripheral; only without one is it looked up by id. A
        // missing control block, or an object that is not a peripheral, gives null and ends in the
        // trace below.
        Peripheral* peripheral = event.peripheral;
        if (peripheral == nullptr) {
            QVOCtrlBlock* block = GetGlobalInformation()->PeekQVOCtrlBlock();
            peripheral =
                block != nullptr ? dynamic_cast<Peripheral*>(block->FindPeripheral(peripheralID)) : nullptr;
        }
        if (peripheral == nullptr) {
            QVOTraceMessage(FAIL_CSTA, "CSTAPrivateEventMessages:: Invalid PeripheralID %d specified.",
                            peripheralID);
            return true;
        }
        TraceReporter reporter;
        reporter.peripheralID = peripheralID;
        switch (type) {
            case kCSTAPrivateCallDequeue:
                CallDequeue(event, *peripheral, reporter);
                return true;
            case kCSTAPrivateNewTransaction:
                NewTransaction(event, *peripheral, reporter);
                return true;
            case kCSTAPrivateCallPartyUpdate:
                CallPartyUpdate(event, *peripheral, reporter);
                return true;
            case kCSTAPrivateCallPartyUpdateDone:
                CallPartyUpdateDone(event, *peripheral, reporter);
                return true;
            case kCSTAPrivateReassignCallID:
                ReassignCallID(event, *peripheral, reporter);
                return true;
            case kCSTAPrivateRelayOnlyFirst:
            case kCSTAPrivateRelayOnlySecond:
                RelayWhole(event, nullptr, 0, nullptr, nullptr);
                return true;
            default:
                QVOTraceMessage(FAIL_CSTA, "CSTAPrivateEventMessages:: Invalid message type specified %d",
                                type);
                return true;
        }
    }

    // Held by reference, so the next handler must live as long as this one.
    CstaEventHandlers& m_Next;
};

}  // namespace

// Makes the call for the new connection, gives it a target, moves the old call's data to it and
// ends the old call. `old` must not be null, but `*old` may be; it is set to null when that call
// held the new connection and was ended here. Returns null for call id -1 or when no call can be
// allocated, and in these cases the old call is not ended by the hand-over step.
Call* CSTAStartNewTransactionCall(Peripheral& peripheral, const NewTransactionRecord& r, Call** old,
                                  bool oldCause, int32_t oldMarkFailed,
                                  NewTransactionOldCallStep beforeOldEnds) {
    const int32_t peripheralID = peripheral.GetPeripheralID();
    // Read before anything ends: the step below may clear `*old`, and the route is still needed to
    // find the new call's target.
    StdObjectBase* route = *old != nullptr ? (*old)->GetRoute() : nullptr;
    if (Call* holder = CSTAFindCallByConnection(peripheral, kPrivateEventType, r.newCall, -1)) {
        // With the same call id on both sides, say 500 and 500, the existing call is simply
        // cleared to make way. With different ids, a call already holding the new one is
        // unexpected, so it is traced and ended.
        if (r.oldCall.callID == r.newCall.callID) {
            holder->Cleared(1);
        } else {
            QVOTraceMessage(FAIL_CSTA,
                            "ProcessNewTransActionInd - New callID %d already activate for Peripheral %d.",
                            r.newCall.callID, peripheralID);
            holder->EndCall(0, 1);
        }
        // A call that has just left holds no transaction of its own any more.
        if (holder == *old) *old = nullptr;
    }
    if (r.newCall.callID == -1) {
        QVOTraceMessage(FAIL_CSTA,
                        "ProcessNewTransActionInd - NEW_TRANSACTION_IND received an invalid callID %d for "
                        "peripheral %d.",
                        r.newCall.callID, peripheralID);
        return nullptr;
    }
    CallPool* pool = CallPool::FindOrCreate(peripheral);
    Call* call = pool != nullptr ? pool->Allocate(r.newCall.callID) : nullptr;
    if (call == nullptr) {
        LNQFailMessage(" Catastrophic failure -- running out of memory!!!!!!!!! File:%s Line:%d", __FILE__,
                       __LINE__);
        return nullptr;
    }
    GetActiveCallTable().AddActiveCall(peripheral, *call);
    call->SetSourceConnection(&r.newCall, nullptr, -1, -1, 3, 0, r.connInfo, 0);
    call->SetNewTransaction(6);
    const int32_t incoming = *old != nullptr && (*old)->IsInboundCall() ? 1 : 0;
    // Targets are tried in order, 0 meaning none found: the old call's route with the service, the
    // service alone, then the peripheral's default route with service -1. Without an old call the
    // first try is skipped.
    int32_t assigned = route != nullptr ? call->AssignRouteTarget(route, r.serviceID, incoming, 0) : 0;
    if (assigned == 0) assigned = call->AssignTarget(r.serviceID, incoming, 0);
    if (assigned == 0) {
        // Neither the old call's route nor the service: the peripheral's default route, without a service.
        if (RoutePeriph* fallback = peripheral.GetTables().FindDefaultRoute())
            assigned = call->AssignRouteTarget(fallback, -1, incoming, 0);
    }
    // A missing target is only traced; the call goes on and still takes over the old call's data.
    if (assigned == 0)
        QVOTraceMessage(
            FAIL_CSTA,
            "ProcessNewTransActionInd - NEW_TRANSACTION_IND failed service %d target assigment for "
            "callID %d for peripheral %d.",
            r.serviceID, r.newCall.callID, peripheralID);
    // Everything here reads from the old call, so its end must stay the last step. The two key
    // links tie the calls together in both directions.
    if (Call* previous = *old) {
        previous->SetNewTransaction(6);
        // The old call hands over what the switch continues: its types, disposition and inbound mark, its
        // trunks (which leave it) and its peripheral target and instrument port.
        CallTermination::HandOverToNewTransaction(*previous, call);
        call->CopyCallData(previous, 0, 0);
        call->SetANI(previous->GetANI());
        call->SetLinkKWVCallKeyParent(previous->GetKWVCallKey());
        previous->SetLinkKWVCallKeyChild(call->GetKWVCallKey());
        if (oldCause) previous->SetEventCause(1053);
        call->CopyJVNCallID(previous);
        // Runs after the data has been copied, so what the step writes to the old call is not part
        // of that copy, and before the end, so the old call ends with it.
        if (beforeOldEnds != nullptr) beforeOldEnds(*call, *previous, r);
        previous->EndCall(oldMarkFailed, 1);
    }
    return call;
}

// Does nothing without configured CTI servers, so callers need no check of their own unless they
// want to save building the arguments.
void CSTARelayPrivateEvent(const CstaEventContext& event, const CSTAConnectionRecord* connection,
                           int32_t count, const int32_t* arguments, const Call* call) {
    if (!CTIServersConfigured()) return;
    SendCTICSTAMessage(connection, count, arguments, *event.image, call, event.area2, "");
}

void CSTAReassignCallID(Call& call, int32_t newCallID) {
    // The notice goes out before the id changes, with the new id as an argument, so it is sent
    // while the call still carries its old one. Calls that are not CTI calls change their id
    // without a notice.
    if (call.IsCTICall()) {
        const CallConnection& source = call.GetSourceConnection();
        const CallConnection& destination = call.GetDestinationConnection();
        call.SendCTIReclassfiedEvent(0, newCallID, source.GetDeviceID(), source.GetDeviceIDType(),
                                     destination.GetDeviceID(), destination.GetDeviceIDType());
    }
    call.AssignNewCallID(newCallID, 1);
    call.SetCallIDReclassified();
    call.ClearConsultContextUpdated();
}

// The handler is static because the chain goes on using it after this function returns. It
// captures the current head of the chain on the first call only; a later call puts the same object
// in front again with that first successor, leaving out handlers installed in between.
void InstallCallPrivateEvents() {
    static CallPrivateEventHandler handler(GetCstaEventHandlers());
    SetCstaEventHandlers(&handler);
}
