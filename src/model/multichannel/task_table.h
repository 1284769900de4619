// PeripheralTasks: the ending of a peripheral's multichannel tasks (`TaskObj`): one task of an agent's MRD
// entry, one task found by its agent, and every task of an entry. Ending a task books it, lowers the task
// counts, takes it out of the task table (TaskObj's termination), realigns the agent's skill-group states,
// tells the CTI servers and ends an interruption that was held only by it. A view on one peripheral's agent
// tables, made where it is used; main thread only.
#pragma once

#include <cstdint>

class Agent;
class MRDListEntry;
class PeripheralAgents;
class TaskObj;

// Central-controller dispositions of tasks that these operations set or pass on.
namespace task_disposition {
inline constexpr int32_t kAgentLoggedOutDuringTask = 40;
inline constexpr int32_t kMaxTaskLifetimeExceeded = 41;
inline constexpr int32_t kApplicationPathWentDown = 42;
inline constexpr int32_t kTaskEndedDuringAppInit = 51;
inline constexpr int32_t kApplicationDisconnected = 64;
}  // namespace task_disposition

class PeripheralTasks {
  public:
    explicit PeripheralTasks(PeripheralAgents& agents) : m_Agents(agents) {}

    void EndTaskInMRD(Agent& agent, MRDListEntry& entry, TaskObj* task, bool close);
    // The task's own agent (by its skill target id) and that agent's entry of the task's MRD.
    void EndTask(TaskObj* task, bool close);
    // Every task of the entry, each for its own agent, with the dispositions (application disposition -1:
    // left as it is) → true when every task was ended (also for an entry without tasks), false for none.
    bool EndAllTasks(MRDListEntry* entry, int32_t disposition, int32_t applicationDisposition);

  private:
    PeripheralAgents& m_Agents;
};

namespace peripheral_tasks {
// Installs the task ending above as the agent model's AgentTaskEnding.
void InstallAgentTaskEnding();
}  // namespace peripheral_tasks
