// The order in which a multichannel task takes the KVQ task messages: one row per task state says which
// message types it accepts (Offer 58, Offer Application 59, Start 61, Start Application 62, Pause 64,
// Resume 65, Wrap-up 66, End 67, Update Task Context 78). The single place where that order is fixed.
#pragma once

#include <cstdint>

class TaskObj;

// Whether the task in its present state may take a message of that type; `task` is null when no task has
// the message's id. An interrupted task takes an End Task only while its allow-end flag is set.
bool IsTaskMsgValidInState(const TaskObj* task, int32_t messageType);
// The same by the state alone (-1: no task object).
bool IsTaskMsgValidInState(int32_t state, bool allowEndWhenInterrupted, int32_t messageType);
