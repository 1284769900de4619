// Ending calls and the sweeps of the active-peripheral monitor over a peripheral's call tables. Every walk
// takes the next member before it handles one, since ending a call unfiles it.
#include <cstring>
#include <vector>

#include "controller/global_information.h"
#include "controller/global_object.h"
#include "controller/peripheral_base/peripheral_base.h"
#include "foundation/lnq/lnq.h"
#include "model/peripheral/calls/call_list_form.h"
#include "model/peripheral/calls/call_list_services.h"
#include "model/peripheral/calls/peripheral_call_lists.h"
#include "model/peripheral/qtf_link/qtf_ctrl_block.h"
#include "model/peripheral/qtf_link/qtf_link_environment.h"
#include "platform/byte_order.h"

namespace {

// A difference of two clock values divided by this gives whole seconds, rounded down: 599'999'999
// ticks count as 59 seconds.
constexpr uint64_t kTicksPerSecond = 10'000'000ull;

// Calls each member of a chain, taking the next one first.
template <class T, class Visit>
void ForEachSafe(const CallChain<T>& chain, Visit visit) {
    T* at = chain.Head();
    while (at != nullptr) {
        // The saved pointer covers removal of the visited member only. A visit that can also
        // unfile the member after it needs another kind of walk, such as the one in
        // EndCallsAwaitingPartyUpdate.
        T* next = at->PeripheralLink().next;
        visit(*at);
        at = next;
    }
}

// Supplies the state text of the event that EndDeadCall logs. Calls with a state outside the known
// values are ended too, so the default must yield a printable string and not null.
const char* ConnectionStateName(int32_t state) {
    switch (state) {
        case CS_NONE:
            return "NONE";
        case CS_NULL:
            return "NULL";
        case CS_INITIATE:
            return "INITIATE";
        case CS_ALERTING:
            return "ALERTING";
        case CS_CONNECT:
            return "CONNECTED";
        case CS_HOLD:
            return "HOLD";
        case CS_QUEUED:
            return "QUEUED";
        case CS_FAIL:
            return "FAILED";
        default:
            return "<UNKNOWN STATE>";
    }
}

// The limit in seconds for a call in `state`: -1 ends it at once, 0 or below turns the check off.
int32_t DeadCallLimit(const PeripheralCall& call, const QTFCtrlBlock* block, int32_t clientType) {
    const int32_t state = call.GetState();
    const bool ivr = clientType == 13 || clientType == 15;
    const bool controller = call.IsConferenceController();
    // The block's settings win for IVR client types as well; the fixed limits below apply only
    // when the peripheral has no block.
    if (block != nullptr) {
        switch (state) {
            case CS_NONE:
            case CS_NULL:
                // A conference controller may sit in NONE or NULL while its conference goes on, so
                // it gets the longer-lived connected limit. With a null limit of 10 and a
                // connected limit of 50, a controller 20 seconds in NONE stays.
                return controller ? block->GetMaxConnectedTimeAllowedForCall()
                                  : block->GetMaxNullTimeAllowedForCall();
            case CS_INITIATE:
            case CS_CONNECT:
            case CS_HOLD:
                return block->GetMaxConnectedTimeAllowedForCall();
            case CS_ALERTING:
                return block->GetMaxAlertingTimeAllowedForCall();
            case CS_QUEUED:
                return block->GetMaxQueueTimeAllowedForCall();
            default:
                return -1;
        }
    }
    // The range test relies on CS_NONE being the lowest and CS_FAIL the highest state value; a
    // state added outside that range would be ended at once.
    if (state == CS_FAIL || state < CS_NONE || state > CS_FAIL) return -1;
    // Twelve hours, whatever the state, so an IVR call alerting for 120 seconds stays where
    // another peripheral's call would end.
    if (ivr) return 43200;
    switch (state) {
        case CS_NONE:
        case CS_NULL:
            return controller ? 7200 : 3600;
        case CS_ALERTING:
            return 120;
        case CS_QUEUED:
            return 3600;
        default:
            // Reached by INITIATE, CONNECT and HOLD, since the failed and unknown states have
            // returned already.
            return 7200;
    }
}

}  // namespace

// Goes bucket by bucket, not table by table, and uses the active table's size for all three, so
// the tables must have the same number of buckets. A call that a visit moves from the active to
// the cleared chain of the same index is visited again.
template <class Visit>
void PeripheralCallLists::ForEachInThreeTables(Visit visit) {
    for (size_t index = 0; index < m_ActiveCalls.size(); ++index) {
        for (Table* table : {&m_ActiveCalls, &m_ClearedCalls, &m_WrapupDataCalls}) {
            ForEachSafe((*table)[index], visit);
        }
    }
}

namespace {
// Shared by all PeripheralCallLists of the process, not kept per peripheral.
bool g_GracefulShutdownForm = false;
}  // namespace

void PeripheralCallLists::SetGracefulShutdownForm(bool on) {
    g_GracefulShutdownForm = on;
}

bool PeripheralCallLists::GracefulShutdownForm() {
    return g_GracefulShutdownForm;
}

// All conditions must hold: the form is on, the client type is 47, a global object exists with a
// nonzero maintenance state, and the routing client supports it. The service is asked last, after
// the local checks.
bool PeripheralCallLists::KeepsCallsForGracefulShutdown() const {
    if (!g_GracefulShutdownForm || ClientType() != 47) return false;
    const GlobalObject* global = GetGlobalInformation()->PeekGlobalObject();
    if (global == nullptr || global->GetMaintenanceModeState() == 0) return false;
    return GetCallListServices().RoutingClientSupportsGracefulShutdown(m_Owner);
}

// Has three outcomes for active calls: marked and kept for a graceful shutdown, all ended when
// terminating, or otherwise only those ended that are not worth keeping until the party update
// arrives.
void PeripheralCallLists::TerminateAllCalls(int32_t force) {
    GetCallListServices().RemoveAllRoutedCalls(m_Owner);
    const QTFCtrlBlock* block = FindQTFBlock();
    // Force counts only together with a block; without one, terminate stays false even when force
    // is 1.
    const bool terminate = block != nullptr && (block->GetTerminateCallsOnQTFRestarts() != 0 || force != 0);
    // Passed to EndCall as its CTI argument. It drops to 0 once the single terminate-all event is
    // sent, so that clients are not told again for each call; with peripheral ID -1 that event is
    // skipped and the flag stays 1.
    int32_t ctiFlag = 1;
    if (terminate && PeripheralID() != -1) {
        GetCallListServices().SendCTITerminateAllCalls(m_Owner);
        ctiFlag = 0;
    }
    const bool graceful = KeepsCallsForGracefulShutdown();
    for (size_t index = 0; index < m_ActiveCalls.size(); ++index) {
        if (graceful) {
            ForEachSafe(m_ActiveCalls[index],
                        [](PeripheralCall& call) { call.SetMarkedForGracefulShutdown(); });
            // Skips the cleared and wrap-up-data chains of this bucket too, so those calls stay
            // filed as they are.
            continue;
        }
        ForEachSafe(m_ActiveCalls[index], [&](PeripheralCall& call) {
            if (terminate) {
                call.EndCall(1, ctiFlag);
                return;
            }
            // Set before the decision to keep the call, because EndCallsAwaitingPartyUpdate later
            // ends connected calls on which this mark is still pending.
            call.SetCallPartyUpdatePending();
            const int32_t type = call.GetPeripheralCallType();
            // CTI calls and conference controllers survive unless their type is 27 to 31: a CTI
            // call of type 27 is ended like a plain one.
            const bool kept = (call.IsCTICallOrConferencedCTICall() || call.IsConferenceController()) &&
                              !(type >= 27 && type <= 31);
            if (!kept) {
                call.EndCall(1, ctiFlag);
                return;
            }
            // A kept ringing call goes to NULL, so the later party-update end, which takes only
            // connected calls, passes over it.
            if (call.GetState() == CS_ALERTING) call.SetNull();
            call.ClearTrunk(0);
        });
        ForEachSafe(m_ClearedCalls[index], [&](PeripheralCall& call) { call.EndCall(0, ctiFlag); });
        ForEachSafe(m_WrapupDataCalls[index], [&](PeripheralCall& call) { call.EndCall(0, ctiFlag); });
    }
    if (block != nullptr) RingNoAnswerSweep(*block);
}

void PeripheralCallLists::EndCallsAwaitingPartyUpdate() {
    std::vector<PeripheralCall*> calls;
    for (const auto& bucket : m_ActiveCalls) {
        // Ending a conference controller ends its parties, which share its bucket: each call of the bucket
        // is taken only while it is still filed there.
        calls.clear();
        for (PeripheralCall* at = bucket.Head(); at != nullptr; at = at->PeripheralLink().next)
            calls.push_back(at);
        for (PeripheralCall* call : calls) {
            // Contains comes first so that the state of a call already unfiled by an earlier
            // EndCall in this bucket is not read.
            if (bucket.Contains(*call) && call->GetState() == CS_CONNECT && call->IsCallPartyUpdatePending())
                call->EndCall(1, 1);
        }
    }
}

// Walks in the order of ForEachInThreeTables but spells the loops out, because the form must be
// told whether the call came from the active table.
void PeripheralCallLists::ClearAllCalls(int32_t eventCause) {
    PeripheralCallListForm& form = GetPeripheralCallListForm();
    for (size_t index = 0; index < m_ActiveCalls.size(); ++index) {
        for (Table* table : {&m_ActiveCalls, &m_ClearedCalls, &m_WrapupDataCalls}) {
            const bool active = table == &m_ActiveCalls;
            ForEachSafe((*table)[index], [&](PeripheralCall& call) {
                form.ClearCallOfAllCalls(*this, call, active, eventCause);
            });
        }
    }
}

void PeripheralCallLists::TerminateCallsOfRoute(int32_t routeID) {
    ForEachInThreeTables([routeID](PeripheralCall& call) {
        // A call matches by its current route or by the route it overflowed out of; the single
        // condition ends it once even when both are equal.
        if (call.GetRouteID() == routeID || call.GetOverflowOutRouteID() == routeID) call.EndCall(1, 1);
    });
}

void PeripheralCallLists::TerminateCallsOfService(int32_t serviceSkillTargetID) {
    ForEachInThreeTables([serviceSkillTargetID](PeripheralCall& call) {
        if (call.GetServiceSkillTargetID() == serviceSkillTargetID ||
            call.GetOverflowOutServiceSkillTargetID() == serviceSkillTargetID) {
            call.EndCall(1, 1);
        }
    });
}

void PeripheralCallLists::VisitAllCalls(const std::function<void(PeripheralCall&)>& visit) {
    ForEachInThreeTables([&visit](PeripheralCall& call) { visit(call); });
}

void PeripheralCallLists::SendCTICallDataUpdateForAllCalls() {
    ForEachInThreeTables([](PeripheralCall& call) { call.SendCTICallDataUpdateEvent(0, 1); });
}

void PeripheralCallLists::QueryActiveCalls(
    bool hasQTFHandle, const std::function<void(uint8_t type, const std::vector<uint8_t>& body)>& send) {
    QtfTrace(0, "QueryActiveCalls - On Peripheral %d", PeripheralID());
    // Type 29: {peripheral ID; record count} then {call ID; router call day; router call ID; -1} per call.
    // A message body holds at most kActiveCallRecordsPerMessage records; more calls go on in further
    // messages of the same form.
    std::vector<uint8_t> table;
    int32_t count = 0;
    // Fills in the header only now, when the record count is known. With no records it sends
    // nothing, so a peripheral without active calls produces no type 29 message.
    auto flush = [&]() {
        if (count == 0) return;
        platform::StoreU32(&table[0], static_cast<uint32_t>(PeripheralID()));
        platform::StoreU32(&table[4], static_cast<uint32_t>(count));
        send(29, table);
        count = 0;
    };
    for (const auto& bucket : m_ActiveCalls) {
        // The next member is read after the body here, which works because the calls are only
        // read; send must not end or unfile one.
        for (PeripheralCall* at = bucket.Head(); at != nullptr; at = at->PeripheralLink().next) {
            // Starts a new body with eight zero bytes for the header. Record n, counted from 0,
            // then begins at byte 8 + 16 * n.
            if (count == 0) table.assign(8, 0);
            const RouterCallKey key = at->GetRouterCallKey();
            const int32_t words[4] = {at->GetCallID(), key.dateOfCall, key.callID, -1};
            const size_t offset = table.size();
            table.resize(offset + 16);
            for (size_t i = 0; i < 4; ++i) {
                platform::StoreU32(&table[offset + 4 * i], static_cast<uint32_t>(words[i]));
            }
            if (++count == kActiveCallRecordsPerMessage) flush();
        }
    }
    // Sends the last, partly filled body; does nothing when the final record just filled one.
    flush();
    // Type 30 closes the answer and carries only the peripheral ID. It goes out even when no table
    // message did.
    if (hasQTFHandle) {
        std::vector<uint8_t> end(4);
        platform::StoreU32(end.data(), static_cast<uint32_t>(PeripheralID()));
        send(30, end);
    }
}

// Logs and notifies before ending the call, while its ID, route and state can still be read. The
// VRU component is released before EndCall for the same reason: the call is not touched
// afterwards.
void PeripheralCallLists::EndDeadCall(PeripheralCall& call, int32_t seconds, bool cleared) {
    std::string state = ConnectionStateName(call.GetState());
    if (cleared) state = "CLEARED-TABLE-" + state;
    LNQEventDataI4S1(kEventDeadCallEnded, 0, 0, 0, nullptr, call.GetCallID(), call.GetRouteID(),
                     call.PeekServicePeripheralNumber(), seconds, state.c_str());
    if (EventObserver()) EventObserver()(kEventDeadCallEnded);
    call.ReleaseVRUComponentOfDeadCall();
    call.EndCall(1, 1);
}

// Hands the pass to the installed form; MonitorDeadCallsCommonForm below is the shared
// implementation.
void PeripheralCallLists::MonitorDeadCalls() {
    GetPeripheralCallListForm().MonitorDeadCalls(*this);
}

// Checks only some buckets per run and stores where to go on, so the whole table is covered over
// several runs.
void PeripheralCallLists::MonitorDeadCallsCommonForm() {
    const QTFCtrlBlock* block = FindQTFBlock();
    const int32_t clientType = ClientType();
    int32_t index = m_NextMonitorDeadCallHashIndex;
    if (index < 0 || index >= kCallHashSize) index = 0;
    for (int32_t pass = 0; pass < kDeadCallBucketsPerPass; ++pass) {
        ForEachSafe(m_ActiveCalls[static_cast<size_t>(index)], [&](PeripheralCall& call) {
            // Comes before the state checks, so even a failed call is left alone while it is at an
            // agent, except on client types 13 and 15.
            if (clientType != 13 && clientType != 15 && call.IsStillAtAgent()) return;
            const int32_t seconds = call.GetTimeInCurrentState();
            const int32_t state = call.GetState();
            if (state == CS_FAIL) {
                QtfTrace(0, "Peripheral::MonitorDeadCalls - Call %d on Peripheral %d is in CS_FAILED state",
                         call.GetCallID(), PeripheralID());
                EndDeadCall(call, seconds, false);
                return;
            }
            if (state < CS_NONE || state > CS_FAIL) {
                QtfTrace(0, "Peripheral::MonitorDeadCalls - Call %d on Peripheral %d has unknown state %d",
                         call.GetCallID(), PeripheralID(), state);
                EndDeadCall(call, seconds, false);
                return;
            }
            const int32_t limit = DeadCallLimit(call, block, clientType);
            // With a limit of 30, a call at 29 seconds stays and one at 30 ends; a limit of 0
            // never ends it.
            if (limit == -1 || (limit > 0 && seconds >= limit)) EndDeadCall(call, seconds, false);
        });
        // Without a block the limit is 0 and cleared calls are not aged out.
        const int32_t clearedLimit = block != nullptr ? block->GetMaxClearedCallTimeAllowedForCall() : 0;
        if (clearedLimit > 0) {
            ForEachSafe(m_ClearedCalls[static_cast<size_t>(index)], [&](PeripheralCall& call) {
                const int32_t seconds = call.GetTimeInCurrentState();
                if (seconds >= clearedLimit && !call.HasAgentLineInState(4)) EndDeadCall(call, seconds, true);
            });
        }
        // Wraps at the table size: with 257 buckets and 16 per pass, a start at 250 covers 250 to
        // 256 and 0 to 8 and stores 9.
        index = (index + 1) % kCallHashSize;
    }
    m_NextMonitorDeadCallHashIndex = index;
    // Runs on each pass over the full pending lists, independent of the buckets chosen above.
    if (block != nullptr) RingNoAnswerSweep(*block);
}

// Handles the calls that have waited at least the hold-off, so a hold-off of 0 takes all of them
// at once.
void PeripheralCallLists::RingNoAnswerSweep(const QTFCtrlBlock& block) {
    const uint32_t holdOff = static_cast<uint32_t>(block.GetRNATCDHoldOffTimeout());
    ForEachSafe(m_PendingRNAAbortCalls, [&](PeripheralCall& call) {
        if (static_cast<uint32_t>(call.GetTimeInCurrentState()) >= holdOff) call.RNACallHandler(0, 35);
    });
    const uint64_t now = GetQtfLinkEnvironment().Now();
    ForEachSafe(m_PendingRNAAbortPreRoutedCalls, [&](PeripheralPreRoutedCall& call) {
        const uint64_t since = call.GetQueueInitTime();
        // A queue time at or after now counts as 0 seconds; the unsigned subtraction would
        // otherwise wrap to a huge age.
        const uint64_t seconds = now > since ? (now - since) / kTicksPerSecond : 0;
        if (seconds < holdOff) return;
        call.RNAAbortCallHandler();
        // The call is unlinked before it goes back to the pool, so the pending list cannot keep a
        // pointer to a released object. ReleaseToPool must stay last.
        RemovePendingRNAAbortPreRoutedCall(call);
        call.ReleaseToPool();
    });
}

void PeripheralCallLists::MonitorPendingPreRoutedCalls(int32_t timeoutSeconds) {
    if (timeoutSeconds <= 0) return;
    const uint64_t now = GetQtfLinkEnvironment().Now();
    // Reads the head afresh after each removal. The list is taken to be in order of creation, so
    // the first call that is too young ends the sweep.
    while (PeripheralPreRoutedCall* oldest = m_PendingPreRoutedCallList.Head()) {
        const uint64_t created = oldest->GetDateTime();
        const int64_t age = now > created ? static_cast<int64_t>((now - created) / kTicksPerSecond) : 0;
        if (age < timeoutSeconds) return;
        // Looked up only for the trace line, which shows -1 when no call has that connection.
        const PeripheralCall* call = FindCallByConnectionID(oldest->GetSourceConnectionKey());
        QtfTrace(0,
                 "MonitorPendingPreRoutedCalls TIMEOUT - PeripheralID=%d RCID=%d CallID=%d RouteID=%d %s=%d "
                 "Time=%d",
                 PeripheralID(), m_Owner.GetRCServiceRoutingClientID(),
                 call != nullptr ? call->GetCallID() : -1, oldest->GetRouteID(),
                 oldest->GetPreRouteType() != 0 ? "NetworkTargetID" : "PeripheralTargetID",
                 oldest->GetPeripheralTargetID(), static_cast<int32_t>(age));
        m_PendingPreRoutedCallList.Unlink(*oldest);
        // The counter is kept by hand beside the list and must change with each Unlink.
        --m_NumPendingPreRoutedCalls;
        oldest->ReleaseToPool();
    }
}
