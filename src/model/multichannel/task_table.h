// PeripheralTasks: the ending of a peripheral's multichannel tasks: one task of an agent's MRD
// entry, one task found by its agent, and every task of an entry. Ending a task books it, lowers the task
// counts, takes it out of the task table (the task's termination), realigns the agent's skill-group states,
// tells the CTI servers and ends an interruption that was held only by it. A view on one peripheral's agent
// tables, made where it is used; main thread only.
#pragma once

#include <cstdint>
#include <vector>

class Agent;
class KVQMsg;
class MRDListEntry;
class PeripheralAgents;
class TaskRecord;

struct AgentTaskIDValue {
    int32_t day = -1;
    int32_t routerCallKey = -1;
    int32_t sequenceNumber = -1;
    bool operator==(const AgentTaskIDValue&) const = default;
};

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
    // Buckets of the task table and how many one dead-task scan covers.
    static constexpr int32_t kBuckets = 2039;
    static constexpr int32_t kBucketsPerScan = 203;
    static constexpr uint32_t kEventTaskLifeExceeded = 0x61080090;

    explicit PeripheralTasks(PeripheralAgents& agents) : m_Agents(agents) {}

    // ---- the table: tasks keyed by {day, router call key, sequence number} ----
    // The bucket of an id: the three numbers added as unsigned 32-bit values, modulo 2039.
    static int32_t BucketOf(int32_t day, int32_t routerCallKey, int32_t sequenceNumber);
    // A task whose id is filed already is refused (traced, category 0x400).
    void AddTaskObj(TaskRecord* task);
    TaskRecord* FindTaskObj(int32_t day, int32_t routerCallKey, int32_t sequenceNumber) const;
    // → 1 removed; 0 (traced) for none, an id not filed, or an id filed for another task.
    int32_t RemoveTaskObj(TaskRecord* task);
    int32_t GetNumTasks() const;

    // The periodic scan of 203 buckets from where the last one stopped: a task older than its MRD's task
    // life (above 0) is ended with disposition 41, the event raised and the application told.
    void MonitorDeadTasks();

    void EndTaskInMRD(Agent& agent, MRDListEntry& entry, TaskRecord* task, bool close);
    // The task's own agent (by its skill target id) and that agent's entry of the task's MRD.
    void EndTask(TaskRecord* task, bool close);
    // Every task of the entry, each for its own agent, with the dispositions (application disposition -1:
    // left as it is) → true when every task was ended (also for an entry without tasks), false for none.
    bool EndAllTasks(MRDListEntry* entry, int32_t disposition, int32_t applicationDisposition);

    // The application path of the agent's MRD went down: its memberships go WORK_NOT_READY, the entry
    // not routable (its mode kept) and marked to be initialised again.
    void SuspendAgentsInMRD(int32_t mrdID);
    void SuspendAgentInMRD(Agent* agent, int32_t mrdID);
    // The application reported the agent again: a suspended entry takes back its mode and the states its
    // tasks give (without tasks: not ready with reason 50002); the entry is marked initialised.
    void ReinitializeAgentInMRD(Agent* agent, MRDListEntry* entry, int32_t eventCode);
    // The MRDs of the application path's members on this peripheral in which the agent is logged in (entries
    // neither LOGOUT nor UNKNOWN), in the agent's entry order; nothing for no agent or the path -1.
    void GetAgentApplicationPathMRDs(Agent* agent, int32_t pathID, std::vector<int32_t>* mrds) const;
    // "KVQ_DESKTOP_CONNECTED_IND": every listed MRD that is one of the agent's application path MRDs is
    // re-initialised → 0 when one was, 6 when none, 2 for no agent.
    int32_t ProcessDesktopConnected(Agent* agent, const KVQMsg& message, int32_t eventCode);
    // The ids of the entry's tasks in list order → 0, or 3 for no entry.
    int32_t GetAgentTaskIDs(MRDListEntry* entry, std::vector<AgentTaskIDValue>* ids) const;
    // The MRD went out of service: the tasks of every suspended entry end (afterInit 0), or, after the
    // application path's initialisation, every entry still waiting for its initialisation is logged out.
    void ProcessMRDOutOfService(int32_t mrdID, int32_t disposition, bool afterInit);

  private:
    PeripheralAgents& m_Agents;
};

namespace peripheral_tasks {
// Installs the task ending above as the agent model's AgentTaskEnding.
void InstallAgentTaskEnding();
}  // namespace peripheral_tasks
