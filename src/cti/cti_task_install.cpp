/*
 * Connects the agent model, which knows tasks only as TaskRecord, to the real TaskObj. Each call
 * through AgentTaskActions finds the TaskObj behind the record and passes the work to the task,
 * its pool, the CTI event senders or cti_tasks::Terminate.
 */
#include "cti/cti_task_install.h"

#include "controller/global_information.h"
#include "controller/pre_routed/pre_routed_call.h"
#include "controller/qvo_ctrl_block.h"
#include "cti/cti_task_events.h"
#include "model/agent/agent.h"
#include "model/agent/data/slot_pool.h"
#include "model/agent/mrd_list_entry.h"
#include "model/agent/seams/agent_peripheral_tables.h"
#include "model/agent/seams/agent_task_actions.h"
#include "model/multichannel/mrd_availability.h"
#include "model/multichannel/task_table.h"
#include "model/peripheral/peripheral.h"
#include "model/peripheral_agents/peripheral_agents.h"
#include "model/tasks/task_obj.h"
#include "model/tasks/task_pool.h"

namespace {

class TaskModel : public AgentTaskActions {
  public:
    TaskRecord* CreateTask(PeripheralBase& peripheral, const TaskID& id, int32_t mrdID,
                           int32_t agentSkillTargetID) override {
        // Only a full Peripheral is used to reach a task pool; for another kind of base, or when
        // the pool gives nothing, the caller gets null.
        auto* owner = dynamic_cast<Peripheral*>(&peripheral);
        if (owner == nullptr) return nullptr;
        TaskObj* task = TaskPool::Of(*owner).Allocate();
        if (task == nullptr) return nullptr;
        task->SetTaskID(id);
        task->SetMRDomainID(mrdID);
        task->SetAgentSkillTargetID(agentSkillTargetID);
        return task;
    }
    void TakePreCall(TaskRecord& task, const StdObjectBase& preRoutedCall) override {
        // The cast is unchecked, so the caller must pass a QVOPreRoutedCall.
        TaskObj::Of(task).InitFromPreCall(static_cast<const QVOPreRoutedCall&>(preRoutedCall));
    }
    void SetState(TaskRecord& task, int32_t state) override { TaskObj::Of(task).SetState(state); }
    void SendCTIEndTaskEvents(TaskRecord& task) override {
        // The data update goes out before the end event.
        cti_task_events::SendCTITaskDataUpdateEvent(TaskObj::Of(task));
        cti_task_events::SendCTIEndTaskEvent(TaskObj::Of(task));
    }
    void Terminate(TaskRecord& task) override { cti_tasks::Terminate(TaskObj::Of(task)); }
};

}  // namespace

void InstallMultichannelTasks() {
    static TaskModel model;
    SetAgentTaskActions(&model);
    InstallTaskTerminationRecords();
    InstallTaskPoolPart();
    // A repeated call sets the same static model again but must not add a second listener.
    static bool listening = false;
    if (listening) return;
    listening = true;
    TableSetUpListeners().Add([](QVOCtrlBlock& block) {
        // Gives the block the offset of the link member inside TaskObj.
        block.SetTaskLinkOffset(MemberOffsetOf(&TaskObj::m_TasksWithNoIDThread));
    });
}
