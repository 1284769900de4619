/*
 * Decides by table lookup whether a task may take a message, with two cases settled before the
 * table: a task that is not ready takes anything, and End Task (67) on an interrupted task follows
 * the flag.
 */
#include "model/tasks/task_state_rules.h"

#include <initializer_list>

#include "model/tasks/task_obj.h"

namespace {

using namespace task_states;

struct Row {
    int32_t state;
    std::initializer_list<int32_t> accepted;
};

// -1 stands for "no task object"; TS_NOT_READY accepts every type and TS_INTERRUPTED's End Task depends on
// the task's flag (both below).
const Row kRows[] = {
    {-1, {58, 59, 61, 62}},    {TS_PRE_CALL, {58, 61, 67}},       {TS_ACTIVE, {64, 66, 67, 78}},
    {TS_WRAPUP, {64, 67, 78}}, {TS_PAUSED, {65, 66, 67, 78}},     {TS_OFFERED, {61, 67, 78}},
    {TS_INTERRUPTED, {78}},    {TS_LOGGED_OUT, {58, 59, 61, 62}},
};

}  // namespace

bool IsTaskMsgValidInState(int32_t state, bool allowEndWhenInterrupted, int32_t messageType) {
    if (state == TS_NOT_READY) return true;
    if (state == TS_INTERRUPTED && messageType == 67) return allowEndWhenInterrupted;
    // Each state has at most one row, so the first match decides: a paused task takes 65 but not
    // 64. A state with no row, such as 8, refuses everything.
    for (const Row& row : kRows) {
        if (row.state != state) continue;
        for (int32_t type : row.accepted)
            if (type == messageType) return true;
        return false;
    }
    return false;
}

bool IsTaskMsgValidInState(const TaskObj* task, int32_t messageType) {
    if (task == nullptr) return IsTaskMsgValidInState(-1, false, messageType);
    return IsTaskMsgValidInState(task->GetState(), task->GetAllowTaskEndWhenInterrupted(), messageType);
}
