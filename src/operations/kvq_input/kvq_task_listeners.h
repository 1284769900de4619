// What the KVQ task input tells the rest of the process once a task message has done its common steps:
// the task started (a Start Task indication), with its agent and media routing domain. A program adds its
// listeners at start-up. Main thread only.
#pragma once

#include <cstdint>

#include "controller/seams/listener_list.h"

class Agent;
class TaskObj;

// The task started for the agent in the MRD: state, task counts, skill-group states and statistics are done;
// the CTI servers hear of it after the listeners ran.
ListenerList<Agent&, TaskObj&, int32_t>& TaskStartedListeners();
