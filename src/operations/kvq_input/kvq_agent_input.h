// The KVQ agent messages: media logout, routability, readiness, task limits and the agent's answers to
// interrupt advisories (carried out by the agent's peripheral, answered with the status that comes back);
// the agent initialisation of a session (begin, one request per agent and MRD, end); the desktop-connected
// notice and the task queries of an agent (its task ids, one task's snapshot, all its tasks' snapshots); and
// the application path up request, down indication and application data. Each handler decodes the body, finds
// the agent, makes its own checks, forwards, and answers a failure once: requests with their own response
// type, indications with KVQ_FAILURE_RESP. Main thread only.
#pragma once

#include <cstdint>
#include <vector>

class Agent;
class KVQMsg;

namespace kvq_agent_input {

struct Handler {
    int32_t type;
    void (*process)(const KVQMsg& message);
};
// One row per handled message type.
const std::vector<Handler>& Handlers();

// The begin event; per logged-in MRD of the list one tasks event (with the ids of its tasks, none when
// there are more than 256) followed by a snapshot task event for each of those tasks the peripheral finds,
// in id order; the end event → 1 sent, 0 nothing sent (no agent or session -1), -1 for an empty list
// (nothing sent).
int32_t SendAgentTasksEvents(Agent* agent, int32_t sessionID, const std::vector<int32_t>& mrdIDs);
// The begin and the end event with nothing between.
void SendEmptyAgentTasksEvents(int32_t sessionID, int32_t agentSkillTargetID);

}  // namespace kvq_agent_input
