/*
 * Drives the queue with a clock that is a plain number in the fixture, so time moves only when a
 * test adds to it. The callbacks append to a text or raise a count, which shows what ran and in
 * which order. The last test reads the real system clock instead.
 */
#include "zelvo/wuj/timer_queue.h"

#include <gtest/gtest.h>

#include <string>

namespace timer_queue_test_local {

class TimerQueueTest : public ::testing::Test {
  protected:
    uint64_t now_ = 1000;
    // The clock reads now_ at each call, so the next Schedule or RunDue sees a change at once.
    TimerQueue queue_{[this] { return now_; }};
    std::string ran_;
};

TEST_F(TimerQueueTest, RunsDueEntriesInDueOrderAndKeepsLaterOnes) {
    queue_.Schedule(30, [this] { ran_ += "30 "; });
    queue_.Schedule(10, [this] { ran_ += "10 "; });
    queue_.Schedule(20, [this] { ran_ += "20 "; });
    queue_.Schedule(0, [this] { ran_ += "0 "; });
    queue_.Schedule(31, [this] { ran_ += "31 "; });
    now_ += 30;
    queue_.RunDue();
    EXPECT_EQ(ran_, "0 10 20 30 ");
    EXPECT_EQ(queue_.Size(), 1u);
    now_ += 1;
    queue_.RunDue();
    EXPECT_EQ(ran_, "0 10 20 30 31 ");
    EXPECT_EQ(queue_.Size(), 0u);
    queue_.RunDue();  // empty: returns at once
}

TEST_F(TimerQueueTest, CallbackMayScheduleDueAndLaterEntries) {
    queue_.Schedule(5, [this] {
        ran_ += "a ";
        queue_.Schedule(0, [this] { ran_ += "b "; });  // due by the pass's now: runs in this pass
        queue_.Schedule(1, [this] { ran_ += "c "; });  // later: waits
    });
    now_ += 5;
    queue_.RunDue();
    EXPECT_EQ(ran_, "a b ");
    now_ += 1;
    queue_.RunDue();
    EXPECT_EQ(ran_, "a b c ");
}

TEST_F(TimerQueueTest, EqualDueTimesRunInOnePassAndTheLongestDelayWaits) {
    queue_.Schedule(UINT32_MAX, [this] { ran_ += "far "; });
    int count = 0;
    queue_.Schedule(7, [&] { ++count; });
    queue_.Schedule(7, [&] { ++count; });
    // One millisecond short of the long entry. Its due time is 1000 + 4294967295 = 4294968295;
    // held in 32 bits it would wrap to 999 and run in this pass.
    now_ += UINT32_MAX - 1;
    queue_.RunDue();
    EXPECT_EQ(count, 2);
    EXPECT_EQ(ran_, "");
    now_ += 1;
    queue_.RunDue();
    EXPECT_EQ(ran_, "far ");
}

TEST(TimerQueueClock, NowMsCountsFrom1601) {
    // 2020-01-01 in milliseconds since 1601-01-01; the clock is past it and below the year 2200.
    EXPECT_GT(TimerQueue::NowMs(), 13222569600000ull);
    EXPECT_LT(TimerQueue::NowMs(), 19532000000000ull);
}

}  // namespace timer_queue_test_local
