#include "foundation/object/timer.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "foundation/lnq/lnq_test_support.h"
#include "foundation/object/timer_master.h"
#include "foundation/object/timer_test_support.h"
#include "foundation/sync/lock_object.h"
#include "platform/clock.h"
#include "platform/thread.h"

namespace timer_test_local {

using lnq_test::ExitedWithFailCode;
using timer_test::At;
using timer_test::ProbeTimer;

constexpr uint64_t kSecond = kTimerUnitsPerSecond;
constexpr uint64_t kDay = kTimerWheelSpan;

class TimerTest : public ::testing::Test {
  protected:
    void SetUp() override {
        InitTimers(0, 0, m_Start, m_Start);
        ReadAndResetSyncCheckValue();
    }
    void TearDown() override { DeleteTimers(); }

    void Tick(uint64_t time) { ProcessTimerTick(time, time); }
    CTimerBucketMaster* Buckets() { return GetTimerMaster()->m_TimerBuckets; }

    const uint64_t m_Start = At(10, 47, 12);
    std::vector<std::string> m_Log;
};

TEST_F(TimerTest, EqualDueTimesRunInInsertionOrderAndEarlierTimesFirst) {
    ProbeTimer late(&m_Log, "late"), first(&m_Log, "first"), second(&m_Log, "second"), third(&m_Log, "third");
    late.ScheduleAt(m_Start + 5 * kSecond);
    first.ScheduleAt(m_Start + 4 * kSecond);
    second.ScheduleAt(m_Start + 4 * kSecond);
    third.ScheduleAt(m_Start + 4 * kSecond);
    Tick(m_Start + 3 * kSecond);
    EXPECT_TRUE(m_Log.empty());
    Tick(m_Start + 6 * kSecond);
    EXPECT_EQ(m_Log, (std::vector<std::string>{"first", "second", "third", "late"}));
    EXPECT_EQ(late.IsScheduled(), 0);
    EXPECT_EQ(Buckets()->m_timersExecuted, 4);
    EXPECT_EQ(Buckets()->m_activeTimerCount, 0);
}

TEST_F(TimerTest, SchedulingOperationsComputeTheirDueTimes) {
    ProbeTimer timer(&m_Log, "t");
    timer.SetSecondsOnBoundary(1800);
    EXPECT_EQ(timer.GetTimeScheduled(), At(11, 0, 0));
    EXPECT_EQ(timer.m_Interval, 1800 * kSecond);
    Tick(At(11, 0, 0));
    EXPECT_EQ(timer.m_Runs, 1);
    timer.SetSecondsOnBoundary(1800);  // exactly on a boundary: the next one
    EXPECT_EQ(timer.GetTimeScheduled(), At(11, 30, 0));
    timer.SetSeconds(90);
    EXPECT_EQ(timer.GetTimeScheduled(), At(11, 1, 30));
    timer.SetMilliseconds(1500);
    EXPECT_EQ(timer.GetTimeScheduled(), At(11, 0, 1) + 5'000'000);
    timer.SetSecondsFromLast(10);
    EXPECT_EQ(timer.GetTimeScheduled(), At(11, 0, 11) + 5'000'000);
    timer.Reschedule();
    EXPECT_EQ(timer.GetTimeScheduled(), At(11, 0, 21) + 5'000'000);
    timer.ScheduleNow();
    EXPECT_EQ(timer.GetTimeScheduled(), At(11, 0, 0));
    timer.ScheduleAt(At(9, 0, 0));  // in the past: raised to the timer clock
    EXPECT_EQ(timer.GetTimeScheduled(), At(11, 0, 0));
    EXPECT_EQ(Buckets()->m_activeTimerCount, 1);  // every reschedule replaced the previous one
    Tick(At(11, 0, 0));
    EXPECT_EQ(timer.m_Runs, 2);
}

TEST_F(TimerTest, ZeroIntervalOfTheSteppingOperationsSchedulesNothing) {
    ProbeTimer timer(&m_Log, "t");
    timer.SetSecondsOnBoundary(0);  // no boundary to step to (and no division by zero)
    timer.SetSecondsFromLast(0);
    timer.Reschedule();  // m_Interval is still 0
    EXPECT_EQ(timer.IsScheduled(), 0);
    EXPECT_EQ(Buckets()->m_totalTimerCount, 0);
    timer.SetSeconds(5);
    timer.SetSecondsOnBoundary(0);  // leaves the scheduled timer as it was
    EXPECT_EQ(timer.IsScheduled(), 1);
    EXPECT_EQ(timer.GetTimeScheduled(), m_Start + 5 * kSecond);
    EXPECT_EQ(timer.m_Interval, 5 * kSecond);
}

TEST_F(TimerTest, ZeroDelayFromNowRunsAtTheNextTick) {
    // A computed delay of 0 (a digit delay times no digits, a time-out set to 0) still expires.
    ProbeTimer seconds(&m_Log, "seconds"), milliseconds(&m_Log, "milliseconds");
    seconds.SetSeconds(0);
    milliseconds.SetMilliseconds(0);
    EXPECT_EQ(seconds.GetTimeScheduled(), m_Start);
    EXPECT_EQ(milliseconds.IsScheduled(), 1);
    Tick(m_Start);
    EXPECT_EQ(m_Log, (std::vector<std::string>{"seconds", "milliseconds"}));
    // A repeat of interval 0 from inside Execute is refused rather than run again in the same tick.
    seconds.m_Action = [](ProbeTimer* self) { self->Reschedule(); };
    seconds.SetSeconds(0);
    Tick(m_Start + kSecond);
    EXPECT_EQ(seconds.m_Runs, 2);
    EXPECT_EQ(seconds.IsScheduled(), 0);
}

TEST_F(TimerTest, CancelCountsDeletedAndIgnoresUnscheduled) {
    ProbeTimer timer(&m_Log, "t");
    timer.Cancel();
    EXPECT_EQ(Buckets()->m_timersDeleted, 0);
    timer.SetSeconds(1);
    timer.Cancel();
    EXPECT_EQ(timer.IsScheduled(), 0);
    EXPECT_EQ(Buckets()->m_timersDeleted, 1);
    EXPECT_EQ(Buckets()->m_activeTimerCount, 0);
    Tick(m_Start + 10 * kSecond);
    EXPECT_EQ(timer.m_Runs, 0);
}

TEST_F(TimerTest, ScanRangesOfTicks) {
    CTimerBucketMaster* buckets = Buckets();
    int32_t first = 0, count = 0;
    const int32_t startIndex = buckets->BucketIndexOf(m_Start);
    buckets->BucketsToScan(m_Start, &first, &count);  // the first tick: everything from now on
    EXPECT_EQ(first, startIndex);
    EXPECT_EQ(count, 10000);
    buckets->BucketsToScan(m_Start + 20 * kSecond, &first, &count);
    EXPECT_EQ(first, startIndex);
    EXPECT_EQ(count, buckets->BucketIndexOf(m_Start + 20 * kSecond) - startIndex + 1);
    // Across midnight the scan wraps past the last bucket.
    const uint64_t beforeMidnight = At(23, 59, 55);
    buckets->m_lastTimeChecked = beforeMidnight;
    buckets->BucketsToScan(At(0, 0, 5, 15), &first, &count);
    EXPECT_EQ(first, 9999);
    EXPECT_EQ(count, 2);
    // The clock went back: everything, from the bucket of the new time.
    buckets->BucketsToScan(At(0, 0, 0, 15), &first, &count);
    EXPECT_EQ(first, 0);
    EXPECT_EQ(count, 10000);
    // A jump of a day or more: everything, from the bucket last checked.
    buckets->BucketsToScan(At(0, 0, 0, 15) + kDay, &first, &count);
    EXPECT_EQ(first, 0);
    EXPECT_EQ(count, 10000);
    EXPECT_EQ(buckets->m_lastTimeChecked, At(0, 0, 0, 15) + kDay);
}

TEST_F(TimerTest, ClockGoingBackStillRunsTimersDueAtTheNewTime) {
    Tick(m_Start + 60 * kSecond);
    Tick(m_Start + 120 * kSecond);
    ProbeTimer timer(&m_Log, "t");
    Tick(m_Start);  // back two minutes
    timer.ScheduleNow();
    Tick(m_Start);
    EXPECT_EQ(timer.m_Runs, 1);
}

// The ticks that move the timer clock: from the last tick up to a day after it; none before it, none
// farther (a tick at the end of the clock, a year ahead); any when there was no tick yet.
TEST(TimerClock, TakesTicksFromTheLastOneUpToADayAhead) {
    const uint64_t last = At(10, 47, 12);
    const struct {
        uint64_t time;
        bool taken;
    } cases[] = {
        {last, true},
        {last + kSecond, true},
        {last + kTimerClockMaxStep, true},
        {last + kTimerClockMaxStep + 1, false},
        {last + 365 * kDay, false},
        {UINT64_MAX, false},
        {last - 1, false},
        {0, false},
    };
    for (const auto& c : cases) EXPECT_EQ(TimerClockTakes(last, c.time), c.taken) << c.time - last;
    EXPECT_TRUE(TimerClockTakes(0, UINT64_MAX));
    EXPECT_TRUE(TimerClockTakes(0, last));
}

// The timer clock after a tick: on the tick while the tick lies up to a day after it (the normal case and a
// clock that came back); moved on by the step from the last tick while the clock stays where it jumped;
// left where it was by a tick that jumps.
TEST(TimerClock, FollowsTheTimeThatPassedNotTheTimeTheClockShows) {
    const uint64_t start = At(10, 47, 12);
    const uint64_t kYear = 365 * kDay;
    const struct {
        const char* name;
        uint64_t timers, last, time, next;
    } cases[] = {
        {"first tick", 0, 0, start, start},
        {"no last tick", start - kSecond, 0, start, start},
        {"a second", start, start, start + kSecond, start + kSecond},
        {"a day", start, start, start + kDay, start + kDay},
        {"the jump", start, start, start + kYear, start},
        {"the end of the clock", start, start, UINT64_MAX, start},
        {"staying ahead", start, start + kYear, start + kYear + kSecond, start + kSecond},
        {"staying back", start, start - kYear, start - kYear + 2 * kSecond, start + 2 * kSecond},
        {"coming back", start + 2 * kSecond, start + kYear, start + 5 * kSecond, start + 5 * kSecond},
        {"back before the timer clock", start + 2 * kSecond, start + kYear, start + kSecond,
         start + 2 * kSecond},
        {"a step at the end of the clock", UINT64_MAX - kSecond, start, start + 2 * kSecond, UINT64_MAX},
    };
    for (const auto& c : cases) EXPECT_EQ(NextTimerClock(c.timers, c.last, c.time), c.next) << c.name;
}

// A clock that jumps a year ahead for five ticks and comes back, as the controller's clock tick feeds the
// timers: the periodic timer keeps its period of ten seconds of ticks throughout (never two runs in a tick,
// and on after the return), and a 45-second time-out set before the jump falls due 45 seconds of ticks
// later, not at the first tick ahead.
TEST_F(TimerTest, AClockThatJumpsStaysAndReturnsKeepsTheTimersPeriods) {
    ProbeTimer periodic(&m_Log, "p");
    periodic.m_Action = [](ProbeTimer* self) { self->SetSeconds(10); };
    ProbeTimer timeout(nullptr, "timeout");
    uint64_t last = 0;
    int timeoutAt = -1;
    auto clockTick = [&](uint64_t time, int second) {
        const uint64_t timers = NextTimerClock(GetTimerTime(), last, time);
        const bool taken = TimerClockTakes(last, time);
        last = time;
        if (!taken) return;
        const int runs = periodic.m_Runs;
        Tick(timers);
        EXPECT_LE(periodic.m_Runs, runs + 1) << "second " << second;
        if (timeout.m_Runs == 1 && timeoutAt < 0) timeoutAt = second;
    };
    clockTick(m_Start, 0);
    periodic.SetSeconds(10);
    timeout.SetSeconds(45);
    const uint64_t kYear = 365 * kDay;
    for (int second = 1; second <= 20; ++second) clockTick(m_Start + second * kSecond, second);
    for (int second = 21; second <= 25; ++second) clockTick(m_Start + kYear + second * kSecond, second);
    for (int second = 26; second <= 60; ++second) clockTick(m_Start + second * kSecond, second);
    EXPECT_EQ(periodic.m_Runs, 6);
    EXPECT_EQ(timeoutAt, 45);
}

TEST_F(TimerTest, DayAheadTimerIsNotRunEarly) {
    ProbeTimer far(&m_Log, "far"), near(&m_Log, "near");
    far.ScheduleAt(m_Start + kDay + 2 * kSecond);
    near.ScheduleAt(m_Start + 3 * kSecond);  // same bucket as the far one
    EXPECT_EQ(Buckets()->BucketIndexOf(far.GetTimeScheduled()),
              Buckets()->BucketIndexOf(near.GetTimeScheduled()));
    for (uint64_t t = m_Start; t < m_Start + kDay; t += 3600 * kSecond) Tick(t + 5 * kSecond);
    EXPECT_EQ(m_Log, std::vector<std::string>{"near"});
    Tick(m_Start + kDay + 2 * kSecond);
    EXPECT_EQ(m_Log, (std::vector<std::string>{"near", "far"}));
}

TEST_F(TimerTest, ForwardJumpOfADayRunsEveryDueTimer) {
    Tick(m_Start);
    ProbeTimer soon(&m_Log, "soon"), later(&m_Log, "later");
    soon.ScheduleAt(m_Start + 10 * kSecond);  // a bucket after the one of m_Start
    later.ScheduleAt(m_Start + 6 * 3600 * kSecond);
    Tick(m_Start + kDay + kSecond);  // the bucket of now is the bucket last checked
    EXPECT_EQ(m_Log, (std::vector<std::string>{"soon", "later"}));
}

TEST_F(TimerTest, ForwardJumpJustShortOfADayRunsEveryDueTimer) {
    Tick(m_Start);
    ProbeTimer soon(&m_Log, "soon"), later(&m_Log, "later");
    soon.ScheduleAt(m_Start + 10 * kSecond);
    later.ScheduleAt(m_Start + 6 * 3600 * kSecond);
    // One unit short of a day: the bucket of now is the bucket last checked.
    const uint64_t now = m_Start + kDay - 1;
    ASSERT_EQ(Buckets()->BucketIndexOf(now), Buckets()->BucketIndexOf(m_Start));
    Tick(now);
    EXPECT_EQ(m_Log, (std::vector<std::string>{"soon", "later"}));
    // Short of the span by one bucket width the jump ends in the bucket before: still every bucket.
    int32_t first = 0, count = 0;
    Buckets()->BucketsToScan(now + kDay - Buckets()->m_BucketWidth, &first, &count);
    EXPECT_EQ(count, 10000);
}

TEST_F(TimerTest, PeriodicTimerCatchesUpWithinOneTick) {
    ProbeTimer periodic(&m_Log, "p");
    periodic.m_Action = [](ProbeTimer* self) { self->SetSecondsFromLast(10); };
    Tick(m_Start);
    periodic.SetSeconds(10);
    // Due at +10; rescheduled from there at +20, which is raised to the clock (+35) and so runs again in the
    // same tick; then +45.
    Tick(m_Start + 35 * kSecond);
    EXPECT_EQ(periodic.m_Runs, 2);
    EXPECT_EQ(periodic.GetTimeScheduled(), m_Start + 45 * kSecond);
    Tick(m_Start + 45 * kSecond);
    EXPECT_EQ(periodic.m_Runs, 3);
}

// A timer that re-arms itself with a delay of 0 from inside Execute is due by now and runs again in the
// same tick (here twice more), as a timer caught up by its interval does.
TEST_F(TimerTest, ATimerReArmedWithZeroSecondsInsideExecuteRunsAgainInTheSameTick) {
    ProbeTimer again(&m_Log, "again");
    again.m_Action = [](ProbeTimer* self) {
        if (self->m_Runs < 3) self->SetSeconds(0);
    };
    Tick(m_Start);
    again.SetSeconds(10);
    Tick(m_Start + 10 * kSecond);
    EXPECT_EQ(again.m_Runs, 3);
    EXPECT_FALSE(again.IsScheduled());
}

// Near the end of the clock a due time stops at its last value instead of wrapping to the start (where it
// would be raised to "now" and run again and again within one tick); a repeating timer whose next run
// cannot move past the tick's time runs once in that tick and again at the next one.
TEST_F(TimerTest, DueTimesNearTheEndOfTheClockNeverWrap) {
    constexpr uint64_t kEnd = UINT64_MAX;
    ProbeTimer periodic(&m_Log, "p");
    periodic.m_Action = [](ProbeTimer* self) {
        if (self->m_Runs > 50) return self->Cancel();  // bounds the test if a tick would never end
        self->SetSecondsFromLast(30);
    };
    Tick(kEnd - 100 * kSecond);
    periodic.SetSeconds(30);  // due at end - 70 s
    Tick(kEnd - 60 * kSecond);
    EXPECT_EQ(periodic.m_Runs, 1);
    EXPECT_EQ(periodic.GetTimeScheduled(), kEnd - 40 * kSecond);
    // Due at end - 40 s, again at end - 10 s (caught up in the same tick); the next run stops at the end.
    Tick(kEnd - 5 * kSecond);
    EXPECT_EQ(periodic.m_Runs, 3);
    EXPECT_EQ(periodic.GetTimeScheduled(), kEnd);
    EXPECT_TRUE(periodic.IsScheduled());
    // A tick at the very end: the timer runs once, and once more at the next tick.
    Tick(kEnd);
    EXPECT_EQ(periodic.m_Runs, 4);
    Tick(kEnd);
    EXPECT_EQ(periodic.m_Runs, 5);
    periodic.Cancel();

    // Operations that count from now or from the last due time stop at the end too.
    ProbeTimer once(&m_Log, "once");
    once.SetSeconds(30);
    EXPECT_EQ(once.GetTimeScheduled(), kEnd);
    once.Cancel();
    once.m_TimeScheduled = kEnd - kSecond;
    once.SetSecondsFromLast(30);
    EXPECT_EQ(once.GetTimeScheduled(), kEnd);
    once.Reschedule();
    EXPECT_EQ(once.GetTimeScheduled(), kEnd);
    once.Cancel();
}

TEST_F(TimerTest, DeleteInsideExecuteIsDeferred) {
    bool destroyed = false;
    auto* timer = new ProbeTimer(&m_Log, "self");
    timer->m_Destroyed = &destroyed;
    timer->m_Action = [&destroyed](ProbeTimer* self) {
        self->Delete();
        EXPECT_FALSE(destroyed);
        EXPECT_EQ(self->IsExecuting(), 1);
    };
    timer->SetSeconds(1);
    Tick(m_Start + 2 * kSecond);
    EXPECT_TRUE(destroyed);
    // Delete outside Execute destroys at once, scheduled or not.
    bool destroyedNow = false;
    auto* other = new ProbeTimer(&m_Log, "other");
    other->m_Destroyed = &destroyedNow;
    other->SetSeconds(30);
    other->Delete();
    EXPECT_TRUE(destroyedNow);
    EXPECT_EQ(Buckets()->m_activeTimerCount, 0);
}

TEST_F(TimerTest, DestroyingInsideExecuteIsFatal) {
    EXPECT_EXIT(
        {
            auto* timer = new ProbeTimer(nullptr, "self");
            timer->m_Action = [](ProbeTimer* self) { delete self; };
            timer->SetSeconds(1);
            Tick(m_Start + 2 * kSecond);
        },
        ExitedWithFailCode, "");  // reported through LNQ
}

// An executing mark that came with a received state is no execution of this process: destroying or
// deleting such a timer returns at once instead of waiting for an Execute that never ends.
TEST_F(TimerTest, ReceivedExecutingMarkDoesNotBlockDestruction) {
    EXPECT_EXIT(
        {
            alarm(10);  // a destruction that waits for ever ends the child by the alarm signal
            bool destroyed = false;
            auto* received = new ProbeTimer(nullptr, "received");
            received->m_Destroyed = &destroyed;
            received->m_Executing = 1;
            received->Delete();
            auto* other = new ProbeTimer(nullptr, "other");
            other->m_Executing = 1;
            delete other;
            std::exit(destroyed ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}

TEST_F(TimerTest, PendingTimersAreDestroyedWithTheService) {
    bool destroyed = false;
    auto* timer = new ProbeTimer(&m_Log, "pending");
    timer->m_Destroyed = &destroyed;
    timer->SetSeconds(100);
    DeleteTimers();
    EXPECT_TRUE(destroyed);
    EXPECT_EQ(GetTimerMaster(), nullptr);
    InitTimers(0, 0, m_Start, m_Start);
}

TEST(TimerMultiThreaded, OperationsAndTicksTakeTheTimerLock) {
    const uint64_t start = At(9, 0, 0);
    InitTimers(1, 0, start, start);
    EXPECT_EQ(TimerMaster::m_MultiThreaded, 1);
    ASSERT_NE(GetTimerMaster()->m_TimerLock, nullptr);
    std::vector<std::string> log;
    bool destroyed = false;
    auto* timer = new ProbeTimer(&log, "worker");
    timer->m_Destroyed = &destroyed;
    timer->m_Action = [](ProbeTimer* self) {
        // The tick releases the lock around Execute, so timer operations inside it can take it.
        self->SetSeconds(100);
        self->Cancel();
        self->Delete();
    };
    std::thread worker;
    ASSERT_TRUE(platform::LaunchThread(&worker, [timer] { timer->SetSeconds(2); }));
    worker.join();
    EXPECT_EQ(timer->IsScheduled(), 1);
    ProcessTimerTick(start + 3 * kSecond, start + 3 * kSecond);
    EXPECT_TRUE(destroyed);
    EXPECT_EQ(log, std::vector<std::string>{"worker"});
    EXPECT_FALSE(GetTimerMaster()->m_TimerLock->IsLockedByCurrentThread());
    DeleteTimers();
    TimerMaster::m_MultiThreaded = 0;
}

TEST(TimerWheel, EveryBucketIndexStaysBelowTheCount) {
    // Counts that do not divide the day: the width is rounded, the last slice joins the last bucket.
    for (int32_t count : {7, 9999, 10000, 10001, 86399}) {
        SCOPED_TRACE(count);
        InitTimers(0, count);
        CTimerBucketMaster* buckets = GetTimerMaster()->m_TimerBuckets;
        EXPECT_EQ(buckets->BucketIndexOf(0), 0);
        EXPECT_EQ(buckets->BucketIndexOf(kDay - 1), count - 1);
        EXPECT_EQ(buckets->BucketIndexOf(kDay), 0);
        EXPECT_EQ(buckets->BucketCount(), count);
        DeleteTimers();
    }
}

TEST(TimerWheel, SecondStartIsFatal) {
    EXPECT_EXIT(
        {
            InitTimers(0, 0);
            InitTimers(0, 0);
        },
        ExitedWithFailCode, "");
}

uint64_t RunScenario(uint64_t start) {
    InitTimers(0, 0, start, start);
    ReadAndResetSyncCheckValue();
    {
        ProbeTimer a(nullptr, "a"), b(nullptr, "b"), c(nullptr, "c");
        a.m_Action = [](ProbeTimer* self) { self->Reschedule(); };
        a.SetSeconds(7);
        b.SetSecondsOnBoundary(60);
        c.SetMilliseconds(2500);
        for (int i = 1; i <= 40; ++i) ProcessTimerTick(start + i * 3 * kSecond, start + i * 3 * kSecond);
    }
    DeleteTimers();
    return ReadAndResetSyncCheckValue();
}

TEST(TimerSyncCheck, TwoIdenticalRunsAgree) {
    const uint64_t start = At(8, 0, 1);
    const uint64_t first = RunScenario(start);
    const uint64_t second = RunScenario(start);
    EXPECT_NE(first, 0u);
    EXPECT_EQ(first, second);
    EXPECT_NE(RunScenario(start + kSecond), first);
}

TEST_F(TimerTest, DescriptionsOfTheTimerClasses) {
    ProbeTimer timer(nullptr, "t");
    timer.ClearFieldTables();
    timer.MakeFieldTable(1);
    std::vector<std::string> names;
    for (const MemberDescription& entry : timer.GetClassInfo()->members.entries) names.push_back(entry.name);
    EXPECT_EQ(names, (std::vector<std::string>{"objectID", "m_TimeScheduled", "m_Interval", "m_TimerThread",
                                               "m_Scheduled", "m_Delete", "m_Executing"}));
    EXPECT_EQ(timer.GetClassInfo()->members.byteCount, 4 + 8 + 8 + 12 + 1 + 1 + 1);

    TimerMaster* master = GetTimerMaster();
    master->ClearFieldTables();
    master->MakeFieldTable(1);
    const FieldTable& statics = master->GetClassInfo()->statics;
    ASSERT_EQ(statics.entries.size(), 2u);
    EXPECT_EQ(statics.entries[0].name, "m_MultiThreaded");
    EXPECT_EQ(statics.entries[1].name, "m_SyncCheckValue");
    EXPECT_EQ(statics.entries[1].address, &TimerMaster::m_SyncCheckValue);
    EXPECT_EQ(master->GetClassInfo()->members.byteCount, 4 + 6 + 8 + 8);

    CTimerBucketMaster* buckets = Buckets();
    buckets->ClearFieldTables();
    buckets->MakeFieldTable(1);
    names.clear();
    for (const MemberDescription& entry : buckets->GetClassInfo()->members.entries)
        names.push_back(entry.name);
    EXPECT_EQ(names,
              (std::vector<std::string>{
                  "objectID", "m_Buckets", "m_Buckets.objectID", "m_Buckets.m_nGrowBy",
                  "m_Buckets.m_nMaxSize", "m_Buckets.m_nSize", "m_Buckets.m_pData", "m_cBuckets",
                  "m_activeTimerCount", "m_totalTimerCount", "m_maxTimers", "m_timersExecuted",
                  "m_timersDeleted", "m_maxTimersInSingleBucket", "m_lastTimeChecked", "m_MultiThreaded"}));
    CTimerBucket* bucket = buckets->BucketAt(0);
    bucket->ClearFieldTables();
    bucket->MakeFieldTable(1);
    EXPECT_EQ(bucket->GetClassInfo()->members.byteCount, 4 + 1 + 1 + 20);
}

TEST_F(TimerTest, RegistrationReachesBucketsOnTheNextOperation) {
    RegisterTimers();
    TimerMaster* master = GetTimerMaster();
    EXPECT_EQ(master->IsRegistered(), 1);
    // The bucket master is registered with the service (a state sent now refers to it); its buckets are
    // made and registered on the first operation.
    EXPECT_EQ(Buckets()->IsRegistered(), 1);
    EXPECT_FALSE(Buckets()->m_BucketsRegistered);
    ProbeTimer timer(nullptr, "t");
    timer.SetSeconds(1);
    EXPECT_TRUE(Buckets()->m_BucketsRegistered);
    EXPECT_EQ(Buckets()->BucketAt(9999)->IsRegistered(), 1);
    EXPECT_EQ(timer.IsRegistered(), 0);  // timers are registered by their owners
}

TEST_F(TimerTest, ReceivedMasterReplacesTheSingletonAndKeepsItsBuckets) {
    // A master as a state transfer leaves it: factory-built, linked to a received bucket master.
    auto* received = static_cast<TimerMaster*>(CreateObject(&TimerMaster::StaticClassInfo()));
    auto* receivedBuckets = new CTimerBucketMaster(50, 0);
    received->m_TimerBuckets = receivedBuckets;
    received->m_CurrentTime = m_Start;
    receivedBuckets->BucketAt(0);  // its buckets exist, as received ones would
    receivedBuckets->TransferComplete(1);
    received->TransferComplete(1);
    EXPECT_EQ(GetTimerMaster(), received);
    ProbeTimer timer(&m_Log, "moved");
    EXPECT_EQ(receivedBuckets->BucketCount(), 50);
    timer.SetSeconds(5);
    Tick(m_Start + 6 * kSecond);
    EXPECT_EQ(m_Log, std::vector<std::string>{"moved"});
}

TEST_F(TimerTest, ReceivedMasterWithoutBucketsMakesItsOwn) {
    // The sender had not set a timer yet, so its buckets were never made and none were carried.
    auto* received = static_cast<TimerMaster*>(CreateObject(&TimerMaster::StaticClassInfo()));
    auto* receivedBuckets =
        static_cast<CTimerBucketMaster*>(CreateObject(&CTimerBucketMaster::StaticClassInfo()));
    received->m_TimerBuckets = receivedBuckets;
    received->m_CurrentTime = m_Start;
    received->Register();
    receivedBuckets->Register();
    receivedBuckets->TransferComplete(1);
    received->TransferComplete(1);
    ProbeTimer timer(&m_Log, "after-transfer");
    timer.SetSeconds(5);
    EXPECT_EQ(receivedBuckets->BucketCount(), kDefaultTimerBucketCount);
    EXPECT_EQ(receivedBuckets->BucketAt(0)->IsRegistered(), 1);
    Tick(m_Start + 6 * kSecond);
    EXPECT_EQ(m_Log, std::vector<std::string>{"after-transfer"});
}

TEST_F(TimerTest, StatisticsBeforeAnyTimerWasSet) {
    std::string text;
    AppendTimerStatistics(text);  // creates the buckets; lists none
    EXPECT_EQ(text,
              "\nTimer Statistics:\n     0 Set since start up\n     0 Pending\n     0 Executed\n"
              "     0 Deleted prior to execution\n     0 Maximum pending timers\n"
              "     0 Maximum timers in a single bucket\n\n"
              "12/14/2026 10:47:12.000  --Now--\n");
}

TEST_F(TimerTest, StatisticsListCountersAndPendingTimersInDueOrder) {
    ProbeTimer b(nullptr, "second-timer"), a(nullptr, "first-timer"), gone(nullptr, "gone");
    b.ScheduleAt(At(12, 0, 0));
    a.ScheduleAt(At(11, 0, 0, 15));
    a.ScheduleAt(At(11, 0, 0));
    gone.SetSeconds(1);
    Tick(m_Start + 2 * kSecond);
    std::string text;
    AppendTimerStatistics(text);
    EXPECT_EQ(text,
              "\nTimer Statistics:\n     4 Set since start up\n     2 Pending\n     1 Executed\n"
              "     1 Deleted prior to execution\n     3 Maximum pending timers\n"
              "     1 Maximum timers in a single bucket\n\n"
              "12/14/2026 10:47:14.000  --Now--\n"
              "12/14/2026 11:00:00.000  first-timer\n"
              "12/14/2026 12:00:00.000  second-timer\n");
}

}  // namespace timer_test_local

namespace timer_test_local {

// A bucket's queue after any mix of sets, cancels and looks at its head is what appending, marking and a
// stable sort by due time on every marked look give: the order and the mark, step by step.
TEST(TimerBucketOrder, QueueAndMarkMatchAppendAndStableSortUnderRandomOperations) {
    InitTimers(0, 0, 0, 0);
    std::vector<std::unique_ptr<ProbeTimer>> timers;
    for (int i = 0; i < 48; ++i) timers.push_back(std::make_unique<ProbeTimer>(nullptr, std::to_string(i)));
    auto* bucket = new CTimerBucket();
    std::vector<Timer*> expected;
    bool expectedMark = false;
    auto queued = [&] {
        std::vector<Timer*> order;
        for (StdObjectBase* e = bucket->m_TimerQueue.first; e != nullptr; e = bucket->m_TimerQueue.Next(e))
            order.push_back(static_cast<Timer*>(e));
        return order;
    };
    uint32_t seed = 12345;
    auto next = [&seed](uint32_t below) {
        seed = seed * 1103515245u + 12345u;
        return (seed >> 8) % below;
    };
    for (int step = 0; step < 20000; ++step) {
        const uint32_t op = next(10);
        if (op < 5) {  // set a timer that is not queued, due at one of a few times (equal times are common)
            Timer* timer = timers[next(48)].get();
            if (std::find(expected.begin(), expected.end(), timer) != expected.end()) continue;
            timer->m_TimeScheduled = 1000 + next(12) * (next(4) == 0 ? 1 : 7);
            const bool wasEmpty = expected.empty();
            const bool earlier = !wasEmpty && timer->m_TimeScheduled < expected.back()->m_TimeScheduled;
            expected.push_back(timer);
            expectedMark = wasEmpty || expectedMark ? true : earlier;
            bucket->AddTimer(timer);
        } else if (op < 8) {  // cancel a queued timer, often the head
            if (expected.empty()) continue;
            const size_t at = next(2) == 0 ? 0 : next(static_cast<uint32_t>(expected.size()));
            bucket->RemoveTimer(expected[at]);
            expected.erase(expected.begin() + static_cast<std::ptrdiff_t>(at));
        } else {  // look at the head
            if (expectedMark && expected.size() >= 2) {
                std::stable_sort(expected.begin(), expected.end(), [](const Timer* a, const Timer* b) {
                    return a->m_TimeScheduled < b->m_TimeScheduled;
                });
                expectedMark = false;
            }
            Timer* head = bucket->FirstTimer();
            ASSERT_EQ(head, expected.empty() ? nullptr : expected.front()) << "step " << step;
        }
        ASSERT_EQ(queued(), expected) << "step " << step;
        ASSERT_EQ(bucket->m_bNeedsSorting, expectedMark) << "step " << step;
        ASSERT_EQ(bucket->m_TimerQueue.count, static_cast<int32_t>(expected.size()));
    }
    while (!expected.empty()) {
        bucket->RemoveTimer(expected.back());
        expected.pop_back();
    }
    DestroyObject(bucket);
    DeleteTimers();
}

}  // namespace timer_test_local
