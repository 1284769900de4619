/*
 * Tests of StartThread with a done event, without one, and with a forced start failure. Events
 * hold the thread at known points, so the checks do not depend on timing. Live counts of events
 * and blocks are compared with "at most" against a value read earlier, since threads of earlier
 * tests may still be ending.
 */
#include "foundation/sync/thread_start.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>

#include "platform/event.h"
#include "platform/thread.h"

namespace thread_start_test_local {

struct Work {
    std::atomic<int> ran{0};
    platform::Event release{true, false};
    platform::Event started{true, false};
};

void Worker(void* block) {
    auto* work = static_cast<Work*>(GetThreadArgument(block));
    work->started.Set();
    work->release.Wait();
    work->ran.store(1);
    EndThread(block);
}

TEST(StartThread, DoneEventIsSetWhenTheThreadEnds) {
    const long blocksBefore = ThreadStartLiveBlocks();
    // May live on the stack: the thread last touches it before EndThread, and the test waits for
    // the done event before it returns.
    Work work;
    std::shared_ptr<platform::Event> done;
    ASSERT_EQ(StartThread(Worker, 0, &work, &done), 1);
    ASSERT_NE(done, nullptr);
    work.started.Wait();
    // A wait of 0 only polls. The thread is held at release, so the event cannot be set yet.
    EXPECT_EQ(done->Wait(0), platform::WaitResult::kTimedOut);  // still running
    work.release.Set();
    EXPECT_EQ(done->Wait(), platform::WaitResult::kSignalled);
    EXPECT_EQ(work.ran.load(), 1);
    EXPECT_LE(ThreadStartLiveBlocks(), blocksBefore);  // ours freed (an earlier thread may free its own)
    EXPECT_TRUE(done->IsSignalled());                  // manual reset: stays set for every waiter
}

TEST(StartThread, WithoutDoneEventNoEventIsMade) {
    // Static because no done event tells when the thread has finished with it: the thread may
    // still be inside Set as the test returns. It is made before the count is read, so it is part
    // of eventsBefore.
    static platform::Event finished(true, false);
    const int64_t eventsBefore = platform::Event::LiveCount();
    struct Local {
        static void Run(void* block) {
            static_cast<platform::Event*>(GetThreadArgument(block))->Set();
            EndThread(block);
        }
    };
    ASSERT_EQ(StartThread(Local::Run, 64 * 1024, &finished, nullptr), 1);
    // No event more than before: an earlier test's thread may still be letting go of its done event.
    EXPECT_LE(platform::Event::LiveCount(), eventsBefore);
    EXPECT_EQ(finished.Wait(), platform::WaitResult::kSignalled);
}

TEST(StartThread, FailedStartLeavesNoEventAndNoBlock) {
    Work work;
    const int64_t eventsBefore = platform::Event::LiveCount();
    const long blocksBefore = ThreadStartLiveBlocks();
    std::shared_ptr<platform::Event> done;
    // Makes the next thread start fail after StartThread has made its block and event, so both
    // have to be undone.
    platform::FailNextThreadStartsForTest(1);
    EXPECT_EQ(StartThread(Worker, 0, &work, &done), 0);
    EXPECT_EQ(done, nullptr);
    EXPECT_LE(platform::Event::LiveCount(), eventsBefore);
    EXPECT_LE(ThreadStartLiveBlocks(), blocksBefore);
    EXPECT_EQ(work.ran.load(), 0);
}

}  // namespace thread_start_test_local
