/*
 * Moves a peripheral's calls between hash tables for active, cleared and wrapup-data calls and a
 * single list of pending RNA aborts, with two lists of pre-routed calls beside them. To be filed
 * as cleared, wrapup-data or RNA-abort, a call first leaves its present list through
 * HashOutFromOtherLists, then gains a holder reference, a link and a flag. These marks and the
 * table counters must stay in step, because removal and Refile choose the list from them. The call
 * ID chooses the bucket of an active call, so the ID is changed while the call is unlinked. New
 * IDs are tested against the calls already held.
 */
#include "model/peripheral/calls/peripheral_call_lists.h"

#include <cstdlib>

#include "controller/global_information.h"
#include "controller/perf_counters/qvo_perf_counters.h"
#include "controller/peripheral_base/peripheral_base.h"
#include "foundation/lnq/lnq_state.h"
#include "model/peripheral/calls/call_list_services.h"
#include "model/peripheral/calls/peripheral_call_filing.h"
#include "model/peripheral/qtf_link/qtf_ctrl_block.h"
#include "model/peripheral/qtf_link/qtf_link_environment.h"

QVO_SEAM_DEFINE(CallListServices)
QVO_SEAM_DEFINE(CallsInProgressStatistics)

namespace {

// Agent IDs may be null, and a null pointer passed to a %s format is undefined behaviour, so
// traces print an empty text instead.
const char* AgentText(const char* agent) {
    return agent != nullptr ? agent : "";
}

// A call ID of -1 marks a connection that does not exist; 0 passes this test.
bool IsValidID(const ConnectionKey& connection) {
    return connection.callID != -1;
}

}  // namespace

// Adjusts the process-wide figure, which is separate from the m_NumCalls of this peripheral.
// Without a GlobalInformation object the change is dropped, not deferred.
void PeripheralCallLists::CountActiveCall(bool up) {
    GlobalInformation* info = GetGlobalInformation();
    if (info == nullptr) return;
    if (up) {
        info->IncrementPerfCounter(QVO_ACTIVE_CALLS);
    } else {
        info->DecrementPerfCounter(QVO_ACTIVE_CALLS);
    }
}

// The static local is built on first use and shared by all peripherals in the process. The
// reference lets a caller both install an observer and call it; an empty std::function throws when
// called, so test it first.
std::function<void(uint32_t)>& PeripheralCallLists::EventObserver() {
    static std::function<void(uint32_t)> observer;
    return observer;
}

PeripheralCallLists::PeripheralCallLists(PeripheralBase& owner) : m_Owner(owner) {
    InitCallLists();
}

int32_t PeripheralCallLists::PeripheralID() const {
    return m_Owner.GetPeripheralID();
}

int32_t PeripheralCallLists::ClientType() const {
    return m_Owner.GetClientType();
}

// Counters and lists are emptied together: a counter left over from before would never return to
// zero, since each removal takes off just one.
void PeripheralCallLists::InitCallLists() {
    m_NumCalls = m_NumClearedCalls = m_NumWrapupDataCalls = m_NumPendingPreRoutedCalls = 0;
    for (auto* table : {&m_ActiveCalls, &m_ClearedCalls, &m_WrapupDataCalls}) {
        for (auto& bucket : *table) bucket.Reset();
    }
    m_PendingRNAAbortCalls.Reset();
    m_PendingPreRoutedCallList.Reset();
    m_PendingRNAAbortPreRoutedCalls.Reset();
}

// ---- filing ----

void PeripheralCallLists::AddActiveCall(PeripheralCall* call) {
    if (call == nullptr) return;
    AddActiveCallOf(*call);
}

// Reason 0 is an invalid ID, 1 a duplicate ID, and any other value a call that some list still
// holds. This only reports the refusal; it changes neither the call nor the tables.
void PeripheralCallLists::TraceActiveCallRefused(PeripheralCall& call, int32_t callID, int32_t reason) const {
    switch (reason) {
        case 0:
            QtfTrace(0, "Peripheral::AddActiveCall - Invalid Call ID %d on Peripheral %d", callID,
                     PeripheralID());
            return;
        case 1:
            QtfTrace(0, "Peripheral::AddActiveCall - Call %d already on Peripheral %d Active Call Hash Table",
                     callID, PeripheralID());
            return;
        default:
            QtfTrace(0,
                     "Peripheral::AddActiveCall - Call %d(0x%p) already associated with these list %d on "
                     "Peripheral %d",
                     callID, static_cast<void*>(&call), call.GetReferenceHolders(), PeripheralID());
            return;
    }
}

// The lookup comes before the filing, as afterwards it could return the new call itself. When the
// ID is already taken by a network consult call, that older call gets another ID and the newcomer
// keeps this one. An older call of another kind stays under the same ID. The ID must hash to a
// non-negative index, because the cast to size_t is unchecked.
void PeripheralCallLists::HashInActiveCall(PeripheralCall& call, int32_t callID) {
    PeripheralCall* older = FindIn(m_ActiveCalls, callID);
    File(m_ActiveCalls[static_cast<size_t>(CallHashIndex(callID))], call);
    if (older != nullptr && older->IsNetworkConsult()) ReassignNCTCall(*older);
}

void PeripheralCallLists::ReassignNCTCall(PeripheralCall& older) {
    const int32_t oldID = older.GetCallID();
    const int32_t newID = GetNewNCTCallID(oldID);
    QtfTrace(0, "ReassignNCTCall %d to %d", oldID, newID);
    // When the service returns true, nothing more is done here. Otherwise the order below matters:
    // the old ID still names the bucket holding the call, so unlinking comes before SetCallID.
    // With ID 100 and a client type other than 1 or 12, the first ID tried is -2147483548, and the
    // call is filed again under the bucket of the ID finally chosen.
    if (GetCallListServices().ReassignNCTCall(older, newID)) return;
    // The older call moves to the bucket of its new ID; it stays counted as it was.
    m_ActiveCalls[static_cast<size_t>(CallHashIndex(oldID))].Unlink(older);
    older.SetCallID(newID);
    File(m_ActiveCalls[static_cast<size_t>(CallHashIndex(newID))], older);
}

// True means the call was flagged active and has been taken out. A null call gives a silent false,
// an unflagged one a traced false, so a second removal does not lower the counters again.
bool PeripheralCallLists::RemoveActiveCall(PeripheralCall* call) {
    if (call == nullptr) return false;
    if (!call->IsPeripheralActiveCall()) {
        QtfTrace(0, "Peripheral::RemoveActiveCall - Call %d is not on Peripheral %d Active Call Hash Table",
                 call->GetCallID(), PeripheralID());
        return false;
    }
    HashOutActiveCall(*call);
    return true;
}

void PeripheralCallLists::HashOutActiveCall(PeripheralCall& call) {
    HashOutActiveCallOf(call);
}

// Lets one cleared call stand for a connection and agent. A result of 1 means the call was turned
// away: it is null, a network consult, already filed here, or gives way to an older call. A result
// of 0 does not prove that it was filed, as a call that cannot leave its present list also gives
// 0.
int32_t PeripheralCallLists::AddPendingClearedCall(PeripheralCall* call, const ConnectionKey& connection,
                                                   const char* agentID) {
    if (call == nullptr || call->IsNetworkConsult()) return 1;
    PeripheralCall* older = FindClearedCallByConnectionIDObj(connection, agentID);
    if (older == call) return 1;
    if (older != nullptr) {
        const bool oldValid = IsValidID(older->GetDestinationConnectionKey());
        const bool newValid = IsValidID(call->GetDestinationConnectionKey());
        const int32_t type = ClientType();
        const char* source = AgentText(call->GetSourceAgentID());
        const char* destination = AgentText(call->GetDestinationAgentID());
        // The destination connections decide which duplicate survives. If the older call has none,
        // or both have one, the older call is ended and the new one goes on to be filed. If just
        // the older has one, the newcomer gives way: with destination call ID 7 on the older and
        // -1 on the new, the older stays filed and the function returns 1.
        if (oldValid && newValid) {
            QtfTrace(
                0,
                "Peripheral::AddPendingClearedCall(DEST!TermExistingCall) - CallID %d for Agent %s/%s on "
                "peripheral %d exist.",
                call->GetCallID(), source, destination, PeripheralID());
            if (type == 30 || type == 51 || type == 52 || type == 54) older->SetCTITerminationHint(6);
            older->EndCall(0, 1);
        } else if (oldValid) {
            QtfTrace(0,
                     "Peripheral::AddPendingClearedCall(DEST!TermNewCall) - CallID %d for Agent %s/%s on "
                     "peripheral %d exist.",
                     call->GetCallID(), source, destination, PeripheralID());
            if (type == 30 || type == 51 || type == 54) {
                // The hint must be copied before the newcomer's own is overwritten with 6 below,
                // or it would be lost. For client type 30, an older hint of 6 and a new hint of 2
                // leave the older call with 2 and the newcomer with 6.
                if (call->GetCTITerminationHint() != 6 && older->GetCTITerminationHint() == 6) {
                    older->SetCTITerminationHint(call->GetCTITerminationHint());
                }
            }
            call->SetCTITerminationHint(6);
            return 1;
        } else {
            QtfTrace(0,
                     "Peripheral::AddPendingClearedCall(SOURCE!TermNewCall) - CallID %d for Agent %s/%s on "
                     "peripheral %d exist.",
                     call->GetCallID(), source, destination, PeripheralID());
            if (type == 30 || type == 51 || type == 52) older->SetCTITerminationHint(6);
            older->EndCall(0, 1);
        }
    }
    // Leaving the former list has to come first: once the new holder bit was set,
    // HashOutFromOtherLists could take the call out of the very table it had just joined.
    if (!HashOutFromOtherLists(call)) {
        QtfTrace(0,
                 "Peripheral::AddPendingClearedCall - Call %d(0x%p) already associated with these list %d "
                 "on Peripheral %d",
                 call->GetCallID(), static_cast<void*>(call), call->GetReferenceHolders(), PeripheralID());
        return 0;
    }
    HashInPendingClearedCall(*call);
    call->SetPendingClearedCall(true);
    ++m_NumClearedCalls;
    return 0;
}

void PeripheralCallLists::HashInPendingClearedCall(PeripheralCall& call) {
    const int32_t index = call.GetHashIndex();
    if (index < 0) return;
    call.AddReference(kCallHolderCleared);
    File(m_ClearedCalls[static_cast<size_t>(index)], call);
}

// Here the newcomer wins over an older call with the same connection and agent, whose wrapup delay
// is made to expire at once. If the lookup finds this same call, it is not timed out but simply
// taken out and filed again. As with cleared calls, 0 can also mean that filing was refused; 1
// means a null call or a connection without a call ID.
int32_t PeripheralCallLists::AddPendingWrapupDataCall(PeripheralCall* call, const ConnectionKey& connection,
                                                      const char* agentID) {
    if (call == nullptr || connection.callID == -1) return 1;
    PeripheralCall* older = FindWrapupDataCallByConnectionIDObj(connection, agentID);
    if (older != nullptr && older != call) {
        QtfTrace(0,
                 "Forcing expiration of WrapupData delay for previous callID %d for Agent %s/%s on "
                 "peripheral %d.",
                 older->GetCallID(), AgentText(older->GetSourceAgentID()),
                 AgentText(older->GetDestinationAgentID()), PeripheralID());
        older->WrapupDataTimeout();
    }
    if (!HashOutFromOtherLists(call)) {
        QtfTrace(0,
                 "Peripheral::AddPendingWrapupDataCall - Call %d(0x%p) already associated with these list "
                 "%d on Peripheral %d",
                 call->GetCallID(), static_cast<void*>(call), call->GetReferenceHolders(), PeripheralID());
        return 0;
    }
    const int32_t index = call->GetHashIndex();
    // HashInPendingWrapupDataCall casts the index without checking it, so a negative one must stop
    // here, before the reference, flag and counter change.
    if (index < 0) {
        QtfTrace(0, "Peripheral::HashInPendingWrapupDataCall - Invalid hash index %d for callID %d", index,
                 call->GetCallID());
        return 0;
    }
    HashInPendingWrapupDataCall(*call);
    call->SetPendingWrapupDataCall(true);
    ++m_NumWrapupDataCalls;
    return 0;
}

void PeripheralCallLists::HashInPendingWrapupDataCall(PeripheralCall& call) {
    call.AddReference(kCallHolderWrapupData);
    File(m_WrapupDataCalls[static_cast<size_t>(call.GetHashIndex())], call);
}

// Pending aborts share one list, not a hash table, so no valid hash index is needed and no counter
// is kept. A call that cannot leave its present list is traced and left unmarked.
void PeripheralCallLists::AddPendingRNAAbortCall(PeripheralCall* call) {
    if (call == nullptr) return;
    if (!HashOutFromOtherLists(call)) {
        QtfTrace(0,
                 "Peripheral::AddPendingRNAAbortCall - Call %d(0x%p) already associated with these list %d "
                 "on Peripheral %d",
                 call->GetCallID(), static_cast<void*>(call), call->GetReferenceHolders(), PeripheralID());
        return;
    }
    call->AddReference(kCallHolderPendingRNAAbort);
    File(m_PendingRNAAbortCalls, *call);
    call->SetTCDPendingRNAAbortInd(true);
    call->SetPendingRNAAbort(true);
}

void PeripheralCallLists::RemovePendingRNAAbortCall(PeripheralCall& call) {
    m_PendingRNAAbortCalls.Unlink(call);
    call.SetPendingRNAAbort(false);
    call.RemoveReference(kCallHolderPendingRNAAbort);
}

// Call this just for a call that is filed as cleared: the counter drops whether or not the unlink
// finds anything, so a second call would make it too low. The call is still used after
// RemoveReference, so it must outlive that step.
void PeripheralCallLists::HashOutPendingClearedCall(PeripheralCall& call) {
    const int32_t index = call.GetHashIndex();
    if (index >= 0) m_ClearedCalls[static_cast<size_t>(index)].Unlink(call);
    call.RemoveReference(kCallHolderCleared);
    call.SetPendingClearedCall(false);
    --m_NumClearedCalls;
}

void PeripheralCallLists::HashOutPendingWrapupDataCall(PeripheralCall& call) {
    const int32_t index = call.GetHashIndex();
    if (index >= 0) m_WrapupDataCalls[static_cast<size_t>(index)].Unlink(call);
    call.RemoveReference(kCallHolderWrapupData);
    call.SetPendingWrapupDataCall(false);
    --m_NumWrapupDataCalls;
}

namespace {

// The connection and agent a call was filed under when it cleared: the destination's when it has a call
// ID, else the source's.
void MatchingSide(const PeripheralCall& call, ConnectionKey* connection, const char** agent) {
    if (call.GetDestinationConnectionKey().callID != -1) {
        *connection = call.GetDestinationConnectionKey();
        *agent = call.GetDestinationAgentID();
    } else {
        *connection = call.GetSourceConnectionKey();
        *agent = call.GetSourceAgentID();
    }
}

}  // namespace

// Up to two calls can leave: the one found under the current connection and agent, and the given
// call if that was a different one. Comparing the two pointers keeps one call from being counted
// out twice. If the destination ID changed from 12 to 15 after filing, the lookup under 15 may
// miss the call, but its flag still gets it removed.
void PeripheralCallLists::RemoveMatchingClearedCall(PeripheralCall& call) {
    ConnectionKey connection;
    const char* agent = nullptr;
    MatchingSide(call, &connection, &agent);
    PeripheralCall* found = FindClearedCallByConnectionIDObj(connection, agent);
    if (found != nullptr) HashOutPendingClearedCall(*found);
    // A call whose connection changed after it was filed is not found by it; it leaves all the same.
    if (found != &call && call.IsPendingClearedCall()) HashOutPendingClearedCall(call);
}

void PeripheralCallLists::RemoveMatchingWrapupDataCall(PeripheralCall& call) {
    ConnectionKey connection;
    const char* agent = nullptr;
    MatchingSide(call, &connection, &agent);
    PeripheralCall* found = FindWrapupDataCallByConnectionIDObj(connection, agent);
    if (found != nullptr) HashOutPendingWrapupDataCall(*found);
    if (found != &call && call.IsPendingWrapupDataCall()) HashOutPendingWrapupDataCall(call);
}

// Makes a call free to join another list; true means the caller may file it. A reference count of
// 1 or less is taken as being on no list. Otherwise at most one of the four list holders is
// released, chosen in the order RNA abort, active, cleared, wrapup data. With two references and
// none of those bits set, the result is true just for a call held by a matrix trunk or conference,
// or for a party its controller gives up.
bool PeripheralCallLists::HashOutFromOtherLists(PeripheralCall* call) {
    if (call == nullptr) return false;
    if (call->GetReferenceCount() <= 1) return true;
    bool result = call->IsHeldByMatrixTrunkOrConference();
    // Trace mask bit 0x40 switches the messages about successful removals; the two conference
    // failures below are reported regardless of it.
    const bool traced = (LNQGetTraceMask() & 0x40) != 0;
    const int32_t holders = call->GetReferenceHolders();
    auto trace = [&](const char* what) {
        if (traced) {
            QtfTrace(0, "Peripheral::HashOutFromOtherLists - %s. CallID %d(0x%p)", what, call->GetCallID(),
                     static_cast<void*>(call));
        }
    };
    if ((holders & kCallHolderPendingRNAAbort) != 0) {
        trace("PendingRNAAbortCall");
        RemovePendingRNAAbortCall(*call);
        result = true;
    } else if ((holders & kCallHolderActive) != 0) {
        trace("ActiveCall");
        HashOutActiveCall(*call);
        result = true;
    } else if ((holders & kCallHolderCleared) != 0) {
        trace("PendingClearedCall");
        HashOutPendingClearedCall(*call);
        result = true;
    } else if ((holders & kCallHolderWrapupData) != 0) {
        trace("PendingWrapupDataCall");
        HashOutPendingWrapupDataCall(*call);
        result = true;
    }
    // A conference party must also be released by its controller, and this outcome overrides the
    // earlier one. A call already taken off the active table still yields false if the controller
    // is missing or does not give it up.
    if (!call->IsHeldByConferenceParty()) return result;
    PeripheralCall* controller = call->GetConferenceControllerCall();
    if (controller != nullptr && controller->RemoveConferenceParty(*call)) {
        trace("ConfPartyCall");
        return true;
    }
    if (controller != nullptr) {
        QtfTrace(0,
                 "Peripheral::HashOutFromOtherLists - Invalid Ref Owner (%d) CallID %d(0x%p) ConfController "
                 "%d(0x%p)",
                 call->GetReferenceHolders(), call->GetCallID(), static_cast<void*>(call),
                 controller->GetCallID(), static_cast<void*>(controller));
    } else {
        QtfTrace(0,
                 "Peripheral::HashOutFromOtherLists - ConfController not found. Ref Owner (%d) CallID "
                 "%d(0x%p)",
                 call->GetReferenceHolders(), call->GetCallID(), static_cast<void*>(call));
    }
    return false;
}

// Last step before a call is freed: a link left behind would point to released memory. Only links
// and counters are corrected; the call's flags and references are left as they are, since the
// object is going away.
void PeripheralCallLists::RemoveReferenceToDeadCall(PeripheralCall& call) {
    // A freed call must not stay on list 0 either.
    if (call.IsPendingRNAAbort() && m_PendingRNAAbortCalls.Unlink(call)) {
        QtfTrace(
            0,
            "Peripheral::RemoveReferenceToDeadCall - PeripheralID=%d CallID=%d PendingRNAAbortCallObject=%p",
            PeripheralID(), call.GetCallID(), static_cast<void*>(&call));
    }
    const bool active = call.IsPeripheralActiveCall();
    const bool cleared = call.IsPendingClearedCall();
    const bool wrapup = call.IsPendingWrapupDataCall();
    if (!active && !cleared && !wrapup) return;  // a call unfiled before it is freed is in no table
    UnlinkDeadCall(call, active, cleared, wrapup);
}

void PeripheralCallLists::UnlinkDeadCall(PeripheralCall& call, bool active, bool cleared, bool wrapup) {
    const int32_t index = call.GetHashIndex();
    if (index < 0) return;
    struct Place {
        bool flagged;
        Table* table;
        int32_t* counter;
        const char* name;
    };
    // Each row ties a flag to its table, counter and trace name, so the loop treats the three
    // tables alike. A new table needs a row here as well as a branch in Refile.
    const Place places[] = {
        {active, &m_ActiveCalls, &m_NumCalls, "HashedActiveCallObject"},
        {cleared, &m_ClearedCalls, &m_NumClearedCalls, "HashedClearedCallObject"},
        {wrapup, &m_WrapupDataCalls, &m_NumWrapupDataCalls, "HashedWrapupCallObject"},
    };
    for (const Place& place : places) {
        if (!place.flagged) continue;
        // The flag alone is not enough to lower a counter: the call must really have been in that
        // bucket. A call flagged as cleared but not linked there leaves m_NumClearedCalls
        // unchanged.
        if (!(*place.table)[static_cast<size_t>(index)].Unlink(call)) continue;
        // The freed call no longer counts in the table it was in.
        --*place.counter;
        // Active calls are also counted process-wide, so that figure has to fall along with
        // m_NumCalls; the other two tables have no such second count.
        if (place.table == &m_ActiveCalls) CountActiveCall(false);
        QtfTrace(
            0, "Peripheral::RemoveReferenceToDeadCall - PeripheralID=%d CallID=%d ClearedCallObject=%p %s=%p",
            PeripheralID(), call.GetCallID(), static_cast<void*>(&call), place.name,
            static_cast<void*>(&call));
        for (bool destination : {false, true}) {
            const CallSideDetail side = call.GetSideDetail(destination);
            const char* label = destination ? "     Destination - " : "     Source      - ";
            QtfTrace(0, "%sAgent=%d Extension=%d SkGrp=%d LineHdl=%d LineType=%d", label, side.agent,
                     side.extension, side.skillGroup, side.lineHandle, side.lineType);
            QtfTrace(0, "          Connection(CallID=%d, Device=%s DevType=%s) State=%s",
                     side.connection.callID, side.connection.deviceID.c_str(),
                     side.connection.deviceIDType == 0 ? "STATIC" : "DYNAMIC", side.stateName.c_str());
        }
    }
}

// Puts a received call back on the list its flags name. Counters and references are not touched,
// so they must already include it. A call that is linked is left alone, which makes repeated calls
// harmless to the list order. The RNA-abort case comes before the index test because that list has
// no buckets.
void PeripheralCallLists::Refile(PeripheralCall& call) {
    const int32_t index = call.GetHashIndex();
    if (call.IsPendingRNAAbort()) {
        if (!call.PeripheralLink().linked) m_PendingRNAAbortCalls.InsertFiled(call);
        return;
    }
    if (index < 0 || call.PeripheralLink().linked) return;
    // Received calls arrive in any order: each takes its place by the sequence the sender filed it with.
    if (call.IsPeripheralActiveCall()) {
        m_ActiveCalls[static_cast<size_t>(index)].InsertFiled(call);
    } else if (call.IsPendingClearedCall()) {
        m_ClearedCalls[static_cast<size_t>(index)].InsertFiled(call);
    } else if (call.IsPendingWrapupDataCall()) {
        m_WrapupDataCalls[static_cast<size_t>(index)].InsertFiled(call);
    }
}

// ---- pre-routed calls ----

void PeripheralCallLists::AddPendingPreRoutedCall(PeripheralPreRoutedCall& call) {
    m_PendingPreRoutedCallList.Append(call);
    ++m_NumPendingPreRoutedCalls;
}

PeripheralPreRoutedCall* PeripheralCallLists::FindPendingPreRoutedCall(int32_t targetID) const {
    for (PeripheralPreRoutedCall* at = m_PendingPreRoutedCallList.Head(); at != nullptr;
         at = at->PeripheralLink().next) {
        if (at->GetPeripheralTargetID() == targetID) return at;
    }
    return nullptr;
}

PeripheralPreRoutedCall* PeripheralCallLists::FindPendingPreRoutedCallByRouterCallKey(
    const RouterCallKey& key) const {
    for (PeripheralPreRoutedCall* at = m_PendingPreRoutedCallList.Head(); at != nullptr;
         at = at->PeripheralLink().next) {
        if (at->GetRouterCallKey() == key) return at;
    }
    return nullptr;
}

// The target ID lookup is a quick way out when nothing matches; the unlink then works on the given
// object, not on the one found. The counter falls only if that object was really on the list.
// Unlike the bulk removal, this does not release the call to its pool, so the caller still has it
// to deal with.
void PeripheralCallLists::RemovePendingPreRoutedCall(PeripheralPreRoutedCall& call) {
    if (FindPendingPreRoutedCall(call.GetPeripheralTargetID()) == nullptr) return;
    if (m_PendingPreRoutedCallList.Unlink(call)) --m_NumPendingPreRoutedCalls;
}

void PeripheralCallLists::RemoveAllPendingPreRoutedCalls() {
    while (PeripheralPreRoutedCall* head = m_PendingPreRoutedCallList.Head()) {
        // Unlinking comes before the release: the loop reads the head again on each pass, and a
        // pooled object must not still be there.
        m_PendingPreRoutedCallList.Unlink(*head);
        --m_NumPendingPreRoutedCalls;
        head->ReleaseToPool();
    }
}

// This list has no counter. The queue time is taken from the link environment's clock at the
// moment of filing, so filing a call again restarts its time.
void PeripheralCallLists::AddPendingRNAAbortPreRoutedCall(PeripheralPreRoutedCall& call) {
    m_PendingRNAAbortPreRoutedCalls.Append(call);
    call.SetPendingRNADTAbortInd(true);
    call.SetQueueInitTime(GetQtfLinkEnvironment().Now());
}

void PeripheralCallLists::RemovePendingRNAAbortPreRoutedCall(PeripheralPreRoutedCall& call) {
    m_PendingRNAAbortPreRoutedCalls.Unlink(call);
    call.SetPendingRNADTAbortInd(false);
}

// Each call loses its link and abort mark before it goes back to the pool, so a reused object does
// not start out marked as pending.
void PeripheralCallLists::RemoveAllPendingRNAAbortPreRoutedCalls() {
    while (PeripheralPreRoutedCall* head = m_PendingRNAAbortPreRoutedCalls.Head()) {
        RemovePendingRNAAbortPreRoutedCall(*head);
        head->ReleaseToPool();
    }
}

// ---- call IDs ----

int32_t PeripheralCallLists::NextRandom() {
    // A 31-bit multiplicative generator (modulus 2^31 - 1): its state travels with the peripheral, so
    // both sides of a duplex pair draw the same IDs.
    const uint64_t next = (static_cast<uint64_t>(m_NCTCallIDGenerator) * 48271u) % 2147483647u;
    m_NCTCallIDGenerator = static_cast<uint32_t>(next != 0 ? next : 1);
    return static_cast<int32_t>(m_NCTCallIDGenerator);
}

// Derives an unused ID from the old one, so that the pair stays recognisable where possible. For
// client types 1 and 12 a positive seed has bit 30 flipped: 100 becomes 1073741924. For other
// types bit 31 is set, giving -2147483548. A negative seed loses bit 31, which turns -2147483548
// back into 100. A seed of 0 is left alone and leads to a random draw.
int32_t PeripheralCallLists::GetNewNCTCallID(int32_t seed) {
    const int32_t type = ClientType();
    const bool bit30Rule = type == 1 || type == 12;
    uint32_t candidate = static_cast<uint32_t>(seed);
    if (seed > 0) {
        candidate = bit30Rule ? (candidate ^ 0x40000000u) : (candidate | 0x80000000u);
    } else if (seed < 0) {
        candidate &= 0x7FFFFFFFu;
    }
    // Neither 0 nor -1 may be given out, -1 being the mark for a missing connection. An ID held by
    // a call that FindCall knows is refused too.
    auto usable = [this](uint32_t id) {
        const int32_t value = static_cast<int32_t>(id);
        return value != 0 && value != -1 && FindCall(value) == nullptr;
    };
    // Starting from 0 makes the loop run at least once. NextRandom returns neither 0 nor -1, so
    // one pass yields a value.
    auto draw = [&]() {
        uint32_t drawn = 0;
        while (static_cast<int32_t>(drawn) == 0 || static_cast<int32_t>(drawn) == -1) {
            drawn = static_cast<uint32_t>(NextRandom());
            if (bit30Rule && static_cast<int32_t>(drawn) < 0) drawn &= 0x7FFFFFFFu;
        }
        return drawn;
    };
    // The first round tests the derived ID and the later ones test random draws. Each draw
    // advances the generator state, so the number of failed rounds affects the IDs drawn
    // afterwards.
    for (int round = 0; round < 100; ++round) {
        if (static_cast<int32_t>(candidate) == 0 || static_cast<int32_t>(candidate) == -1) candidate = draw();
        if (usable(candidate)) return static_cast<int32_t>(candidate);
        candidate = draw();
    }
    // The tables hold finitely many calls: stepping from the last draw finds a free ID.
    while (!usable(candidate)) candidate = (candidate + 1) & 0x7FFFFFFFu;
    QtfTrace(0, "Peripheral::GetNewNCTCallID tried 100 random DID, using %d",
             static_cast<int32_t>(candidate));
    return static_cast<int32_t>(candidate);
}

bool PeripheralCallLists::PeripheralsConsultativeCallsUniqueIDs(int32_t clientType) {
    switch (clientType) {
        case 1:
        case 4:
        case 5:
        case 11:
        case 12:
        case 13:
        case 19:
        case 26:
        case 28:
        case 29:
        case 30:
        case 32:
        case 47:
        case 48:
        case 49:
        case 50:
        case 51:
        case 52:
        case 54:
        case 55:
            return true;
        // Types 18 and 27 are the two that answer false. An unlisted type is traced and treated as
        // having unique IDs, so a new type without them needs a case here.
        case 18:
        case 27:
            return false;
        default:
            QtfTrace(0, "PeripheralsConsultativeCallsUniqueIDs - Invalid ClientType %d specified",
                     clientType);
            return true;
    }
}

// The owner's own control block takes precedence. Otherwise the process-wide blocks are searched
// by peripheral ID and client type; callers must expect null when no such collection exists.
QTFCtrlBlock* PeripheralCallLists::FindQTFBlock() const {
    if (QTFCtrlBlock* own = m_Owner.GetQTFCtrlBlock()) return own;
    QTFCtrlBlocks* blocks = QTFCtrlBlocks::ProcessBlocks();
    return blocks != nullptr ? blocks->FindByPeripheralClientType(PeripheralID(), ClientType()) : nullptr;
}
