#include "routing/requests/invocation_timer.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "controller/model_test_support.h"
#include "foundation/object/timer_master.h"
#include "model/peripheral/qtf_link/qtf_ctrl_block.h"

namespace invocation_timer_test_local {

constexpr uint64_t kMs = 10'000;

// An invocation of the test: the step the timer runs is recorded.
class Invocation : public StdObject {};

class Steps : public InvocationTimerInvocations {
  public:
    std::vector<StdObjectBase*> sent;
    void SendNetTakeBacknXfer(StdObjectBase& invocation) override { sent.push_back(&invocation); }
};

class InvocationTimerTest : public controller_test::ModelTest {
  protected:
    void SetUp() override {
        ModelTest::SetUp();
        SetInvocationTimerInvocations(&steps);
    }
    void TearDown() override {
        if (timer != nullptr) DestroyObject(timer);
        SetInvocationTimerInvocations(nullptr);
        ModelTest::TearDown();
    }
    void TickTo(uint64_t time) { ProcessTimerTick(time, time); }

    Steps steps;
    Invocation invocation;
    InvocationTimer* timer = nullptr;
};

// Three digits at 250 ms each: due 750 ms ahead; it runs the take-back-and-transfer step once.
TEST_F(InvocationTimerTest, DigitDelayIsThePerDigitDelayTimesTheDigits) {
    QTFCtrlBlock qtf(1, 11, "qtf1");
    qtf.SetTakeBacknXferDigitDelayMs(250);
    EXPECT_EQ(StartTakeBacknXferDigitDelay(timer, &invocation, &qtf, 3), 750u);
    ASSERT_NE(timer, nullptr);
    EXPECT_EQ(timer->IsTimerPending(), 1);
    EXPECT_EQ(timer->GetTimeScheduled(), kStart + 750 * kMs);
    TickTo(kStart + 749 * kMs);
    EXPECT_TRUE(steps.sent.empty());
    TickTo(kStart + 750 * kMs);
    EXPECT_EQ(steps.sent, std::vector<StdObjectBase*>{&invocation});
    EXPECT_EQ(timer->IsTimerPending(), 0);
    char name[64];
    timer->WriteName(name, sizeof name);
    EXPECT_STREQ(name, "InvocationTimer - TakeBacknXferDigitDelayTimer");
}

// Without a QTF control block 500 ms a digit; an empty sequence is due at once; a second confirmation reuses
// the timer and schedules it again from now.
TEST_F(InvocationTimerTest, DefaultsAndRescheduling) {
    EXPECT_EQ(StartTakeBacknXferDigitDelay(timer, &invocation, nullptr, 2), 1000u);
    InvocationTimer* first = timer;
    TickTo(kStart + 400 * kMs);
    EXPECT_EQ(StartTakeBacknXferDigitDelay(timer, &invocation, nullptr, 0), 0u);
    EXPECT_EQ(timer, first);
    EXPECT_EQ(timer->GetTimeScheduled(), kStart + 400 * kMs);
    TickTo(kStart + 1400 * kMs);
    EXPECT_EQ(steps.sent.size(), 1u);
    // Stopped: it never runs.
    StartTakeBacknXferDigitDelay(timer, &invocation, nullptr, 1);
    timer->StopTimer();
    EXPECT_EQ(timer->IsTimerPending(), 0);
    TickTo(kStart + 3000 * kMs);
    EXPECT_EQ(steps.sent.size(), 1u);
}

// A timer of another type only reports the information event when it runs.
TEST_F(InvocationTimerTest, AnotherTypeOnlyReportsItsExpiry) {
    timer = new InvocationTimer(&invocation, 2);
    timer->Register();
    char name[64];
    timer->WriteName(name, sizeof name);
    EXPECT_STREQ(name, "InvocationTimer - Unknown");
    timer->SetMilliseconds(10);
    TickTo(kStart + 10 * kMs);
    EXPECT_TRUE(steps.sent.empty());
    EXPECT_EQ(timer->IsTimerPending(), 0);
}

}  // namespace invocation_timer_test_local
