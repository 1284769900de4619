// The ring-no-answer (RONA) side of a call's end: the handler that turns the reason code of a ring nobody
// answered (or the event cause of a requery) into the call's event cause and counts the redirect at the
// agent's membership, the completed-call data kept for the pending agent, and the early termination
// record of a leg that rang at an agent while the call goes on.
#include <cstdint>

#include "controller/global_information.h"
#include "controller/global_object.h"
#include "foundation/lnq/lnq.h"
#include "model/call/call.h"
#include "model/call/call_timer.h"
#include "model/call/data/call_environment.h"
#include "model/call/seams/call_statistics.h"
#include "model/call/seams/call_target_form.h"
#include "model/call/termination/call_termination.h"
#include "model/call/termination/tcd_record.h"
#include "model/call/termination/termination_services.h"
#include "model/call/termination/termination_support.h"
#include "model/peripheral/peripheral.h"
#include "model/peripheral/qtf_link/qtf_ctrl_block.h"

namespace {

using termination::IsIPClientType;
using termination::Seconds;

// Keeps a null extension out of the "%s" of a trace, where it would be undefined behaviour.
const char* TextOrEmpty(const char* text) {
    return text != nullptr ? text : "";
}

// A missing global object counts as the setting being off, so the handled-call trace is left out.
bool DisplayAgentChanges() {
    GlobalObject* object = GetGlobalInformation()->PeekGlobalObject();
    return object != nullptr && object->GetDisplayAgentChanges() != 0;
}

void MembershipElement(Call& call, const std::string& agentID, int32_t skillGroup, int32_t element,
                       int32_t delta) {
    // The peripheral is dereferenced unchecked, so callers must have ruled out null first: the
    // completed-call data returns early without one, and the handler counts only when it found the
    // agent.
    GetCallStatistics().AddToAgentSkillGroupElement(*call.GetPeripheral(), agentID.c_str(), skillGroup,
                                                    element, delta);
}

// The event cause a reason code (or, with reason 0, an event cause) gives; -1 leaves it. `count` says
// whether the agent's membership counts a redirect on no answer.
int32_t RingNoAnswerCause(const Call& call, int32_t reason, int32_t cause, bool* count) {
    // The cleared state decides here, not the current state. It separates a ring from a call
    // already connected, for instance 1019 from 1058.
    const bool connected = call.GetClearedState() == CS_CONNECT;
    *count = false;
    // A nonzero reason settles the result alone, since each branch of this switch returns; the
    // event cause is looked at only for reason 0.
    if (reason != 0) {
        switch (reason) {
            case 1: {
                if (connected) return 1006;
                const Peripheral* peripheral = call.GetPeripheral();
                const int32_t client = peripheral != nullptr ? peripheral->GetClientType() : 0;
                // The network queue time is added as it stands, while the other times go through
                // Seconds. Client type 51 adds hold, wrap-up, talk and queue time in its place.
                int32_t seconds = Seconds(call.GetRingTime()) + Seconds(call.GetSwitchDelayTime());
                if (client == 51) {
                    seconds += Seconds(call.GetHoldTime()) + Seconds(call.GetWrapupTime()) +
                               Seconds(call.GetTalkTime()) + Seconds(call.GetQueueTime());
                } else {
                    seconds += call.GetNetworkQTime();
                }
                const int32_t wait = peripheral != nullptr ? peripheral->GetAbandonedCallWaitTime() : 0;
                // The comparison is strict. With a wait of 5, ring 3 plus switch delay 1 gives 4
                // and so 1007, while a sum of 5 gives 1003. Without a peripheral the wait is 0, so
                // a sum of 0 or more gives 1003.
                return seconds < wait ? 1007 : 1003;
            }
            case 6:
            case 7:
                *count = true;
                return connected ? 1058 : 1019;
            case 8:
                *count = true;
                return 1059;
            case 9:
                return connected ? 1061 : 1060;
            case 10:
                return 1062;
            // Unlisted reasons leave the event cause alone; a negative one still counts the
            // redirect, a positive one does not.
            default:
                *count = reason < 0;
                return -1;
        }
    }
    switch (cause) {
        // Both values give the same result as reasons 6 and 7.
        case 0:
        case -1:
            *count = true;
            return connected ? 1058 : 1019;
        case 27:
            *count = true;
            return call.IsRNAAbortReceived() ? 1058 : 1059;
        case 28:
            *count = true;
            return 1058;
        // The pending timeout (cause 35) ends up here as well: no count, and the call keeps its
        // event cause.
        default:
            return -1;
    }
}

// Elements base-3 to base+1 of the dialer call types.
void CountDialerItems(Call& call, const std::string& agentID, int32_t skillGroup, int32_t base, int32_t talk,
                      int32_t hold, int32_t handle) {
    // The bases in use, 52, 57 and 62, cover elements 49 to 53, 54 to 58 and 59 to 63. The ranges
    // touch without overlapping, so a new base must keep five elements to itself.
    MembershipElement(call, agentID, skillGroup, base - 3, 1);
    MembershipElement(call, agentID, skillGroup, base - 2, handle);
    MembershipElement(call, agentID, skillGroup, base - 1, talk);
    if (hold > 0) {
        MembershipElement(call, agentID, skillGroup, base, 1);
        MembershipElement(call, agentID, skillGroup, base + 1, hold);
    }
}

bool IsReservationType(int32_t type) {
    return type == 18 || (type >= 27 && type <= 31);
}

}  // namespace

// Finds the pending agent by skill target id, then counts in two independent passes, first by the
// pending line type and then by the peripheral call type, so one call can move elements in both.
// Without a peripheral, agent or membership nothing is counted.
void CallTermination::SetSkillGroupCompletedCallData(Call& call) {
    Peripheral* peripheral = call.GetPeripheral();
    if (peripheral == nullptr) return;
    TerminationAgents& agents = GetTerminationAgents();
    TerminationAgent agent;
    if (!agents.FindAgentBySkillTargetID(*peripheral, call.GetPendingRNAAgentSkillTargetID(), &agent)) return;
    const int32_t skillGroup = call.GetPendingRNASGNumber();
    if (agents.MembershipSkillTargetID(*peripheral, agent.peripheralNumber.c_str(), skillGroup) == -1) return;
    const std::string& id = agent.peripheralNumber;
    const int32_t talk = Seconds(call.GetTalkTime());
    const int32_t hold = Seconds(call.GetHoldTime());
    // The raw times are added first and converted once, unlike the duration in
    // CutRingNoAnswerRecord, which adds converted parts. Hold time is part of handle time as well
    // as being counted by itself.
    const int32_t handle = Seconds(call.GetWrapupTime() + call.GetHoldTime() + call.GetTalkTime());
    const int32_t type = call.GetPeripheralCallType();
    const int32_t shortThreshold = peripheral->GetAnsweredShortCallsThreshold();
    // A threshold of -1 turns short calls off, and the limit itself is included: with a threshold
    // of 10, a talk time of 10 counts and 11 does not.
    const auto countShort = [&] {
        if (type != 18 && shortThreshold != -1 && shortThreshold >= talk)
            MembershipElement(call, id, skillGroup, 38, 1);
    };
    // The handled counting: not for reservation calls, nor for a disposition whose flag is an error or a
    // requery.
    const auto countHandled = [&](const char* direction) {
        const int32_t flag = TCDCallDispositionFlag(call, call.GetCalledPartyDisposition(), true);
        // Returning false also makes the inbound case skip its hold and short-call counts; the
        // outbound case ignores the result.
        if (IsReservationType(type) || flag == 4 || flag == 6) return false;
        if (DisplayAgentChanges())
            LNQTraceMessage(
                "Call::SetSkillGroupCompletedCallData - %s - ! CallsHandled ! - CID:%d(0x%x), SkgGrp=%d",
                direction, call.GetCallID(), static_cast<uint32_t>(call.GetCallID()), skillGroup);
        // The mark is set only after the exclusions above, so a reservation call does not get it
        // here.
        call.SetVoiceCallHandledForZelvo();
        MembershipElement(call, id, skillGroup, 15, 1);
        MembershipElement(call, id, skillGroup, 22, talk);
        MembershipElement(call, id, skillGroup, 23, handle);
        return true;
    };
    switch (call.GetPendingRNALineType()) {
        case 0:
        case 8:
            if (countHandled("IN")) {
                if (hold > 0) {
                    MembershipElement(call, id, skillGroup, 26, 1);
                    MembershipElement(call, id, skillGroup, 25, hold);
                }
                countShort();
            }
            break;
        case 1:
        case 7: {
            // These elements move for each outbound call, before any handled counting. Talk 40,
            // hold 10 and wrap-up 5 give handle 55: element 5 gains 1, 3 gains 55, 4 gains 40, 6
            // gains 1 and 7 gains 10.
            MembershipElement(call, id, skillGroup, 5, 1);
            MembershipElement(call, id, skillGroup, 3, handle);
            MembershipElement(call, id, skillGroup, 4, talk);
            if (hold > 0) {
                MembershipElement(call, id, skillGroup, 6, 1);
                MembershipElement(call, id, skillGroup, 7, hold);
            }
            QTFCtrlBlock* block = call_env::QtfBlockOf(peripheral);
            // A peripheral without a control block is treated as having the outbound handled
            // counting switched off.
            if (block != nullptr && block->GetCountOutboundAgentCallsHandled() != 0) countHandled("OUT");
            break;
        }
        case 2:
        case 9:
            // A received call goes to elements 30 and 29, any other value to 32 and 31 unless the
            // agent has its ghost-call mark. Line type 9 never counts as a short call.
            if (call.GetPendingRNACallReceived() == 1) {
                MembershipElement(call, id, skillGroup, 30, 1);
                MembershipElement(call, id, skillGroup, 29, handle);
                if (call.GetPendingRNALineType() == 2) countShort();
            } else if (!agent.ghostCallInTheHouse) {
                MembershipElement(call, id, skillGroup, 32, 1);
                MembershipElement(call, id, skillGroup, 31, handle);
            }
            // Stands outside the branches above, so hold time is counted for both directions and
            // even when the ghost-call mark suppressed the rest.
            if (hold > 0) {
                MembershipElement(call, id, skillGroup, 28, 1);
                MembershipElement(call, id, skillGroup, 27, hold);
            }
            break;
        case 4:
            MembershipElement(call, id, skillGroup, 40, 1);
            MembershipElement(call, id, skillGroup, 39, handle);
            break;
        case 5:
            MembershipElement(call, id, skillGroup, 13, 1);
            MembershipElement(call, id, skillGroup, 12, handle);
            break;
        default:
            break;
    }
    // Runs whatever the line type was, including those the first switch does not list.
    switch (type) {
        case 7:
        case 34:
        case 37:
            CountDialerItems(call, id, skillGroup, 52, talk, hold, handle);
            break;
        case 17:
        case 32:
        case 33:
        case 35:
        case 36:
            CountDialerItems(call, id, skillGroup, 57, talk, hold, handle);
            break;
        case 19:
        case 20:
            MembershipElement(call, id, skillGroup, 30, 1);
            MembershipElement(call, id, skillGroup, 29, handle);
            MembershipElement(call, id, skillGroup, 39, handle);
            break;
        case 21:
            MembershipElement(call, id, skillGroup, 69, 1);
            break;
        case 22:
            MembershipElement(call, id, skillGroup, 70, 1);
            break;
        default:
            // Types 18 and 27 to 31 reach this point, which is why their handled counting could be
            // refused above and their time is still recorded.
            if (IsReservationType(type)) CountDialerItems(call, id, skillGroup, 62, talk, hold, handle);
            break;
    }
}

// Settles the event cause, counts the redirect, stores the completed-call data, clears the
// pending-abort marks and then ends the call with flag 1. That order matters because the later
// steps read what the earlier ones leave in the call. The result is 1 on every path.
int32_t CallTermination::HandleRingNoAnswer(Call& call, int32_t reason, int32_t cause) {
    Peripheral* peripheral = call.GetPeripheral();
    // A call cleared while connected has its agent on the destination connection; otherwise the
    // agent is the one on the alerting connection.
    const CallConnection& side =
        call.GetClearedState() == CS_CONNECT ? call.GetDestinationConnection() : call.GetAlertingConnection();
    TerminationAgent agent;
    const char* agentID = side.GetAgentID();
    // True only with a peripheral and a non-empty agent id, so the code guarded by it can use both
    // without further checks.
    const bool found = peripheral != nullptr && agentID != nullptr && agentID[0] != '\0' &&
                       GetTerminationAgents().FindAgent(*peripheral, agentID, &agent);
    bool count = false;
    CallTargetForm& form = GetCallTargetForm();
    int32_t eventCause = -1;
    // The installed form answers first. When it declines, the common table starts by resetting the
    // count, so nothing the form left there survives.
    if (!form.RingNoAnswerCause(call, reason, cause, &eventCause, &count))
        eventCause = RingNoAnswerCause(call, reason, cause, &count);
    if (eventCause != -1) call.SetEventCause(eventCause);
    const RouterCallKey key = call.GetRouterCallKey();
    if (reason == 0 && cause == 35 && call_env::TraceMaskBit(0x40))
        LNQTraceMessage(
            "Call::RNACallHandler - Handling PendingRNACall Timeout: EventCause=%d - PID=%d CID=%d "
            "RtrCallKey=(%d-%d).",
            call.GetEventCause(), call.GetPeripheralID(), call.GetCallID(), key.dateOfCall, key.callID);
    if (count && found) {
        int32_t skillGroup = side.GetSkillGroupPeripheralNumber();
        // A connection without a skill group falls back to the agent's first one. If that is -1
        // too, no element moves, but the form is still told of the counted ring-no-answer.
        if (skillGroup == -1)
            skillGroup = GetTerminationAgents().FirstSkillGroupNumber(*peripheral, agentID, 1);
        if (skillGroup != -1) {
            MembershipElement(call, agentID, skillGroup, 35, 1);
            MembershipElement(call, agentID, skillGroup, 36, Seconds(call.GetRingTime()));
        }
        form.RingNoAnswerCounted(call);
    }
    if (call_env::TraceMaskBit(0x40))
        LNQTraceMessage("Call::RNACallHandler - PID=%d CID=%d AgentID=%s Instrument=%s RtrCallKey=(%d-%d).",
                        call.GetPeripheralID(), call.GetCallID(), found ? agent.peripheralNumber.c_str() : "",
                        found ? TextOrEmpty(side.GetAgentExtension()) : "", key.dateOfCall, key.callID);
    // A value up to 1000 means no ring-no-answer cause has been set. The call is then terminated
    // with flag 0 and the cause built from its disposition, so disposition 19 becomes 1019. The
    // call object must outlive this first termination, as it is used until the end.
    if (call.GetEventCause() <= 1000) {
        CallTermination().TerminateCall(call, 0);
        call.SetEventCause(call.GetCalledPartyDisposition() + 1000);
    }
    // Reads the times, line type and pending agent from the call, so it has to come before the
    // closing termination.
    SetSkillGroupCompletedCallData(call);
    // The call leaves the peripheral's pending list before its mark goes; the mark is cleared even
    // when there is no peripheral or the call was not listed.
    if (call.IsTCDPendingRNAAbortInd()) {
        if (peripheral != nullptr && call.IsPendingRNAAbort())
            peripheral->Calls().RemovePendingRNAAbortCall(call);
        call.SetTCDPendingRNAAbortInd(false);
    }
    // Clears both marks whether or not the block above ran, so the closing termination finds them
    // unset.
    if (reason == 6 && form.Rules().ringNoAnswerReason6) {
        call.ClearRNAAbortReceived();
        call.SetTCDPendingRNAAbortInd(false);
    }
    CallTermination().TerminateCall(call, 1);
    return 1;
}

// Ends the statistics of the ringing leg, sends a termination record for it and restarts the
// call's periods, so that the call itself can go on. A call without a peripheral is left
// untouched.
void CallTermination::CutRingNoAnswerRecord(Call& call) {
    Peripheral* peripheral = call.GetPeripheral();
    if (peripheral == nullptr) return;
    // Taken once, so the alerting period closes and the restarted call begins at the same instant.
    const uint64_t now = call_env::Now();
    const int32_t oldClearedState = call.GetClearedState();
    // The record is sent with the current state as the cleared state; the saved value is put back
    // after the restart.
    call.SetClearedState(call.GetState());
    if (call.GetState() == CS_ALERTING) {
        call.CloseAlertingPeriod(now);
        CallStatistics& statistics = GetCallStatistics();
        // No timer counts as not pending. The offered counts below move here only while the timer
        // still runs.
        const bool serviceLevelPending =
            call.GetServiceLevelTimer() != nullptr && call.GetServiceLevelTimer()->IsPending() != 0;
        if (serviceLevelPending) {
            statistics.AddToServiceLevelCallsOfferedToday(*peripheral, 1, call.GetMRDomainID());
            if (call.GetService() != nullptr) statistics.AddToServiceElement(*call.GetService(), 19, 1);
            if (call.GetRoute() != nullptr) statistics.AddToRouteElement(*call.GetRoute(), 19, 1);
        }
        // These two move for each alerting leg, whatever the service level timer says.
        if (call.GetRoute() != nullptr) statistics.AddToRouteElement(*call.GetRoute(), 30, 1);
        if (call.GetService() != nullptr) statistics.AddToServiceElement(*call.GetService(), 62, 1);
    }
    // The counts above apply to all client types; the record and the restart are for IP client
    // types.
    if (!IsIPClientType(peripheral->GetClientType())) return;
    // Uses the RONA ring time instead of the call's ring time, and adds the network queue time
    // unconverted. Queue 20, network queue 5 and RONA ring 12, with the rest 0, give 37.
    call.SetDurationTime(termination::ClampedSum(
        {Seconds(call.GetQueueTime()), call.GetNetworkQTime(), Seconds(call.GetRONARingTime()),
         Seconds(call.GetTalkTime()), Seconds(call.GetWrapupTime()), Seconds(call.GetHoldTime()),
         Seconds(call.GetSwitchDelayTime())}));
    // Must precede the restart and the clearing of the alerting connection, so that the record is
    // made while the leg's data is still in the call.
    SendTerminationRecord(call, 19);
    call.RestartAfterRONACut(now);
    call.SetClearedState(oldClearedState);
    call.ClearAlertingConnection();
    // A service-initiated call stays unmarked. On a marked call a later alerting may remove the
    // mark again, as the target form decides by client type.
    if (!call.IsServiceInitated()) call.SetRONATCDCut();
}
