/*
 * Keeps the control block's list of pre-routed calls and the count beside it in step: each link or
 * unlink here changes both. Calls join at the tail, so the list runs in order of arrival, and the
 * timeout pass relies on this by working from the head and stopping at the first call that is
 * still young enough.
 */
#include "statistics/kq_statistics/pre_routed_calls.h"

#include "controller/pre_routed/pre_routed_call_pool.h"
#include "controller/pre_routed/pre_routed_services.h"
#include "controller/qvo_ctrl_block.h"
#include "foundation/ctrl_trace/ctrl_trace.h"
#include "foundation/lnq/lnq.h"
#include "statistics/kq_statistics/kqwide_statistics.h"

QVO_SEAM_DEFINE(PreRoutedCallTimeouts)

namespace {

using kqwide_statistics::kTicksPerSecond;
constexpr int32_t kReleaseTimedOut = 1;

// A null element asks for the head, so one helper both starts and continues a walk; null comes
// back at the end.
QVOPreRoutedCall* Next(QVOCtrlBlock& block, StdObjectBase* element) {
    return static_cast<QVOPreRoutedCall*>(element == nullptr ? block.GetPreRoutedCallList().first
                                                             : block.GetPreRoutedCallList().Next(element));
}

}  // namespace

namespace kq_pre_routed {

void Add(QVOCtrlBlock& block, QVOPreRoutedCall* call) {
    block.GetPreRoutedCallList().AddTail(call);
    ++block.NumPreRoutedCalls();
}

// Both target and type must match; with several matches the one added earliest wins.
QVOPreRoutedCall* Find(QVOCtrlBlock& block, int32_t peripheralTargetID, int32_t preRouteType) {
    for (QVOPreRoutedCall* call = Next(block, nullptr); call != nullptr; call = Next(block, call)) {
        if (call->GetPeripheralTargetID() == peripheralTargetID && call->GetPreRouteType() == preRouteType)
            return call;
    }
    return nullptr;
}

// Unlinks without destroying, so the call still exists afterwards; false means that the list and
// the count are unchanged.
bool Remove(QVOCtrlBlock& block, QVOPreRoutedCall* call) {
    if (call == nullptr) return false;
    // Only the listed call itself is unlinked: unlinking one that is not in the list (another call with
    // its target and type may be) would cut the list.
    QVOPreRoutedCall* listed = Next(block, nullptr);
    while (listed != nullptr && listed != call) listed = Next(block, listed);
    if (listed == nullptr) return false;
    block.GetPreRoutedCallList().Unlink(call);
    --block.NumPreRoutedCalls();
    return true;
}

int32_t Monitor(QVOCtrlBlock& block, int32_t timeoutSeconds, uint64_t now) {
    int32_t dropped = 0;
    QVOPreRoutedCall* call = Next(block, nullptr);
    while (call != nullptr) {
        const uint64_t since = call->GetDateTime();
        // Rounds to the nearest second: with a timeout of 10, a wait of 9.5 s gives 10 and
        // expires, 9.4 s gives 9 and stays. A start time at or after now counts as age 0, which
        // keeps the unsigned subtraction from wrapping.
        const int64_t age =
            now > since ? static_cast<int64_t>((now - since + kTicksPerSecond / 2) / kTicksPerSecond) : 0;
        if (age < timeoutSeconds) break;
        // Fetched before the call is unlinked and given up, after which it can no longer lead to
        // its successor.
        QVOPreRoutedCall* next = Next(block, call);
        int32_t date = 0;
        int32_t callID = 0;
        int32_t sequence = 0;
        call->GetRouterCallKey(&date, &callID, &sequence);
        LNQTraceMessage(
            "QVOCtrlBlock::MonitorPreRoutedCalls TIMEOUT - MRDomainID=%d AgentSTID=%d  "
            "RtrCallKey(TaskID)=(%d.%d.%d) "
            "RouteID=%d %s=%d InvokeID=%d Time=%d",
            call->GetMRDomainID(), call->GetAgentSkillTargetID(), date, callID, sequence, call->GetRouteID(),
            "PeripheralTargetID", call->GetPeripheralTargetID(), call->GetInvokeID(),
            static_cast<int32_t>(age));
        PreRoutedCallTimeouts& routing = GetPreRoutedCallTimeouts();
        const StdObjectArray& members = call->GetRoutingClientMembers();
        // Without a first member or a known peripheral, the timeout is neither counted nor
        // reported, but the call is still dropped below.
        if (members.GetSize() > 0 && members.GetAt(0) != nullptr) {
            const int32_t routingClientID = GetPreRoutedCallMembers().RoutingClientIDOf(*members.GetAt(0));
            if (PeripheralBase* peripheral = routing.PeripheralOfRoutingClient(routingClientID)) {
                routing.CountTranslationRouteTimeout(*peripheral);
                GetPreRoutedCallPeripherals().SendDummyTerminationCallDetail(*peripheral, *call, -1, -1);
            }
        }
        routing.ReleaseTranslationRoute(call->GetPeripheralTargetID(), kReleaseTimedOut,
                                        RouterCallKey{date, callID});
        block.GetPreRoutedCallList().Unlink(call);
        --block.NumPreRoutedCalls();
        // The call goes back to the block's pool if there is one, otherwise it is destroyed; every
        // read of it must come before this point.
        if (QVOPreRoutedCallPool* pool = GetPreRoutedCallPool(block)) {
            pool->ReleasePreRoutedCall(call);
        } else {
            DestroyObject(call);
        }
        ++dropped;
        call = next;
    }
    return dropped;
}

}  // namespace kq_pre_routed
