// The timer service travels with the state. A received service must not crash or hang the next clock tick
// or its own destruction, and a refused receive must leave the live service alone.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "foundation/lnq/lnq_test_support.h"
#include "foundation/object/timer.h"
#include "foundation/object/timer_master.h"
#include "foundation/object/timer_test_support.h"
#include "foundation/transfer/state_records_test_support.h"
#include "foundation/transfer/transfer_builder.h"
#include "platform/clock.h"

namespace timer_transfer_test_local {

constexpr uint64_t kSecond = kTimerUnitsPerSecond;
constexpr uint64_t kHour = 3600 * kSecond;

using timer_test::At;
using timer_test::ProbeTimer;

using Records = std::vector<std::vector<uint8_t>>;

class TimerTransferTest : public lnq_test::LnqTest {
  protected:
    // The records of a registered timer service with one pending timer due in 5 s; `spoil` changes the
    // sender's model just for the build (and `mend` puts it back before the service is deleted).
    template <class Spoil, class Mend>
    Records SentService(Spoil spoil, Mend mend) {
        InitTimers(0, 0, start, start);
        RegisterTimers();
        auto* sent = new ProbeTimer(nullptr, "sent");
        sent->Register();
        sent->SetSeconds(5);
        spoil(sent);
        TransferBuilder sender;
        EXPECT_EQ(sender.BuildState(1), 1);
        mend(sent);
        Records records = transfer_test::CopyRecords(sender.GetQueue());
        DeleteTimers();  // destroys the pending timer with its bucket
        return records;
    }
    Records SentService() {
        return SentService([](Timer*) {}, [](Timer*) {});
    }

    int Receive(const Records& records) { return transfer_test::ReceiveStateRecords(records); }

    const uint64_t start = At(7, 0, 0);
};

// A hostile state (here a timer queued in a bucket its due time does not name) is refused before anything
// of it is hooked into the process: the live service, its timers and the next tick are as before.
TEST_F(TimerTransferTest, RefusedReceiveLeavesTheLiveTimersAlone) {
    const Records records = SentService([](Timer* t) { t->m_TimeScheduled += 12 * kHour; },
                                        [](Timer* t) { t->m_TimeScheduled -= 12 * kHour; });
    InitTimers(0, 0, start, start);
    RegisterTimers();
    std::vector<std::string> log;
    ProbeTimer local(&log, "local");
    local.SetSeconds(5);
    TimerMaster* liveMaster = GetTimerMaster();
    EXPECT_EQ(Receive(records), 0);
    EXPECT_TRUE(Traced("is queued in bucket"));
    EXPECT_EQ(GetTimerMaster(), liveMaster);
    EXPECT_EQ(liveMaster->m_TimerBuckets->m_activeTimerCount, 1);
    ProcessTimerTick(start + 6 * kSecond, start + 6 * kSecond);
    EXPECT_EQ(log, std::vector<std::string>{"local"});
    DeleteTimers();
}

// What a spoiled build changed, for its mend.
CTimerBucket*& SharedBucketSlot() {
    static CTimerBucket* bucket = nullptr;
    return bucket;
}
Timer*& StrayTimer() {
    static Timer* timer = nullptr;
    return timer;
}

TEST_F(TimerTransferTest, AServiceThatWouldCrashOrHangIsRefused) {
    const struct {
        const char* name;
        void (*spoil)(Timer* sent);
        void (*mend)(Timer* sent);
        const char* text;
    } cases[] = {
        {"a timer marked as executing", [](Timer* t) { t->m_Executing = 1; },
         [](Timer* t) { t->m_Executing = 0; }, "is marked as executing."},
        {"a timer filed in the wrong bucket", [](Timer* t) { t->m_TimeScheduled += kHour; },
         [](Timer* t) { t->m_TimeScheduled -= kHour; }, "not where its due time says."},
        {"the master points at a timer",
         [](Timer* t) { GetTimerMaster()->m_TimerBuckets = reinterpret_cast<CTimerBucketMaster*>(t); },
         [](Timer*) {}, "TimerMaster::m_TimerBuckets refers to a Timer, not a CTimerBucketMaster."},
        {"the master has no bucket master", [](Timer*) { GetTimerMaster()->m_TimerBuckets = nullptr; },
         [](Timer*) {}, "the received TimerMaster has no bucket master."},
        {"two slots of the wheel share a bucket",
         [](Timer*) {
             StdArray<CTimerBucket>& wheel = GetTimerMaster()->m_TimerBuckets->m_Buckets;
             SharedBucketSlot() = wheel.GetAt(9);
             wheel.SetAt(9, wheel.GetAt(3));
         },
         [](Timer*) { GetTimerMaster()->m_TimerBuckets->m_Buckets.SetAt(9, SharedBucketSlot()); },
         "bucket 9 of a received CTimerBucketMaster is not a bucket of its own."},
        {"a timer linked outside the buckets",
         [](Timer*) {
             auto* stray = new ProbeTimer(nullptr, "stray");
             stray->Register();
             stray->m_TimerThread.previous = stray->m_TimerThread.next = nullptr;
             StrayTimer() = stray;
         },
         [](Timer*) {
             StrayTimer()->m_TimerThread.Reset();
             delete StrayTimer();
         },
         "is linked outside the timer buckets."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        CTimerBucketMaster* buckets = nullptr;
        const Records records = SentService(
            [&](Timer* t) {
                buckets = GetTimerMaster()->m_TimerBuckets;
                c.spoil(t);
            },
            [&](Timer* t) {
                c.mend(t);
                GetTimerMaster()->m_TimerBuckets = buckets;
            });
        outputs.displayed.clear();
        const int32_t live = GetObjectList()->count;
        EXPECT_EQ(Receive(records), 0);  // returns: destroying what was received waits for nothing
        EXPECT_TRUE(Traced(c.text));
        EXPECT_EQ(GetObjectList()->count, live);
        EXPECT_EQ(GetTimerMaster(), nullptr);
    }
}

// The standby side's own registered service is replaced by the received one in TransferComplete: the
// model matches the sent checksum only afterwards, and the receive is accepted.
TEST_F(TimerTransferTest, TheReceivedServiceReplacesTheReceivingSidesOwn) {
    const Records records = SentService();
    InitTimers(0, 0, start, start);
    RegisterTimers();
    ProcessTimerTick(start, start);  // the own service makes and registers its buckets
    TimerMaster* own = GetTimerMaster();
    EXPECT_EQ(Receive(records), 1);
    ASSERT_NE(GetTimerMaster(), nullptr);
    EXPECT_NE(GetTimerMaster(), own);
    EXPECT_EQ(GetTimerMaster()->m_TimerBuckets->m_activeTimerCount, 1);
    ProcessTimerTick(start + 6 * kSecond, start + 6 * kSecond);
    EXPECT_EQ(GetTimerMaster()->m_TimerBuckets->m_timersExecuted, 1);
    DeleteTimers();
    // The received timer ran and left its bucket: it belongs to no one here.
    std::vector<StdObjectBase*> timers;
    for (StdObjectBase* o = GetObjectList()->first; o != nullptr; o = GetObjectList()->Next(o))
        if (o->IsKindOf(&Timer::StaticClassInfo())) timers.push_back(o);
    EXPECT_EQ(timers.size(), 1u);
    for (StdObjectBase* timer : timers) DestroyObject(timer);
}

// A receiving side with timers of its own and an object the sender does not have: the received service
// takes over in TransferComplete, the rebuilt model does not match the sent checksum, and the receive is
// refused after TransferComplete. The own service (its buckets and queued timers) runs again, and the
// received one is destroyed once (its buckets are not freed twice).
TEST_F(TimerTransferTest, AReceiveRefusedAfterTransferCompleteHandsTheOwnServiceBack) {
    const Records records = SentService();
    InitTimers(0, 0, start, start);
    RegisterTimers();
    std::vector<std::string> log;
    auto* local = new ProbeTimer(&log, "local");  // owned by its bucket while queued
    local->Register();
    local->SetSeconds(5);
    auto* idle = new ProbeTimer(&log, "idle");  // registered, not scheduled: not in the sent state
    idle->Register();
    TimerMaster* own = GetTimerMaster();
    const int32_t live = GetObjectList()->count;
    EXPECT_NE(Receive(records), 1);
    EXPECT_TRUE(Traced("(FAILED)"));
    EXPECT_EQ(GetTimerMaster(), own);
    EXPECT_EQ(GetObjectList()->count, live);
    EXPECT_TRUE(own->IsRegistered());
    EXPECT_TRUE(own->m_TimerBuckets->IsRegistered());
    EXPECT_TRUE(local->IsRegistered());
    EXPECT_EQ(own->m_TimerBuckets->m_activeTimerCount, 1);
    ProcessTimerTick(start + 6 * kSecond, start + 6 * kSecond);
    EXPECT_EQ(log, std::vector<std::string>{"local"});
    DeleteTimers();
    DestroyObject(local);
    DestroyObject(idle);
}

// A service that never had a timer set (its buckets are made on first use) is sent and taken over all the
// same: the receiver makes its own buckets and runs the next timer set on it.
TEST_F(TimerTransferTest, AServiceThatNeverHadATimerIsTakenOver) {
    InitTimers(0, 0, start, start);
    RegisterTimers();
    Records records;
    ASSERT_EQ(transfer_test::BuildStateRecords(&records), 1);
    TimerMaster* own = GetTimerMaster();
    EXPECT_EQ(Receive(records), 1);
    ASSERT_NE(GetTimerMaster(), nullptr);
    EXPECT_NE(GetTimerMaster(), own);
    auto* later = new ProbeTimer(nullptr, "later");
    later->Register();
    later->SetSeconds(5);
    ProcessTimerTick(start + 6 * kSecond, start + 6 * kSecond);
    EXPECT_EQ(GetTimerMaster()->m_TimerBuckets->m_timersExecuted, 1);
    DeleteTimers();
    for (StdObjectBase* o = GetObjectList()->first; o != nullptr;) {
        StdObjectBase* next = GetObjectList()->Next(o);
        if (o->IsKindOf(&Timer::StaticClassInfo())) DestroyObject(o);
        o = next;
    }
}

}  // namespace timer_transfer_test_local
