/*
 * Keeps the table of a peripheral's tasks, ends tasks, and suspends or restores agents in a media
 * routing domain. The index, the buckets, the count and the scan position all live in
 * PeripheralAgents, so a PeripheralTasks can be made wherever one is needed. The ways of ending a
 * task, singly, for a whole MRD entry or by age, meet in EndTaskInMRD. Suspending marks an agent's
 * entry; reconnecting clears the mark, and an MRD going out of service ends the tasks or logs out
 * agents still marked. Room in the agent message is reserved before an agent's changes are
 * written.
 */
#include "model/multichannel/task_table.h"

#include <algorithm>
#include <cstdint>
#include <mutex>
#include <string>

#include "controller/global_information.h"
#include "controller/qvo_ctrl_block.h"
#include "foundation/ctrl_trace/ctrl_trace.h"
#include "foundation/lnq/lnq.h"
#include "foundation/lnq/lnq_event.h"
#include "messages/central/wzu/wzu_elements.h"
#include "messages/peripheral/kvq/kvq_catalogue.h"
#include "messages/peripheral/kvq/kvq_msg.h"
#include "messages/peripheral/kvq/kvq_send.h"
#include "model/agent/agent.h"
#include "model/agent/agent_environment.h"
#include "model/agent/agent_skill_group.h"
#include "model/agent/mrd_list_entry.h"
#include "model/agent/seams/agent_peripheral_tables.h"
#include "model/agent/seams/agent_task_actions.h"
#include "model/agent/state/agent_cti_report.h"
#include "model/agent/state/agent_state_machine.h"
#include "model/agent/task_record/task_record.h"
#include "model/multichannel/kvq_agent_login.h"
#include "model/multichannel/kvq_agent_modes.h"
#include "model/multichannel/mrd_availability.h"
#include "model/multichannel/mrd_configuration.h"
#include "model/peripheral/peripheral.h"
#include "model/peripheral_agents/peripheral_agents.h"
#include "platform/message_table.h"

namespace {

// Looks the id up in each of the agent's entries and accepts a hit only if it is this very object,
// so a different task with an equal id is not mistaken for it. Returns -1 when no entry lists the
// task.
int32_t MRDOfTask(const TaskRecord& task, const Agent& agent) {
    // A task is listed in exactly one entry of its agent.
    for (int32_t i = 0; i < agent.GetNumMRDListEntries(); ++i) {
        MRDListEntry* entry = agent.GetMRDListEntryByIndex(i);
        if (entry == nullptr) continue;
        const TaskID id = task.GetTaskID();
        if (entry->FindTask(id.day, id.routerCallKey, id.sequenceNumber) == &task)
            return entry->GetMRDomainID();
    }
    return -1;
}

// Gives -1 without a peripheral, so that the traces can still be written.
int32_t PeripheralIDOf(PeripheralAgents& agents) {
    return agents.GetPeripheral() != nullptr ? agents.GetPeripheral()->GetPeripheralID() : -1;
}

}  // namespace

// The common end of a task. The order matters: the state is saved before it is overwritten, the
// skill group states are worked out while the task can still be read, and the task is not touched
// after Terminate. The close flag only travels on to the interrupt handling at the end.
void PeripheralTasks::EndTaskInMRD(Agent& agent, MRDListEntry& entry, TaskRecord* task, bool close) {
    if (task == nullptr) return;
    const int32_t mrdID = entry.GetMRDomainID();
    m_Agents.AgentStateTable(agent, wzu::AS_MEDIA_ROUTING_DOMAIN_ID, mrdID, false);
    // Has to come before SetState, which replaces the state being saved with TS_LOGGED_OUT.
    task->SaveStateWhenTerminated();
    GetAgentTaskActions().SetState(*task, task_state::TS_LOGGED_OUT);
    MRDAvailability availability(m_Agents);
    AgentSkillGroup* membership = agent.FindSkillGroupInMRD(task->GetSkillGroupSkillTargetID(), &entry);
    availability.UpdateSkillGroupStatesIfNecessary(agent, entry, membership, *task, mrd_events::kTaskEnded,
                                                   false, 0);
    QVOCtrlBlock* block = GetGlobalInformation()->GetQVOCB();
    // Sent before Terminate because the events are made from the task. A missing control block
    // counts as no CTI servers.
    if (block != nullptr && block->GetNumCTIServers() > 0) GetAgentTaskActions().SendCTIEndTaskEvents(*task);
    GetAgentTaskActions().Terminate(*task);
    agent_cti::UpdateCTIServerAgentState(agent, nullptr, entry.GetState(), 0, 0, mrdID);
    availability.HandleAgentInterruptDoneIfNeeded(entry, agent, close);
}

// Works out agent and entry from the task itself. If either cannot be found, the failure is traced
// and the task is left as it was.
void PeripheralTasks::EndTask(TaskRecord* task, bool close) {
    if (task == nullptr) return;
    const int32_t agentID = task->GetAgentSkillTargetID();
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

// Returns true for an entry without tasks and false for a null one. One task that cannot be ended
// does not stop the others.
bool PeripheralTasks::EndAllTasks(MRDListEntry* entry, int32_t disposition, int32_t applicationDisposition) {
    if (entry == nullptr) return false;
    bool allEnded = true;
    // Each task is ended for its own agent; a task whose agent is unknown stays (and the result says so).
    for (TaskRecord* task : entry->ListTasks()) {
        const int32_t agentID = task->GetAgentSkillTargetID();
        Agent* agent = GetPeripheralAgentTables().FindAgent(agentID);
        if (agent == nullptr) {
            QVOTraceMessage(FAIL_AGENT, "Peripheral::EndAllTasks - Agent:%d not found!", agentID);
            allEnded = false;
            continue;
        }
        // Reserved afresh for each task, with room for every skill group of the entry, since
        // ending one task may change the state of each membership.
        m_Agents.ReserveWZUAgentMessage(PeripheralAgents::kTableUpdate,
                                        PeripheralAgents::kRoomPerMembership * entry->GetNumSkillGroups());
        task->SetHZXDisposition(disposition);
        // An application disposition of -1 means none was given; the task keeps what it has.
        if (applicationDisposition != -1) task->SetApplicationDisposition(applicationDisposition);
        // Passes false for close because further tasks may follow; the callers below close the
        // agent's record once, after the loop.
        EndTaskInMRD(*agent, *entry, task, false);
    }
    return allEnded;
}

// ---- the table ----

namespace {

// The placeholders follow the argument order of the event, with the text last: task 1.20.3 of
// agent 5001 in MRD 5, ended after 61 seconds with a task life of 60.
const platform::MessageText kTaskTableTexts[] = {
    // Agent, MRD, age and task life in seconds, the task id.
    {PeripheralTasks::kEventTaskLifeExceeded,
     "Task %5 of agent %1 in MRD %2 was ended after %3 seconds: the MRD's task life is %4 seconds."},
};

// Called before each event that uses the texts; call_once makes sure they are added a single time.
void AddTaskTableTexts() {
    static std::once_flag once;
    std::call_once(once, [] {
        platform::BuiltInMessageTable().Add(kTaskTableTexts,
                                            sizeof kTaskTableTexts / sizeof kTaskTableTexts[0]);
    });
}

// The bucket of a task's id: the one the task keeps for it (set with the id), else worked out.
int32_t FiledBucketOf(const TaskRecord& task, const TaskID& id) {
    const int32_t kept = task.GetHashIndex();
    // Negative means the task keeps no bucket. Adding and removing both ask here, so a task is
    // taken from the bucket it was put in as long as its kept index does not change in between.
    return kept >= 0 ? kept : TaskBucketOf(id);
}

// Day, router call key and sequence number joined by dots: {1, 20, 3} becomes "1.20.3".
std::string TaskIDText(const TaskID& id) {
    return std::to_string(id.day) + "." + std::to_string(id.routerCallKey) + "." +
           std::to_string(id.sequenceNumber);
}

}  // namespace

int32_t PeripheralTasks::BucketOf(int32_t day, int32_t routerCallKey, int32_t sequenceNumber) {
    return TaskBucketOf({day, routerCallKey, sequenceNumber});
}

int32_t PeripheralTasks::GetNumTasks() const {
    return m_Agents.m_NumTasks;
}

// Lookups go through the index by id; the buckets are there for the dead-task scan to walk a part
// at a time.
TaskRecord* PeripheralTasks::FindTaskObj(int32_t day, int32_t routerCallKey, int32_t sequenceNumber) const {
    return m_Agents.TaskIndex().Find({day, routerCallKey, sequenceNumber});
}

// The index decides whether the task is new. If its id is already filed, the earlier task stays,
// and buckets and count are not touched, so all three keep agreeing.
void PeripheralTasks::AddTaskObj(TaskRecord* task) {
    if (task == nullptr) return;
    const TaskID id = task->GetTaskID();
    if (!m_Agents.TaskIndex().Insert({id.day, id.routerCallKey, id.sequenceNumber}, task)) {
        QVOTraceMessage(
            FAIL_MULTICHANNEL,
            "Peripheral::AddTaskObj - TaskObj '%d.%d.%d' already in Task Object Hash Table for Peripheral "
            "'%d'",
            id.day, id.routerCallKey, id.sequenceNumber, PeripheralIDOf(m_Agents));
        return;
    }
    m_Agents.TaskBuckets()[static_cast<size_t>(FiledBucketOf(*task, id))].push_back(task);
    ++m_Agents.m_NumTasks;
}

// Returns 1 only when this very task was filed under its id. For null, an unknown id or another
// task under the same id it traces the case and returns 0, with buckets and count unchanged.
int32_t PeripheralTasks::RemoveTaskObj(TaskRecord* task) {
    if (task == nullptr) {
        QVOTraceMessage(FAIL_MULTICHANNEL, "Peripheral::RemoveTaskObj - TaskObj is NULL. PeripheralID = %ld",
                        static_cast<long>(PeripheralIDOf(m_Agents)));
        return 0;
    }
    const TaskID id = task->GetTaskID();
    TaskRecord* found =
        m_Agents.TaskIndex().EraseIfFiledFor({id.day, id.routerCallKey, id.sequenceNumber}, task);
    if (found == nullptr) {
        const long peripheralID = PeripheralIDOf(m_Agents);
        QVOTraceMessage(
            FAIL_MULTICHANNEL,
            "Peripheral::RemoveTaskObj - TaskObj '%ld.%ld.%ld' is not in Task Object Hash Table for "
            "Peripheral %ld",
            static_cast<long>(id.day), static_cast<long>(id.routerCallKey),
            static_cast<long>(id.sequenceNumber), peripheralID);
        return 0;
    }
    // Equal ids are not enough: going on here would lower the count for a task that was not the
    // one filed.
    if (found != task) {
        const long peripheralID = PeripheralIDOf(m_Agents);
        QVOTraceMessage(
            FAIL_MULTICHANNEL,
            "Peripheral::RemoveTaskObj - TaskObj '%ld.%ld.%ld' is not in Task Object Hash Table for "
            "Peripheral %ld. Found different TaskObj. Found 0x%x, TobeRemoved 0x%x",
            static_cast<long>(id.day), static_cast<long>(id.routerCallKey),
            static_cast<long>(id.sequenceNumber), peripheralID,
            static_cast<unsigned>(reinterpret_cast<uintptr_t>(found)),
            static_cast<unsigned>(reinterpret_cast<uintptr_t>(task)));
        return 0;
    }
    m_Agents.TaskBuckets()[static_cast<size_t>(FiledBucketOf(*task, id))].erase(task);
    --m_Agents.m_NumTasks;
    return 1;
}

// Ends tasks that have outlived their MRD's task life. Each call looks at kBucketsPerScan buckets
// and stores where it stopped, so the cost of a full pass is spread over several calls.
void PeripheralTasks::MonitorDeadTasks() {
    int32_t index = m_Agents.m_NextMonitorDeadTaskHashIndex;
    const uint64_t now = agent_env::Now();
    for (int32_t scanned = 0; scanned < kBucketsPerScan; ++scanned, ++index) {
        // Tested at the top because the stored index may equal kBuckets when the last scan stopped
        // right at the end.
        if (index >= kBuckets) index = 0;
        const TaskBucket& filed = m_Agents.TaskBuckets()[static_cast<size_t>(index)];
        // A copy: ending a task takes it out of the bucket.
        const std::vector<TaskRecord*> bucket(filed.begin(), filed.end());
        for (TaskRecord* task : bucket) {
            const uint64_t start = task->GetTaskInitTime();
            // Ten million clock units make a second, and half a second is added to round to the
            // nearest: 604,000,000 units give 60, 605,000,000 give 61. A start of 0, or one not
            // before now, counts as age 0; without that test the unsigned subtraction would wrap
            // to a huge age.
            const int32_t age =
                start != 0 && start < now ? static_cast<int32_t>((now - start + 5000000) / 10000000) : 0;
            const int32_t mrdID = task->GetMRDomainID();
            MediaRoutingDomainSettings settings;
            if (!GetMediaRoutingDomains().FindMediaRoutingDomain(mrdID, &settings)) {
                QVOTraceMessage(FAIL_CONFIG, "Peripheral::MonitorDeadTasks - MRD %d not found!", mrdID);
                continue;
            }
            const int32_t life = settings.taskLife;
            // A life of 0 or less means no limit. With a life of 60 a task aged 60 stays and one
            // aged 61 is ended.
            if (life <= 0 || life >= age) continue;
            // Copied now because the message to the CTI side is built after the task has been
            // ended.
            const TaskID id = task->GetTaskID();
            const std::string text = TaskIDText(id);
            if (agent_env::TraceTaskEvents())
                LNQTraceMessage("Peripheral::MonitorDeadTasks -- Task %s terminated", text.c_str());
            const int32_t agentID = task->GetAgentSkillTargetID();
            AddTaskTableTexts();
            LNQEventI4S1(kEventTaskLifeExceeded, 0, 0, agentID, mrdID, age, life, text.c_str());
            Agent* agent = GetPeripheralAgentTables().FindAgent(agentID);
            if (agent == nullptr) {
                QVOTraceMessage(
                    FAIL_MULTICHANNEL,
                    "Peripheral::MonitorDeadTasks - No agent found with agent skill target id '%d'", agentID);
                continue;
            }
            // The agent may belong to another peripheral than the one being scanned. Its records
            // then go through that peripheral's agents; this one's serve when the agent has none.
            PeripheralAgents* own =
                agent->GetPeripheral() != nullptr ? PeripheralAgents::Of(*agent->GetPeripheral()) : nullptr;
            PeripheralAgents& agents = own != nullptr ? *own : m_Agents;
            agents.ReserveAgentStateRecords(*agent);
            // Set before EndTask, so the reason is already on the task when its end is reported.
            task->SetHZXDisposition(task_disposition::kMaxTaskLifetimeExceeded);
            PeripheralTasks(agents).EndTask(task, true);
            KVQMsg event(KVQ_MAX_TASK_LIFETIME_EXCEEDED_EVENT);
            event.SetTaskID(KVQField::TaskID, KVQTaskID{id.day, id.routerCallKey, id.sequenceNumber});
            event.SetInt(KVQField::AgentID, agentID);
            event.SetInt(KVQField::MRDID, mrdID);
            SendKVQMsg(event);
        }
    }
    // Stored unwrapped; the next scan wraps it before use.
    m_Agents.m_NextMonitorDeadTaskHashIndex = index;
}

// ---- suspension and re-initialisation ----

void PeripheralTasks::SuspendAgentsInMRD(int32_t mrdID) {
    for (Agent* agent : m_Agents.ListAgents()) SuspendAgentInMRD(agent, mrdID);
}

// Takes an agent out of work in one MRD while its tasks stay listed. An agent that is logged out
// there, or already in WORK_NOT_READY, is skipped, so a repeated suspension does not save the mode
// a second time.
void PeripheralTasks::SuspendAgentInMRD(Agent* agent, int32_t mrdID) {
    if (agent == nullptr || mrdID <= 0) return;
    MRDListEntry* entry = agent->GetMRDListEntry(mrdID);
    if (entry == nullptr || entry->GetState() == agent_state::LOGOUT ||
        entry->GetState() == agent_state::WORK_NOT_READY)
        return;
    m_Agents.ReserveWZUAgentMessage(PeripheralAgents::kTableUpdateSync,
                                    PeripheralAgents::kRoomPerMembership * agent->GetNumSkillGroups());
    // This mark lets ProcessMRDOutOfService tell later which agents never came back;
    // ReinitializeAgentInMRD clears it.
    entry->SetMustBeInitialized();
    MRDAvailability availability(m_Agents);
    for (AgentSkillGroup* m : mrd_availability::MembershipsOf(*entry)) {
        agent_states::SetAgentState(*agent, agent_state::WORK_NOT_READY, 0,
                                    m->GetSkillGroupPeripheralNumber(), -1, 0, mrdID, true);
        availability.WriteAgentSkillGroupState(*agent, m, agent_state::WORK_NOT_READY, 0, 0, false);
    }
    // Must come before the routable mode is set to 0 on the next line, since the remembered mode
    // is what ReinitializeAgentInMRD restores.
    entry->RememberModeWhenDisconnected();
    availability.SetAgentRoutableInMRD(*agent, *entry, 0, false);
    m_Agents.SendAgentRealTime(*agent, -1, false, 0, -1, false, mrdID, true);
}

// The counterpart of SuspendAgentInMRD. An entry in WORK_NOT_READY gets its remembered mode back.
// If it still lists tasks, the skill group states are worked out again from each of them;
// otherwise the agent becomes not ready. An entry in any other state only loses its mark.
void PeripheralTasks::ReinitializeAgentInMRD(Agent* agent, MRDListEntry* entry, int32_t eventCode) {
    if (agent == nullptr || entry == nullptr) return;
    if (entry->GetState() == agent_state::WORK_NOT_READY) {
        m_Agents.ReserveWZUAgentMessage(PeripheralAgents::kTableUpdate,
                                        PeripheralAgents::kRoomPerMembership * entry->GetNumSkillGroups());
        MRDAvailability availability(m_Agents);
        availability.SetAgentRoutableInMRD(*agent, *entry, entry->GetModeWhenDisconnected(), false);
        // Held in a list of its own, so the loop does not depend on the entry while the updates
        // run.
        const std::vector<TaskRecord*> tasks = entry->ListTasks();
        if (!tasks.empty()) {
            for (TaskRecord* task : tasks)
                availability.UpdateSkillGroupStatesIfNecessary(
                    *agent, *entry, agent->FindSkillGroupInMRD(task->GetSkillGroupSkillTargetID(), entry),
                    *task, eventCode, false, 0);
            m_Agents.SendAgentRealTime(*agent, -1, false, 0, -1, false, entry->GetMRDomainID(), true);
        } else {
            KVQAgentModes(m_Agents).MakeAgentNotReadyInMRD(*agent, *entry, 50002, eventCode);
        }
    }
    entry->SetInitialized();
}

// Collects the MRDs on the path in which the agent is logged in. With a null argument or a path of
// -1 it returns before clearing, so mrds keeps what the caller had in it.
void PeripheralTasks::GetAgentApplicationPathMRDs(Agent* agent, int32_t pathID,
                                                  std::vector<int32_t>* mrds) const {
    if (agent == nullptr || pathID == -1 || mrds == nullptr) return;
    mrds->clear();
    KVQSessionConfiguration& configuration = GetKVQSessionConfiguration();
    for (int32_t i = 0; i < agent->GetNumMRDListEntries(); ++i) {
        const MRDListEntry* entry = agent->GetMRDListEntryByIndex(i);
        if (entry == nullptr || entry->GetState() == agent_state::LOGOUT ||
            entry->GetState() == agent_state::UNKNOWN)
            continue;
        if (configuration.IsApplicationPathMember(pathID, entry->GetMRDomainID(), PeripheralIDOf(m_Agents)))
            mrds->push_back(entry->GetMRDomainID());
    }
}

// Restores the agent in each MRD that is both named in the message and on its application path.
// With 5 and 6 in the message and 6 and 7 on the path, only 6 is reinitialised. Returns 0 if there
// was at least one such MRD, 6 if there was none and 2 without an agent. A path of -1 leaves
// pathMRDs empty and so ends in 6.
int32_t PeripheralTasks::ProcessDesktopConnected(Agent* agent, const KVQMsg& message, int32_t eventCode) {
    if (agent == nullptr) return 2;
    std::vector<int32_t> pathMRDs;
    GetAgentApplicationPathMRDs(agent, message.GetInt(KVQField::ApplicationPathID), &pathMRDs);
    bool any = false;
    for (int32_t listed : message.GetMRDIDs())
        for (int32_t mrdID : pathMRDs)
            if (listed == mrdID) {
                ReinitializeAgentInMRD(agent, agent->GetMRDListEntry(mrdID), eventCode);
                any = true;
            }
    return any ? 0 : 6;
}

// Returns 3 for a null entry, with ids already emptied so that no old values remain. A null ids
// only checks the entry.
int32_t PeripheralTasks::GetAgentTaskIDs(MRDListEntry* entry, std::vector<AgentTaskIDValue>* ids) const {
    if (ids != nullptr) ids->clear();
    if (entry == nullptr) return 3;
    if (ids == nullptr) return 0;
    for (TaskRecord* task : entry->ListTasks()) {
        const TaskID id = task->GetTaskID();
        ids->push_back({id.day, id.routerCallKey, id.sequenceNumber});
    }
    return 0;
}

// Acts only on agents whose entry is in WORK_NOT_READY. With afterInit false it ends their tasks
// but does not log them out; with afterInit true it logs out those whose entry still carries the
// mark from the suspension.
void PeripheralTasks::ProcessMRDOutOfService(int32_t mrdID, int32_t disposition, bool afterInit) {
    for (Agent* agent : m_Agents.ListAgents()) {
        MRDListEntry* entry = agent->GetMRDListEntry(mrdID);
        if (entry == nullptr || entry->GetState() != agent_state::WORK_NOT_READY) continue;
        if (!afterInit) {
            m_Agents.ReserveAgentStateRecords(*agent);
            if (!EndAllTasks(entry, disposition, -1))
                QVOTraceMessage(FAIL_MULTICHANNEL,
                                "Peripheral::ProcessMRDOutOfService - Error in Ending the tasks AgentID %ld, "
                                "MRDomainID %ld Periph %ld",
                                static_cast<long>(agent->GetSkillTargetID()), static_cast<long>(mrdID),
                                static_cast<long>(PeripheralIDOf(m_Agents)));
            // Closes the record once for all the tasks, because EndAllTasks ends each of them
            // without closing.
            m_Agents.CloseAgentStateRecord(*agent);
        } else if (entry->MustBeInitialized()) {
            m_Agents.ReserveAgentStateRecords(*agent);
            KVQAgentLogins(m_Agents).LogAgentOutOfMRD(*agent, mrdID, disposition, 0, -1);
            // Clears the mark, so a later call does not log the agent out again on account of this
            // suspension.
            entry->SetInitialized();
        }
    }
    if (!afterInit && agent_env::TraceTaskEvents())
        LNQTraceMessage(
            "Peripheral::ProcessMRDOutOfService - MRD '%d' is now out of service for  Peripheral '%d'", mrdID,
            PeripheralIDOf(m_Agents));
}

// ---- the agent model's task ending ----

namespace {

// Connects the agent model's requests to end tasks with PeripheralTasks. A peripheral without an
// agents part has no task table, and the request is then dropped.
class TaskEndingProvider : public AgentTaskEnding {
  public:
    void TerminateAgentTask(PeripheralBase& peripheral, Agent& agent, MRDListEntry& entry,
                            TaskRecord& task) override {
        if (PeripheralAgents* agents = PeripheralAgents::Of(peripheral)) {
            agents->ReserveAgentStateRecords(agent);
            // Passes true for close, as nothing further follows for this agent, unlike the loop in
            // EndAllTasks.
            PeripheralTasks(*agents).EndTaskInMRD(agent, entry, &task, true);
        }
    }
    void EndTask(PeripheralBase& peripheral, TaskRecord& task) override {
        if (PeripheralAgents* agents = PeripheralAgents::Of(peripheral))
            PeripheralTasks(*agents).EndTask(&task, true);
    }
    void EndAllTasks(PeripheralBase& peripheral, Agent& agent, MRDListEntry& entry,
                     int32_t disposition) override {
        PeripheralAgents* agents = PeripheralAgents::Of(peripheral);
        // Leaves before reserving, so an entry without tasks neither opens nor closes an agent
        // record.
        if (agents == nullptr || entry.GetNumTasksListed() == 0) return;
        agents->ReserveAgentStateRecords(agent);
        PeripheralTasks(*agents).EndAllTasks(&entry, disposition, -1);
        agents->CloseAgentStateRecord(agent);
    }
};

}  // namespace

namespace peripheral_tasks {

void InstallAgentTaskEnding() {
    // Static because SetAgentTaskEnding is handed its address, which has to stay valid after this
    // function returns. Installing again passes the same object.
    static TaskEndingProvider provider;
    SetAgentTaskEnding(&provider);
}

}  // namespace peripheral_tasks
