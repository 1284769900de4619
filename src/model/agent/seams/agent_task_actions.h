// What the agent model asks of the multichannel task model beyond reading a task's record: making a task
// from the peripheral's pool, taking a pre-call's values, changing a task's state with its time accounting,
// the CTI end events and the task's termination; and the peripheral's ending of an agent's tasks. The
// agent model reads a task's values from its TaskRecord (model/agent/task_record). Main thread only.
#pragma once

#include <cstdint>

#include "controller/seams/installed.h"

class Agent;
class MRDListEntry;
class PeripheralBase;
class StdObjectBase;
class TaskRecord;
struct TaskID;

class AgentTaskActions {
  public:
    virtual ~AgentTaskActions() = default;
    // A new task of the peripheral's task pool with that id and MRD for the agent; none when the pool is
    // empty.
    virtual TaskRecord* CreateTask(PeripheralBase& /*peripheral*/, const TaskID& /*id*/, int32_t /*mrdID*/,
                                   int32_t /*agentSkillTargetID*/) {
        return nullptr;
    }
    // The task takes a pre-routed call's routing values (service, invoke id, call type, variables, strings,
    // delay and queue time, skill group, expanded call context, agent and routed ids).
    virtual void TakePreCall(TaskRecord& /*task*/, const StdObjectBase& /*preRoutedCall*/) {}
    // The task enters the state: the time of the state it leaves is added to its total.
    virtual void SetState(TaskRecord& /*task*/, int32_t /*state*/) {}
    // The task's data update and end events to the CTI servers.
    virtual void SendCTIEndTaskEvents(TaskRecord& /*task*/) {}
    // Closes the task's statistics, writes its termination record, takes it out of its MRD entry and its
    // peripheral's task table and gives it back to the task pool.
    virtual void Terminate(TaskRecord& /*task*/) {}
};

// The programs install the multichannel task model (InstallMultichannelTasks, src/cti) as the provider; the
// default makes no task and changes none (tests install doubles).
QVO_SEAM(AgentTaskActions)

// The peripheral's KVQ task handling as an MRD entry ends its tasks.
class AgentTaskEnding {
  public:
    virtual ~AgentTaskEnding() = default;
    // Ends an agent's task (agent state table update, task state TS_LOGGED_OUT, statistics, CTI, end of an
    // interrupt when due).
    virtual void TerminateAgentTask(PeripheralBase& /*peripheral*/, Agent& /*agent*/, MRDListEntry& /*entry*/,
                                    TaskRecord& /*task*/) {}
    virtual void EndTask(PeripheralBase& /*peripheral*/, TaskRecord& /*task*/) {}
    // Ends every task of the agent's entry as a logout out of its MRD ends them, each with that disposition
    // (an agent that goes away takes no task with it).
    virtual void EndAllTasks(PeripheralBase& /*peripheral*/, Agent& /*agent*/, MRDListEntry& /*entry*/,
                             int32_t /*disposition*/) {}
};

// The programs install the peripheral's task ending (model/multichannel) as the provider; the default ends
// nothing (tests install doubles).
QVO_SEAM(AgentTaskEnding)
