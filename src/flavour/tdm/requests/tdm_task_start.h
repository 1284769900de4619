// qvo-tdm's step at the start of a multichannel task: once the task input has done the common steps of a
// Start Task indication, the agent's real-time record and state go to the central controller (the common
// form leaves them to the agent's next state change). Main thread only.
#pragma once

#include <cstdint>

class Agent;
class TaskObj;

namespace tdm_requests {

void SendStartedTaskAgentRealTime(Agent& agent, TaskObj& task, int32_t mrdID);
// Adds the step to the task input's start listeners (once).
void ListenToTaskStarts();

}  // namespace tdm_requests
