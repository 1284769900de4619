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
struct KVQTaskInitRecord;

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
// The application's own task (59, 62): created with the previous id's next sequence number or a spare id
// and answered with its id; without any id yet it waits in the control block, which answers later.
void ProcessKVQOfferApplicationTaskReq(const KVQMsg& message);
void ProcessKVQStartApplicationTaskReq(const KVQMsg& message);
// Task Init indication (83) and request (103): the record goes to the session's agent initialisation.
void ProcessKVQTaskInitInd(const KVQMsg& message);
void ProcessKVQTaskInitReq(const KVQMsg& message);
// The task a task initialisation describes, created or refreshed; `flag` (the application path's down
// cause) chooses which task events go to the CTI servers. A request is answered with the task's id.
void ProcessKVQTaskInitIndOrReq(const KVQTaskInitRecord& record, int32_t flag);
// Installs the processing above as the agent initialisation's TaskInitProcessing.
void InstallTaskInitProcessing();

bool TraceTaskEvents();

}  // namespace kvq_task_input
