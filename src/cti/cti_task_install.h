// The multichannel task model as the agent model reaches it (AgentTaskActions): the creation of a task from
// the peripheral's pool, its state changes, its CTI end events and its termination (the task counts of its
// MRD entry, the task table, the pool). The program entry calls the install function once at start-up.
#pragma once

class Peripheral;
class TaskObj;

void InstallMultichannelTasks();
// The task's termination record as the TCD stream asks for it (installed by InstallMultichannelTasks).
void InstallTaskTerminationRecords();

namespace cti_tasks {
// Ends the task's life in the model: its timer stops, its agent's task counts and the skill group, service
// and peripheral statistics of the state it ended in close, its termination record goes on the peripheral's
// TCD stream, and its MRD entry, the peripheral's task table (or the control block's list of tasks waiting
// for an id) let it go before it returns to its pool; with `closeAgentRecord` the agent's state record
// closes. Without its agent or MRD entry the rest still happens. A task already terminated is left alone.
void Terminate(TaskObj& task, bool closeAgentRecord = false);
// The pre-routed call of the task's id in its MRD leaves the peripheral's lists and goes back to the pool.
void ReleasePreCall(Peripheral& peripheral, const TaskObj& task);
}  // namespace cti_tasks
