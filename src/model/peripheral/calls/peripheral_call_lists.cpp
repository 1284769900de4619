#include "model/peripheral/calls/peripheral_call_lists.h"

#include <cctype>
#include <cstdlib>

#include "controller/global_information.h"
#include "controller/perf_counters/qvo_perf_counters.h"
#include "controller/peripheral_base/peripheral_base.h"
#include "foundation/lnq/lnq_state.h"
#include "model/peripheral/calls/call_list_services.h"
#include "model/peripheral/qtf_link/qtf_ctrl_block.h"
#include "model/peripheral/qtf_link/qtf_link_environment.h"

QVO_SEAM_DEFINE(CallListServices)

namespace {

const char* AgentText(const std::string* agent) {
    return agent != nullptr ? agent->c_str() : "";
}

bool AgentEquals(const std::string* have, const std::string* want) {
    return have != nullptr && want != nullptr && *have == *want;
}

bool IsValidID(const CallConnection& connection) {
    return connection.callID != -1;
}

void CountActiveCall(bool up) {
    GlobalInformation* info = GetGlobalInformation();
    if (info == nullptr) return;
    if (up) {
        info->IncrementPerfCounter(QVO_ACTIVE_CALLS);
    } else {
        info->DecrementPerfCounter(QVO_ACTIVE_CALLS);
    }
}

}  // namespace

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
    if (call->GetCallID() == -1) {
        QtfTrace(0, "Peripheral::AddActiveCall - Invalid Call ID %d on Peripheral %d", call->GetCallID(),
                 PeripheralID());
        return;
    }
    if (call->IsPeripheralActiveCall()) {
        QtfTrace(0, "Peripheral::AddActiveCall - Call %d already on Peripheral %d Active Call Hash Table",
                 call->GetCallID(), PeripheralID());
        return;
    }
    if (!HashOutFromOtherLists(call)) {
        QtfTrace(0,
                 "Peripheral::AddActiveCall - Call %d(0x%p) already associated with these list %d on "
                 "Peripheral %d",
                 call->GetCallID(), static_cast<void*>(call), call->GetReferenceHolders(), PeripheralID());
        return;
    }
    HashInActiveCall(*call);
    call->SetPeripheralActiveCall(true);
    if (!call->HasShadowCallData() && !(ClientType() == 47 && call->GetMediaRoutingDomainID() == 1)) {
        GetCallListServices().AddToCallsInProgress(m_Owner, call->GetMediaRoutingDomainID(), 1);
    }
    ++m_NumCalls;
    CountActiveCall(true);
}

bool PeripheralCallLists::HashInActiveCall(PeripheralCall& call) {
    const int32_t index = call.GetHashIndex();
    if (index < 0) return false;
    PeripheralCall* older = FindCall(call.GetCallID());
    call.AddReference(kCallHolderActive);
    m_ActiveCalls[static_cast<size_t>(index)].Append(call);
    if (older != nullptr && older->IsNetworkConsult()) ReassignNCTCall(*older);
    return true;
}

void PeripheralCallLists::ReassignNCTCall(PeripheralCall& older) {
    const int32_t oldID = older.GetCallID();
    const int32_t newID = GetNewNCTCallID(oldID);
    QtfTrace(0, "ReassignNCTCall %d to %d", oldID, newID);
    // The older call moves to the bucket of its new ID; it stays counted as it was.
    m_ActiveCalls[static_cast<size_t>(CallHashIndex(oldID))].Unlink(older);
    older.SetCallID(newID);
    m_ActiveCalls[static_cast<size_t>(CallHashIndex(newID))].Append(older);
}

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
    const int32_t index = call.GetHashIndex();
    if (index >= 0) m_ActiveCalls[static_cast<size_t>(index)].Unlink(call);
    call.RemoveReference(kCallHolderActive);
    call.SetPeripheralActiveCall(false);
    if (!call.HasShadowCallData()) {
        GetCallListServices().AddToCallsInProgress(m_Owner, call.GetMediaRoutingDomainID(), -1);
    }
    --m_NumCalls;
    CountActiveCall(false);
}

int32_t PeripheralCallLists::AddPendingClearedCall(PeripheralCall* call, const CallConnection& connection,
                                                   const std::string* agentID) {
    if (call == nullptr || call->IsNetworkConsult()) return 1;
    PeripheralCall* older = FindClearedCallByConnectionIDObj(connection, agentID);
    if (older == call) return 1;
    if (older != nullptr) {
        const bool oldValid = IsValidID(older->GetDestinationConnection());
        const bool newValid = IsValidID(call->GetDestinationConnection());
        const int32_t type = ClientType();
        const char* source = AgentText(call->GetSourceAgentID());
        const char* destination = AgentText(call->GetDestinationAgentID());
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
    m_ClearedCalls[static_cast<size_t>(index)].Append(call);
}

int32_t PeripheralCallLists::AddPendingWrapupDataCall(PeripheralCall* call, const CallConnection& connection,
                                                      const std::string* agentID) {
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
    m_WrapupDataCalls[static_cast<size_t>(call.GetHashIndex())].Append(call);
}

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
    m_PendingRNAAbortCalls.Append(*call);
    call->SetTCDPendingRNAAbortInd(true);
    call->SetPendingRNAAbort(true);
}

void PeripheralCallLists::RemovePendingRNAAbortCall(PeripheralCall& call) {
    m_PendingRNAAbortCalls.Unlink(call);
    call.SetPendingRNAAbort(false);
    call.RemoveReference(kCallHolderPendingRNAAbort);
}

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
void MatchingSide(const PeripheralCall& call, CallConnection* connection, const std::string** agent) {
    if (call.GetDestinationConnection().callID != -1) {
        *connection = call.GetDestinationConnection();
        *agent = call.GetDestinationAgentID();
    } else {
        *connection = call.GetSourceConnection();
        *agent = call.GetSourceAgentID();
    }
}

}  // namespace

void PeripheralCallLists::RemoveMatchingClearedCall(PeripheralCall& call) {
    CallConnection connection;
    const std::string* agent = nullptr;
    MatchingSide(call, &connection, &agent);
    PeripheralCall* found = FindClearedCallByConnectionIDObj(connection, agent);
    if (found != nullptr) HashOutPendingClearedCall(*found);
}

void PeripheralCallLists::RemoveMatchingWrapupDataCall(PeripheralCall& call) {
    CallConnection connection;
    const std::string* agent = nullptr;
    MatchingSide(call, &connection, &agent);
    PeripheralCall* found = FindWrapupDataCallByConnectionIDObj(connection, agent);
    if (found != nullptr) HashOutPendingWrapupDataCall(*found);
}

bool PeripheralCallLists::HashOutFromOtherLists(PeripheralCall* call) {
    if (call == nullptr) return false;
    if (call->GetReferenceCount() <= 1) return true;
    bool result = call->IsHeldByMatrixTrunkOrConference();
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

void PeripheralCallLists::RemoveReferenceToDeadCall(PeripheralCall& call) {
    // A freed call must not stay on list 0 either.
    if (call.IsPendingRNAAbort() && m_PendingRNAAbortCalls.Unlink(call)) {
        QtfTrace(
            0,
            "Peripheral::RemoveReferenceToDeadCall - PeripheralID=%d CallID=%d PendingRNAAbortCallObject=%p",
            PeripheralID(), call.GetCallID(), static_cast<void*>(&call));
    }
    const int32_t index = call.GetHashIndex();
    if (index < 0) return;
    struct Place {
        bool flagged;
        Table* table;
        int32_t* counter;
        const char* name;
    };
    const Place places[] = {
        {call.IsPeripheralActiveCall(), &m_ActiveCalls, &m_NumCalls, "HashedActiveCallObject"},
        {call.IsPendingClearedCall(), &m_ClearedCalls, &m_NumClearedCalls, "HashedClearedCallObject"},
        {call.IsPendingWrapupDataCall(), &m_WrapupDataCalls, &m_NumWrapupDataCalls, "HashedWrapupCallObject"},
    };
    for (const Place& place : places) {
        if (!place.flagged) continue;
        if (!(*place.table)[static_cast<size_t>(index)].Unlink(call)) continue;
        // The freed call no longer counts in the table it was in.
        --*place.counter;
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

void PeripheralCallLists::Refile(PeripheralCall& call) {
    const int32_t index = call.GetHashIndex();
    if (call.IsPendingRNAAbort()) {
        if (!call.PeripheralLink().linked) m_PendingRNAAbortCalls.Append(call);
        return;
    }
    if (index < 0 || call.PeripheralLink().linked) return;
    if (call.IsPeripheralActiveCall()) {
        m_ActiveCalls[static_cast<size_t>(index)].Append(call);
    } else if (call.IsPendingClearedCall()) {
        m_ClearedCalls[static_cast<size_t>(index)].Append(call);
    } else if (call.IsPendingWrapupDataCall()) {
        m_WrapupDataCalls[static_cast<size_t>(index)].Append(call);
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

void PeripheralCallLists::RemovePendingPreRoutedCall(PeripheralPreRoutedCall& call) {
    if (FindPendingPreRoutedCall(call.GetPeripheralTargetID()) == nullptr) return;
    if (m_PendingPreRoutedCallList.Unlink(call)) --m_NumPendingPreRoutedCalls;
}

void PeripheralCallLists::RemoveAllPendingPreRoutedCalls() {
    while (PeripheralPreRoutedCall* head = m_PendingPreRoutedCallList.Head()) {
        m_PendingPreRoutedCallList.Unlink(*head);
        --m_NumPendingPreRoutedCalls;
        head->ReleaseToPool();
    }
}

void PeripheralCallLists::AddPendingRNAAbortPreRoutedCall(PeripheralPreRoutedCall& call) {
    m_PendingRNAAbortPreRoutedCalls.Append(call);
    call.SetPendingRNADTAbortInd(true);
    call.SetQueueInitTime(GetQtfLinkEnvironment().Now());
}

void PeripheralCallLists::RemovePendingRNAAbortPreRoutedCall(PeripheralPreRoutedCall& call) {
    m_PendingRNAAbortPreRoutedCalls.Unlink(call);
    call.SetPendingRNADTAbortInd(false);
}

// ---- finders ----

PeripheralCall* PeripheralCallLists::FindIn(const Table& table, int32_t callID) const {
    const int32_t index = CallHashIndex(callID);
    if (index < 0) return nullptr;
    for (PeripheralCall* at = table[static_cast<size_t>(index)].Head(); at != nullptr;
         at = at->PeripheralLink().next) {
        if (at->GetCallID() == callID) return at;
    }
    return nullptr;
}

template <class Match>
PeripheralCall* PeripheralCallLists::FindAll(const Table& table, Match match) const {
    for (const auto& bucket : table) {
        for (PeripheralCall* at = bucket.Head(); at != nullptr; at = at->PeripheralLink().next) {
            if (match(*at)) return at;
        }
    }
    return nullptr;
}

template <class Match>
PeripheralCall* PeripheralCallLists::FindInList(const CallChain<PeripheralCall>& list, Match match) const {
    for (PeripheralCall* at = list.Head(); at != nullptr; at = at->PeripheralLink().next) {
        if (match(*at)) return at;
    }
    return nullptr;
}

PeripheralCall* PeripheralCallLists::FindCall(int32_t callID) const {
    return FindIn(m_ActiveCalls, callID);
}

PeripheralCall* PeripheralCallLists::FindClearedCall(int32_t callID) const {
    return FindIn(m_ClearedCalls, callID);
}

PeripheralCall* PeripheralCallLists::FindWrapupDataCall(int32_t callID) const {
    return FindIn(m_WrapupDataCalls, callID);
}

PeripheralCall* PeripheralCallLists::FindConferenceControllerCall(int32_t callID) const {
    const int32_t index = CallHashIndex(callID);
    if (index < 0) return nullptr;
    for (PeripheralCall* at = m_ActiveCalls[static_cast<size_t>(index)].Head(); at != nullptr;
         at = at->PeripheralLink().next) {
        if (at->GetCallID() == callID && at->IsConferenceController()) return at;
    }
    return nullptr;
}

PeripheralCall* PeripheralCallLists::FindCallByConnectionID(const CallConnection& connection) const {
    return FindByConnection(connection, [&connection](const PeripheralCall& controller) {
        return controller.FindConferenceParty(connection);
    });
}

PeripheralCall* PeripheralCallLists::FindCallByConnectionIDAndKind(const CallConnection& connection,
                                                                   int32_t kind) const {
    return FindByConnection(connection, [&connection, kind](const PeripheralCall& controller) {
        return controller.FindConferencePartyOfKind(connection, kind);
    });
}

template <class PartySearch>
PeripheralCall* PeripheralCallLists::FindByConnection(const CallConnection& connection,
                                                      PartySearch party) const {
    const int32_t index = CallHashIndex(connection.callID);
    if (index < 0) return nullptr;
    for (PeripheralCall* at = m_ActiveCalls[static_cast<size_t>(index)].Head(); at != nullptr;
         at = at->PeripheralLink().next) {
        if (at->IsConferenceController() && at->GetCallID() == connection.callID) {
            if (PeripheralCall* found = party(*at)) return found;
            continue;
        }
        if (at->GetSourceConnection() == connection || at->GetDestinationConnection() == connection)
            return at;
    }
    return nullptr;
}

PeripheralCall* PeripheralCallLists::FindByConnectionAndAgent(const Table& table,
                                                              const CallConnection& connection,
                                                              const std::string* agentID,
                                                              bool agentRequired) const {
    const int32_t index = CallHashIndex(connection.callID);
    if (index < 0) return nullptr;
    auto agentMatches = [&](const std::string* have) {
        if (agentRequired) return AgentEquals(have, agentID);
        return agentID == nullptr || AgentEquals(have, agentID);
    };
    for (PeripheralCall* at = table[static_cast<size_t>(index)].Head(); at != nullptr;
         at = at->PeripheralLink().next) {
        if (at->GetDestinationConnection() == connection && agentMatches(at->GetDestinationAgentID()))
            return at;
        if (at->GetSourceConnection() == connection && agentMatches(at->GetSourceAgentID())) return at;
    }
    return nullptr;
}

PeripheralCall* PeripheralCallLists::FindClearedCallByConnectionIDObj(const CallConnection& connection,
                                                                      const std::string* agentID) const {
    return FindByConnectionAndAgent(m_ClearedCalls, connection, agentID, true);
}

PeripheralCall* PeripheralCallLists::FindClearedCallByConnectionID(const CallConnection& connection,
                                                                   const std::string* agentID) const {
    return FindByConnectionAndAgent(m_ClearedCalls, connection, agentID, false);
}

PeripheralCall* PeripheralCallLists::FindWrapupDataCallByConnectionIDObj(const CallConnection& connection,
                                                                         const std::string* agentID) const {
    return FindByConnectionAndAgent(m_WrapupDataCalls, connection, agentID, true);
}

PeripheralCall* PeripheralCallLists::FindWrapupDataCallByConnectionID(const CallConnection& connection,
                                                                      const std::string* agentID) const {
    return FindByConnectionAndAgent(m_WrapupDataCalls, connection, agentID, false);
}

namespace {

auto ByRouterCallKey(const RouterCallKey& key, int32_t sequence) {
    return [key, sequence](const PeripheralCall& call) {
        return call.GetRouterCallKey() == key &&
               (sequence == -1 || call.GetPreRouteSequenceNumber() == sequence);
    };
}

auto ByRouterCallID(const RouterCallKey& key, int32_t networkTargetID) {
    return [key, networkTargetID](const PeripheralCall& call) {
        return call.GetRouterCallKey().callID == key.callID &&
               (networkTargetID == -1 || call.GetNetworkTargetID() == networkTargetID);
    };
}

}  // namespace

PeripheralCall* PeripheralCallLists::FindCallByRouterCallKey(const RouterCallKey& key,
                                                             int32_t sequence) const {
    return FindAll(m_ActiveCalls, ByRouterCallKey(key, sequence));
}

PeripheralCall* PeripheralCallLists::FindClearedCallByRouterCallKey(const RouterCallKey& key,
                                                                    int32_t sequence) const {
    return FindAll(m_ClearedCalls, ByRouterCallKey(key, sequence));
}

PeripheralCall* PeripheralCallLists::FindPendingCallByRouterCallKey(const RouterCallKey& key,
                                                                    int32_t sequence) const {
    return FindInList(m_PendingRNAAbortCalls, ByRouterCallKey(key, sequence));
}

PeripheralCall* PeripheralCallLists::FindCallByRouterCallID(const RouterCallKey& key,
                                                            int32_t networkTargetID) const {
    return FindAll(m_ActiveCalls, ByRouterCallID(key, networkTargetID));
}

PeripheralCall* PeripheralCallLists::FindPendingRNAAbortCallByRouterCallID(const RouterCallKey& key,
                                                                           int32_t networkTargetID) const {
    return FindInList(m_PendingRNAAbortCalls, ByRouterCallID(key, networkTargetID));
}

PeripheralCall* PeripheralCallLists::FindPendingRNAAbortCallByCallID(int32_t callID) const {
    return FindInList(m_PendingRNAAbortCalls, [callID](const PeripheralCall& call) {
        return call.IsTCDPendingRNAAbortInd() && call.GetCallID() == callID;
    });
}

namespace {

template <class Match>
PeripheralPreRoutedCall* FindPreRouted(const CallChain<PeripheralPreRoutedCall>& list, Match match) {
    for (PeripheralPreRoutedCall* at = list.Head(); at != nullptr; at = at->PeripheralLink().next) {
        if (match(*at)) return at;
    }
    return nullptr;
}

}  // namespace

PeripheralPreRoutedCall* PeripheralCallLists::FindPendingRNAAbortPreRoutedCall(const RouterCallKey& key,
                                                                               int32_t targetID) const {
    return FindPreRouted(m_PendingRNAAbortPreRoutedCalls, [&](const PeripheralPreRoutedCall& call) {
        return call.GetRouterCallKey().callID == key.callID &&
               (targetID == -1 || call.GetPeripheralTargetID() == targetID);
    });
}

PeripheralPreRoutedCall* PeripheralCallLists::FindPendingRNAAbortPreRoutedCallByAgent(
    const RouterCallKey& key, int32_t agentSkillTargetID) const {
    return FindPreRouted(m_PendingRNAAbortPreRoutedCalls, [&](const PeripheralPreRoutedCall& call) {
        return call.GetRouterCallKey().callID == key.callID &&
               call.GetAgentSkillTargetID() == agentSkillTargetID;
    });
}

PeripheralPreRoutedCall* PeripheralCallLists::FindPendingRNAAbortPreRoutedCallByRouterCallKey(
    const RouterCallKey& key, int32_t sequence) const {
    return FindPreRouted(m_PendingRNAAbortPreRoutedCalls, [&](const PeripheralPreRoutedCall& call) {
        return call.GetRouterCallKey() == key &&
               (sequence == -1 || call.GetRouterCallKeySequenceNumber() == sequence);
    });
}

bool PeripheralCallLists::MatchCallByAGSTID(const PeripheralCall* call, const RouterCallKey& key,
                                            int32_t agentSkillTargetID) const {
    if (call == nullptr) {
        QtfTrace(0, "Warning-  Peripheral::MatchCallByAGSTID - Call Object NULL\n");
        return false;
    }
    const std::string* agent = nullptr;
    if (call->GetRouterCallKey().callID == key.callID) {
        if (call->GetState() == CS_ALERTING) {
            agent = call->GetAlertingLineType() == 9 ? call->GetSourceAgentID() : call->GetAlertingAgentID();
        } else {
            agent = call->GetDestinationLineType() == 9 ? call->GetSourceAgentID()
                                                        : call->GetDestinationAgentID();
            const int32_t type = ClientType();
            if (agent == nullptr && (type == 30 || type == 51 || type == 52 || type == 54)) {
                agent = call->GetAlertingAgentID();
            }
        }
    }
    if (agent == nullptr || agent->empty()) {
        QtfTrace(0,
                 " Warning :Peripheral::MatchCallByAGSTID : Could NOT find Agent associated for this call ");
        return agentSkillTargetID == -1;
    }
    int32_t skillTargetID = -1;
    if (!GetCallListServices().FindAgentSkillTargetID(m_Owner, *agent, &skillTargetID)) {
        QtfTrace(0, " Warning :Peripheral::MatchCallByAGSTID : FindAgent returned NULL for Agent ID %s",
                 agent->c_str());
        return agentSkillTargetID == -1;
    }
    return skillTargetID == agentSkillTargetID;
}

PeripheralCall* PeripheralCallLists::FindCallByAGSTID(const RouterCallKey& key,
                                                      int32_t agentSkillTargetID) const {
    return FindAll(m_ActiveCalls, [&](const PeripheralCall& call) {
        return MatchCallByAGSTID(&call, key, agentSkillTargetID);
    });
}

PeripheralCall* PeripheralCallLists::FindPendingRNAAbortCallByAGSTID(const RouterCallKey& key,
                                                                     int32_t agentSkillTargetID) const {
    return FindInList(m_PendingRNAAbortCalls, [&](const PeripheralCall& call) {
        return MatchCallByAGSTID(&call, key, agentSkillTargetID);
    });
}

namespace {

bool EqualsIgnoringCase(const std::string& a, const std::string& b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i])))
            return false;
    }
    return true;
}

}  // namespace

int32_t PeripheralCallLists::CollectCallsByANI(const std::string* ani,
                                               std::vector<PeripheralCall*>& out) const {
    if (ani == nullptr) return 0;
    int32_t count = 0;
    auto consider = [&](PeripheralCall* call) {
        const std::string* have = call->GetANI();
        if (have != nullptr && EqualsIgnoringCase(*have, *ani)) {
            out.push_back(call);
            ++count;
        }
    };
    for (const auto& bucket : m_ActiveCalls) {
        for (PeripheralCall* at = bucket.Head(); at != nullptr; at = at->PeripheralLink().next) {
            if (!at->IsConferenceController()) {
                consider(at);
                continue;
            }
            std::vector<PeripheralCall*> parties;
            at->AppendConferencePartyCalls(parties);
            for (PeripheralCall* party : parties) consider(party);
        }
    }
    return count;
}

PeripheralCall* PeripheralCallLists::FindCallByJVN_CCID(int32_t callID, const std::array<uint8_t, 8>& ccid,
                                                        int32_t mode) const {
    const int32_t index = CallHashIndex(callID);
    if (index < 0) return nullptr;
    PeripheralCall* remembered = nullptr;
    PeripheralCall* found = nullptr;
    auto consider = [&](PeripheralCall* candidate) {
        if (candidate->GetJVNCCID() != ccid) return false;
        if (mode == 1) {
            const PeripheralCall* consult = candidate->GetConsultationCall();
            if (consult != nullptr && consult->IsNetworkConsult()) {
                found = candidate;
                return true;
            }
            return false;
        }
        if (candidate->HasDestinationAgentExtension()) {
            found = candidate;
            return true;
        }
        remembered = candidate;
        return false;
    };
    for (PeripheralCall* at = m_ActiveCalls[static_cast<size_t>(index)].Head(); at != nullptr;
         at = at->PeripheralLink().next) {
        if (!at->IsConferenceController()) {
            if (consider(at)) return found;
            continue;
        }
        std::vector<PeripheralCall*> parties;
        at->AppendConferencePartyCalls(parties);
        for (PeripheralCall* party : parties) {
            if (party->IsPeripheralActiveCall() && consider(party)) return found;
        }
    }
    // Bounded: a chain of consultation originals longer than the active calls is a loop.
    for (int32_t steps = 0; remembered != nullptr && steps <= m_NumCalls; ++steps) {
        PeripheralCall* original = remembered->GetConsultationOriginalCall();
        if (original == nullptr || !original->IsPeripheralActiveCall()) break;
        remembered = original;
    }
    return remembered;
}

PeripheralCall* PeripheralCallLists::FindCallByJVN_OtherCCID(int32_t callID, uint32_t value) const {
    const int32_t index = CallHashIndex(callID);
    if (index < 0) return nullptr;
    // The call itself, or each party call of a conference controller.
    auto matching = [value](PeripheralCall* call) -> PeripheralCall* {
        if (!call->IsConferenceController()) return call->GetJVNOtherCCID() == value ? call : nullptr;
        std::vector<PeripheralCall*> parties;
        call->AppendConferencePartyCalls(parties);
        for (PeripheralCall* party : parties) {
            if (party->GetJVNOtherCCID() == value) return party;
        }
        return nullptr;
    };
    for (PeripheralCall* at = m_ActiveCalls[static_cast<size_t>(index)].Head(); at != nullptr;
         at = at->PeripheralLink().next) {
        if (at->GetCallID() != callID) continue;
        if (PeripheralCall* call = matching(at)) return call;
        PeripheralCall* consult = at->GetConsultationCall();
        if (consult == nullptr) continue;
        PeripheralCall* controller = consult->GetConferenceControllerCall();
        if (PeripheralCall* call = matching(controller != nullptr ? controller : consult)) return call;
    }
    return nullptr;
}

PeripheralCall* PeripheralCallLists::FindCallByVRURouterDID(int32_t did) const {
    if (did == -1) return nullptr;
    return FindAll(m_ActiveCalls,
                   [did](const PeripheralCall& call) { return call.GetVRURouterDID() == did; });
}

PeripheralCall* PeripheralCallLists::FindCallByVRURouterDIDOrCallID(int32_t id) const {
    if (id == -1) return nullptr;
    PeripheralCall* byCallID = nullptr;
    for (const auto& bucket : m_ActiveCalls) {
        for (PeripheralCall* at = bucket.Head(); at != nullptr; at = at->PeripheralLink().next) {
            if (at->GetVRURouterDID() == id) return at;
            if (at->GetCallID() == id) byCallID = at;
        }
    }
    return byCallID;
}

namespace {

void Collect(const PeripheralCallLists::Table& table, int32_t callID, std::vector<PeripheralCall*>& out) {
    const int32_t index = CallHashIndex(callID);
    if (index < 0) return;
    for (PeripheralCall* at = table[static_cast<size_t>(index)].Head(); at != nullptr;
         at = at->PeripheralLink().next) {
        if (at->GetCallID() == callID) out.push_back(at);
    }
}

}  // namespace

void PeripheralCallLists::CollectCalls(int32_t callID, std::vector<PeripheralCall*>& out) const {
    Collect(m_ActiveCalls, callID, out);
}

void PeripheralCallLists::CollectClearedCalls(int32_t callID, std::vector<PeripheralCall*>& out) const {
    Collect(m_ClearedCalls, callID, out);
}

void PeripheralCallLists::CollectWrapupDataCalls(int32_t callID, std::vector<PeripheralCall*>& out) const {
    Collect(m_WrapupDataCalls, callID, out);
}

PeripheralCall* PeripheralCallLists::FindSnapshotCall(const CallConnection& connection) const {
    if (!connection.deviceID.empty() && connection.deviceID != "0") {
        if (PeripheralCall* call = FindCallByConnectionID(connection)) return call;
        if (PeripheralCall* call = FindClearedCallByConnectionID(connection, nullptr)) return call;
        if (PeripheralCall* call = FindWrapupDataCallByConnectionID(connection, nullptr)) return call;
    }
    if (PeripheralCall* call = FindCall(connection.callID)) return call;
    if (PeripheralCall* call = FindClearedCall(connection.callID)) return call;
    return FindWrapupDataCall(connection.callID);
}

PeripheralCall* PeripheralCallLists::FindCallFromUUI(const std::string& text) const {
    const size_t marker = text.find("\\;c");
    if (marker == std::string::npos) return nullptr;
    const size_t start = marker + 3;
    const size_t end = text.find("\\;", start);
    const std::string digits = text.substr(start, end == std::string::npos ? std::string::npos : end - start);
    if (digits.empty()) return nullptr;
    char* stop = nullptr;
    const long value = std::strtol(digits.c_str(), &stop, 10);
    if (stop == digits.c_str()) return nullptr;
    PeripheralCall* call = FindCall(static_cast<int32_t>(value));
    if (call != nullptr) call->SetVRURouterDIDFromUUI();
    return call;
}

// ---- call IDs ----

int32_t PeripheralCallLists::NextRandom() {
    // A 31-bit multiplicative generator (modulus 2^31 - 1): its state travels with the peripheral, so
    // both sides of a duplex pair draw the same IDs.
    const uint64_t next = (static_cast<uint64_t>(m_NCTCallIDGenerator) * 48271u) % 2147483647u;
    m_NCTCallIDGenerator = static_cast<uint32_t>(next != 0 ? next : 1);
    return static_cast<int32_t>(m_NCTCallIDGenerator);
}

int32_t PeripheralCallLists::GetNewNCTCallID(int32_t seed) {
    const int32_t type = ClientType();
    const bool bit30Rule = type == 1 || type == 12;
    uint32_t candidate = static_cast<uint32_t>(seed);
    if (seed > 0) {
        candidate = bit30Rule ? (candidate ^ 0x40000000u) : (candidate | 0x80000000u);
    } else if (seed < 0) {
        candidate &= 0x7FFFFFFFu;
    }
    auto usable = [this](uint32_t id) {
        const int32_t value = static_cast<int32_t>(id);
        return value != 0 && value != -1 && FindCall(value) == nullptr;
    };
    auto draw = [&]() {
        uint32_t drawn = 0;
        while (static_cast<int32_t>(drawn) == 0 || static_cast<int32_t>(drawn) == -1) {
            drawn = static_cast<uint32_t>(NextRandom());
            if (bit30Rule && static_cast<int32_t>(drawn) < 0) drawn &= 0x7FFFFFFFu;
        }
        return drawn;
    };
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
        case 18:
        case 27:
            return false;
        default:
            QtfTrace(0, "PeripheralsConsultativeCallsUniqueIDs - Invalid ClientType %d specified",
                     clientType);
            return true;
    }
}

QTFCtrlBlock* PeripheralCallLists::FindQTFBlock() const {
    if (QTFCtrlBlock* own = m_Owner.GetQTFCtrlBlock()) return own;
    QTFCtrlBlocks* blocks = QTFCtrlBlocks::ProcessBlocks();
    return blocks != nullptr ? blocks->FindByPeripheralClientType(PeripheralID(), ClientType()) : nullptr;
}
