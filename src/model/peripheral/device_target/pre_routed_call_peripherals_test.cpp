#include "model/peripheral/device_target/pre_routed_call_peripherals.h"

#include <gtest/gtest.h>

#include <memory>
#include <utility>

#include "model/peripheral/device_target/pre_call_adapter.h"
#include "model/peripheral/peripheral.h"
#include "model/peripheral/peripheral_test_support.h"
#include "model/peripheral/qtf_link/qtf_ctrl_block.h"

namespace pre_routed_call_peripherals_test_local {

using namespace peripheral_test;

// A pre-routed call received with a pending ring-no-answer abort joins its peripheral's pending abort list
// again when its transfer completes, keeping the queue time it came with (both sides of a pair hold the
// same); a call without the mark or without a peripheral is not filed.
class PreRoutedCallPeripheralsTest : public PeripheralFixture {
  protected:
    void SetUp() override {
        PeripheralFixture::SetUp();
        InstallPreRoutedCallPeripherals();
        block = std::make_unique<QTFCtrlBlock>(1, 11, "qtf1");
        peripheral = std::make_unique<Peripheral>(5000, "PR1", 30);
        ASSERT_TRUE(peripheral->SetQTFCtrlBlock(block.get()));
    }
    void TearDown() override {
        SetPreRoutedCallPeripherals(nullptr);
        peripheral.reset();
        block.reset();
        PeripheralFixture::TearDown();
    }
    // A received call for network target 9001 with router call key (150001, 77).
    QVOPreRoutedCall* Received(bool pending, bool withPeripheral) {
        auto* call = new QVOPreRoutedCall(9001);
        call->SetRouterCallKey(150001, 77, 1);
        call->SetQueueInitTime(123456789);
        if (pending) call->SetPendingRNADTAbortInd();
        if (withPeripheral) call->SetCallSource(peripheral.get(), ConnectionID{});
        return call;
    }
    PeripheralPreRoutedCall* Filed() const {
        return peripheral->Calls().FindPendingRNAAbortPreRoutedCall(RouterCallKey{150001, 77}, 9001);
    }

    std::unique_ptr<QTFCtrlBlock> block;
    std::unique_ptr<Peripheral> peripheral;
};

TEST_F(PreRoutedCallPeripheralsTest, AReceivedPendingAbortIsFiledAgainWithItsQueueTime) {
    QVOPreRoutedCall* call = Received(true, true);
    env.now += 50 * kSecond;  // the receiving side's clock has moved on
    call->TransferComplete(0);
    PeripheralPreRoutedCall* filed = Filed();
    ASSERT_NE(filed, nullptr);
    EXPECT_EQ(filed, PreCallAdapter::Find(*call));
    EXPECT_EQ(call->GetQueueInitTime(), 123456789u);
    EXPECT_EQ(call->GetPendingRNADTAbortInd(), 1);
    peripheral->Calls().RemovePendingRNAAbortPreRoutedCall(*filed);
    filed->ReleaseToPool();
}

TEST_F(PreRoutedCallPeripheralsTest, WithoutTheMarkOrAPeripheralNothingIsFiled) {
    for (const auto& [pending, withPeripheral] : {std::pair{false, true}, std::pair{true, false}}) {
        QVOPreRoutedCall* call = Received(pending, withPeripheral);
        call->TransferComplete(0);
        EXPECT_EQ(Filed(), nullptr);
        EXPECT_EQ(PreCallAdapter::Find(*call), nullptr);
        DestroyObject(call);
    }
}

// A peripheral torn down while a received pre-call still waits out its ring-no-answer hold-off lets the
// call and its adapter go: none stays behind linked into the deleted peripheral's list or naming it.
TEST_F(PreRoutedCallPeripheralsTest, ATornDownPeripheralLeavesNoPendingAbortBehind) {
    const int32_t adaptersBefore = PreCallAdapter::Count();
    block->SetRNATCDHoldOffTimeout(30);
    QVOPreRoutedCall* call = Received(true, true);
    call->TransferComplete(0);
    ASSERT_NE(Filed(), nullptr);
    ASSERT_EQ(PreCallAdapter::Count(), adaptersBefore + 1);
    env.now = 123456789 + 5 * kSecond;  // 5 s into its 30 s hold-off
    peripheral->RemoveAllObjects();
    EXPECT_EQ(peripheral->Calls().GetNumPendingRNAAbortPreRoutedCalls(), 0);
    // Released through its adapter: without a control block's pool the call is destroyed with it.
    EXPECT_EQ(PreCallAdapter::Count(), adaptersBefore);
}

}  // namespace pre_routed_call_peripherals_test_local
