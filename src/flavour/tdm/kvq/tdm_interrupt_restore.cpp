/*
 * Brings an agent back from an interrupt in one MRD. It first returns the interrupted memberships
 * to their saved states, tracing and reporting each, then does the same for the agent's tasks, and
 * finally sends the agent's real-time record. The saved states come from the memberships and the
 * tasks themselves, so the interrupt must have stored them beforehand. The record goes last so
 * that it follows the restored states.
 */
#include "flavour/tdm/kvq/tdm_interrupt_restore.h"

#include <vector>

#include "foundation/lnq/lnq.h"
#include "messages/central/wzu/wzu_elements.h"
#include "messages/peripheral/texts/agent_names.h"
#include "model/agent/agent.h"
#include "model/agent/agent_environment.h"
#include "model/agent/agent_skill_group.h"
#include "model/agent/data/agent_codes.h"
#include "model/agent/mrd_list_entry.h"
#include "model/agent/seams/agent_task_actions.h"
#include "model/agent/state/agent_cti_report.h"
#include "model/agent/state/agent_state_machine.h"
#include "model/agent/task_record/task_record.h"
#include "model/multichannel/mrd_availability.h"
#include "model/peripheral/peripheral.h"
#include "model/peripheral_agents/agent_state_batch.h"
#include "model/peripheral_agents/peripheral_agents.h"

namespace as = agent_state;

namespace tdm_kvq {

void RestoreInterruptedSkillGroupStates(PeripheralAgents& agents, Agent& agent, MRDListEntry& entry,
                                        int32_t eventCode, bool close) {
    const int32_t mrdID = entry.GetMRDomainID();
    for (AgentSkillGroup* m : mrd_availability::MembershipsOf(entry)) {
        if (m->IsBaseGroupThatHasSubgroups() || m->HasBeenDeleted() || m->GetState() != as::INTERRUPTED)
            continue;
        int32_t state = m->GetStateWhenInterrupted();
        // A membership saved as NOT_ACTIVE may have been made not ready earlier from a busier
        // state. If that earlier state is BUSY_OTHER, the membership returns to BUSY_OTHER; if it
        // is NOT_READY, the saved NOT_ACTIVE stands.
        if (state == as::NOT_ACTIVE && m->GetStateWhenMadeNotReady() != as::NOT_READY)
            state = m->GetStateWhenMadeNotReady();
        const int32_t number = m->GetSkillGroupPeripheralNumber();
        agent_states::SetAgentState(agent, state, 0, number, -1, 0, mrdID, true);
        if (Peripheral* peripheral = agents.GetPeripheral()) {
            AgentStateTraceRecord trace;
            trace.skillGroupNumber = number;
            trace.eventCode = eventCode;
            trace.reason = m->GetReasonCode();
            trace.state = state;
            trace.direction = agent_cti::GetDirectionType(agent, mrdID);
            trace.mrdID = mrdID;
            GetAgentStateTraceRecords().SendAgentStateTrace(*peripheral, agent, trace);
        }
        // A membership without a configured skill group has none to report under.
        if (m->GetActiveSkillGroup() == nullptr) continue;
        agents.AgentStateTable(agent, wzu::AS_SGRT_SKILL_GROUP_SKILL_TARGET_ID, m->GetSkillTargetID(), false);
        // Reads the state back after SetAgentState, so the element reports what the membership now
        // holds, while the trace above names the state that was asked for.
        agents.AgentStateTable(agent, wzu::AS_SGRT_AGENT_STATE, agent_batch::WZUState(m->GetState()), false);
    }
    std::vector<TaskRecord*> tasks;
    entry.FindTaskObjByAgentSTID(&tasks, agent.GetSkillTargetID());
    if (agent_env::TraceTaskEvents()) {
        if (tasks.empty())
            LNQTraceMessage(
                "Peripheral::RestoreInterruptedSkillGroupStates - Agent %ld does not have any in progress "
                "for "
                "the MRD %ld",
                static_cast<long>(agent.GetSkillTargetID()), static_cast<long>(mrdID));
        else
            LNQTraceMessage(
                "Peripheral::RestoreInterruptedSkillGroupStates - Agent %ld has %ld tasks in progress in the "
                "MRD %ld",
                static_cast<long>(agent.GetSkillTargetID()), static_cast<long>(tasks.size()),
                static_cast<long>(mrdID));
    }
    for (TaskRecord* task : tasks) {
        const int32_t saved = task->GetStateWhenInterrupted();
        // A saved TS_LOGGED_OUT is no state to return to: the task is traced and skipped, keeping
        // its current and its saved state.
        if (saved == task_state::TS_LOGGED_OUT) {
            LNQTraceMessage(
                "Peripheral::RestoreInterruptedSkillGroupStates - Invalid Previous state %s for the Task "
                "%ld ",
                TaskStateName(saved), static_cast<long>(task->GetTaskID().day));
            continue;
        }
        GetAgentTaskActions().SetState(*task, saved);
        // Clears the saved state once it has been used, so that it does not serve for a later
        // interrupt.
        task->ResetTaskStateWhenInterrupted();
    }
    // Stays after both loops; the caller's close flag decides whether the agent's record is closed
    // with it.
    agents.SendAgentRealTime(agent, -1, false, entry.GetReasonCode(), -1, false, mrdID, close);
}

}  // namespace tdm_kvq
