// The real-time side of qvo-tdm's agent table: the QTF's real-time skill-group records, whose priority
// sub-groups are totalled into their base skill group, and the Zelvo snapshot step of a peripheral, which
// sends the agents' snapshots and then the skill groups' call-queuing statistics, at most 200 messages a
// step. Main thread only.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "controller/seams/installed.h"

class Agent;
class AgentGroupPerform;
class Peripheral;
class PeripheralAgents;

namespace tdm_agent_table {

// The highest priority of a sub-group that the base-group sum visits.
inline constexpr int kHighestSumPriority = 127;

// UPDATE_AGENT_GROUP_TABLE of a TDM peripheral: `count` records of 376 bytes from `records` (a record that
// does not fit `length` is traced and ends the message). A record goes to the skill group of its key and,
// for a priority sub-group, also to its base while the base has had a record of its own; a base still
// without one gets the sum of its sub-groups of priorities 1, 2, ... up to the first that does not exist,
// unless one of them still waits for its own first record → the number applied.
int32_t ProcessRTAgentGroupRecords(PeripheralAgents& agents, const uint8_t* records, size_t length,
                                   int32_t count);

// Messages one snapshot step sends at most.
inline constexpr int kSnapshotBudget = 200;

struct SnapshotStep {
    int agents = 0;
    int skillGroups = 0;
    bool budgetRanOut = false;
};
// One step over the agents, then the skill groups: `sendAgent` / `sendGroup` send one object's snapshot and
// answer false when it was sent for this request already (then it does not count).
SnapshotStep RunSnapshotStep(const std::vector<Agent*>& agents, const std::vector<AgentGroupPerform*>& groups,
                             const std::function<bool(Agent&)>& sendAgent,
                             const std::function<bool(AgentGroupPerform&)>& sendGroup);
// The snapshot step of a peripheral for its current request id (traced) → true when the budget ran out and
// another step is due.
bool ProcessQexSnapshot(Peripheral& peripheral);

}  // namespace tdm_agent_table

// The call-queuing statistics of one skill group to Zelvo, for a snapshot request.
class SkillGroupQexSnapshot {
  public:
    virtual ~SkillGroupQexSnapshot() = default;
    virtual void PublishCallQueuingStatistics(Peripheral& /*peripheral*/, AgentGroupPerform& /*group*/,
                                              const std::string& /*requestID*/) {}
};

// Provided by qvo-tdm's Zelvo skill-group data (InstallTdmSmallForms); without it the step counts each skill
// group once per request and publishes nothing for it (tests install doubles).
QVO_SEAM(SkillGroupQexSnapshot)
