#include "cti/cti_task_install.h"

#include "controller/global_information.h"
#include "controller/qvo_ctrl_block.h"
#include "cti/cti_task_events.h"
#include "model/agent/agent.h"
#include "model/agent/data/slot_pool.h"
#include "model/agent/mrd_list_entry.h"
#include "model/agent/seams/agent_peripheral_tables.h"
#include "model/agent/seams/agent_tasks.h"
#include "model/multichannel/mrd_availability.h"
#include "model/multichannel/task_table.h"
#include "model/peripheral/peripheral.h"
#include "model/peripheral_agents/peripheral_agents.h"
#include "model/tasks/task_obj.h"
#include "model/tasks/task_pool.h"

namespace {

class TaskModel : public AgentTasks {
  public:
    int32_t TaskListLinkOffset() override { return MemberOffsetOf(&TaskObj::m_MRDTaskList); }
    int32_t GetState(const TaskObj& task) override { return task.GetState(); }
    int32_t GetAgentSkillTargetID(const TaskObj& task) override { return task.GetAgentSkillTargetID(); }
    int32_t GetSkillGroupSkillTargetID(const TaskObj& task) override {
        return task.GetSkillGroupSkillTargetID();
    }
    int32_t GetServiceSkillTargetID(const TaskObj& task) override { return task.GetServiceSkillTargetID(); }
    TaskID GetTaskID(const TaskObj& task) override {
        const ::TaskID id = task.GetTaskID();
        return {id.day, id.routerCallKey, id.sequenceNumber};
    }
    SlotObj* GetSlot(const TaskObj& task) override { return task.GetSlot(); }
    void SetSlot(TaskObj& task, SlotObj* slot) override { task.SetSlot(slot); }
    std::string GetScriptSelector(const TaskObj& task) override { return task.GetScriptSelector(); }
    std::string GetWrapupData(const TaskObj& task) override { return task.GetWrapupData(); }
    void SetHZXDisposition(TaskObj& task, int32_t disposition) override {
        task.SetHZXDisposition(disposition);
    }
    void SetApplicationDisposition(TaskObj& task, int32_t disposition) override {
        task.SetApplicationDisposition(disposition);
    }
    TaskObj* CreateTask(PeripheralBase& peripheral, const TaskID& id, int32_t mrdID,
                        int32_t agentSkillTargetID) override {
        auto* owner = dynamic_cast<Peripheral*>(&peripheral);
        if (owner == nullptr) return nullptr;
        TaskObj* task = TaskPool::Of(*owner).Allocate();
        if (task == nullptr) return nullptr;
        task->SetTaskID({id.day, id.routerCallKey, id.sequenceNumber});
        task->SetMRDomainID(mrdID);
        task->SetAgentSkillTargetID(agentSkillTargetID);
        return task;
    }
    void SetSkillGroupSkillTargetID(TaskObj& task, int32_t id) override { task.SetSkillGroupSTID(id); }
    int32_t GetPeripheralCallType(const TaskObj& task) override { return task.GetPeripheralCallType(); }
    int32_t GetMRDomainID(const TaskObj& task) override { return task.GetMRDomainID(); }
    uint64_t GetInitTime(const TaskObj& task) override { return task.GetTaskInitTime(); }
    int32_t GetHZXDisposition(const TaskObj& task) override { return task.GetHZXDisposition(); }
    void SetState(TaskObj& task, int32_t state) override { task.SetState(state); }
    int32_t GetStateWhenInterrupted(const TaskObj& task) override { return task.GetStateWhenInterrupted(); }
    void ResetTaskStateWhenInterrupted(TaskObj& task) override { task.ResetTaskStateWhenInterrupted(); }
    void SaveStateWhenTerminated(TaskObj& task) override { task.SaveStateWhenTerminated(); }
    void SendCTIEndTaskEvents(TaskObj& task) override {
        cti_task_events::SendCTITaskDataUpdateEvent(task);
        cti_task_events::SendCTIEndTaskEvent(task);
    }
    void Terminate(TaskObj& task) override { cti_tasks::Terminate(task); }
    bool IsStale(const TaskObj& task) override { return task.IsAwaitingTaskInit(); }
    void Dump(const TaskObj& task, std::string& text) override { task.Dump(text, false); }
};

}  // namespace

namespace cti_tasks {

void Terminate(TaskObj& task) {
    if (task.IsTerminated()) return;
    task.MarkTerminated();
    if (TaskTimer* timer = task.GetServiceLevelTimer()) timer->Cancel();
    Peripheral* peripheral = task.GetPeripheral();
    if (peripheral == nullptr) return;
    PeripheralAgents& agents = PeripheralAgents::Of(*peripheral);
    Agent* agent = GetPeripheralAgentTables().FindAgent(task.GetAgentSkillTargetID());
    MRDListEntry* entry = agent != nullptr ? agent->GetMRDListEntry(task.GetMRDomainID()) : nullptr;
    if (entry != nullptr) {
        // A task the router announced and no message took was pending; any other was in progress.
        const bool pending = task.GetStateWhenTerminated() == task_states::TS_PRE_CALL;
        AgentSkillGroup* membership = agent->FindSkillGroupInMRD(task.GetSkillGroupSkillTargetID(), entry);
        MRDAvailability(agents).UpdateMRDTaskCounts(*agent, *entry, membership, pending ? -1 : 0,
                                                    pending ? 0 : -1, false);
        entry->RemoveTask(&task);
    }
    if (task.IsWaitingForTaskID()) {
        if (QVOCtrlBlock* block = GetGlobalInformation()->PeekQVOCtrlBlock())
            block->RemoveTaskWithNoID(&task);
    } else {
        PeripheralTasks(agents).RemoveTaskObj(&task);
    }
    TaskPool::Of(*peripheral).Free(&task);
}

}  // namespace cti_tasks

void InstallMultichannelTasks() {
    static TaskModel model;
    SetAgentTasks(&model);
    InstallTaskPoolPart();
    static bool listening = false;
    if (listening) return;
    listening = true;
    TableSetUpListeners().Add([](QVOCtrlBlock& block) {
        block.SetTaskLinkOffset(MemberOffsetOf(&TaskObj::m_TasksWithNoIDThread));
    });
}
