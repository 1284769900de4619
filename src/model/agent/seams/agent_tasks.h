// The multichannel tasks (`TaskObj`) as an agent's MRD entry reaches them: the task's own values and slot,
// and the ending of tasks by the peripheral's task handling. The class is only declared here. Main thread
// only.
#pragma once

#include <cstdint>
#include <string>

#include "controller/seams/installed.h"

class Agent;
class MRDListEntry;
class PeripheralBase;
class SlotObj;
class StdObjectBase;
class TaskObj;

// A multichannel task as its MRD entry uses it. The entry threads its task list through one link member
// of the task (TaskListLinkOffset) and keeps a slot in the task's slot member. Provided by the multichannel
// task model.
class AgentTasks {
  public:
    struct TaskID {
        int32_t day = -1;
        int32_t routerCallKey = -1;
        int32_t sequenceNumber = -1;
    };
    virtual ~AgentTasks() = default;
    // Byte offset of the ObjectLink member of TaskObj that MRD entries thread their task lists through.
    virtual int32_t TaskListLinkOffset() { return -1; }
    virtual int32_t GetState(const TaskObj& /*task*/) { return 0; }
    virtual int32_t GetAgentSkillTargetID(const TaskObj& /*task*/) { return -1; }
    virtual int32_t GetSkillGroupSkillTargetID(const TaskObj& /*task*/) { return -1; }
    // The skill target id of the task's service object, -1 without one.
    virtual int32_t GetServiceSkillTargetID(const TaskObj& /*task*/) { return -1; }
    virtual TaskID GetTaskID(const TaskObj& /*task*/) { return {}; }
    virtual SlotObj* GetSlot(const TaskObj& /*task*/) { return nullptr; }
    virtual void SetSlot(TaskObj& /*task*/, SlotObj* /*slot*/) {}
    virtual std::string GetScriptSelector(const TaskObj& /*task*/) { return {}; }
    virtual std::string GetWrapupData(const TaskObj& /*task*/) { return {}; }
    virtual void SetHZXDisposition(TaskObj& /*task*/, int32_t /*disposition*/) {}
    virtual void SetApplicationDisposition(TaskObj& /*task*/, int32_t /*disposition*/) {}
    // A new task of the peripheral's task pool with that id and MRD for the agent; none when the pool is
    // empty.
    virtual TaskObj* CreateTask(PeripheralBase& /*peripheral*/, const TaskID& /*id*/, int32_t /*mrdID*/,
                                int32_t /*agentSkillTargetID*/) {
        return nullptr;
    }
    // The task takes a pre-routed call's routing values (service, invoke id, call type, variables, strings,
    // delay and queue time, skill group, expanded call context, agent and routed ids).
    virtual void TakePreCall(TaskObj& /*task*/, const StdObjectBase& /*preRoutedCall*/) {}
    virtual void SetSkillGroupSkillTargetID(TaskObj& /*task*/, int32_t /*skillTargetID*/) {}
    virtual int32_t GetPeripheralCallType(const TaskObj& /*task*/) { return -1; }
    // The task's MRD and its start (100 ns units, 0 none).
    virtual int32_t GetMRDomainID(const TaskObj& /*task*/) { return -1; }
    virtual uint64_t GetInitTime(const TaskObj& /*task*/) { return 0; }
    // The central-controller disposition (-1 none yet).
    virtual int32_t GetHZXDisposition(const TaskObj& /*task*/) { return -1; }
    virtual void SetState(TaskObj& /*task*/, int32_t /*state*/) {}
    // The task state saved when the task was interrupted; TS_LOGGED_OUT (7) when none is saved.
    virtual int32_t GetStateWhenInterrupted(const TaskObj& /*task*/) { return 7; }
    virtual void ResetTaskStateWhenInterrupted(TaskObj& /*task*/) {}
    // The task keeps its current state as its state when terminated.
    virtual void SaveStateWhenTerminated(TaskObj& /*task*/) {}
    // The task's data update and end events to the CTI servers.
    virtual void SendCTIEndTaskEvents(TaskObj& /*task*/) {}
    // Books the task, lowers the task counts of its entry and membership, takes it out of its peripheral's
    // task table and gives it back to the task pool.
    virtual void Terminate(TaskObj& /*task*/) {}
    // Whether the task is stale: the application's agent initialisation did not list it again.
    virtual bool IsStale(const TaskObj& /*task*/) { return false; }
    // Appends the task's line of the task list.
    virtual void Dump(const TaskObj& /*task*/, std::string& /*text*/) {}
};

// The programs install the multichannel task model (InstallMultichannelTasks, src/cti) as the provider; the
// default knows no task link and reads every task as empty (tests install doubles).
QVO_SEAM(AgentTasks)

// The peripheral's KVQ task handling as an MRD entry ends its tasks. Provided by the multichannel task
// handling of the peripheral's KVQ requests, still to come.
class AgentTaskEnding {
  public:
    virtual ~AgentTaskEnding() = default;
    // Ends an agent's task (agent state table update, task state TS_LOGGED_OUT, statistics, CTI, end of an
    // interrupt when due).
    virtual void TerminateAgentTask(PeripheralBase& /*peripheral*/, Agent& /*agent*/, MRDListEntry& /*entry*/,
                                    TaskObj& /*task*/) {}
    virtual void EndTask(PeripheralBase& /*peripheral*/, TaskObj& /*task*/) {}
};

// The programs install the peripheral's task ending (model/multichannel) as the provider; the default ends
// nothing (tests install doubles).
QVO_SEAM(AgentTaskEnding)
