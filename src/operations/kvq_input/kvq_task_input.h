// The KVQ task messages: Offer Task (58), Start Task (61), Pause (64), Resume (65), Wrap-up (66), End
// (67) and Update Task Context (78). Each handler runs the frame's checks (agent, then task lookup, the
// task-state rules, task MRD, task agent, the agent's MRD entry, logged out, interrupted; offer and start
// check the skill group and the service instead of the task's MRD and agent), changes the task, keeps the
// agent's task counts and skill-group states, counts the skill group, service and peripheral statistics,
// and tells the CTI servers with the task events. A processed indication is not answered; a failure is
// answered with KVQ_FAILURE_RESP. Main thread only.
#pragma once

#include <cstdint>
#include <vector>

class KVQMsg;

namespace kvq_task_input {

struct Handler {
    int32_t type;
    void (*process)(const KVQMsg& message);
};
// One row per handled message type.
const std::vector<Handler>& Handlers();

void ProcessKVQOfferTaskInd(const KVQMsg& message);
void ProcessKVQStartTaskInd(const KVQMsg& message);
void ProcessKVQPauseTaskInd(const KVQMsg& message);
void ProcessKVQResumeTaskInd(const KVQMsg& message);
void ProcessKVQWrapupTaskInd(const KVQMsg& message);
void ProcessKVQEndTaskInd(const KVQMsg& message);
void ProcessKVQUpdateTaskContextInd(const KVQMsg& message);

bool TraceTaskEvents();

}  // namespace kvq_task_input
