/*
 * Ends or clears a peripheral's calls by age, state or event, and finds a call by dialog id.
 * MonitorDeadCalls works through a few hash buckets per pass, asks DeadCallLimit how old a call
 * may get and hands one that reached its limit to EndDeadCall; the bucket index kept in the lists
 * carries the walk on from one pass to the next. ClearCallOfAllCalls handles a single call, the
 * walk being its caller's. FindCallByDialogID only reads the active table.
 */
#include "flavour/tdm/agent_config/tdm_call_lists.h"

#include <string>
#include <vector>

#include "controller/peripheral_base/peripheral_base.h"
#include "foundation/lnq/lnq.h"
#include "messages/peripheral/texts/csta_names.h"
#include "model/call/call.h"
#include "model/call/data/call_environment.h"
#include "model/call/seams/call_vru.h"
#include "model/peripheral/calls/peripheral_call.h"
#include "model/peripheral/calls/peripheral_call_lists.h"
#include "model/peripheral/qtf_link/qtf_ctrl_block.h"

namespace {

constexpr uint64_t kTicksPerSecond = 10'000'000ull;
constexpr int32_t kGracefulShutdownClientType = 47;

// Takes the next link before the visit, so the visitor may unlink or delete the call it is given.
// It must not remove the call after it, whose pointer is already held here.
template <class Visit>
void ForEachSafe(const CallChain<PeripheralCall>& chain, Visit visit) {
    PeripheralCall* at = chain.Head();
    while (at != nullptr) {
        PeripheralCall* next = at->PeripheralLink().next;
        visit(*at);
        at = next;
    }
}

// On these client types the monitor passes over a call tied to an agent, however old it is, in the
// active and the cleared table alike.
bool HoldsAgentLineTypes(int32_t clientType) {
    return clientType == 30 || clientType == 51;
}

// The call (a conference: any of its parties) is connected to an agent's line.
bool HeldByAgentLine(const PeripheralCall& call) {
    if (call.GetSourceAgentID() != nullptr || call.GetDestinationAgentID() != nullptr) return true;
    // Only a conference controller has its parties looked at; a plain call without an agent id of
    // its own counts as not held.
    if (!call.IsConferenceController()) return false;
    std::vector<PeripheralCall*> parties;
    call.AppendConferencePartyCalls(parties);
    for (const PeripheralCall* party : parties) {
        if (party != nullptr &&
            (party->GetSourceAgentID() != nullptr || party->GetDestinationAgentID() != nullptr))
            return true;
    }
    return false;
}

// The dead-call step: the event, the call out of its VRU component (call-manager client types), the end.
void EndDeadCall(PeripheralCall& call, int32_t age, const std::string& stateName, int32_t clientType) {
    // The event reads its ids and route from the call, so it comes before EndCall, the last step,
    // after which the call is not touched again.
    LNQEventDataI4S1(kEventDeadCallEnded, 0, 0, 0, nullptr, call.GetCallID(), call.GetRouteID(),
                     call.PeekServicePeripheralNumber(), age, stateName.c_str());
    if (PeripheralCallLists::EventObserver()) PeripheralCallLists::EventObserver()(kEventDeadCallEnded);
    auto* model = dynamic_cast<Call*>(&call);
    if ((clientType == 51 || clientType == 52) && model != nullptr && model->GetVRUComponent() != nullptr) {
        StdObjectBase& component = *model->GetVRUComponent();
        VRUComponents& components = GetVRUComponents();
        components.UnlinkCall(component, *model);
        // Other calls may still use the component, so it is deleted only with its last link. The
        // call's pointer is cleared first, so that EndCall does not run on a call pointing at a
        // deleted component.
        if (components.LinksNoCall(component)) {
            model->SetVRUComponent(nullptr);
            components.Delete(component);
        }
    }
    call.EndCall(1, 1);
}

// A Call ages from its birth through all its state changes, any other peripheral call from its
// entry into the current state. A Call that queued for an hour and then alerted for 10 seconds has
// the age 3610, not 10.
int32_t AgeOf(const PeripheralCall& call) {
    const auto* model = dynamic_cast<const Call*>(&call);
    return model != nullptr ? tdm_call_lists::CallAge(*model) : call.GetTimeInCurrentState();
}

}  // namespace

namespace tdm_call_lists {

// The order of the tests decides: a failed call gives -1 whatever the block or client type says,
// then the block's time-outs, then the flat limit of types 13 and 15, then the table by state.
// Without a block, an alerting call gets 360 on type 27 but 43200 on type 13.
int32_t DeadCallLimit(int32_t state, bool conferenceController, int32_t clientType,
                      const QTFCtrlBlock* block) {
    if (state == CS_FAIL) return -1;
    if (block != nullptr) {
        switch (state) {
            case CS_NONE:
            case CS_NULL:
                return conferenceController ? block->GetMaxConnectedTimeAllowedForCall()
                                            : block->GetMaxNullTimeAllowedForCall();
            case CS_ALERTING:
                return block->GetMaxAlertingTimeAllowedForCall();
            case CS_QUEUED:
                return block->GetMaxQueueTimeAllowedForCall();
            default:
                return block->GetMaxConnectedTimeAllowedForCall();
        }
    }
    if (clientType == 13 || clientType == 15) return 43200;
    switch (state) {
        case CS_NONE:
        case CS_NULL:
            // A conference controller in a null state gets the limit of a connected call, as it
            // does from the block above.
            return conferenceController ? 7200 : 3600;
        case CS_ALERTING:
            return clientType == 27 ? 360 : 120;
        case CS_QUEUED:
            return clientType == 1 || clientType == 18 || clientType == 27 ? 2400 : 3600;
        default:
            return 7200;
    }
}

int32_t CallAge(const Call& call) {
    const uint64_t now = call_env::Now();
    const uint64_t birth = call.GetCallInitTime();
    // The times are unsigned: with a clock behind the birth, the subtraction would wrap to a huge
    // age and end a new call.
    if (now <= birth) return 0;
    const uint64_t seconds = (now - birth) / kTicksPerSecond;
    // Capped before the cast, as an age turned negative would never reach a limit.
    return seconds > INT32_MAX ? INT32_MAX : static_cast<int32_t>(seconds);
}

}  // namespace tdm_call_lists

void TdmCallListForm::MonitorDeadCalls(PeripheralCallLists& lists) {
    const int32_t clientType = lists.Owner().GetClientType();
    if (clientType == kGracefulShutdownClientType) return;
    const QTFCtrlBlock* block = lists.FindQTFBlock();
    const int32_t peripheralID = lists.Owner().GetPeripheralID();
    const bool agentLines = HoldsAgentLineTypes(clientType);
    int32_t index = lists.m_NextMonitorDeadCallHashIndex;
    if (index < 0 || index >= kCallHashSize) index = 0;
    for (int32_t pass = 0; pass < PeripheralCallLists::kDeadCallBucketsPerPass; ++pass) {
        const size_t bucket = static_cast<size_t>(index);
        ForEachSafe(lists.ActiveCalls()[bucket], [&](PeripheralCall& call) {
            // Leaves the visit of this call only; the walk goes on with the next one.
            if (agentLines && HeldByAgentLine(call)) return;
            const int32_t state = call.GetState();
            if (state < CS_NONE || state > CS_FAIL) {
                LNQTraceMessage(
                    "Peripheral::MonitorDeadCalls - Call %d on Peripheral %d has unknown state %d",
                    call.GetCallID(), peripheralID, state);
                return;
            }
            const int32_t age = AgeOf(call);
            // Failed calls leave here without an age test, so a limit of -1 further down can come
            // only from the block.
            if (state == CS_FAIL) {
                LNQTraceMessage(
                    "Peripheral::MonitorDeadCalls - Call %d on Peripheral %d is in CS_FAILED state",
                    call.GetCallID(), peripheralID);
                EndDeadCall(call, age, ConnectionStateName(state), clientType);
                return;
            }
            const int32_t limit =
                tdm_call_lists::DeadCallLimit(state, call.IsConferenceController(), clientType, block);
            // The limit itself is already too old: with 120, a call aged 119 stays and one aged
            // 120 ends.
            if (limit == -1 || (limit > 0 && age >= limit))
                EndDeadCall(call, age, ConnectionStateName(state), clientType);
        });
        // Without a block this is 0, and the cleared table is not swept at all.
        const int32_t clearedLimit = block != nullptr ? block->GetMaxClearedCallTimeAllowedForCall() : 0;
        if (clearedLimit > 0) {
            ForEachSafe(lists.ClearedCalls()[bucket], [&](PeripheralCall& call) {
                if (agentLines && HeldByAgentLine(call)) return;
                const int32_t age = AgeOf(call);
                if (age >= clearedLimit)
                    EndDeadCall(call, age,
                                std::string("CLEARED-TABLE-") + ConnectionStateName(call.GetState()),
                                clientType);
            });
        }
        index = (index + 1) % kCallHashSize;
    }
    lists.m_NextMonitorDeadCallHashIndex = index;
    if (block != nullptr) lists.RingNoAnswerSweep(*block);
}

void TdmCallListForm::ClearCallOfAllCalls(PeripheralCallLists& /*lists*/, PeripheralCall& call, bool active,
                                          int32_t cause) {
    // Stored before the test for the mark, so a call that is kept gets the cause too: 1066 stays
    // 1066, 1200 becomes -1.
    call.SetEventCause(cause <= tdm_call_lists::kHighestStoredClearCause ? cause : -1);
    const auto* model = dynamic_cast<const Call*>(&call);
    // The mark protects a call only in the active walk; with active false a marked call is cleared
    // like the others.
    if (active && model != nullptr && model->IsMarkedForGracefulShutdown()) {
        LNQTraceMessage("Peripheral::ClearAllActiveCalls MarkedForGracefulSwitchover %d", call.GetCallID());
        return;
    }
    call.Cleared(0);
}

PeripheralCall* TdmCallListForm::FindCallByDialogID(const PeripheralCallLists& lists, int32_t dialogID) {
    if (dialogID == -1) return nullptr;
    const bool byCallID = lists.Owner().GetClientType() == kGracefulShutdownClientType;
    PeripheralCall* found = nullptr;
    for (const CallChain<PeripheralCall>& bucket : lists.ActiveCalls()) {
        for (PeripheralCall* at = bucket.Head(); at != nullptr; at = at->PeripheralLink().next) {
            if ((byCallID ? at->GetCallID() : at->GetVRURouterDID()) == dialogID) {
                found = at;
                // Leaves this chain only: within a bucket the first match counts, and the
                // remaining buckets are still searched.
                break;
            }
        }
    }
    return found;
}
