#include "model/multichannel/task_table.h"

#include "controller/global_information.h"
#include "controller/qvo_ctrl_block.h"
#include "foundation/ctrl_trace/ctrl_trace.h"
#include "messages/central/wzu/wzu_elements.h"
#include "model/agent/agent.h"
#include "model/agent/agent_skill_group.h"
#include "model/agent/mrd_list_entry.h"
#include "model/agent/seams/agent_peripheral_tables.h"
#include "model/agent/seams/agent_tasks.h"
#include "model/agent/state/agent_cti_report.h"
#include "model/multichannel/mrd_availability.h"
#include "model/multichannel/mrd_configuration.h"
#include "model/peripheral/peripheral.h"
#include "model/peripheral_agents/peripheral_agents.h"

namespace {

int32_t MRDOfTask(const TaskObj& task, const Agent& agent) {
    // A task is listed in exactly one entry of its agent.
    for (int32_t i = 0; i < agent.GetNumMRDListEntries(); ++i) {
        MRDListEntry* entry = agent.GetMRDListEntryByIndex(i);
        if (entry == nullptr) continue;
        const AgentTasks::TaskID id = GetAgentTasks().GetTaskID(task);
        if (entry->FindTask(id.day, id.routerCallKey, id.sequenceNumber) == &task)
            return entry->GetMRDomainID();
    }
    return -1;
}

int32_t PeripheralIDOf(PeripheralAgents& agents) {
    return agents.GetPeripheral() != nullptr ? agents.GetPeripheral()->GetPeripheralID() : -1;
}

}  // namespace

void PeripheralTasks::EndTaskInMRD(Agent& agent, MRDListEntry& entry, TaskObj* task, bool close) {
    if (task == nullptr) return;
    AgentTasks& tasks = GetAgentTasks();
    const int32_t mrdID = entry.GetMRDomainID();
    m_Agents.AgentStateTable(agent, wzu::AS_MEDIA_ROUTING_DOMAIN_ID, mrdID, false);
    tasks.SaveStateWhenTerminated(*task);
    tasks.SetState(*task, task_state::TS_LOGGED_OUT);
    MRDAvailability availability(m_Agents);
    AgentSkillGroup* membership = agent.FindSkillGroupInMRD(tasks.GetSkillGroupSkillTargetID(*task), &entry);
    availability.UpdateSkillGroupStatesIfNecessary(agent, entry, membership, *task, mrd_events::kTaskEnded,
                                                   false, 0);
    QVOCtrlBlock* block = GetGlobalInformation()->GetQVOCB();
    if (block != nullptr && block->GetNumCTIServers() > 0) tasks.SendCTIEndTaskEvents(*task);
    tasks.Terminate(*task);
    agent_cti::UpdateCTIServerAgentState(agent, nullptr, entry.GetState(), 0, 0, mrdID);
    availability.HandleAgentInterruptDoneIfNeeded(entry, agent, close);
}

void PeripheralTasks::EndTask(TaskObj* task, bool close) {
    if (task == nullptr) return;
    const int32_t agentID = GetAgentTasks().GetAgentSkillTargetID(*task);
    Agent* agent = GetPeripheralAgentTables().FindAgent(agentID);
    if (agent == nullptr) {
        QVOTraceMessage(FAIL_CONFIG, "Peripheral::EndTask - agent %d not found on PID:%d!", agentID,
                        PeripheralIDOf(m_Agents));
        return;
    }
    const int32_t mrdID = MRDOfTask(*task, *agent);
    MRDListEntry* entry = agent->GetMRDListEntry(mrdID);
    if (entry == nullptr) {
        QVOTraceMessage(FAIL_MULTICHANNEL,
                        "Peripheral::EndTask - No Media Routing Domain found with MRDomainID '%d'", mrdID);
        return;
    }
    EndTaskInMRD(*agent, *entry, task, close);
}

bool PeripheralTasks::EndAllTasks(MRDListEntry* entry, int32_t disposition, int32_t applicationDisposition) {
    if (entry == nullptr) return false;
    AgentTasks& tasks = GetAgentTasks();
    bool allEnded = true;
    // Each task is ended for its own agent; a task whose agent is unknown stays (and the result says so).
    for (TaskObj* task : entry->ListTasks()) {
        const int32_t agentID = tasks.GetAgentSkillTargetID(*task);
        Agent* agent = GetPeripheralAgentTables().FindAgent(agentID);
        if (agent == nullptr) {
            QVOTraceMessage(FAIL_AGENT, "Peripheral::EndAllTasks - Agent:%d not found!", agentID);
            allEnded = false;
            continue;
        }
        m_Agents.ReserveWZUAgentMessage(PeripheralAgents::kTableUpdate,
                                        PeripheralAgents::kRoomPerMembership * entry->GetNumSkillGroups());
        tasks.SetHZXDisposition(*task, disposition);
        if (applicationDisposition != -1) tasks.SetApplicationDisposition(*task, applicationDisposition);
        EndTaskInMRD(*agent, *entry, task, false);
    }
    return allEnded;
}

// ---- the agent model's task ending ----

namespace {

class TaskEndingProvider : public AgentTaskEnding {
  public:
    void TerminateAgentTask(PeripheralBase& peripheral, Agent& agent, MRDListEntry& entry,
                            TaskObj& task) override {
        if (PeripheralAgents* agents = PeripheralAgents::Of(peripheral)) {
            agents->ReserveAgentStateRecords(agent);
            PeripheralTasks(*agents).EndTaskInMRD(agent, entry, &task, true);
        }
    }
    void EndTask(PeripheralBase& peripheral, TaskObj& task) override {
        if (PeripheralAgents* agents = PeripheralAgents::Of(peripheral))
            PeripheralTasks(*agents).EndTask(&task, true);
    }
};

}  // namespace

namespace peripheral_tasks {

void InstallAgentTaskEnding() {
    static TaskEndingProvider provider;
    SetAgentTaskEnding(&provider);
}

}  // namespace peripheral_tasks
