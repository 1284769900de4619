/*
 * Books a finished call or task of an agent as counts and seconds on the statistics elements of
 * the agent's membership. TerminateCall reads the line's times, finds the voice membership and the
 * call, and passes them to AddCompletionCounters, which books first by line type and then by call
 * type. The same values are booked again on the base membership where there is one. The smaller
 * functions let other code add to an element, book a task, ask for the reserve mode or move a
 * talking count to another line type. Nothing is kept here between calls; the results live in the
 * membership, the voice entry and the skill group's statistics.
 */
#include "model/agent/state/agent_completion.h"

#include "controller/peripheral_base/peripheral_base.h"
#include "controller/time/time_helpers.h"
#include "foundation/lnq/lnq_trace.h"
#include "messages/peripheral/texts/agent_names.h"
#include "messages/peripheral/texts/csta_names.h"
#include "model/agent/agent.h"
#include "model/agent/agent_line.h"
#include "model/agent/agent_skill_group.h"
#include "model/agent/data/agent_codes.h"
#include "model/agent/mrd_list_entry.h"
#include "model/agent/seams/agent_calls.h"
#include "model/agent/seams/agent_group_statistics.h"
#include "model/agent/seams/agent_peripheral_settings.h"
#include "model/agent/seams/agent_priority_groups.h"
#include "model/agent/state/agent_contributions.h"
#include "model/agent/state/agent_state_common.h"

QVO_SEAM_DEFINE(AgentCompletionCalls)

namespace agent_completion {
namespace {

namespace lt = line_type;

// AddCompletionCounters splits these types over the blocks at 49 and 54. A type added here needs a
// place there too, or it drops out of the short-call count without being booked in either block.
bool IsDialerCustomer(int32_t type) {
    return type == 7 || type == 17 || (type >= 32 && type <= 37);
}
// These types stay out of the handled, short-call and inbound held-call elements and are booked in
// the block at 59. They share no value with IsDialerCustomer, so a call lands in one block at
// most.
bool IsReservation(int32_t type) {
    return type == 18 || (type >= 27 && type <= 31);
}

// Takes the count element before the time element, whichever has the lower number: 26 and 25 for
// inbound, but 6 and 7 for outbound. A hold of 0 seconds adds to neither.
void HoldPair(AgentSkillGroup& m, int32_t count, int32_t time, int32_t hold) {
    if (hold == 0) return;
    m.AddToElement(count, 1);
    m.AddToElement(time, hold);
}

void ShortCall(Agent& agent, AgentSkillGroup& m, int32_t talk, int32_t callType) {
    if (IsDialerCustomer(callType) || IsReservation(callType)) return;
    PeripheralBase* peripheral = agent.GetPeripheral();
    const int32_t threshold =
        peripheral != nullptr ? GetAgentPeripheralSettings().GetAnsweredShortCalls(*peripheral) : -1;
    // The limit is inclusive: with a threshold of 5, a talk of 5 seconds counts and one of 6 does
    // not. A threshold of 0 still counts calls with no full talk time, so only -1 switches the
    // count off.
    if (threshold != -1 && talk <= threshold) m.AddToElement(38, 1);
}

// qvo-tdm's traces of a completion name the direction of the call ("IN", "OUT").
bool DirectionTraces() {
    return GetAgentPriorityGroups().HasPrioritySubGroups();
}

// A handled call counted on the membership; `direction` names it in the trace ("IN", "OUT"; none: the
// common trace).
void CountHandled(AgentSkillGroup* m, int32_t talk, int32_t handle, int32_t callType, Call* call,
                  const char* direction) {
    // This return comes before the marking below, so a reservation call or one without a
    // membership is not marked as handled either.
    if (m == nullptr || IsReservation(callType)) return;
    if (agent_state_common::DisplayAgentChanges()) {
        if (direction != nullptr)
            LNQTraceMessage("Agent::SetSkillGroupCompletedCallData - %s - ! CallsHandled ! - SG#=%d",
                            direction, m->GetSkillGroupPeripheralNumber(1));
        else
            LNQTraceMessage("Agent::SetSkillGroupCompletedCallData - ! CallsHandled ! - SG#=%d",
                            m->GetSkillGroupPeripheralNumber(1));
    }
    // Reached once for each membership booked, so twice for a call that also counts on a base
    // membership.
    if (call != nullptr) GetAgentCompletionCalls().MarkHandledForQex(*call);
    m->AddToElement(15, 1);
    m->AddToElement(22, talk);
    m->AddToElement(23, handle);
}

void Handled(AgentSkillGroup* m, int32_t talk, int32_t handle, int32_t callType, Call* call,
             const char* direction) {
    // Without priority sub-groups the direction is dropped, which selects the common trace.
    CountHandled(m, talk, handle, callType, call, DirectionTraces() ? direction : nullptr);
}

// An inbound call held: the held-call pair, traced in qvo-tdm.
void InboundHold(AgentSkillGroup& m, int32_t hold) {
    // The zero test is repeated here because HoldPair makes its own only after the trace.
    if (hold != 0 && DirectionTraces() && agent_state_common::DisplayAgentChanges())
        LNQTraceMessage("Agent::SetSkillGroupCompletedCallData - IN - ! IncommingCallsOnHold ! - SG#=%d",
                        m.GetSkillGroupPeripheralNumber(1));
    HoldPair(m, 26, 25, hold);
}

}  // namespace

// The handled count alone, for callers outside the completion: no hold, no short call, and the
// common trace in both flavours.
void SetSkillGroupCompletedCallData(Agent&, AgentSkillGroup* m, int32_t talk, int32_t handle,
                                    int32_t callType, Call* call) {
    CountHandled(m, talk, handle, callType, call, nullptr);
}

// The call type's elements come on top of the line type's. For an outbound line with call type 34,
// talk 60, handle 90 and hold 10, elements 5, 3, 4, 6 and 7 grow by 1, 90, 60, 1 and 10; then 49
// to 53 grow by 1, 90, 60, 1 and 10. A call type of -1 matches no block and leaves the line type's
// elements alone.
void AddCompletionCounters(Agent& agent, AgentSkillGroup* m, int32_t lineType, int32_t talk, int32_t handle,
                           int32_t hold, bool flag, int32_t callType, Call* call) {
    if (m == nullptr) return;
    switch (lineType) {
        case lt::LT_INBOUND_ACD:
        case lt::LT_DID:
            Handled(m, talk, handle, callType, call, "IN");
            // Handled and ShortCall turn reservation calls away themselves; InboundHold does not,
            // so the test stands here.
            if (!IsReservation(callType)) InboundHold(*m, hold);
            ShortCall(agent, *m, talk, callType);
            break;
        case lt::LT_OUTBOUND_ACD:
        case lt::LT_OUTBOUND: {
            m->AddToElement(5, 1);
            m->AddToElement(3, handle);
            m->AddToElement(4, talk);
            HoldPair(*m, 6, 7, hold);
            PeripheralBase* peripheral = agent.GetPeripheral();
            // With the setting on, an outbound call also enters elements 15, 22 and 23, besides
            // its own 5, 4 and 3. A missing peripheral counts as the setting being off.
            if (peripheral != nullptr &&
                GetAgentPeripheralSettings().GetCountOutboundAgentCallsHandled(*peripheral) != 0)
                Handled(m, talk, handle, callType, call, "OUT");
            break;
        }
        case lt::LT_INSIDE:
        case lt::LT_SILENT_MONITOR:
            // TerminateCall passes whether the call was received on the line: received calls go to
            // elements 30 and 29, the others to 32 and 31.
            if (flag) {
                if (!IsDialerCustomer(callType) && !IsReservation(callType)) {
                    m->AddToElement(30, 1);
                    m->AddToElement(29, handle);
                }
                // A silent monitor shares the inside elements but is never a short call.
                if (lineType == lt::LT_INSIDE) ShortCall(agent, *m, talk, callType);
            } else if (!agent.HasGhostCallInTheHouse()) {
                m->AddToElement(32, 1);
                m->AddToElement(31, handle);
            }
            // Held time is booked for both directions, even when the pair above was left out.
            HoldPair(*m, 28, 27, hold);
            break;
        case lt::LT_SUPERVISOR:
            m->AddToElement(40, 1);
            m->AddToElement(39, handle);
            break;
        case lt::LT_MESSAGE:
            m->AddToElement(13, 1);
            m->AddToElement(12, handle);
            break;
        default:
            break;
    }
    // Each block holds five elements from its base: count, handle, talk, held count and hold time.
    // The blocks therefore fill 49 to 53, 54 to 58 and 59 to 63 without a gap, and a sixth element
    // would run into the next block.
    int32_t base = -1;
    if (callType == 7 || callType == 34 || callType == 37) base = 49;
    if (callType == 17 || callType == 32 || callType == 33 || callType == 35 || callType == 36) base = 54;
    if (IsReservation(callType)) base = 59;
    if (base != -1) {
        m->AddToElement(base, 1);
        m->AddToElement(base + 1, handle);
        m->AddToElement(base + 2, talk);
        HoldPair(*m, base + 3, base + 4, hold);
    } else if (callType == 19 || callType == 20) {
        m->AddToElement(30, 1);
        m->AddToElement(29, handle);
        m->AddToElement(39, handle);
    } else if (callType == 21) {
        m->AddToElement(69, 1);
    } else if (callType == 22) {
        m->AddToElement(70, 1);
    }
}

// Each time becomes seconds before the sum is made, so the handle time is built from the same
// figures that are traced and booked.
void TerminateCall(Agent& agent, AgentLine& line) {
    const int32_t talk = TimeToClampedSeconds(line.GetTalkTime());
    const int32_t wrapup = TimeToClampedSeconds(line.GetWrapupTime());
    const int32_t hold = TimeToClampedSeconds(line.GetHoldTime());
    const int32_t handle = ClampedSecondsSum(talk, wrapup, hold);
    const int32_t number = line.GetSkillGroupPeripheralNumber();
    const int32_t lineType = line.GetLineType();
    const bool flag = line.IsCallReceivedOnLine();
    // Without a membership nothing is counted, but a call that is found is still recorded and
    // deassigned below.
    AgentSkillGroup* m =
        agent.FindSkillGroupByPeripheralNumberInMRD(number, agent.GetMRDListEntry(kVoiceMRD));
    PeripheralBase* peripheral = agent.GetPeripheral();
    AgentCalls& calls = GetAgentCalls();
    Call* call = nullptr;
    const AgentConnectionID& connection = line.GetConnection();
    // A call id of -1 means the line has no call to look up. A cleared call is sought first, by
    // the agent's number as well as the connection; the active call is taken only when there is
    // none.
    if (connection.m_CallID != -1 && peripheral != nullptr) {
        call = calls.FindClearedCall(*peripheral, connection, agent.GetPeripheralNumber());
        if (call == nullptr) call = calls.FindActiveCall(*peripheral, connection);
    }
    // A number of 0x02000064 is traced as SG=100(0x2000064) Pri=2; a number of -1 keeps -1 and
    // gets priority 0.
    if ((agent_state_common::DisplayAgentChanges() || agent.IsTraced()) && DirectionTraces()) {
        // qvo-tdm names the skill group with its priority.
        LNQTraceMessage(
            "TerminateCall: AGSTID=%d PeriphNo=%s SG=%d(0x%X) Pri=%d LineType=%s Talk=%d Wrap=%d Hold=%d "
            "Conn=(CID=%d,DevID=%s,DevType=%s) AgentObj=0x%x CallObj=0x%x",
            agent.GetSkillTargetID(), agent.GetPeripheralNumber().c_str(),
            number == -1 ? -1 : SkillGroupBaseNumber(number), static_cast<unsigned>(number),
            SkillGroupNumberCarriesPriority(number) ? SkillGroupPriority(number) : 0, LineTypeName(lineType),
            talk, wrapup, hold, connection.m_CallID, connection.m_DeviceID.c_str(),
            DeviceIDTypeName(connection.m_DeviceIDType), agent.objectID,
            call != nullptr ? calls.GetObjectID(*call) : 0u);
    } else if (agent_state_common::DisplayAgentChanges() || agent.IsTraced()) {
        LNQTraceMessage(
            "TerminateCall: AGSTID=%d PeriphNo=%s SG=%d LineType=%s Talk=%d Wrap=%d Hold=%d "
            "Conn=(CID=%d,DevID=%s,DevType=%s) AgentObj=0x%x CallObj=0x%x",
            agent.GetSkillTargetID(), agent.GetPeripheralNumber().c_str(), number, LineTypeName(lineType),
            talk, wrapup, hold, connection.m_CallID, connection.m_DeviceID.c_str(),
            DeviceIDTypeName(connection.m_DeviceIDType), agent.objectID,
            call != nullptr ? calls.GetObjectID(*call) : 0u);
    }
    // A completion on a priority sub-group counts on its base membership as well (none without priorities).
    AgentSkillGroup* base = m != nullptr ? GetAgentPriorityGroups().BaseMembershipOf(agent, *m) : nullptr;
    int32_t callType = -1;
    if (call != nullptr) {
        AgentCompletionCalls& completion = GetAgentCompletionCalls();
        callType = calls.GetPeripheralCallType(*call);
        // A true result leaves the counters of both memberships untouched. The call is deassigned
        // in either case.
        if (!completion.RecordAgentCompletion(*call, agent.GetSkillTargetID(), number, lineType, flag)) {
            AddCompletionCounters(agent, m, lineType, talk, handle, hold, flag, callType, call);
            if (base != nullptr)
                AddCompletionCounters(agent, base, lineType, talk, handle, hold, flag, callType, call);
        }
        // Comes after the counters, which still need the call; nothing below uses it again.
        completion.DeassignAgent(*call, agent, line.GetWrapupTime());
    } else {
        // With no call the type is -1, so only the line type's elements grow. The short-call test
        // still applies, since -1 is neither a dialer nor a reservation type.
        AddCompletionCounters(agent, m, lineType, talk, handle, hold, flag, -1, nullptr);
        if (base != nullptr)
            AddCompletionCounters(agent, base, lineType, talk, handle, hold, flag, -1, nullptr);
    }
    agent.UpdateDestinationType(callType, false);
    const AgentInstrument* instrument = agent.GetInstrument();
    // The supervisor assist flag survives only while the instrument has one line talking and
    // another on hold. An agent without an instrument loses it.
    const bool talkingAndHolding = instrument != nullptr &&
                                   instrument->FindLineByState(line_state::LS_TALKING) != nullptr &&
                                   instrument->FindLineByState(line_state::LS_HOLD) != nullptr;
    if (!talkingAndHolding) agent.SetSupervisorAssistFlag(false);
}

void AddToMembershipElement(Agent& agent, int32_t skillGroupNumber, int32_t element, int32_t delta,
                            int32_t mrdID) {
    AgentSkillGroup* m =
        agent.FindSkillGroupByPeripheralNumberInMRD(skillGroupNumber, agent.GetMRDListEntry(mrdID));
    if (m == nullptr) return;
    m->AddToElement(element, delta);
    m->GetSkillGroupPeripheralNumber(0);
}

// Looks in the voice MRD only; a number without a membership there gives false.
bool IsInTalkReserve(const Agent& agent, int32_t skillGroupNumber) {
    const AgentSkillGroup* m =
        agent.FindSkillGroupByPeripheralNumberInMRD(skillGroupNumber, agent.GetMRDListEntry(kVoiceMRD));
    return m != nullptr && m->GetTalkingMode() == talking_mode::kReserve;
}

// Tasks use the elements of a handled inbound call, so both add up in the same figures. Talk 40,
// handle 70 and hold 0 add 1 to element 15, 70 to 23 and 40 to 22, and leave 26 and 25 alone. The
// result tells the caller whether there was a membership to book on.
bool AddTaskCompletion(AgentSkillGroup* m, int32_t talk, int32_t handle, int32_t hold) {
    if (m == nullptr) return false;
    m->AddToElement(15, 1);
    m->AddToElement(23, handle);
    m->AddToElement(22, talk);
    HoldPair(*m, 26, 25, hold);
    m->GetSkillGroupPeripheralNumber(0);
    return true;
}

void ReWorkTalkingMode(Agent& agent, int32_t number, int32_t lineType) {
    MRDListEntry* voice = agent.GetMRDListEntry(kVoiceMRD);
    if (voice == nullptr) {
        LNQTraceMessage("Agent::ReWorkTalkingMode - voice MRD not found!");
        return;
    }
    AgentSkillGroup* m = agent.FindSkillGroupByPeripheralNumberInMRD(number, voice);
    if (m == nullptr || m->GetActiveSkillGroup() == nullptr) return;
    // The value is both the talking mode and the number of the skill-group element that counts
    // members in that mode.
    const int32_t mode = agent_contributions::TalkingElementOfLine(-1, lineType);
    // Only a membership counted in a talking element moves its count; one not talking only takes the mode.
    if ((m->GetStatus() & agent_contributions::kBitTalking) != 0 &&
        m->GetTalkingMode() != talking_mode::kNone) {
        AgentGroupStatistics& statistics = GetAgentGroupStatistics();
        // The old mode must be read before SetTalkingMode below replaces it. Taking 1 from the old
        // element and adding 1 to the new keeps the group's number of talking members unchanged.
        statistics.AddToElement(*m->GetActiveSkillGroup(), m->GetTalkingMode(), -1);
        statistics.AddToElement(*m->GetActiveSkillGroup(), mode, 1);
    }
    m->SetTalkingMode(mode);
    // The entry takes the mode even when no count was moved, so it agrees with the membership.
    voice->m_TalkingMode = mode;
}

}  // namespace agent_completion
