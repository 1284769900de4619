// The robust mutex inside a shared segment under contention, and the futex wait's answers.
#include "platform/machine/shared_memory.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <thread>
#include <vector>

#include "platform/machine/runtime_dir.h"
#include "platform/machine/temp_dir.h"
#include "platform/thread.h"

namespace shared_memory_test_local {

class SharedMemoryTest : public testing::Test {
  protected:
    void SetUp() override {
        ASSERT_FALSE(dir_.Path().empty());
        platform::SetRuntimeDir(dir_.Path());
        ASSERT_EQ(memory_.Create("Global\\SharedMemoryTest", 4096), platform::SharedMemoryResult::kOk);
    }
    void TearDown() override {
        memory_.Unlink();
        memory_.Close();
        platform::SetRuntimeDir("");
    }
    platform::TempDir dir_{"qvo_shm"};
    platform::SharedMemory memory_;
};

// Threads that meet the held mutex in its spin and in its sleep never enter together: every increment of
// a plain counter under the mutex survives.
TEST_F(SharedMemoryTest, ContendedMutexKeepsEveryIncrement) {
    void* mutex = memory_.Data();
    auto* counter = reinterpret_cast<uint64_t*>(memory_.Data() + 64);
    ASSERT_TRUE(platform::SharedMutexInit(mutex));
    constexpr int kThreads = 4;
    constexpr int kRounds = 20000;
    std::atomic<int> failures{0};
    std::vector<std::thread> threads(kThreads);
    for (std::thread& thread : threads) {
        ASSERT_TRUE(platform::LaunchThread(&thread, [&] {
            for (int i = 0; i < kRounds; ++i) {
                if (platform::SharedMutexLock(mutex) != platform::SharedMutexResult::kAcquired) ++failures;
                uint64_t value = *counter;
                if (i % 64 == 0) std::this_thread::yield();  // sometimes hold it across a reschedule
                *counter = value + 1;
                if (!platform::SharedMutexUnlock(mutex)) ++failures;
            }
        }));
    }
    for (std::thread& thread : threads) thread.join();
    EXPECT_EQ(failures.load(), 0);
    EXPECT_EQ(*counter, static_cast<uint64_t>(kThreads) * kRounds);
}

TEST_F(SharedMemoryTest, FutexWaitReturnsAtOnceOnAChangedWordAndFalseOnTimeOut) {
    auto* word = reinterpret_cast<uint32_t*>(memory_.Data() + 128);
    *word = 7;
    EXPECT_TRUE(platform::FutexWait(word, 6, 0xFFFFFFFFu));  // differs: no wait at all
    EXPECT_FALSE(platform::FutexWait(word, 7, 1));
}

// After the exit path removed the process's objects, another thread cannot create one, so an ending process
// leaves nothing behind. In a child, as the exit path's removal holds for the rest of the process.
TEST(SharedMemoryExitTest, AnObjectCreatedAfterTheExitPathsRemovalLeavesNoName) {
    platform::TempDir dir("qvo_shm_exit");
    ASSERT_FALSE(dir.Path().empty());
    EXPECT_EXIT(
        {
            platform::SetRuntimeDir(dir.Path());
            platform::SharedMemory before;
            if (before.Create("Global\\Before", 4096) != platform::SharedMemoryResult::kOk) std::_Exit(2);
            if (platform::RemoveCreatedSharedMemory() != 1) std::_Exit(3);
            platform::SharedMemory late;
            if (late.Create("Global\\Late", 4096) != platform::SharedMemoryResult::kFailed) std::_Exit(4);
            platform::SharedMemory probe;
            if (probe.Open("Global\\Late", 1) != platform::SharedMemoryResult::kNotFound) std::_Exit(5);
            if (probe.Open("Global\\Before", 1) != platform::SharedMemoryResult::kNotFound) std::_Exit(6);
            std::_Exit(0);
        },
        testing::ExitedWithCode(0), "");
}

// A watcher of several words wakes as soon as any one of them is woken, and reports a time-out as such.
TEST(FutexWaitAnyTest, WakesOnAnyWordAndTimesOut) {
    alignas(4) static uint32_t words[2];
    words[0] = words[1] = 0;  // static: as clear at a repeat of the test as at its first run
    uint32_t* watched[2] = {&words[0], &words[1]};
    const uint32_t clear[2] = {0, 0};
    EXPECT_FALSE(platform::FutexWaitAny(watched, clear, 2, 20));
    std::thread closer([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(30));
        std::atomic_ref<uint32_t>(words[1]).store(1);
        platform::FutexWakeAll(&words[1]);
    });
    EXPECT_TRUE(platform::FutexWaitAny(watched, clear, 2, 10000));
    closer.join();
    EXPECT_EQ(std::atomic_ref<uint32_t>(words[1]).load(), 1u);
    // A word that already differs returns at once.
    EXPECT_TRUE(platform::FutexWaitAny(watched, clear, 2, 10000));
}

}  // namespace shared_memory_test_local
