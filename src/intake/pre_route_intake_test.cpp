// The intake's routing provider: the cancellation of a day's router call keys drops the task ids of the
// earlier days from the head of the list, and the first id of the day given with them.
#include "intake/pre_route_intake.h"

#include <gtest/gtest.h>

#include "controller/model_test_support.h"
#include "controller/qvo_ctrl_block.h"
#include "intake/services/routing_intake.h"
#include "operations/kq_link/kq_link_test_support.h"
#include "operations/kq_link/task_ids.h"

namespace pre_route_intake_test_local {

class PreRouteIntakeTest : public controller_test::ModelTest {
  protected:
    void SetUp() override {
        ModelTest::SetUp();
        CreateModel();
        SetLinkMessages(&messages);
        InstallPreRouteIntake();
    }
    void TearDown() override {
        SetRoutingIntake(nullptr);
        SetLinkMessages(nullptr);
        ModelTest::TearDown();
    }
    kq_link_test::RecordingLinkMessages messages;
};

TEST_F(PreRouteIntakeTest, CancellingADaysRouterCallKeysDropsTheEarlierDaysIds) {
    TaskIDs ids(*block, *info);
    ids.ProcessBlockOfTaskIDs(3, 9, 100);
    ids.ProcessBlockOfTaskIDs(3, 10, 200);
    ASSERT_EQ(block->GetNumTaskIDs(), 6);
    GetRoutingIntake().CancelRouterCallKeys(10);
    EXPECT_EQ(block->GetNumTaskIDs(), 2);
    int32_t day = 0, key = 0, sequence = 0;
    ASSERT_TRUE(ids.TakeTaskID(&day, &key, &sequence));
    EXPECT_EQ(day, 10);
    EXPECT_EQ(key, 201);
    // A day no id reaches empties the list.
    GetRoutingIntake().CancelRouterCallKeys(11);
    EXPECT_EQ(block->GetNumTaskIDs(), 0);
}

}  // namespace pre_route_intake_test_local
