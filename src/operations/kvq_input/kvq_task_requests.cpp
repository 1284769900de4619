/*
 * Turns the controller's generic task-id callbacks into operations on multichannel tasks. One
 * stateless adapter is registered at installation; its callbacks cast the base-class object to
 * TaskObj. Requests are answered through kvq_input, while filing and ending go through the task
 * table of the task's peripheral.
 */
#include "operations/kvq_input/kvq_task_requests.h"

#include "messages/peripheral/kvq/kvq_catalogue.h"
#include "model/agent/agent.h"
#include "model/agent/seams/agent_peripheral_tables.h"
#include "model/multichannel/task_table.h"
#include "model/peripheral/peripheral.h"
#include "model/peripheral_agents/peripheral_agents.h"
#include "model/tasks/task_obj.h"
#include "operations/kq_link/task_requests.h"
#include "operations/kvq_input/kvq_input.h"

namespace {

// The disposition of a task ended because no id came for it.
constexpr int32_t kDispositionNoTaskID = 39;

// The cast is unchecked: the objects handed to these callbacks must be TaskObj instances.
TaskObj& TaskOf(StdObjectBase& object) {
    return static_cast<TaskObj&>(object);
}

class TaskIDRequests : public TaskRequests {
  public:
    int32_t TypeOfRequestNeedingTaskID(StdObjectBase& task) override {
        return TaskOf(task).GetTypeOfRequestNeedingTaskID();
    }
    void AssignTaskID(StdObjectBase& object, int32_t day, int32_t routerCallKey, int32_t sequence) override {
        TaskObj& task = TaskOf(object);
        // The id is set before the task is filed, so the task table receives a task that already
        // carries it. A task without a peripheral keeps its id but is filed nowhere.
        task.SetTaskID({day, routerCallKey, sequence});
        task.ClearWaitingForTaskID();
        if (Peripheral* peripheral = task.GetPeripheral())
            PeripheralTasks(PeripheralAgents::Of(*peripheral)).AddTaskObj(&task);
    }
    void Answer(StdObjectBase& object, int32_t type, bool withID, int32_t status) override {
        TaskObj& task = TaskOf(object);
        // Types other than the two application-task requests are answered as a task init.
        const int32_t response = type == kOfferApplicationTask   ? KVQ_OFFER_APPLICATION_TASK_RESP
                                 : type == kStartApplicationTask ? KVQ_START_APPLICATION_TASK_RESP
                                                                 : KVQ_TASK_INIT_RESP;
        // A refusal carries a default TaskID and the given status; with an id the status sent is
        // 0.
        const TaskID id = withID ? task.GetTaskID() : TaskID{};
        kvq_input::TaskIDResp(response, KVQTaskID{id.day, id.routerCallKey, id.sequenceNumber},
                              task.GetInvokeIDForReturningTaskID(),
                              task.GetClientInvokeIDForReturningTaskID(),
                              task.GetUniqueInstanceIDForReturningTaskID(), withID ? 0 : status);
    }
    bool EndTaskWithoutID(StdObjectBase& object) override {
        TaskObj& task = TaskOf(object);
        Agent* agent = GetPeripheralAgentTables().FindAgent(task.GetAgentSkillTargetID());
        Peripheral* peripheral = task.GetPeripheral();
        // Nothing has been changed at this point, so false leaves the task as it was.
        if (agent == nullptr || peripheral == nullptr) return false;
        PeripheralAgents& agents = PeripheralAgents::Of(*peripheral);
        agents.ReserveAgentStateRecords(*agent);
        task.SetHZXDisposition(kDispositionNoTaskID);
        PeripheralTasks(agents).EndTask(&task, true);
        return true;
    }
    int32_t AgentSTID(StdObjectBase& task) override { return TaskOf(task).GetAgentSkillTargetID(); }
};

}  // namespace

namespace kvq_task_requests {

void InstallTaskRequests() {
    // Static because its address is registered and must stay valid after this call.
    static TaskIDRequests requests;
    SetTaskRequests(&requests);
}

}  // namespace kvq_task_requests
