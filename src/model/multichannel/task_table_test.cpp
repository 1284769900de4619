/*
 * Checks the peripheral's task table and the ending, suspending and re-initialising of an agent's
 * tasks, then TaskIDIndex and TaskBucket on their own. The fixture sets up one agent with one
 * entry; a test adds tasks, calls PeripheralTasks and reads the outcome from the tasks, the entry,
 * the traces and the sent messages. Being listed in the entry and being filed in the table are
 * separate: EndAllTasks works on the entry's list and MonitorDeadTasks on the table, so a test has
 * to set up the one it exercises.
 */
#include "model/multichannel/task_table.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <tuple>
#include <vector>

#include "model/agent/task_record/task_id_index.h"
#include "model/multichannel/kvq_agent_login.h"
#include "model/multichannel/multichannel_test_support.h"

namespace task_table_test_local {

namespace as = agent_state;

// Agent 5001 with one entry, chat, in MRD 5 (mode 1, up to 3 tasks) and one membership of skill
// group 7021. The fixture owns the tasks; the entry and the table only get raw pointers to them.
class TaskTableTest : public multichannel_test::MultichannelTest {
  protected:
    void SetUp() override {
        MultichannelTest::SetUp();
        Group(21, 7021);
        agent = Add("1001", 5001);
        // Ending a task looks its agent up by skill target id, so the agent has to be entered
        // here. The id 5999 is left out and serves as the unknown agent further down.
        tables.agents[5001] = agent;
        chat = Entry(*agent, 5, as::NOT_ACTIVE);
        member = Member(*agent, 7021, 5, 21, as::NOT_ACTIVE);
        chat->SetMode(1);
        chat->SetMaxTaskLimit(3);
        table = std::make_unique<PeripheralTasks>(*agents);
    }
    void TearDown() override {
        // Tasks leave the entry and the table before owned frees them, otherwise raw pointers to
        // dead tasks would stay behind. For a task that was not filed, RemoveTaskObj just returns
        // 0.
        for (auto& task : owned) {
            chat->RemoveTask(task.get());
            table->RemoveTaskObj(task.get());
        }
        MultichannelTest::TearDown();
    }
    // Makes an active task of agent 5001 in MRD 5 and, unless listed is false, adds it to the
    // entry. It does not file the task in the table; a test does that with AddTaskObj. The
    // returned pointer stays valid while owned grows, since the vector moves only the unique_ptrs.
    TestTask* Task(int32_t day, int32_t key, int32_t seq, bool listed = true) {
        owned.push_back(std::make_unique<TestTask>());
        TestTask* task = owned.back().get();
        task->SetTaskID({day, key, seq});
        task->SetAgentSkillTargetID(5001);
        task->SetSkillGroupSTID(7021);
        task->SetMRDomainID(5);
        task->PutState(task_state::TS_ACTIVE);
        if (listed) chat->AddTask(task);
        return task;
    }

    Agent* agent = nullptr;
    MRDListEntry* chat = nullptr;
    AgentSkillGroup* member = nullptr;
    std::unique_ptr<PeripheralTasks> table;
    std::vector<std::unique_ptr<TestTask>> owned;
};

TEST_F(TaskTableTest, TasksAreFiledByTheirWholeIdInTheBucketOfTheWrappedSum) {
    // Both ids add up to 6 and share a bucket, so the lookups below succeed only if all three
    // numbers are compared.
    EXPECT_EQ(PeripheralTasks::BucketOf(1, 2, 3), PeripheralTasks::BucketOf(3, 2, 1));
    // 0x7FFFFFFF + 0x7FFFFFFF + 2 wraps to 0.
    EXPECT_EQ(PeripheralTasks::BucketOf(0x7FFFFFFF, 0x7FFFFFFF, 2), 0);
    // As an unsigned value -1 is 4294967295, which leaves 1383; a signed remainder would be -1 and
    // no valid bucket.
    EXPECT_EQ(PeripheralTasks::BucketOf(-1, 0, 0), static_cast<int32_t>(0xFFFFFFFFu % 2039));
    TestTask* a = Task(1, 2, 3, false);
    TestTask* b = Task(3, 2, 1, false);
    table->AddTaskObj(a);
    table->AddTaskObj(b);
    EXPECT_EQ(table->FindTaskObj(1, 2, 3), a);
    EXPECT_EQ(table->FindTaskObj(3, 2, 1), b);
    EXPECT_EQ(table->FindTaskObj(2, 2, 2), nullptr);
    // A second task with an existing id is refused.
    TestTask* twin = Task(1, 2, 3, false);
    table->AddTaskObj(twin);
    EXPECT_EQ(table->GetNumTasks(), 2);
    EXPECT_TRUE(Traced(
        "Peripheral::AddTaskObj - TaskObj '1.2.3' already in Task Object Hash Table for Peripheral '5000'"));
    // The id 1.2.3 is filed, but for a. Removing twin must therefore fail and leave a in place,
    // which the successful removal of a below confirms.
    EXPECT_EQ(table->RemoveTaskObj(twin), 0);
    EXPECT_TRUE(Traced("Found different TaskObj."));
    EXPECT_EQ(table->RemoveTaskObj(nullptr), 0);
    EXPECT_EQ(table->RemoveTaskObj(a), 1);
    EXPECT_EQ(table->RemoveTaskObj(a), 0);
    EXPECT_EQ(table->GetNumTasks(), 1);
}

TEST_F(TaskTableTest, TheDeadTaskScanCoversTheTableIn203BucketStepsAndEndsOnlyTasksPastTheirLife) {
    std::vector<int32_t> starts;
    for (int i = 0; i < 12; ++i) {
        starts.push_back(agents->m_NextMonitorDeadTaskHashIndex);
        table->MonitorDeadTasks();
    }
    // Each start is 203 further on. After 2030 the sum is 2233, which is 194 past the 2039
    // buckets, so the scan goes on from 194.
    EXPECT_EQ(starts, (std::vector<int32_t>{0, 203, 406, 609, 812, 1015, 1218, 1421, 1624, 1827, 2030, 194}));
    agents->m_NextMonitorDeadTaskHashIndex = 1836;  // a scan that ends at bucket 2038
    table->MonitorDeadTasks();
    // 1836 + 203 is exactly 2039, one past the last bucket, and is stored unwrapped. The next scan
    // treats it as bucket 0 and therefore stops at 203.
    EXPECT_EQ(agents->m_NextMonitorDeadTaskHashIndex, 2039);
    table->MonitorDeadTasks();
    EXPECT_EQ(agents->m_NextMonitorDeadTaskHashIndex, 203);

    domains.Configure(5, 1, 600);
    TestTask* young = Task(10, 1, 0);
    TestTask* old = Task(10, 2, 0);
    // Init times count 100 ns units, hence the factor 10000000. With a life of 600 s, a task aged
    // exactly 600 s stays and one aged 601 s is ended.
    young->PutInitTime(agent_test::At(9, 0) - 600ull * 10000000);
    old->PutInitTime(agent_test::At(9, 0) - 601ull * 10000000);
    table->AddTaskObj(young);
    table->AddTaskObj(old);
    // The ids add up to 11 and 12, so the first step from bucket 0 already meets both tasks; the
    // later steps must not end old a second time.
    agents->m_NextMonitorDeadTaskHashIndex = 0;
    for (int i = 0; i < 10; ++i) table->MonitorDeadTasks();  // every bucket once
    // The recorded 2 is the router call key of old.
    EXPECT_EQ(tasks.terminated, (std::vector<int32_t>{2}));
    EXPECT_EQ(old->GetHZXDisposition(), 41);
    EXPECT_EQ(old->GetState(), task_state::TS_LOGGED_OUT);
    EXPECT_EQ(young->GetState(), task_state::TS_ACTIVE);
    const std::vector<uint32_t> events = ReportedIds();
    EXPECT_EQ(std::count(events.begin(), events.end(), PeripheralTasks::kEventTaskLifeExceeded), 1);
    const std::vector<KVQMsg> kvq = SentKVQ();
    ASSERT_EQ(kvq.size(), 1u);
    EXPECT_EQ(kvq[0].GetMsgType(), KVQ_MAX_TASK_LIFETIME_EXCEEDED_EVENT);
    EXPECT_EQ(kvq[0].GetTaskID(KVQField::TaskID), (KVQTaskID{10, 2, 0}));
    EXPECT_EQ(kvq[0].GetInt(KVQField::AgentID), 5001);
    EXPECT_EQ(kvq[0].GetInt(KVQField::MRDID), 5);
    // A task life of 0 ends nothing.
    domains.Configure(5, 1, 0);
    // This makes the task far older than 600 s, so only the life of 0 keeps it from being ended.
    young->PutInitTime(1);
    agents->m_NextMonitorDeadTaskHashIndex = 0;
    for (int i = 0; i < 10; ++i) table->MonitorDeadTasks();
    EXPECT_EQ(tasks.terminated.size(), 1u);
}

TEST_F(TaskTableTest, EndingEveryTaskOfAnEntryEndsEachForItsOwnAgentAndSaysWhetherAllEnded) {
    EXPECT_FALSE(table->EndAllTasks(nullptr, 40, -1));
    EXPECT_TRUE(table->EndAllTasks(chat, 40, -1));
    EXPECT_TRUE(Sent().empty());
    TestTask* own = Task(1, 1, 0);
    TestTask* stranger = Task(1, 2, 0);
    // The task without a known agent stands between two that can be ended. It turns the result to
    // false and stays active, but the loop must still reach last.
    stranger->SetAgentSkillTargetID(5999);
    TestTask* last = Task(1, 3, 0);
    EXPECT_FALSE(table->EndAllTasks(chat, 40, 7));
    EXPECT_EQ(tasks.terminated, (std::vector<int32_t>{1, 3}));
    EXPECT_EQ(own->GetHZXDisposition(), 40);
    EXPECT_EQ(own->GetApplicationDisposition(), 7);
    EXPECT_EQ(last->GetStateWhenTerminated(), task_state::TS_ACTIVE);
    EXPECT_EQ(stranger->GetState(), task_state::TS_ACTIVE);
    EXPECT_TRUE(Traced("Peripheral::EndAllTasks - Agent:5999 not found!"));
}

TEST_F(TaskTableTest, ASuspendedEntryIsReinitialisedWithItsModeAndItsTasksStates) {
    ASSERT_EQ(chat->GetMode(), 1);
    TestTask* task = Task(1, 1, 0);
    (void)task;
    table->SuspendAgentInMRD(agent, 5);
    EXPECT_EQ(chat->GetState(), as::WORK_NOT_READY);
    // The mode reads 0 during the suspension, while the earlier 1 is remembered and comes back
    // with the re-initialisation.
    EXPECT_EQ(chat->GetMode(), 0);
    EXPECT_TRUE(chat->MustBeInitialized());
    table->ReinitializeAgentInMRD(agent, chat, 99);
    EXPECT_EQ(chat->GetMode(), 1);
    // The membership becomes ACTIVE because the entry still lists one active task.
    EXPECT_EQ(member->GetState(), as::ACTIVE);
    EXPECT_FALSE(chat->MustBeInitialized());
    EXPECT_TRUE(chat->IsInitialized());
    // Not suspended: only the marks.
    chat->SetMustBeInitialized();
    table->ReinitializeAgentInMRD(agent, chat, 99);
    EXPECT_EQ(member->GetState(), as::ACTIVE);
    EXPECT_FALSE(chat->MustBeInitialized());
    std::vector<AgentTaskIDValue> ids;
    EXPECT_EQ(table->GetAgentTaskIDs(chat, &ids), 0);
    EXPECT_EQ(ids, (std::vector<AgentTaskIDValue>{{1, 1, 0}}));
    EXPECT_EQ(table->GetAgentTaskIDs(nullptr, &ids), 3);
    // Without tasks the re-initialised entry is made not ready with reason 50002.
    chat->RemoveTask(task);
    // The task was never filed in the table, so once it is off the entry's list it can be freed.
    owned.clear();
    table->SuspendAgentInMRD(agent, 5);
    table->ReinitializeAgentInMRD(agent, chat, 99);
    EXPECT_EQ(chat->GetState(), as::NOT_READY);
    EXPECT_EQ(member->GetReasonCode(), 50002);
}

// Puts only MRD 5 of peripheral 5000 on application path 77, so MRD 6 in the messages below is not
// a path member.
struct PathOf5 : KVQSessionConfiguration {
    bool IsApplicationPathMember(int32_t pathID, int32_t mrdID, int32_t peripheralID) override {
        return pathID == 77 && mrdID == 5 && peripheralID == 5000;
    }
};

TEST_F(TaskTableTest, ADesktopConnectedReinitialisesOnlyTheAgentsApplicationPathMRDs) {
    PathOf5 paths;
    // The configuration is a local object, so the pointer has to be reset before the test returns.
    SetKVQSessionConfiguration(&paths);
    table->SuspendAgentInMRD(agent, 5);
    KVQMsg connected(KVQ_DESKTOP_CONNECTED_IND);
    connected.SetInt(KVQField::HZXAgentID, 5001);
    connected.SetInt(KVQField::ApplicationPathID, 77);
    connected.SetInt(KVQField::NumMRDs, 1);
    connected.SetMRDIDs({6});
    // This 6 is the result for "none re-initialised", not the MRD id 6 from the list. The entry
    // stays suspended.
    EXPECT_EQ(table->ProcessDesktopConnected(agent, connected, 99), 6);
    EXPECT_EQ(chat->GetState(), as::WORK_NOT_READY);
    // MRD 6 comes first to show that an MRD outside the path is skipped and does not end the
    // search.
    connected.SetMRDIDs({6, 5});
    connected.SetInt(KVQField::NumMRDs, 2);
    EXPECT_EQ(table->ProcessDesktopConnected(agent, connected, 99), 0);
    EXPECT_EQ(chat->GetState(), as::NOT_READY);  // no task: not ready with reason 50002
    EXPECT_EQ(table->ProcessDesktopConnected(nullptr, connected, 99), 2);
    SetKVQSessionConfiguration(nullptr);
}

// The direct index by task id against an ordered map, through inserts, refused duplicates, erases and erases
// for a given task in random order (runs that wrap around the table's end and erases in the middle of a run
// included).
TEST(TaskIDIndexTest, AgreesWithAMapThroughInsertsAndErases) {
    TaskIDIndex index;
    std::map<std::tuple<int32_t, int32_t, int32_t>, TaskRecord*> reference;
    // The fixed seed repeats the same sequence of steps in each run, so a failing step number can
    // be reproduced.
    std::mt19937 random(7);
    std::vector<TaskRecord*> tokens(64);
    // Made-up addresses that serve as distinct values only; they must not be dereferenced.
    for (size_t i = 0; i < tokens.size(); ++i) tokens[i] = reinterpret_cast<TaskRecord*>(0x1000 + 16 * i);
    for (int step = 0; step < 20000; ++step) {
        // Few distinct ids, so that runs form and the same ids come back.
        const TaskIDIndex::ID id{static_cast<int32_t>(random() % 3), static_cast<int32_t>(random() % 40),
                                 static_cast<int32_t>(random() % 2)};
        const auto key = std::make_tuple(id.day, id.routerCallKey, id.sequenceNumber);
        TaskRecord* token = tokens[random() % tokens.size()];
        if (random() % 2 == 0) {
            const bool added = reference.emplace(key, token).second;
            ASSERT_EQ(index.Insert(id, token), added) << step;
        } else if (random() % 2 == 0) {
            ASSERT_EQ(index.Erase(id), reference.erase(key) == 1) << step;
        } else {
            // Taken out only for the task filed under the id; the filed task is answered either way.
            const auto filed = reference.find(key);
            TaskRecord* expected = filed == reference.end() ? nullptr : filed->second;
            // Tokens are never null, so a match means that filed points to a real element and may
            // be erased.
            if (expected == token) reference.erase(filed);
            ASSERT_EQ(index.EraseIfFiledFor(id, token), expected) << step;
        }
        ASSERT_EQ(index.Size(), reference.size()) << step;
        // Looks up all 120 ids with sequence number 0 after each step, so an erase that hides a
        // neighbouring id shows up at once. Ids with sequence number 1 are covered by the results
        // and the size.
        for (int32_t day = 0; day < 3; ++day)
            for (int32_t key = 0; key < 40; ++key) {
                const auto found = reference.find(std::make_tuple(day, key, 0));
                ASSERT_EQ(index.Find({day, key, 0}), found == reference.end() ? nullptr : found->second)
                    << step << " " << day << "." << key;
            }
    }
    EXPECT_EQ(index.Find({-1, -1, -1}), nullptr);
}

// A bucket keeps its tasks in insertion order as it grows past the two it holds itself and shrinks again.
TEST(TaskIDIndexTest, ABucketKeepsItsOrderThroughGrowthAndErases) {
    TaskRecord* t[5];
    for (int i = 0; i < 5; ++i) t[i] = reinterpret_cast<TaskRecord*>(0x2000 + 16 * i);
    TaskBucket bucket;
    const auto contents = [&] { return std::vector<TaskRecord*>(bucket.begin(), bucket.end()); };
    for (TaskRecord* task : t) bucket.push_back(task);
    EXPECT_EQ(contents(), (std::vector<TaskRecord*>{t[0], t[1], t[2], t[3], t[4]}));
    // Removing t[1] and t[3] must close the gaps without reordering the rest; a swap with the last
    // element would fail here.
    EXPECT_TRUE(bucket.erase(t[1]));
    EXPECT_TRUE(bucket.erase(t[3]));
    EXPECT_FALSE(bucket.erase(t[3]));
    EXPECT_EQ(contents(), (std::vector<TaskRecord*>{t[0], t[2], t[4]}));
    EXPECT_TRUE(bucket.erase(t[0]));
    EXPECT_EQ(contents(), (std::vector<TaskRecord*>{t[2], t[4]}));
    // The bucket is down to two tasks and grows to three again. t[1] goes to the end, not back to
    // its former place.
    bucket.push_back(t[1]);
    EXPECT_EQ(contents(), (std::vector<TaskRecord*>{t[2], t[4], t[1]}));
    // Takes out the middle task first, then the front one, then the last one left.
    for (TaskRecord* task : {t[4], t[2], t[1]}) EXPECT_TRUE(bucket.erase(task));
    EXPECT_TRUE(bucket.empty());
    EXPECT_FALSE(bucket.erase(t[0]));
}

}  // namespace task_table_test_local
