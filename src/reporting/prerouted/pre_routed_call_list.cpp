/*
 * Keeps pending pre-routed calls in arrival order on an intrusive list and works on them by
 * walking from the head. The look-ups, the removal check and the delay query all go through
 * FindFirst with a different predicate, so each costs a linear walk and the oldest match wins. The
 * list header and the count are reached through pointers, which lead either to this object's own
 * members or to an owner's. The timed passes take the clock and every outside effect from the
 * hooks, and a call's pre-call delay start time decides which of the two senders handles it.
 */
#include "reporting/prerouted/pre_routed_call_list.h"

#include "foundation/ctrl_trace/ctrl_trace.h"
#include "foundation/lnq/lnq.h"

namespace {

constexpr uint64_t kTicksPerSecond = 10'000'000ull;
constexpr int32_t kVoiceMRD = 1;

const RouterCallKey& KeyOf(const QVOPreRoutedCall& call) {
    return static_cast<const PreRoutedCall&>(call).GetRouterCallKey();
}

bool SameKey(const QVOPreRoutedCall& call, const RouterCallKey& key) {
    return KeyOf(call) == key;
}

// Whole seconds from `since` to `now` (0 when `now` is not later).
int64_t AgeSeconds(uint64_t since, uint64_t now) {
    // The guard matters because the subtraction is unsigned and would wrap for a later `since`.
    // Part seconds are dropped: 299,999,999 ticks give 29, 300,000,000 give 30.
    return now > since ? static_cast<int64_t>((now - since) / kTicksPerSecond) : 0;
}

}  // namespace

PreRoutedCallList::PreRoutedCallList(int32_t mrDomainID) : m_MRDomainID(mrDomainID) {
    m_OwnList.linkOffset = MemberOffsetOf(&PreRoutedCall::m_ThreadedList);
}

PreRoutedCallList::PreRoutedCallList(ObjectList& list, int32_t& count, int32_t mrDomainID)
    : m_List(&list), m_Count(&count), m_MRDomainID(mrDomainID) {
    // An offset already in the owner's header is kept. The owner's header and count must outlive
    // this object, which holds only their addresses.
    if (m_List->linkOffset < 0) m_List->linkOffset = MemberOffsetOf(&PreRoutedCall::m_ThreadedList);
}

QVOPreRoutedCall* PreRoutedCallList::Next(const QVOPreRoutedCall* call) const {
    // The downcast holds only while everything linked here is a QVOPreRoutedCall, which also binds
    // an owner that shares its header.
    return static_cast<QVOPreRoutedCall*>(call == nullptr ? m_List->first : m_List->Next(call));
}

template <class Match>
QVOPreRoutedCall* PreRoutedCallList::FindFirst(Match match) const {
    for (QVOPreRoutedCall* call = Next(nullptr); call != nullptr; call = Next(call))
        if (match(*call)) return call;
    return nullptr;
}

void PreRoutedCallList::AddPreRoutedCall(QVOPreRoutedCall& call) {
    m_List->AddTail(&call);
    // This count is separate from the one inside the list header, so adding or unlinking must go
    // through this class to keep the two equal.
    ++*m_Count;
}

QVOPreRoutedCall* PreRoutedCallList::RemovePreRoutedCall(QVOPreRoutedCall& call) {
    // Compares addresses, not keys, so a twin with the same target and key is not mistaken for
    // this call.
    if (FindFirst([&call](const QVOPreRoutedCall& listed) { return &listed == &call; }) == nullptr)
        return nullptr;
    m_List->Unlink(&call);
    --*m_Count;
    return &call;
}

void PreRoutedCallList::RemoveAllPreRoutedCalls(PreRoutedCallListHooks& hooks) {
    // Starts again from the head each time, since the call just released can no longer be used to
    // step on. Unlinking comes first, so the pool never receives a call that is still linked.
    while (QVOPreRoutedCall* call = Next(nullptr)) {
        RemovePreRoutedCall(*call);
        hooks.Release(*call);
    }
}

QVOPreRoutedCall* PreRoutedCallList::FindPreRoutedCall(int32_t peripheralTargetID,
                                                       int32_t preRouteType) const {
    return FindFirst([&](const QVOPreRoutedCall& call) {
        return call.GetPeripheralTargetID() == peripheralTargetID && call.GetPreRouteType() == preRouteType;
    });
}

QVOPreRoutedCall* PreRoutedCallList::FindPreRoutedCallByTarget(int32_t peripheralTargetID,
                                                               const RouterCallKey& key) const {
    return FindFirst([&](const QVOPreRoutedCall& call) {
        return call.GetPeripheralTargetID() == peripheralTargetID && SameKey(call, key);
    });
}

QVOPreRoutedCall* PreRoutedCallList::FindPreRoutedCallByAgent(int32_t agentSkillTargetID,
                                                              const RouterCallKey& key) const {
    return FindFirst([&](const QVOPreRoutedCall& call) {
        return SameKey(call, key) && call.GetAgentSkillTargetID() == agentSkillTargetID;
    });
}

QVOPreRoutedCall* PreRoutedCallList::FindPreRoutedCallByRouterCallKey(const RouterCallKey& key,
                                                                      int32_t sequenceNumber) const {
    return FindFirst([&](const QVOPreRoutedCall& call) {
        return SameKey(call, key) &&
               (sequenceNumber == -1 || call.GetRouterCallKeySequenceNumber() == sequenceNumber);
    });
}

QVOPreRoutedCall* PreRoutedCallList::FindPreRoutedCallExact(const RouterCallKey& key,
                                                            int32_t sequenceNumber) const {
    // Here -1 is no wildcard: it matches only a call whose sequence number is -1.
    return FindFirst([&](const QVOPreRoutedCall& call) {
        return SameKey(call, key) && call.GetRouterCallKeySequenceNumber() == sequenceNumber;
    });
}

bool PreRoutedCallList::IsPreCallDelayRunning(int32_t agentSkillTargetID) const {
    return FindFirst([&](const QVOPreRoutedCall& call) {
               // A start time of 0 means that no delay is running.
               return call.GetPreCallDelayStartTime() != 0 &&
                      call.GetAgentSkillTargetID() == agentSkillTargetID;
           }) != nullptr;
}

void PreRoutedCallList::MonitorPreRoutedCalls(int32_t timeoutSeconds, PreRoutedCallListHooks& hooks) {
    // Read once, so that all calls of the pass are aged against the same moment.
    const uint64_t now = hooks.Now();
    QVOPreRoutedCall* call = Next(nullptr);
    while (call != nullptr) {
        QVOPreRoutedCall* next = Next(call);  // the call may leave the list
        const int64_t age = AgeSeconds(call->GetDateTime(), now);
        // With a timeout of 30, a call aged 30 goes and one aged 29 stays.
        if (age >= timeoutSeconds) {
            const RouterCallKey& key = KeyOf(*call);
            LNQTraceMessage(
                "PeripheralPerform::MonitorPreRoutedCalls TIMEOUT - MRDomainID=%d AgentSTID=%d  "
                "RtrCallKey(TaskID)=(%d.%d.%d) RouteID=%d %s=%d InvokeID=%d Time=%d",
                m_MRDomainID, call->GetAgentSkillTargetID(), key.dateOfCall, key.callID,
                call->GetRouterCallKeySequenceNumber(), call->GetRouteID(), "NetworkTargetID",
                call->GetPeripheralTargetID(), call->GetInvokeID(), static_cast<int32_t>(age));
            bool keep = false;
            if (m_MRDomainID == kVoiceMRD) {
                if (hooks.DeviceTargetExists(call->GetPeripheralTargetID())) {
                    hooks.DeviceTargetAbort(*call);
                    // A kept call is still over age at the next pass, so it is handed over again
                    // for as long as it stays listed.
                    keep = true;
                } else {
                    QVOTraceMessage(FAIL_CONFIG,
                                    "PeripheralPerform::MonitorPreRoutedCalls - devTarget %d not found !",
                                    call->GetPeripheralTargetID());
                    // Must come before the release below, while the call still holds its data.
                    hooks.SendDummyTerminationCallDetail(*call);
                }
            } else if (hooks.ProcessKVQPreCallTimeout(*call)) {
                keep = true;
            } else {
                LNQTraceMessage(
                    "PeripheralPerform::MonitorPreRoutedCalls - Can't find agent object for pre-call message "
                    "for "
                    "agent '%d' MRDomainID '%d'.  Unable to cut TCD record for this pre call",
                    call->GetAgentSkillTargetID(), m_MRDomainID);
            }
            // Release depends on the removal succeeding, so a call that is no longer in this list
            // is not given back from here.
            if (!keep && RemovePreRoutedCall(*call) != nullptr) hooks.Release(*call);
        }
        call = next;
    }
}

void PreRoutedCallList::SendDelayedPreCalls(PreRoutedCallListHooks& hooks) {
    for (QVOPreRoutedCall* call = Next(nullptr); call != nullptr; call = Next(call)) {
        // Skipping leaves the start time set, so an overdue call goes out on the first pass after
        // notification is on again.
        if (!hooks.NotifiesDeviceTargetPreCalls()) continue;
        const uint64_t start = call->GetPreCallDelayStartTime();
        if (start == 0) continue;
        const uint64_t delay = static_cast<uint64_t>(hooks.PreCallDelaySeconds()) * kTicksPerSecond;
        // With a delay of 5 seconds the limit is 50,000,000 ticks: a call held for 40,000,000
        // waits, one held for exactly 50,000,000 is sent.
        if (hooks.Now() - start < delay) continue;
        // Ending the delay makes this a single send and opens the call to SendDtPreCallsToQTF. The
        // call stays listed, and the loop steps on from it after the hook returns.
        call->SetPreCallDelayStartTime(0);
        hooks.SendPreCallToQTF(*call, 0);
        LNQTraceMessage("Sent delayed pre call to QTF %d:%d", KeyOf(*call).dateOfCall, KeyOf(*call).callID);
    }
}

void PreRoutedCallList::SendDtPreCallsToQTF(PreRoutedCallListHooks& hooks) {
    for (QVOPreRoutedCall* call = Next(nullptr); call != nullptr; call = Next(call)) {
        // A call still held back is left to SendDelayedPreCalls, otherwise a re-send would cut its
        // delay short.
        if (!hooks.NotifiesDeviceTargetPreCalls() || call->GetPreCallDelayStartTime() != 0) continue;
        LNQTraceMessage("PeripheralPerform::SendDtPreCallsToQTF - RCK (%ld, %ld), AgentSTID %ld",
                        static_cast<long>(KeyOf(*call).dateOfCall), static_cast<long>(KeyOf(*call).callID),
                        static_cast<long>(call->GetAgentSkillTargetID()));
        hooks.SendPreCallToQTF(*call, 1);
    }
}
