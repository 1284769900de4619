/*
 * Sends the real-time elements of an agent's voice MRD and keeps the MRD entry's own active values
 * in step with them. One walk over the instrument's lines collects the held count and the
 * skill-group number and sends service and call data on the way; the skill group is worked out
 * from that number afterwards, so the walk has to come first. Without the full flag the work stops
 * there; with it the state elements follow. The close flag takes effect only at the very end of
 * either path, so that elements are not put after the record is closed.
 */
#include "flavour/tdm/agent_table/tdm_agent_line_real_time.h"

#include <string>

#include "flavour/tdm/agent/priority_numbers.h"
#include "flavour/tdm/agent_table/tdm_agent_state_table.h"
#include "foundation/ctrl_trace/ctrl_trace.h"
#include "messages/central/wzu/wzu_elements.h"
#include "model/agent/agent.h"
#include "model/agent/agent_line.h"
#include "model/agent/agent_skill_group.h"
#include "model/agent/data/agent_codes.h"
#include "model/agent/mrd_list_entry.h"
#include "model/agent/state/agent_cti_report.h"
#include "model/peripheral/peripheral.h"
#include "model/peripheral_agents/agent_line_call.h"
#include "model/peripheral_agents/agent_state_batch.h"
#include "model/peripheral_agents/peripheral_agents.h"
#include "statistics/skill_group/agent_group_perform.h"

namespace tdm_agent_table {
namespace {

namespace as = agent_state;

// The MRD states in which the agent works on a line: TALKING to BUSY_OTHER, HOLD, ACTIVE, PAUSED and
// INTERRUPTED (not UNKNOWN).
bool IsActiveState(int32_t state) {
    // A state not listed counts as not working, which makes the sender reset the group, service
    // and call elements to zero or default values.
    switch (state) {
        case as::TALKING:
        case as::WORK_NOT_READY:
        case as::WORK_READY:
        case as::BUSY_OTHER:
        case as::HOLD:
        case as::ACTIVE:
        case as::PAUSED:
        case as::INTERRUPTED:
            return true;
        default:
            return false;
    }
}

// The skill group a line's number names in the real-time record: its own, or for a priority sub-group
// without one, the base's when the agent's base membership reports.
AgentGroupPerform* RealTimeGroup(PeripheralAgents& agents, Agent& agent, MRDListEntry& voice,
                                 int32_t number) {
    // Gives null for no number, for an unknown number without a priority, and for a base
    // membership that does not report; the sender then puts skill group 0.
    if (number == -1) return nullptr;
    if (AgentGroupPerform* group = agents.FindAgentGroupPerformByPeripheralNumber(number)) return group;
    if (!tdm_priority::CarriesPriority(number)) return nullptr;
    AgentSkillGroup* base =
        agent.FindSkillGroupByPeripheralNumberInMRD(tdm_priority::BaseNumber(number), &voice);
    return IsReportable(agents, base) ? base->GetActiveSkillGroup() : nullptr;
}

// Binds the agent, its voice entry and the peripheral's agents for one send. It holds references
// only and must not outlive the call that made it.
class LineRecord {
  public:
    LineRecord(PeripheralAgents& agents, Agent& agent, MRDListEntry& voice)
        : m_Agents(agents), m_Agent(agent), m_Voice(voice) {}

    // The last argument false leaves the record open, so further elements can follow.
    void Put(int element, int32_t value) { m_Agents.AgentStateTable(m_Agent, element, value, false); }
    void PutText(int element, const std::string& text) {
        m_Agents.AgentStateStringTable(m_Agent, element, text, false);
    }

    // Elements 32, 33, 30 and 31, also kept as the MRD entry's values for Zelvo.
    void CallElements(const AgentLineCallValues& call) {
        // Each value goes to the record and to the MRD entry, and the two must stay paired or the
        // entry would show another call than the record. Given a default AgentLineCallValues, the
        // same calls reset both. When several lines have calls, the entry keeps the values of the
        // last one.
        Put(wzu::AS_RT_CAMPAIGN_ID, call.campaignID);
        m_Voice.SetActiveCampaignIDForQex(call.campaignID);
        Put(wzu::AS_RT_QUERY_RULE_ID, call.queryRuleID);
        m_Voice.SetActiveQueryRuleIDForQex(call.queryRuleID);
        PutText(wzu::AS_RT_CUSTOMER_PHONE_NUMBER, call.customerPhoneNumber);
        m_Voice.SetActiveCustomerPhoneNumber(call.customerPhoneNumber);
        PutText(wzu::AS_RT_CUSTOMER_ACCOUNT_NUMBER, call.customerAccountNumber);
        m_Voice.SetActiveCustomerAccountNumber(call.customerAccountNumber);
    }

    // The agent state trace record of a line's call.
    void TraceLineCall(const AgentLine& line, const AgentLineCallValues& call, int32_t state) {
        Peripheral* peripheral = m_Agents.GetPeripheral();
        if (peripheral == nullptr) return;
        const int32_t number = line.GetSkillGroupPeripheralNumber();
        // The reason code comes from the agent's membership in the line's skill group; without a
        // number or a membership the trace carries 0.
        const AgentSkillGroup* m =
            number == -1 ? nullptr : m_Agent.FindSkillGroupByPeripheralNumberInMRD(number, &m_Voice);
        AgentStateTraceRecord trace;
        trace.skillGroupNumber = number;
        trace.eventCode = agent_batch::TraceEventCode(state);
        trace.reason = m != nullptr ? m->GetReasonCode() : 0;
        trace.state = state;
        trace.direction = agent_cti::GetDirectionType(m_Agent, kVoiceMRD);
        trace.mrdID = kVoiceMRD;
        trace.lineRouterCallKey = line.GetRouterCallKey();
        trace.callID = call.callID;
        trace.routerCallKeyDay = call.routerCallKeyDay;
        trace.routerCallKey = call.routerCallKey;
        trace.routerCallKeySequence = call.routerCallKeySequence;
        GetAgentStateTraceRecords().SendAgentStateTrace(*peripheral, m_Agent, trace);
    }

  private:
    PeripheralAgents& m_Agents;
    Agent& m_Agent;
    MRDListEntry& m_Voice;
};

}  // namespace

// With full false this is a short update: no call data from the lines, no trace and no state
// elements, and the hold element only when SetLinesOnHold reports true.
void SendAgentLineRealTime(PeripheralAgents& agents, Agent& agent, int32_t mrdID, bool close, bool full) {
    MRDListEntry* voice = agent.GetMRDListEntry(mrdID);
    if (voice == nullptr || mrdID != kVoiceMRD) {
        // Only the voice MRD has lines: the others (and a missing entry's trace) keep the common form.
        agents.UpdateAgentLineSGRealTime(agent, mrdID, close, full);
        return;
    }
    const int32_t state = voice->GetState();
    const bool active = IsActiveState(state);
    LineRecord out(agents, agent, *voice);
    out.Put(wzu::AS_MEDIA_ROUTING_DOMAIN_ID, kVoiceMRD);

    Peripheral* peripheral = agents.GetPeripheral();
    AgentInstrument* instrument = agent.GetInstrument();
    int32_t held = 0;
    int32_t number = -1;
    // The upper bound is included. Without an instrument the loop does not run, leaving no held
    // lines and the number -1.
    for (int32_t i = 0; instrument != nullptr && i <= AgentLine::kMaxHandle; ++i) {
        const AgentLine* line = instrument->GetLineByIndex(i);
        if (line == nullptr) continue;
        // Counted before the test for an active state, so held lines count even for an agent who
        // is not at work.
        if (line->GetLineState() == 2) ++held;
        if (active) {
            if (line->GetServiceSkillTargetID() >= 0)
                out.Put(wzu::AS_RT_SERVICE_SKILL_TARGET_ID, line->GetServiceSkillTargetID());
            // A line without a number does not wipe out an earlier one: lines with 500, -1 and 700
            // give 700, lines with 500 and -1 give 500.
            if (line->GetSkillGroupPeripheralNumber() != -1) number = line->GetSkillGroupPeripheralNumber();
        }
        AgentLineCallValues call;
        // The call is looked up only for the full record, and a line without a call adds neither
        // elements nor a trace.
        if (full && peripheral != nullptr && GetAgentLineCalls().FindLineCall(*peripheral, *line, &call)) {
            out.CallElements(call);
            out.TraceLineCall(*line, call, state);
        }
    }
    // SetLinesOnHold stands first in the condition because it must run in both modes: it stores
    // the count that the full record reads back further down. Put after the test of full, it would
    // be skipped there and an old count sent.
    if (agent.SetLinesOnHold(held) && !full) out.Put(wzu::AS_RT_ON_HOLD, held > 0 ? 1 : 0);

    int32_t reason = 0;
    if (active) {
        // The invoke id goes out once and is then reset to -1. In the other active states it is
        // left in place until the agent is TALKING or ACTIVE.
        if ((state == as::TALKING || state == as::ACTIVE) && agent.GetActiveCallInvokeID() != -1) {
            out.Put(wzu::AS_SGRT_CALL_INVOKE_ID, agent.GetActiveCallInvokeID());
            agent.SetActiveCallInvokeID(-1);
        }
        AgentGroupPerform* group = RealTimeGroup(agents, agent, *voice, number);
        const int32_t groupID = group != nullptr ? group->GetSkillTargetID() : 0;
        out.Put(wzu::AS_RT_SKILL_GROUP_SKILL_TARGET_ID, groupID);
        // Zelvo is shown the base skill group the configuration names for it (its own when none).
        const int32_t base = group != nullptr ? group->GetBaseSkillTargetID() : 0;
        // The record and the entry may name different groups: for a group 5003 with base 5000 the
        // record gets 5003 and the entry 5000; with base 0 both get 5003.
        voice->SetActiveSkillGroupAndPQ(base > 0 ? base : groupID, 0);
    } else {
        // An agent not at work gets explicit zeros and defaults, so that the values of the last
        // call do not stay on show.
        out.Put(wzu::AS_RT_SKILL_GROUP_SKILL_TARGET_ID, 0);
        voice->SetActiveSkillGroupAndPQ(0, 0);
        out.Put(wzu::AS_RT_SERVICE_SKILL_TARGET_ID, 0);
        out.CallElements(AgentLineCallValues{});
        // Any other state, the active ones included, sends reason 0.
        if (state == as::NOT_READY || state == as::LOGOUT) reason = voice->GetReasonCode();
    }
    if (!full) {
        if (close) agents.CloseAgentStateRecord(agent);
        return;
    }
    // Null without an instrument, without a current line or when the index has no line; the
    // duration below then falls back to the MRD entry's.
    const AgentLine* current = instrument != nullptr && agent.GetCurrentLine() >= 0
                                   ? instrument->GetLineByIndex(agent.GetCurrentLine())
                                   : nullptr;
    out.Put(wzu::AS_RT_AGENT_STATE, AgentStateToWZU(state));
    out.Put(wzu::AS_RT_AVAILABLE_IN_MRD, voice->GetAvailabilityStatus());
    out.Put(wzu::AS_RT_REASON_CODE, reason);
    // While TALKING the time is that of the current line, in other states that of the MRD state.
    out.Put(wzu::AS_RT_DURATION_AGENT_STATE, state == as::TALKING && current != nullptr
                                                 ? current->GetDurationCurrentState()
                                                 : voice->GetDurationCurrentState());
    out.Put(wzu::AS_RT_DURATION_TASK_LEVEL, voice->GetDurationCurrentTaskLevel());
    out.Put(wzu::AS_RT_DURATION_LOGIN, voice->GetDurationLogin());
    out.Put(wzu::AS_RT_DIRECTION, agent_cti::GetDirectionType(agent, kVoiceMRD));
    // Sent here without regard to a change, since the short update's hold element is left out when
    // full is set.
    out.Put(wzu::AS_RT_ON_HOLD, agent.GetLinesOnHold() > 0 ? 1 : 0);
    out.Put(wzu::AS_RT_PHONE_TYPE, agent.GetPhoneType());
    // qvo-tdm passes the remote number on as the agent has it.
    out.PutText(wzu::AS_RT_REMOTE_PHONE_NUMBER, agent.GetRemotePhoneNumber());
    out.Put(wzu::AS_RT_REQUEST_SUPERVISOR_ASSIST, agent.GetSupervisorAssistFlag() ? 1 : 0);
    out.Put(wzu::AS_RT_DESTINATION, agent.GetDestinationType());
    if (agent.GetNetworkTargetID() != -1)
        out.Put(wzu::AS_RT_NETWORK_TARGET_ID_ADD, agent.GetNetworkTargetID());
    // Has to stay the last element, as it alone passes close on; a new element belongs above it.
    agents.AgentStateTable(agent, wzu::AS_RT_CTI_SESSION_OPEN, agent.GetCTIClientStatus(), close);
}

}  // namespace tdm_agent_table
