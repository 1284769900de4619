// The end of a multichannel task: the statistics of the state it ended in, its disposition, and its
// termination record as the TCD stream receives it (golden layout).
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "cti/cti_task_test_support.h"
#include "model/agent/agent_config.h"
#include "model/multichannel/task_table.h"
#include "model/tasks/task_termination_record.h"
#include "platform/byte_order.h"
#include "reporting/streams/dummy_tcd.h"

namespace cti_task_termination_test_local {

using namespace task_states;
using cti_task_test::kAgentID;
using cti_task_test::kServiceID;

// Keeps the records the tasks build for the TCD stream.
struct CapturedRecords : TaskTerminationRecords {
    std::vector<std::vector<uint8_t>> records;
    std::vector<int32_t> values;
    int32_t BuildTerminationRecordMsg(TaskObj& task, uint8_t* at, int32_t length, int32_t value) override {
        const int32_t written = task.BuildTerminationRecordMsg(at, length, value);
        records.emplace_back(at, at + written);
        values.push_back(value);
        return written;
    }
};

class TaskTerminationTest : public cti_task_test::TaskModelTest {
  protected:
    void SetUp() override {
        TaskModelTest::SetUp();
        SetTaskTerminationRecords(&captured);
    }
    void TearDown() override {
        SetTaskTerminationRecords(nullptr);
        TaskModelTest::TearDown();
    }
    // A filed task in the table that went offered (3 s), then through `states`, 10 s in each.
    TaskObj* Task(int32_t key, const std::vector<int32_t>& states) {
        TaskObj* task = FileTask(key);
        PeripheralTasks(*agents).AddTaskObj(task);
        task->SetPeripheralCallType(task_routed_by::kRoutedByHZX);
        task->SetState(TS_OFFERED);
        Advance(3);
        for (int32_t state : states) {
            task->SetState(state);
            Advance(10);
        }
        return task;
    }
    static int32_t Word(const std::vector<uint8_t>& record, size_t offset) {
        return static_cast<int32_t>(platform::LoadU32(record.data() + offset));
    }

    CapturedRecords captured;
};

TEST_F(TaskTerminationTest, AWrappedUpTaskIsCountedHandledAndRecordedInTheCallRecordLayout) {
    TaskObj* task = Task(1, {TS_ACTIVE, TS_WRAPUP});
    char variables[10][41] = {"v1"};
    task->SetPeripheralVariables(variables, 1);
    task->SetApplicationString1("ani");
    task->SetWrapupData("done");
    task->SetHZXDisposition(13);
    const uint64_t end = now;
    cti_tasks::Terminate(*task);

    ASSERT_EQ(captured.records.size(), 1u);
    const std::vector<uint8_t>& r = captured.records[0];
    EXPECT_EQ(captured.values[0], 13);
    // 280 fixed bytes; "v1", nine empty variables, "ani", "done", two empty texts, "1001", the empty ECC
    // block, the session id and eleven empty texts.
    ASSERT_EQ(r.size(), 280u + 8 + 9 * 4 + 8 + 8 + 2 * 4 + 8 + 4 + 4 + 11 * 4);
    const std::vector<std::pair<size_t, int32_t>> words = {{0, 9},
                                                           {4, 1},
                                                           {8, -1},
                                                           {16, 0},
                                                           {20, 23},
                                                           {24, 3},
                                                           {28, 0},
                                                           {32, 0},
                                                           {36, 0},
                                                           {40, 10},
                                                           {44, 10},
                                                           {48, 0},
                                                           {52, -1},
                                                           {56, -1},
                                                           {60, -1},
                                                           {64, -1},
                                                           {76, task->GetKWVCallKey()},
                                                           {80, -1},
                                                           {84, -1},
                                                           {88, kAgentID},
                                                           {92, -1},
                                                           {96, kServiceID},
                                                           {100, -1},
                                                           {104, 0},
                                                           {108, -1},
                                                           {112, -1},
                                                           {116, 1},
                                                           {120, 0},
                                                           {132, -1},
                                                           {136, -1},
                                                           {148, 5},
                                                           {152, -1},
                                                           {160, 0},
                                                           {180, 0},
                                                           {192, 0},
                                                           {260, -1},
                                                           {264, -1},
                                                           {268, -1},
                                                           {272, -1},
                                                           {276, -1}};
    for (const auto& [offset, value] : words) EXPECT_EQ(Word(r, offset), value) << "offset " << offset;
    EXPECT_EQ(r[12], 25);
    EXPECT_EQ(r[13], 13);
    EXPECT_EQ(r[14], 0);
    EXPECT_EQ(r[15], 'N');
    EXPECT_EQ(r[141], 255);
    EXPECT_EQ((uint64_t(uint32_t(Word(r, 124))) << 32) | uint32_t(Word(r, 128)), end);
    EXPECT_EQ((uint64_t(uint32_t(Word(r, 252))) << 32) | uint32_t(Word(r, 256)), end);
    EXPECT_EQ(Word(r, 244), 0);  // not transferred
    // The texts: digits dialed, then "v1".
    const std::vector<uint8_t> v1 = {0, 0, 0, 0, 2, 0, 'v', '1', 0, 0, 0, 0};
    EXPECT_EQ(std::vector<uint8_t>(r.begin() + 280, r.begin() + 292), v1);
    // After DNIS and user-to-user (empty) and "ani": the wrap-up data.
    const size_t wrapupAt = 280 + 4 + 8 + 9 * 4 + 2 * 4 + 8;
    const std::vector<uint8_t> wrapup = {4, 0, 'd', 'o', 'n', 'e', 0, 0};
    EXPECT_EQ(std::vector<uint8_t>(r.begin() + wrapupAt, r.begin() + wrapupAt + 8), wrapup);

    // Handled: one call of 20 handle seconds, 10 of them talking, no longer in progress.
    EXPECT_EQ(elements.Sum(4), 1);
    EXPECT_EQ(elements.Sum(11), 20);
    EXPECT_EQ(elements.Sum(10), 10);
    EXPECT_EQ(elements.Sum(35), -1);
    EXPECT_EQ(elements.Sum(1), -1);
    EXPECT_EQ(PeripheralTasks(*agents).FindTaskObj(9, 1, 0), nullptr);
    EXPECT_EQ(entry->GetNumTasksListed(), 0);
}

TEST_F(TaskTerminationTest, TheStateAtTheEndChoosesTheDispositionAndItsStatistics) {
    struct Case {
        std::vector<int32_t> states;
        int32_t disposition;
        int32_t recorded;  // the record's disposition byte
        int32_t flag;
        uint32_t serviceElement;  // counted once more (0: none)
    };
    const std::vector<Case> cases = {
        {{TS_ACTIVE, TS_PAUSED}, 52, 6, 1, 4},   // ended on hold: abandoned at the agent's terminal
        {{TS_ACTIVE, TS_PAUSED}, 65, 65, 1, 4},  // transferred on logout stays
        {{}, 15, 15, 5, 0},                      // redirected while offered
        {{TS_ACTIVE}, 27, 27, 4, 25},            // failed software: kept, one forced close
        {{TS_ACTIVE}, 63, 63, 1, 4},             // transferred
    };
    int32_t key = 1;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.disposition);
        elements.added.clear();
        captured.records.clear();
        captured.values.clear();
        TaskObj* task = Task(key++, c.states);
        task->SetHZXDisposition(c.disposition);
        cti_tasks::Terminate(*task);
        ASSERT_EQ(captured.records.size(), 1u);
        EXPECT_EQ(captured.records[0][13], c.recorded);
        EXPECT_EQ(Word(captured.records[0], 116), c.flag);
        if (c.serviceElement != 0) {
            EXPECT_EQ(elements.Sum(c.serviceElement), 1);
        }
        EXPECT_EQ(elements.Sum(1), -1);  // no longer in progress
        const bool transferred = c.disposition == 63 || c.disposition == 65;
        EXPECT_EQ(Word(captured.records[0], 248) != 0, transferred);
    }
}

TEST_F(TaskTerminationTest, ATaskWithoutItsAgentIsStillRecordedUnlinkedAndFreed) {
    TaskPool& pool = TaskPool::Of(*peripheral);
    TaskObj* task = Task(1, {TS_ACTIVE});
    const int32_t inUse = pool.GetNumInUse();
    task->SetAgentSkillTargetID(999);
    task->SetHZXDisposition(13);
    cti_tasks::Terminate(*task);
    ASSERT_EQ(captured.records.size(), 1u);
    EXPECT_EQ(Word(captured.records[0], 88), 999);
    EXPECT_EQ(elements.Sum(1), -1);
    EXPECT_EQ(PeripheralTasks(*agents).FindTaskObj(9, 1, 0), nullptr);
    EXPECT_EQ(pool.GetNumInUse(), inUse - 1);
    // The entry that still listed it lets it go and takes its slot back.
    EXPECT_EQ(entry->GetNumTasksListed(), 0);
    EXPECT_EQ(entry->GetSlotPool().GetNumInUse(), 0);
    // A second end of the freed object does nothing.
    cti_tasks::Terminate(*task);
    EXPECT_EQ(captured.records.size(), 1u);
}

// An agent that the configuration deletes ends its tasks as a logout out of their MRD ends them: each task
// is recorded with the logout's disposition, leaves the task table and goes back to the pool.
TEST_F(TaskTerminationTest, AnAgentDeletedByTheConfigurationEndsItsTasksAsALogoutDoes) {
    peripheral_tasks::InstallAgentTaskEnding();
    TaskPool& pool = TaskPool::Of(*peripheral);
    Task(1, {TS_ACTIVE});
    Task(2, {});
    const int32_t inUse = pool.GetNumInUse();
    AgentConfig record;
    record.UpdateType = 2;
    record.SkillTargetID = kAgentID;
    record.PeripheralNumber = "1001";
    record.PeripheralID = cti_task_test::kPeripheralID;
    agents->ConfigureAgentTable(record, false);
    SetAgentTaskEnding(nullptr);
    ASSERT_EQ(agents->FindAgentBySkillTargetID(kAgentID), nullptr);
    EXPECT_EQ(captured.values, (std::vector<int32_t>{27, 27}));
    EXPECT_EQ(PeripheralTasks(*agents).GetNumTasks(), 0);
    EXPECT_EQ(PeripheralTasks(*agents).FindTaskObj(9, 1, 0), nullptr);
    EXPECT_EQ(pool.GetNumInUse(), inUse - 2);
}

// A peripheral that the configuration deletes logs its agents out first: their tasks end (and are recorded)
// as in a logout before the peripheral's pool goes.
TEST_F(TaskTerminationTest, APeripheralDeletedByTheConfigurationEndsItsAgentsTasksFirst) {
    peripheral_tasks::InstallAgentTaskEnding();
    Task(1, {TS_ACTIVE});
    RemovePeripheral();
    SetAgentTaskEnding(nullptr);
    EXPECT_EQ(captured.values, (std::vector<int32_t>{27}));
}

}  // namespace cti_task_termination_test_local
