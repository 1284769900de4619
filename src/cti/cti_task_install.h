// The multichannel task model as the agent model reaches it (AgentTasks): the task's values and slot, the
// creation of a task from the peripheral's pool, its CTI end events and its termination (the task counts of
// its MRD entry, the task table, the pool). The program entry calls the install function once at start-up.
#pragma once

class TaskObj;

void InstallMultichannelTasks();

namespace cti_tasks {
// Ends the task's life in the model: its timer stops, its MRD entry's counts and list, the peripheral's task
// table (or the control block's list of tasks waiting for an id) let it go, and it returns to its pool. A
// task already terminated is left alone.
void Terminate(TaskObj& task);
}  // namespace cti_tasks
