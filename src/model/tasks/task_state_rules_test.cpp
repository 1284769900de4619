// The task-state table: every state against every task message type.
#include "model/tasks/task_state_rules.h"

#include <gtest/gtest.h>

#include <set>

#include "model/tasks/task_obj.h"

namespace task_state_rules_test_local {

using namespace task_states;

constexpr int32_t kTypes[] = {58, 59, 61, 62, 64, 65, 66, 67, 78};

struct Row {
    int32_t state;  // -1: no task object
    std::set<int32_t> accepted;
};

// Written out apart from the table under test, so a change to either shows as a failure. State 8
// has no row there and must refuse everything.
const Row kRows[] = {
    {-1, {58, 59, 61, 62}},
    {TS_PRE_CALL, {58, 61, 67}},
    {TS_ACTIVE, {64, 66, 67, 78}},
    {TS_WRAPUP, {64, 67, 78}},
    {TS_PAUSED, {65, 66, 67, 78}},
    {TS_OFFERED, {61, 67, 78}},
    {TS_INTERRUPTED, {78}},
    {TS_NOT_READY, {58, 59, 61, 62, 64, 65, 66, 67, 78}},
    {TS_LOGGED_OUT, {58, 59, 61, 62}},
    {8, {}},
};

// The flag is false throughout, which is why the interrupted row lacks 67.
TEST(TaskStateRules, EveryStateAcceptsExactlyItsMessages) {
    for (const Row& row : kRows)
        for (int32_t type : kTypes)
            EXPECT_EQ(IsTaskMsgValidInState(row.state, false, type), row.accepted.count(type) == 1)
                << "state " << row.state << " type " << type;
}

// None of these four types is in a row, so only the early answer for TS_NOT_READY lets them
// through.
TEST(TaskStateRules, OtherMessageTypesPassOnlyANotReadyTask) {
    for (const Row& row : kRows)
        for (int32_t type : {49, 70, 83, 103})
            EXPECT_EQ(IsTaskMsgValidInState(row.state, false, type), row.state == TS_NOT_READY)
                << "state " << row.state << " type " << type;
}

// The last check shows that the flag opens End Task alone: Pause (64) stays refused.
TEST(TaskStateRules, AnInterruptedTaskEndsOnlyWithTheAllowEndFlag) {
    EXPECT_FALSE(IsTaskMsgValidInState(TS_INTERRUPTED, false, 67));
    EXPECT_TRUE(IsTaskMsgValidInState(TS_INTERRUPTED, true, 67));
    EXPECT_FALSE(IsTaskMsgValidInState(TS_INTERRUPTED, true, 64));
}

// A null task is looked up as state -1, which takes an offer (58) but neither pause nor end.
TEST(TaskStateRules, NoTaskObjectReadsAsTheFirstRow) {
    EXPECT_TRUE(IsTaskMsgValidInState(nullptr, 58));
    EXPECT_FALSE(IsTaskMsgValidInState(nullptr, 67));
    EXPECT_FALSE(IsTaskMsgValidInState(nullptr, 64));
}

}  // namespace task_state_rules_test_local
