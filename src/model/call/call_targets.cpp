// The Call's links to its route, service and skill groups, the agents-talking count, and the expiries of
// its timers.
#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstdlib>

#include "controller/global_information.h"
#include "controller/perf_counters/qvo_perf_counters.h"
#include "foundation/lnq/lnq.h"
#include "model/call/call.h"
#include "model/call/call_timer.h"
#include "model/call/data/call_environment.h"
#include "model/call/seams/call_services.h"
#include "model/call/seams/call_statistics.h"
#include "model/peripheral/peripheral.h"
#include "model/trunk/trunk.h"

namespace {

// Times count 10'000'000 units to the second, and the result rounds half up: 14'999'999 gives 1,
// 15'000'000 gives 2. Rounding looks at the remainder instead of adding half a second first, so a
// time near the top of uint64_t can't wrap. Results too large for int32_t stop at INT32_MAX.
int32_t SecondsOf(uint64_t time) {
    const uint64_t seconds = time / 10'000'000ull + (time % 10'000'000ull >= 5'000'000ull ? 1 : 0);
    return seconds > INT32_MAX ? INT32_MAX : static_cast<int32_t>(seconds);
}

// The time from `from` to `to`, none when `from` lies ahead (never a difference that wraps).
uint64_t ElapsedSince(uint64_t from, uint64_t to) {
    return to > from ? to - from : 0;
}

}  // namespace

// Relinking the same route returns at once, so nothing is counted twice. Otherwise the old route
// is unlinked while m_Route still points at it, and only then is the pointer replaced. A null
// route is a plain unlink: the old counts come off and no new ones go on.
void Call::LinkRoute(StdObjectBase* route) {
    if (route == m_Route) return;
    if (m_Route != nullptr) UnlinkRoute();
    m_Route = route;
    if (route == nullptr) return;
    RouteElement(1, 1);
    if (IsInboundCall()) RouteElement(3, 1);
    RouteElement(2, 1);
}

// Follows the same order as LinkRoute: unlink the old service, swap the pointer, then count on the
// new one. It also starts the short call and service level timers, whose expiries are handled
// further down.
void Call::LinkService(StdObjectBase* service) {
    if (service == m_Service) return;
    if (m_Service != nullptr) UnlinkService();
    m_Service = service;
    if (service == nullptr) return;
    ServiceElement(1, 1);
    // The flag records that element 35 has been raised, so it goes up once per binding.
    // UnlinkService uses the same flag to take it back and clear it.
    if (IsInboundCall() && !IsInboundCallNow()) {
        ServiceElement(35, 1);
        SetInboundCallNow();
    }
    // While an update block is in effect, elements 2 and 3 are left alone, yet elements 1 and 35
    // above are still counted.
    if (!IsUpdateBlockInEffect()) {
        if (IsInboundCall()) ServiceElement(3, 1);
        ServiceElement(2, 1);
    }
    // Once the call has been counted as offered on the peripheral there is nothing left for
    // ShortCallTimeout to do, so the timer is not started again.
    if (m_Peripheral != nullptr && !IsUpdateBlockInEffect() && !IsPeripheralCallsOffered() &&
        m_ShortCallTimer != nullptr) {
        // The clamp to 0 matters because of the unsigned cast: a wait time of -1 would otherwise
        // become 4294967295.
        m_ShortCallTimer->Start(static_cast<uint32_t>(std::max(0, m_Peripheral->GetAbandonedCallWaitTime())));
    }
    // The service level timer runs for the rest of the service's threshold.
    const int32_t threshold = GetCallStatistics().ServiceLevelThreshold(*service);
    // A call without an init time counts as zero seconds old and gets the full threshold.
    const int32_t elapsed =
        m_CallInitTime != 0 ? SecondsOf(ElapsedSince(m_CallInitTime, call_env::Now())) : 0;
    // With a threshold of 20 and 5 seconds elapsed the timer runs for 15. With 25 elapsed the
    // remainder is negative and the timer is not started, which also keeps the unsigned cast below
    // in range.
    if (threshold > 0 && threshold - elapsed > 0 && m_ServiceLevelTimer != nullptr) {
        m_ServiceLevelTimer->Start(static_cast<uint32_t>(threshold - elapsed));
    }
    m_SkillTargetType = 2;
}

// After a release, the statistics of the current state leave the old target.
void Call::ReleaseToNull() {
    if (m_State == CS_NULL || m_State == CS_NONE) return;
    // The flag is up only around the state change, so code reached from ChangeCallState can tell a
    // change of target from a real move to CS_NULL. A caller that wants the earlier state back has
    // to save it first and hand it to RestoreState.
    SetFlag(CallFlag::TargetReassignmentInProgress);
    ChangeCallState(CS_NULL, call_env::Now(), 1);
    ClearFlag(CallFlag::TargetReassignmentInProgress);
}

// Takes back element 1 but leaves elements 2 and 3 as they are. m_Route itself stays set, so the
// caller must replace or null it afterwards.
void Call::UnlinkRoute() {
    RouteElement(1, -1);
    // Reverses elements 25 and 24 from AccountRouteOverflow, while 27 and 26 stay counted. Nulling
    // the remembered route keeps a second unlink from subtracting again.
    if (m_OverflowOutRte != nullptr) {
        GetCallStatistics().AddToRouteElement(*m_OverflowOutRte, 25, -1);
        RouteElement(24, -1);
        m_OverflowOutRte = nullptr;
    }
    ReleaseToNull();
}

// The service counterpart of UnlinkRoute, which likewise leaves m_Service set. Elements 36 and 35
// come off only if their flags show they were raised. With keepState true the call stays in its
// current state instead of being released to CS_NULL.
void Call::UnlinkService(bool keepState) {
    ServiceElement(1, -1);
    if (IsOutboundCallNow()) {
        ServiceElement(36, -1);
        ClearOutboundCallNow();
    }
    if (IsInboundCallNow()) {
        ServiceElement(35, -1);
        ClearInboundCallNow();
    }
    if (m_OverflowOutSvc != nullptr) {
        GetCallStatistics().AddToServiceElement(*m_OverflowOutSvc, 32, -1);
        ServiceElement(31, -1);
        m_OverflowOutSvc = nullptr;
    }
    if (!keepState) ReleaseToNull();
}

// Takes the old route from m_Route, so it must run before that pointer changes. Nothing is counted
// without an old route, when the route stays the same, or when m_NewTransaction is 2 or 3.
void Call::AccountRouteOverflow(StdObjectBase* newRoute) {
    StdObjectBase* old = m_Route;
    if (old == nullptr || old == newRoute || m_NewTransaction == 2 || m_NewTransaction == 3) return;
    CallStatistics& statistics = GetCallStatistics();
    m_OverflowOutRte = old;
    statistics.AddToRouteElement(*old, 25, 1);
    statistics.AddToRouteElement(*old, 27, 1);
    // With no new route, the overflow is still counted on the old one and remembered in
    // m_OverflowOutRte.
    if (newRoute == nullptr) return;
    statistics.AddToRouteElement(*newRoute, 24, 1);
    statistics.AddToRouteElement(*newRoute, 26, 1);
}

// Works like AccountRouteOverflow with the service's own elements. UnlinkService later takes back
// 32 and 31, while 23 and 22 remain.
void Call::AccountServiceOverflow(StdObjectBase* newService) {
    StdObjectBase* old = m_Service;
    if (old == nullptr || old == newService || m_NewTransaction == 2 || m_NewTransaction == 3) return;
    CallStatistics& statistics = GetCallStatistics();
    m_OverflowOutSvc = old;
    statistics.AddToServiceElement(*old, 32, 1);
    statistics.AddToServiceElement(*old, 23, 1);
    if (newService == nullptr) return;
    statistics.AddToServiceElement(*newService, 31, 1);
    statistics.AddToServiceElement(*newService, 22, 1);
}

void Call::StartShortCallTimer(const Peripheral* peripheral) {
    if (peripheral == nullptr || m_ShortCallTimer == nullptr) return;
    m_ShortCallTimer->Start(static_cast<uint32_t>(std::max(0, peripheral->GetAbandonedCallWaitTime())));
}

// Counterpart to ReleaseToNull: puts the call back into a state the caller saved earlier, and does
// nothing if the call is already in it.
void Call::RestoreState(int32_t oldState) {
    if (m_State != oldState) ChangeCallState(oldState, call_env::Now(), 1);
}

int32_t Call::ServiceNumberOf(StdObjectBase* service) const {
    return service != nullptr ? GetCallStatistics().GetServicePeripheralNumber(*service) : -1;
}

int32_t Call::SecondsSinceInit() const {
    return m_CallInitTime != 0 ? SecondsOf(ElapsedSince(m_CallInitTime, call_env::Now())) : 0;
}

// For a cleared call the pointers are dropped without touching any statistics. Otherwise both
// unlinks run first, because they and the state change they trigger work on targets that are still
// linked.
void Call::ClearTarget() {
    if (!IsCallCleared()) {
        if (m_Route != nullptr) UnlinkRoute();
        if (m_Service != nullptr) UnlinkService();
    }
    m_Route = nullptr;
    m_Service = nullptr;
}

// ---- trunks ----

void Call::SetTrunk(Trunk* trunk, int32_t count) {
    if (IsCallCleared()) return;
    // A shadow call only remembers its trunk.
    if (m_ShadowCallData != nullptr) {
        m_ShadowCallData->SetTrunk(trunk);
        return;
    }
    if (m_CallID == -1) {
        LNQTraceMessage("Call::SetTrunk: Invalid call object. Skip trunk assignment - CallID=%d(0x%x).",
                        m_CallID, static_cast<uint32_t>(reinterpret_cast<uintptr_t>(this)));
        return;
    }
    // Trunks are compared by peripheral number, not by pointer. A different object with the same
    // number replaces the old one without the old one being set idle.
    if (m_Trunk != nullptr &&
        (trunk == nullptr || m_Trunk->GetPeripheralNumber() != trunk->GetPeripheralNumber())) {
        m_Trunk->ClearCall(false);
        m_Trunk->SetIdle();
    }
    m_Trunk = trunk;
    if (trunk == nullptr) return;
    if (call_env::TraceMaskBit(0x40)) {
        LNQTraceMessage("Call::SetTrunk assigning  TG=%ld TrunkNum=%ld TrunkObj=0x%x to call %ld(0x%x)",
                        static_cast<long>(trunk->GetTrunkGroupPeripheralNumber()),
                        static_cast<long>(trunk->GetPeripheralNumber()),
                        static_cast<uint32_t>(reinterpret_cast<uintptr_t>(trunk)),
                        static_cast<long>(m_CallID),
                        static_cast<uint32_t>(reinterpret_cast<uintptr_t>(this)));
    }
    trunk->SetBusyInbound();
    // A count of 0 marks the trunk busy without adding to its inbound calls.
    if (count != 0) trunk->CountInboundCall();
}

void Call::AssignOutboundTrunk(const char* deviceID, int32_t deviceIDType, int32_t deviceIDStatus,
                               int32_t count) {
    if (IsCallCleared() || deviceIDStatus != 0) return;
    int32_t number = -1;
    // Type 70 carries a trunk number in deviceID, while type 71 has none: it still counts the
    // outbound call but assigns no trunk. Base 0 lets the text choose its radix, so "0x1F" reads
    // as 31 and "010" as 8.
    if (deviceIDType == 70) {
        if (deviceID == nullptr || deviceID[0] == '\0') return;
        number = static_cast<int32_t>(std::strtol(deviceID, nullptr, 0));
    } else if (deviceIDType != 71) {
        return;
    }
    if (m_Service != nullptr) {
        // The calls-out-now count goes once per binding: the release takes it back once.
        if (!IsOutboundCallNow()) {
            ServiceElement(36, 1);
            SetOutboundCallNow();
        }
        // Unlike element 36, this one goes up on each assignment that gets here with a service
        // linked.
        ServiceElement(37, 1);
    }
    SetOutboundCall();
    if (number == -1 || m_Peripheral == nullptr) return;
    Trunk* trunk = m_Peripheral->GetTables().FindTrunkByPeripheralNumber(number);
    // The previous trunk is released before the lookup result is checked. If no trunk has the new
    // number, the call ends up with no outbound trunk.
    if (m_OutboundTrunk != nullptr && m_OutboundTrunk->GetPeripheralNumber() != number) {
        m_OutboundTrunk->ClearCall(false);
        m_OutboundTrunk->SetIdle();
    }
    m_OutboundTrunk = trunk;
    if (trunk == nullptr) return;
    trunk->SetCall(this);
    trunk->SetBusyOutbound();
    if (count != 0) trunk->CountOutboundCall();
}

// Gives up both the inbound and the outbound trunk. A nonzero flag reaches Trunk::ClearCall as
// true, whereas the replacements in SetTrunk and AssignOutboundTrunk pass false.
void Call::ClearTrunk(int32_t flag) {
    if (IsCallTerminated()) return;
    if (m_Trunk != nullptr) {
        if (call_env::TraceMaskBit(0x40)) {
            LNQTraceMessage(
                "ClearTrunk: CID=%ld CallObj=0x%x Removing Trunk Assignment (TG=%ld TrunkNum=%ld "
                "m_Trunk=0x%x)",
                static_cast<long>(m_CallID), static_cast<uint32_t>(reinterpret_cast<uintptr_t>(this)),
                static_cast<long>(m_Trunk->GetTrunkGroupPeripheralNumber()),
                static_cast<long>(m_Trunk->GetPeripheralNumber()),
                static_cast<uint32_t>(reinterpret_cast<uintptr_t>(m_Trunk)));
        }
        // The member is nulled before the trunk is cleared, so the call no longer refers to the
        // trunk while ClearCall and SetIdle run.
        Trunk* trunk = m_Trunk;
        m_Trunk = nullptr;
        trunk->ClearCall(flag != 0);
        trunk->SetIdle();
    }
    if (m_OutboundTrunk != nullptr) {
        if (call_env::TraceMaskBit(0x40)) {
            LNQTraceMessage(
                "ClearTrunk: CID=%ld CallObj=0x%x Removing Outbound Trunk Assignment (TG=%ld TrunkNum=%ld "
                "m_Trunk=0x%x)",
                static_cast<long>(m_CallID), static_cast<uint32_t>(reinterpret_cast<uintptr_t>(this)),
                static_cast<long>(m_OutboundTrunk->GetTrunkGroupPeripheralNumber()),
                static_cast<long>(m_OutboundTrunk->GetPeripheralNumber()),
                static_cast<uint32_t>(reinterpret_cast<uintptr_t>(m_OutboundTrunk)));
        }
        Trunk* trunk = m_OutboundTrunk;
        m_OutboundTrunk = nullptr;
        trunk->ClearCall(flag != 0);
        trunk->SetIdle();
    }
}

void Call::UnlinkRouteAndService() {
    UnlinkRoute();
    UnlinkService();
}

void Call::UnlinkAsTerminatedOther(int32_t servicePeripheralNumber) {
    UnlinkRouteAndService();
    // Element 40 has to be counted here, after the unlink but before m_Service is dropped. This
    // works because UnlinkRouteAndService leaves both pointers set.
    ServiceElement(40, 1);
    m_ServicePeripheralNumber = servicePeripheralNumber;
    m_Service = nullptr;
    m_Route = nullptr;
}

// Returns 1 when the call was handled as a new talking call, and 0 when it has no destination
// agent or is already counted.
int32_t Call::IncrementAgentsTalking() {
    if (GetDestinationAgentID() == nullptr || IsAgentsTalkingCall()) return 0;
    RouteElement(15, 1);
    ServiceElement(15, 1);
    // The flag is set only if there was a route or service to count on. Without either, a later
    // call can still count once a target is linked.
    if (m_Route != nullptr || m_Service != nullptr) SetAgentsTalkingCall();
    // A virtual agent answers the call: one more agent-answers session.
    if (IsAgentAnswersCall() && !IsAgentAnswersEnabled()) {
        SetAgentAnswersEnabled();
        GetGlobalInformation()->IncrementPerfCounter(QVO_AGENT_ANSWERS_ACTIVE_SESSIONS);
    }
    return 1;
}

int32_t Call::DecrementAgentsTalking() {
    if (!IsAgentsTalkingCall()) return 0;
    RouteElement(15, -1);
    ServiceElement(15, -1);
    ClearAgentsTalkingCall();
    return 1;
}

// Skill group queueing goes to m_RCPeripheral only if it exists, the call's peripheral has client
// type 13 and the KQ client type is 51 or 54. In other cases it is m_Peripheral, which may be
// null, so callers check the result.
Peripheral* Call::SkillGroupPeripheral() const {
    if (m_RCPeripheral == nullptr || m_Peripheral == nullptr || m_Peripheral->GetClientType() != 13)
        return m_Peripheral;
    const int32_t kq = call_env::KQClientType();
    return kq == 51 || kq == 54 ? m_RCPeripheral : m_Peripheral;
}

void Call::AddQueuedSkillGroup(int32_t skillGroup, int32_t priority) {
    (void)priority;
    Peripheral* peripheral = SkillGroupPeripheral();
    if (skillGroup == -1 || peripheral == nullptr) return;
    // The group joins the call's own list only after the statistics accept the call into the
    // queue. RemoveQueuedSkillGroups relies on this to dequeue just what was queued.
    if (!IsQueuedToSkillGroup(skillGroup) && m_State == CS_QUEUED &&
        GetCallStatistics().QueueCallToSkillGroup(*peripheral, skillGroup, *this)) {
        m_QueuedSkillGroups.Add(skillGroup);
    }
    // The group is recorded as offered even if the call was not queued to it, and on the same
    // peripheral that queueing uses.
    AddOfferedSkillGroupsOn(peripheral, skillGroup, 0);
}

int32_t Call::AddOfferedSkillGroups(int32_t skillGroup, int32_t noCount) {
    return AddOfferedSkillGroupsOn(m_Peripheral, skillGroup, noCount);
}

int32_t Call::AddOfferedSkillGroupsOn(Peripheral* peripheral, int32_t skillGroup, int32_t noCount) {
    if (skillGroup == -1) return 0;
    // The list is what keeps element 21 from being counted twice for a group. A group added with
    // noCount set, or during an update block, is also remembered, so a later call won't count it
    // while it stays listed.
    if (IsOfferedToSkillGroup(skillGroup)) return 1;
    if (peripheral != nullptr && !IsUpdateBlockInEffect() && noCount == 0) {
        if (call_env::TraceMaskBit(0x2)) {
            LNQTraceMessage(
                "Call::AddOfferedSkillGroups - !INFORM! - CallID:%d on PID:%d is ADDING offered skill "
                "group %d",
                m_CallID, GetPeripheralID(), skillGroup);
        }
        GetCallStatistics().AddToSkillGroupElement(*peripheral, skillGroup, 21, 1);
    }
    return m_OfferedSkillGroups.Add(skillGroup);
}

// Passing -1 empties the whole list; another value removes that one group. Without a peripheral
// the list is left untouched, since the statistics could not be told.
void Call::RemoveQueuedSkillGroups(int32_t skillGroup) {
    if (m_QueuedSkillGroups.GetSize() == 0) return;
    Peripheral* peripheral = SkillGroupPeripheral();
    if (peripheral == nullptr) return;
    if (skillGroup == -1) {
        while (m_QueuedSkillGroups.GetSize() > 0) {
            // Later entries move down after RemoveAt, so index 0 is the next group until the list
            // is empty. The number is read first because the entry is gone by the time of the
            // dequeue.
            const int32_t first = m_QueuedSkillGroups.GetAt(0);
            m_QueuedSkillGroups.RemoveAt(0);
            GetCallStatistics().DequeueCallFromSkillGroup(*peripheral, first, *this);
        }
        return;
    }
    const int32_t index = m_QueuedSkillGroups.Find(skillGroup);
    if (index >= 0) {
        m_QueuedSkillGroups.RemoveAt(index);
        GetCallStatistics().DequeueCallFromSkillGroup(*peripheral, skillGroup, *this);
    }
    // qvo-tdm: a priority sub-group's number (priority in the top 8 bits) leaves its base group's queue as
    // well.
    if (IsTVLForm() || static_cast<uint32_t>(skillGroup) <= 0x00FFFFFFu) return;
    const int32_t base = skillGroup & 0x00FFFFFF;
    const int32_t baseIndex = m_QueuedSkillGroups.Find(base);
    if (baseIndex < 0) return;
    m_QueuedSkillGroups.RemoveAt(baseIndex);
    GetCallStatistics().DequeueCallFromSkillGroup(*peripheral, base, *this);
}

int32_t Call::GetRouteObjectID() const {
    return m_Route != nullptr ? GetCallStatistics().GetRouteID(*m_Route) : -1;
}

void Call::RemoveOfferedSkillGroups(int32_t forced) {
    if (m_OfferedSkillGroups.GetSize() == 0) return;
    const int32_t clientType = ClientType();
    // Client types other than these three drop the list on any request. These three keep it unless
    // the removal is forced or the call is being cleared, so a group offered again is not counted
    // again.
    if (clientType != 51 && clientType != 52 && clientType != 54) {
        m_OfferedSkillGroups.RemoveAll();
        return;
    }
    const int32_t kq = call_env::KQClientType();
    const bool tracing = (kq == 51 || kq == 52) && call_env::TraceSimplified();
    if (forced != 0 || IsCallClearedInProgress()) {
        if (tracing) {
            LNQTraceMessage(
                "Call::RemoveOfferedSkillGroups - !INFORM! - CallID:%d on PID:%d is REMOVING offered "
                "skill groups. Forced=%c",
                m_CallID, GetPeripheralID(), forced != 0 ? 'Y' : 'N');
        }
        m_OfferedSkillGroups.RemoveAll();
    } else if (m_OfferedSkillGroups.GetSize() > 0 && tracing) {
        LNQTraceMessage(
            "Call::RemoveOfferedSkillGroups - !INFORM! - CallID:%d on PID:%d is NOT REMOVING offered "
            "skill groups.",
            m_CallID, GetPeripheralID());
    }
}

// ---- timer expiries ----

int32_t Call::CancelServiceLevelTimer() {
    // Returns 1 only if a pending timer was actually stopped, so the caller can tell whether the
    // expiry was still to come.
    if (m_ServiceLevelTimer == nullptr || !m_ServiceLevelTimer->IsPending()) return 0;
    m_ServiceLevelTimer->Cancel();
    return 1;
}

void Call::ServiceLevelTimeout() {
    if (m_ServiceLevelTimer != nullptr) m_ServiceLevelTimer->Cancel();
    if (m_Peripheral != nullptr)
        GetCallStatistics().AddToServiceLevelCallsOfferedToday(*m_Peripheral, 1, m_MRDomainID);
    RouteElement(19, 1);
    ServiceElement(19, 1);
    // Only a call still queued when the threshold runs out gets this mark.
    if (m_State == CS_QUEUED) SetServiceLevelCallQHeld();
}

void Call::ShortCallTimeout() {
    if (m_ShortCallTimer != nullptr) m_ShortCallTimer->Cancel();
    // The flag makes the call count as offered only once, and LinkService checks it before
    // starting the timer again.
    if (IsPeripheralCallsOffered()) return;
    if (m_Peripheral != nullptr) GetCallStatistics().AddToCallsOfferedToday(*m_Peripheral, 1, m_MRDomainID);
    SetPeripheralCallsOffered();
}

void Call::WrapupDataTimeout() {
    if (m_WrapupDataTimer != nullptr) m_WrapupDataTimer->Cancel();
    // A network operation in progress keeps the call from being ended by this expiry; the timer
    // has been cancelled by then and is not restarted here.
    if (IsNetworkOpInProgress()) return;
    GetCallEnding().TerminateCall(*this, 1);
}
