/*
 * Checks both reset modes, waking across threads and the count of live objects. The
 * single-threaded tests wait with a time-out of 0, which reports the present state without
 * blocking.
 */
#include "platform/event.h"

#include <gtest/gtest.h>

#include <thread>

namespace event_test_local {

using platform::Event;
using platform::WaitResult;

TEST(Event, ManualResetStaysSignalledUntilReset) {
    Event event(true, false);
    EXPECT_EQ(event.Wait(0), WaitResult::kTimedOut);
    event.Set();
    EXPECT_EQ(event.Wait(0), WaitResult::kSignalled);
    EXPECT_EQ(event.Wait(0), WaitResult::kSignalled);
    event.Reset();
    EXPECT_EQ(event.Wait(0), WaitResult::kTimedOut);
    Event initially(true, true);
    EXPECT_TRUE(initially.IsSignalled());
}

TEST(Event, AutoResetReleasesOneWait) {
    Event event(false, true);
    EXPECT_EQ(event.Wait(0), WaitResult::kSignalled);
    EXPECT_EQ(event.Wait(0), WaitResult::kTimedOut);
    event.Set();
    EXPECT_TRUE(event.IsSignalled());
    EXPECT_EQ(event.Wait(0), WaitResult::kSignalled);
    EXPECT_FALSE(event.IsSignalled());
}

TEST(Event, SetFromAnotherThreadWakesAnEndlessWait) {
    Event ready(false, false);
    Event done(true, false);
    // The auto-reset event is used twice. The first Set shows that the thread runs and is consumed
    // by the first wait below, so the second wait can only be met by the Set that follows done.
    std::thread waiter([&] {
        ready.Set();
        if (done.Wait() == WaitResult::kSignalled) ready.Set();
    });
    EXPECT_EQ(ready.Wait(), WaitResult::kSignalled);
    done.Set();
    EXPECT_EQ(ready.Wait(), WaitResult::kSignalled);
    waiter.join();
}

TEST(Event, LiveCountFollowsConstructionAndDestruction) {
    // Compared with a starting value, since other events may be alive in the process.
    const int64_t before = Event::LiveCount();
    {
        Event a(true, false);
        Event b(false, false);
        EXPECT_EQ(Event::LiveCount(), before + 2);
    }
    EXPECT_EQ(Event::LiveCount(), before);
}

}  // namespace event_test_local
