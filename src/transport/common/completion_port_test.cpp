/*
 * Checks the worker count arithmetic on its own, then drives real pools through start, stop,
 * refusal and completion delivery. The lifecycle tests hand Start a plain callback function whose
 * effects or result show up afterwards in shared counters or in the return value of Start. The
 * completion tests use an item that records what it was given and signals an event, so the test
 * thread can wait for a worker.
 */
#include "transport/common/completion_port.h"

#include <gtest/gtest.h>

#include <atomic>

#include "platform/io_event.h"

namespace completion_port_test_local {

TEST(IoPortThreadCounts, FollowTheTable) {
    struct Case {
        uint32_t max, concurrent, processors, expectMax, expectConcurrent;
    } cases[] = {
        {0, 0, 1, 2, 0},                          // one processor: two workers, the system's concurrency
        {0, 0, 8, 4, 0},                          // twice the processors, at most 4
        {100, 100, 8, 64, 64}, {3, 10, 8, 3, 3},  // concurrency never above the maximum
        {0, 3, 1, 2, 2},       {5, 0, 2, 5, 0},
    };
    // The row {0, 3, 1} joins both rules: one processor gives 2 workers, and the requested
    // concurrency of 3 is then cut to 2.
    for (const Case& c : cases) {
        IoPortThreadCounts counts = ComputeIoPortThreadCounts(c.max, c.concurrent, c.processors);
        EXPECT_EQ(counts.maxThreads, c.expectMax) << c.max << "/" << c.concurrent << "/" << c.processors;
        EXPECT_EQ(counts.concurrentThreads, c.expectConcurrent) << c.max << "/" << c.concurrent;
    }
}

// Atomic because workers count here on their own threads while the test thread reads.
std::atomic<int> starts{0};
std::atomic<int> ends{0};
uint32_t CountingCallback(uint32_t reason, uint32_t) {
    (reason == FWZ_THREAD_STARTING ? starts : ends)++;
    return 0;
}
uint32_t RefusingCallback(uint32_t reason, uint32_t) {
    return reason == FWZ_THREAD_STARTING ? 1234 : 0;
}

TEST(CIOPortThreadPool, CallsTheCallbackOnEveryWorkerAndStopsOnce) {
    starts = 0;
    ends = 0;
    CIOPortThreadPool pool;
    ASSERT_EQ(pool.Start(&CountingCallback, 3, 2), 0u);
    EXPECT_TRUE(pool.Started());
    EXPECT_EQ(pool.MaxThreads(), 3u);
    EXPECT_EQ(pool.Start(&CountingCallback, 3, 2), 0u);  // already started: nothing
    // Read without any wait, so Start may return only after each of the three workers has run its
    // callback.
    EXPECT_EQ(starts.load(), 3);
    EXPECT_EQ(pool.Stop(), 0u);
    EXPECT_EQ(ends.load(), 3);
    EXPECT_EQ(pool.Stop(), 0u);  // the second stop does nothing
    EXPECT_EQ(ends.load(), 3);
    EXPECT_FALSE(pool.Started());
}

TEST(CIOPortThreadPool, AWorkerStartResultFailsTheStart) {
    CIOPortThreadPool pool;
    EXPECT_EQ(pool.Start(&RefusingCallback, 2, 0), 1234u);
    EXPECT_FALSE(pool.Started());
    // 10 is FWZ_ERROR_BAD_ENVIRONMENT: a pool whose start failed must refuse work like one never
    // started.
    EXPECT_EQ(pool.QueueWork([] {}), 10u);
}

// Both handlers store their values before setting the event, so a test that has waited on it reads
// finished results.
class RecordingItem : public TcpWorkLoad {
  public:
    void OnCompletion(uintptr_t key, uint32_t bytes) override {
        completedKey = key;
        completedBytes = bytes;
        done.Set();
    }
    void OnFailure(uintptr_t key, uint32_t error) override {
        failedKey = key;
        failedError = error;
        done.Set();
    }
    uintptr_t completedKey = 0, failedKey = 0;
    uint32_t completedBytes = 0, failedError = 0;
    platform::IoEvent done{true, false};
};

TEST(CIOPortThreadPool, CompletionsReachTheItemOnAWorker) {
    CIOPortThreadPool pool;
    ASSERT_EQ(pool.Start(nullptr, 2, 0), 0u);
    RecordingItem ok;
    RecordingItem failed;
    ASSERT_EQ(pool.QueueWork([&] { pool.Complete(7, &ok, 0, 28); }), 0u);
    // The non-zero error selects OnFailure; the byte count is not handed on there.
    ASSERT_EQ(pool.QueueWork([&] { pool.Complete(9, &failed, 10054, 0); }), 0u);
    ASSERT_EQ(ok.done.Wait(20000), 1);
    ASSERT_EQ(failed.done.Wait(20000), 1);
    EXPECT_EQ(ok.completedKey, 7u);
    EXPECT_EQ(ok.completedBytes, 28u);
    EXPECT_EQ(failed.failedKey, 9u);
    EXPECT_EQ(failed.failedError, 10054u);
    pool.Stop();
}

TEST(CIOPortThreadPoolDeathTest, ACompletionForADestroyedItemIsFatal) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    RecordingItem stamped;
    // Stamps a live object with the mark, so the check is reached without touching freed memory.
    stamped.m_mark = TcpWorkLoad::kDestroyedMark;
    CIOPortThreadPool pool;
    // An exit status keeps only the low 8 bits, so 100002 is seen as 162.
    EXPECT_EXIT(pool.Complete(1, &stamped, 0, 0), testing::ExitedWithCode(100002 % 256), "");
}

}  // namespace completion_port_test_local
