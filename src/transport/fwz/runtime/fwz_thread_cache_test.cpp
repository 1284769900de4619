// The threads that connections take their heartbeat and watch threads from: a job never goes to a thread
// that is busy, and a thread whose job has ended takes the next job without a thread start.
#include "transport/fwz/runtime/fwz_thread_cache.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <set>
#include <thread>

#include "platform/thread.h"

namespace fwz_thread_cache_test_local {

template <typename Condition>
bool WaitUntil(Condition condition) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!condition()) {
        if (std::chrono::steady_clock::now() > until) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

// First in this file, so that no thread of another test is in the cache.
TEST(FwzThreadCacheTest, ThreadsAreCountedFromTheirStartUntilTheyEnd) {
    ASSERT_EQ(FwzCachedThreads(), 0);
    platform::FailNextThreadStartsForTest(1);
    const bool refused = !FwzRunOnCachedThread([] {});
    platform::FailNextThreadStartsForTest(0);
    EXPECT_TRUE(refused);
    EXPECT_EQ(FwzCachedThreads(), 0);  // a start that failed leaves no count behind

    std::mutex lock;
    std::condition_variable changed;
    bool release = false;
    auto job = [&] {
        std::unique_lock<std::mutex> hold(lock);
        changed.wait_for(hold, std::chrono::seconds(10), [&] { return release; });
    };
    ASSERT_TRUE(FwzRunOnCachedThread(job));
    ASSERT_TRUE(FwzRunOnCachedThread(job));
    EXPECT_EQ(FwzCachedThreads(), 2);  // counted at once, before they first run
    EXPECT_EQ(FwzCachedThreadsWaiting(), 0);
    {
        std::lock_guard<std::mutex> hold(lock);
        release = true;
    }
    changed.notify_all();
    ASSERT_TRUE(WaitUntil([] { return FwzCachedThreadsWaiting() == 2; }));
    EXPECT_EQ(FwzCachedThreads(), 2);  // still counted while they wait
}

TEST(FwzThreadCacheTest, JobsThatWaitForEachOtherAllRunAtOnce) {
    constexpr int kJobs = 24;  // more than may wait in the cache
    std::mutex lock;
    std::condition_variable changed;
    int started = 0;
    int finished = 0;
    std::set<std::thread::id> threads;
    for (int round = 0; round < 2; ++round) {
        for (int i = 0; i < kJobs; ++i) {
            ASSERT_TRUE(FwzRunOnCachedThread([&, round] {
                std::unique_lock<std::mutex> hold(lock);
                threads.insert(std::this_thread::get_id());
                ++started;
                changed.notify_all();
                // Each job waits until every job of its round has started: a job handed to a busy thread
                // would never start.
                changed.wait_for(hold, std::chrono::seconds(10),
                                 [&] { return started >= (round + 1) * kJobs; });
                ++finished;
                changed.notify_all();
            }));
        }
        std::unique_lock<std::mutex> hold(lock);
        ASSERT_TRUE(changed.wait_for(hold, std::chrono::seconds(20),
                                     [&] { return finished == (round + 1) * kJobs; }));
        EXPECT_EQ(started, (round + 1) * kJobs);
    }
    std::lock_guard<std::mutex> hold(lock);
    EXPECT_GE(threads.size(), static_cast<size_t>(kJobs));
}

TEST(FwzThreadCacheTest, AThreadWhoseJobEndedTakesTheNextWithoutAThreadStart) {
    std::atomic<int> runs{0};
    ASSERT_TRUE(FwzRunOnCachedThread([&] { ++runs; }));
    ASSERT_TRUE(WaitUntil([&] { return runs.load() == 1 && FwzCachedThreadsWaiting() >= 1; }));
    platform::FailNextThreadStartsForTest(1);  // a thread start would fail now
    const bool ran = FwzRunOnCachedThread([&] { ++runs; });
    platform::FailNextThreadStartsForTest(0);
    ASSERT_TRUE(ran);
    EXPECT_TRUE(WaitUntil([&] { return runs.load() == 2; }));
}

}  // namespace fwz_thread_cache_test_local
