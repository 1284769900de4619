#include "statistics/kq_statistics/pre_routed_calls.h"

#include <gtest/gtest.h>

#include <vector>

#include "controller/global_information.h"
#include "controller/global_object.h"
#include "controller/model_test_support.h"
#include "controller/pre_routed/pre_routed_call_pool.h"
#include "controller/qvo_ctrl_block.h"
#include "statistics/kq_statistics/kq_test_support.h"

namespace pre_routed_calls_test_local {

using kq_test::kSecond;

constexpr uint64_t kStart = 5000 * kSecond;

class Releases : public PreRoutedCallTimeouts {
  public:
    std::vector<int32_t> released;  // peripheral target ids, in order
    void ReleaseTranslationRoute(int32_t peripheralTargetID, int32_t releaseCode,
                                 const RouterCallKey&) override {
        EXPECT_EQ(releaseCode, 1);
        released.push_back(peripheralTargetID);
    }
};

class KQPreRoutedCallsTest : public controller_test::ModelTest {
  protected:
    void SetUp() override {
        InstallPreRoutedCallPool();
        ModelTest::SetUp();
        CreateModel();
        block = GetGlobalInformation()->GetQVOCtrlBlock();
        SetPreRoutedCallTimeouts(&releases);
    }
    void TearDown() override {
        SetPreRoutedCallTimeouts(nullptr);
        ModelTest::TearDown();
    }
    QVOPreRoutedCall* Arrive(int32_t target, uint64_t at, int32_t preRouteType = 0) {
        GetGlobalInformation()->PeekGlobalObject()->SetCurrentTime(at, 0);
        QVOPreRoutedCall* call = GetPreRoutedCallPool(*block)->GetPreRoutedCall(target);
        call->SetPreRouteType(preRouteType);
        kq_pre_routed::Add(*block, call);
        return call;
    }
    Releases releases;
    QVOCtrlBlock* block = nullptr;
};

// Calls time out oldest first: a call of exactly the time-out goes, the scan stops at the first younger
// call; each dropped call releases its translation route and returns to the pool.
TEST_F(KQPreRoutedCallsTest, MonitorDropsCallsThatWaitedTooLong) {
    Arrive(100, kStart);
    Arrive(101, kStart + 10 * kSecond);
    Arrive(102, kStart + 20 * kSecond);
    ASSERT_EQ(block->NumPreRoutedCalls(), 3);
    const int32_t available = GetPreRoutedCallPool(*block)->GetNumAvailable();
    EXPECT_EQ(kq_pre_routed::Monitor(*block, 15, kStart + 25 * kSecond), 2);
    EXPECT_EQ(releases.released, (std::vector<int32_t>{100, 101}));
    EXPECT_EQ(block->NumPreRoutedCalls(), 1);
    EXPECT_EQ(GetPreRoutedCallPool(*block)->GetNumAvailable(), available + 2);
    EXPECT_EQ(kq_pre_routed::Find(*block, 100, 0), nullptr);
    EXPECT_NE(kq_pre_routed::Find(*block, 102, 0), nullptr);
    // A time-out of 0 drops every listed call.
    EXPECT_EQ(kq_pre_routed::Monitor(*block, 0, kStart + 20 * kSecond), 1);
    EXPECT_EQ(block->NumPreRoutedCalls(), 0);
}

// Lookup by target and pre-route type finds the first match from the head; a call not listed is not
// removed.
TEST_F(KQPreRoutedCallsTest, FindAndRemove) {
    QVOPreRoutedCall* a = Arrive(100, kStart, 1);
    QVOPreRoutedCall* b = Arrive(100, kStart, 2);
    EXPECT_EQ(kq_pre_routed::Find(*block, 100, 2), b);
    EXPECT_TRUE(kq_pre_routed::Remove(*block, a));
    EXPECT_FALSE(kq_pre_routed::Remove(*block, a));
    EXPECT_EQ(block->NumPreRoutedCalls(), 1);
    GetPreRoutedCallPool(*block)->ReleasePreRoutedCall(a);
}

// A call that is not listed is never unlinked, even while another call with its target and type is:
// the list and its count stay whole.
TEST_F(KQPreRoutedCallsTest, RemoveOfAnUnlistedTwinLeavesTheListWhole) {
    QVOPreRoutedCall* listed = Arrive(100, kStart, 1);
    QVOPreRoutedCall* other = Arrive(101, kStart, 1);
    QVOPreRoutedCall* twin = GetPreRoutedCallPool(*block)->GetPreRoutedCall(100);
    twin->SetPreRouteType(1);
    EXPECT_FALSE(kq_pre_routed::Remove(*block, twin));
    EXPECT_EQ(block->NumPreRoutedCalls(), 2);
    EXPECT_EQ(block->GetPreRoutedCallList().first, listed);
    EXPECT_EQ(block->GetPreRoutedCallList().last, other);
    EXPECT_EQ(kq_pre_routed::Find(*block, 100, 1), listed);
    EXPECT_EQ(kq_pre_routed::Find(*block, 101, 1), other);
    EXPECT_TRUE(kq_pre_routed::Remove(*block, listed));
    EXPECT_EQ(kq_pre_routed::Find(*block, 100, 1), nullptr);
    EXPECT_EQ(block->NumPreRoutedCalls(), 1);
    GetPreRoutedCallPool(*block)->ReleasePreRoutedCall(twin);
    GetPreRoutedCallPool(*block)->ReleasePreRoutedCall(listed);
}

}  // namespace pre_routed_calls_test_local
