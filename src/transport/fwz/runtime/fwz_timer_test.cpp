#include "transport/fwz/runtime/fwz_timer.h"

#include <gtest/gtest.h>

#include <mutex>
#include <vector>

#include "transport/fwz/runtime/fwz_clock.h"
#include "transport/fwz/runtime/fwz_test_clock.h"

namespace fwz_timer_test_local {

TEST(FwzTimerManager, TakesDueTimersInDueOrder) {
    FwzTimerManager manager;
    manager.Add(FwzTimer(300, 1, 1));
    manager.Add(FwzTimer(100, 2, 2));
    manager.Add(FwzTimer(0x100000000ull + 5, 3, 3));  // the high word decides first
    manager.Add(FwzTimer(200, 4, 1));
    std::vector<FwzTimer> due = manager.TakeDue(250);
    ASSERT_EQ(due.size(), 2u);
    EXPECT_EQ(due[0].m_id, 2u);
    EXPECT_EQ(due[1].m_id, 4u);
    due = manager.TakeDue(0xFFFFFFFFull);
    ASSERT_EQ(due.size(), 1u);
    EXPECT_EQ(due[0].m_id, 1u);
    EXPECT_EQ(manager.Count(), 1u);
}

TEST(FwzTimerManager, CapacityGrowsAndShrinksByFour) {
    FwzTimerManager manager;
    EXPECT_EQ(manager.Capacity(), 4u);
    for (uint64_t i = 0; i < 9; ++i) manager.Add(FwzTimer(i + 1, static_cast<uint32_t>(i), 1));
    EXPECT_EQ(manager.Capacity(), 12u);
    manager.TakeDue(5);  // four left
    EXPECT_LE(manager.Capacity(), 8u);
    EXPECT_GE(manager.Capacity(), manager.Count());
}

TEST(FwzTimerManager, CancelMatchesIdentifierNumberAndDueTime) {
    FwzTimerManager manager;
    FwzTimer timer(500, 7, FWZ_TIMER_ACK);
    manager.Add(timer);
    EXPECT_EQ(manager.Remove(FwzTimer(500, 7, FWZ_TIMER_RTT_PROBE)), 0);
    EXPECT_EQ(manager.Remove(FwzTimer(501, 7, FWZ_TIMER_ACK)), 0);
    EXPECT_EQ(manager.Remove(timer), 1);
    EXPECT_EQ(manager.Remove(timer), 0);  // cancelling a timer that is gone (fired) does nothing
    EXPECT_EQ(manager.Count(), 0u);
}

std::mutex firedLock;
std::vector<uint32_t> fired;
void RecordExpiry(const FwzTimer& timer) {
    std::lock_guard<std::mutex> guard(firedLock);
    fired.push_back(timer.m_id);
}
size_t FiredCount() {
    std::lock_guard<std::mutex> guard(firedLock);
    return fired.size();
}

// Moves the clock from deadline to deadline until `count` timers fired → false after 100 moves. The count
// is looked at once the timer thread waits again: looked at while its pass still ran, it could lead to one
// move too many, which fires what that pass scheduled.
bool AdvanceUntilFired(FwzTestClock& clock, size_t count) {
    for (int moves = 0; moves < 100; ++moves) {
        clock.WaitForWaiter();
        if (FiredCount() >= count) return true;
        clock.AdvanceToNextDeadline();
    }
    return FiredCount() >= count;
}

TEST(FwzTimerManager, ThreadFiresATimerWithinTwoPeriodsOfItsDueTime) {
    FwzTestClock clock;
    clock.Install();
    fired.clear();
    FwzTimerManager manager;
    ASSERT_EQ(manager.Start(&RecordExpiry), 0u);
    EXPECT_EQ(manager.Start(&RecordExpiry), 10u);
    uint64_t start = clock.FileTimeNow();
    manager.Add(FwzTimer(start + 1 * 10000000ull, 11, FWZ_TIMER_RTT_PROBE));
    manager.Add(FwzTimer(start + 3 * 10000000ull, 12, FWZ_TIMER_RTT_PROBE));
    ASSERT_TRUE(AdvanceUntilFired(clock, 1));
    uint64_t firstFiredAt = clock.NowMs();
    EXPECT_GE(clock.FileTimeNow(), start + 10000000ull);
    EXPECT_LE(clock.FileTimeNow(), start + 20000000ull);
    ASSERT_TRUE(AdvanceUntilFired(clock, 2));
    EXPECT_GE(clock.NowMs() - firstFiredAt, 1000u);
    EXPECT_EQ(manager.Stop(), 0u);
    FwzTestClock::Uninstall();
    std::lock_guard<std::mutex> guard(firedLock);
    EXPECT_EQ(fired, (std::vector<uint32_t>{11, 12}));
}

FwzTimerManager* rescheduling = nullptr;
void RescheduleAtOnce(const FwzTimer& timer) {
    RecordExpiry(timer);
    rescheduling->Add(FwzTimer(FwzSystemTime(), timer.m_id, timer.m_number));  // due at once again
}

TEST(FwzTimerManager, ATimerRescheduledForNowWaitsForTheNextWakeUp) {
    FwzTestClock clock;
    clock.Install();
    fired.clear();
    FwzTimerManager manager;
    rescheduling = &manager;
    ASSERT_EQ(manager.Start(&RescheduleAtOnce), 0u);
    manager.Add(FwzTimer(clock.FileTimeNow(), 21, FWZ_TIMER_ACK));
    ASSERT_TRUE(AdvanceUntilFired(clock, 1));
    // The clock stands still: a thread that ran what is due again and again would never stop.
    EXPECT_EQ(manager.Stop(), 0u);
    FwzTestClock::Uninstall();
    EXPECT_EQ(FiredCount(), 1u);
}

}  // namespace fwz_timer_test_local
