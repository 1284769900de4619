/*
 * Runs the life of a task id request against a model control block: a request for an empty list,
 * the block that answers it, and the timer's expiry. Recording doubles replace the link messages
 * and the tasks, so the test reads what was sent from one and the order of ids, answers and
 * endings from the other.
 */
#include "operations/kq_link/task_ids.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "controller/model_test_support.h"
#include "controller/qvo_timer.h"
#include "operations/kq_link/kq_link_test_support.h"
#include "operations/kq_link/task_requests.h"

namespace task_ids_test_local {

// A waiting task with the two things the code under test needs: the request type that the double
// reports and the link that holds it in the control block's waiting list.
class TestTask : public StdObject {
  public:
    int32_t type = kStartApplicationTask;
    ObjectLink link;
};

class RecordingTasks : public TaskRequests {
  public:
    int32_t TypeOfRequestNeedingTaskID(StdObjectBase& task) override {
        return static_cast<TestTask&>(task).type;
    }
    void AssignTaskID(StdObjectBase&, int32_t day, int32_t key, int32_t) override {
        calls.push_back("id " + std::to_string(day) + "/" + std::to_string(key));
    }
    void Answer(StdObjectBase&, int32_t type, bool withID, int32_t status) override {
        calls.push_back("answer " + std::to_string(type) + (withID ? " id " : " no id ") +
                        std::to_string(status));
    }
    bool EndTaskWithoutID(StdObjectBase&) override {
        calls.push_back("end");
        return true;
    }
    std::vector<std::string> calls;
};

class TaskIDsTest : public controller_test::ModelTest {
  protected:
    void SetUp() override {
        ModelTest::SetUp();
        CreateModel();
        SetLinkMessages(&messages);
        SetTaskRequests(&tasks);
        // The block reaches a task's list link by this offset, so it must be set before a test
        // appends a TestTask.
        block->SetTaskLinkOffset(MemberOffsetOf(&TestTask::link));
    }
    void TearDown() override {
        while (block->TakeTaskWithNoID() != nullptr) {
        }
        // The doubles are members of the fixture, so the seams let go of them before they are
        // destroyed.
        SetLinkMessages(nullptr);
        SetTaskRequests(nullptr);
        ModelTest::TearDown();
    }
    size_t Requests() const {
        size_t n = 0;
        for (const auto& m : messages.ic) n += m.type == 27 ? 1 : 0;
        return n;
    }
    kq_link_test::RecordingLinkMessages messages;
    RecordingTasks tasks;
};

// A task that needs an id while the list is empty waits at the head of the waiting tasks; a second request
// within 10 seconds sends nothing; the block that comes answers the task; the timer's expiry refuses with 23.
TEST_F(TaskIDsTest, TasksWaitForABlockAndAreRefusedWhenItDoesNotCome) {
    TestTask first, second;
    block->AppendTaskWithNoID(&first);
    TaskIDs ids(*block, *info);
    ids.AssignTaskIDsToTasksThatNeedThem();
    EXPECT_EQ(Requests(), 1u);
    ASSERT_EQ(messages.ic[0].header.size(), 12u);
    EXPECT_EQ(platform::LoadU32(messages.ic[0].header.data() + 8), 500u);
    EXPECT_TRUE(block->GetTimer(kTimerGetBlockOfTaskIDs)->IsPending());
    block->AppendTaskWithNoID(&second);
    ids.AssignTaskIDsToTasksThatNeedThem();
    // The second run asks for a block again, and the pending timer stops it.
    EXPECT_EQ(Requests(), 1u);
    EXPECT_TRUE(tasks.calls.empty());

    // Four ids: both tasks get theirs; two are left, the threshold is 2: the next id asks for a new block.
    ids.ProcessBlockOfTaskIDs(4, 9, 100);
    EXPECT_EQ(tasks.calls,
              (std::vector<std::string>{"id 9/100", "answer 2 id 0", "id 9/101", "answer 2 id 0"}));
    EXPECT_FALSE(block->GetTimer(kTimerGetBlockOfTaskIDs)->IsPending());
    int32_t day = 0, key = 0, sequence = 0;
    // Two ids, 102 and 103, are left, and 2 <= 2 sends the request before 102 is taken.
    EXPECT_TRUE(ids.TakeTaskID(&day, &key, &sequence));
    EXPECT_EQ(key, 102);
    EXPECT_EQ(Requests(), 2u);

    tasks.calls.clear();
    TestTask third;
    third.type = kOfferApplicationTask;
    block->AppendTaskWithNoID(&third);
    // Called directly in place of waiting out the 10 seconds.
    ids.HandleGetBlockOfTaskIDsTimeout();
    EXPECT_EQ(tasks.calls, (std::vector<std::string>{"answer 1 no id 23", "end"}));
}

}  // namespace task_ids_test_local
