/*
 * Tests of LockObject's ownership rules, its name and its failure when destroyed while held, then
 * of the scope guard CSyncLock. Ownership is judged by thread id, so the tests use a second thread
 * to see the lock from outside, and join it before they read its plain result variables. The death
 * test runs the fatal case in a child process and matches what that child writes to stderr.
 */
#include "foundation/sync/lock_object.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>

#include "foundation/lnq/lnq.h"
#include "foundation/lnq/lnq_test_support.h"
#include "platform/event.h"

namespace lock_object_test_local {

TEST(LockObject, OwnerCannotTakeItTwiceAndOneUnlockFreesIt) {
    LockObject lock("TraceLock");
    EXPECT_EQ(lock.Lock(), 1);
    EXPECT_EQ(lock.Lock(), 0);
    EXPECT_TRUE(lock.IsLockedByCurrentThread());
    EXPECT_EQ(lock.GetNumLocked(), 1);
    EXPECT_EQ(lock.Unlock(), 1);
    EXPECT_FALSE(lock.IsLockedByCurrentThread());
    EXPECT_EQ(lock.GetOwner(), 0u);
    EXPECT_EQ(lock.Unlock(), 0);

    // A second thread has to take the lock here: it shows that one Unlock was enough after two
    // calls of Lock, as the refused one added no level. The -1 would show that the thread stored
    // nothing.
    int otherResult = -1;
    std::thread other([&] {
        otherResult = lock.Lock();
        lock.Unlock();
    });
    other.join();
    EXPECT_EQ(otherResult, 1);
}

TEST(LockObject, OnlyTheOwnerUnlocks) {
    LockObject lock("Input Queue");
    ASSERT_EQ(lock.Lock(), 1);
    int otherUnlock = -1;
    bool otherSawItHeld = true;
    std::thread other([&] {
        otherUnlock = lock.Unlock();
        // Seen from a thread that is not the owner, the count is still 1 after the refused Unlock,
        // but the lock is not its own.
        otherSawItHeld = !lock.IsLockedByCurrentThread() && lock.GetNumLocked() == 1;
    });
    other.join();
    EXPECT_EQ(otherUnlock, 0);
    EXPECT_TRUE(otherSawItHeld);
    EXPECT_TRUE(lock.IsLockedByCurrentThread());
    EXPECT_EQ(lock.Unlock(), 1);
}

TEST(LockObject, WaiterGetsTheLockWhenTheOwnerReleasesIt) {
    LockObject lock("GlobalTimeLock");
    ASSERT_EQ(lock.Lock(), 1);
    platform::Event waiting(true, false);
    std::atomic<int> taken{0};
    std::thread other([&] {
        // Set before Lock, as the thread cannot signal while it is blocked. The check for 0 below
        // holds however far the thread has got, because taken is stored only after Lock returns,
        // which needs the owner's Unlock.
        waiting.Set();
        taken.store(lock.Lock());
        lock.Unlock();
    });
    waiting.Wait();
    EXPECT_EQ(taken.load(), 0);
    EXPECT_EQ(lock.Unlock(), 1);
    other.join();
    EXPECT_EQ(taken.load(), 1);
}

// The last name has 30 characters; the 7 of the prefix and its first 24, up to x, make the 31.
TEST(LockObject, NameIsGlobalPrefixCutTo31Characters) {
    const struct {
        const char* given;
        std::string expected;
    } cases[] = {
        {"", ""},
        {nullptr, ""},
        {"TraceLock", "Global\\TraceLock"},
        {"abcdefghijklmnopqrstuvwxyz0123", "Global\\abcdefghijklmnopqrstuvwx"},
    };
    for (const auto& c : cases) {
        LockObject lock(c.given);
        EXPECT_EQ(std::string(lock.GetLockName()), c.expected);
        EXPECT_EQ(lock.GetLockType(), kLockTypeCriticalSection);
    }
}

class LockObjectDeathTest : public lnq_test::LnqTest {
  protected:
    void SetUp() override {
        LnqTest::SetUp();
        // In this style the child runs the test binary afresh up to the death statement, instead
        // of going on from a fork of a process that may have threads.
        GTEST_FLAG_SET(death_test_style, "threadsafe");
        // EXPECT_EXIT matches its pattern against the child's stderr, so the failure text has to
        // be sent there.
        LNQSetOutputs(&stderrOutputs);
        ASSERT_EQ(Initialize(), 1);
    }
    lnq_test::StderrOutputs stderrOutputs;
};

TEST_F(LockObjectDeathTest, DestroyingAHeldLockEndsTheProcess) {
    // The exit code is masked because a POSIX parent sees only its low 8 bits. The dot in
    // Global.WriteQueueLock matches the backslash of the prefix.
    EXPECT_EXIT(
        {
            auto* lock = new LockObject("WriteQueueLock");
            lock->Lock();
            delete lock;
        },
        ::testing::ExitedWithCode(kLnqFailExitCode & 0xFF),
        "EVENT 0xE101C003 ~LockObject \\(0x[0-9A-F]+\\): Attempting to delete Lock while still in use!! "
        "\\(m_LockName=Global.WriteQueueLock, m_LockID=[1-9][0-9]*, m_NumLocked=1, m_LockType=2\\)");
    auto* lock = new LockObject("WriteQueueLock");
    delete lock;  // a free lock goes quietly
}

// Counts the calls that reach the guarded object.
class CountingSync : public CSyncObject {
  public:
    int locks = 0;
    int unlocks = 0;
    // Returning 1 matters: on 0 the guard would regard the object as not locked and would skip its
    // Unlock.
    int Lock() override { return ++locks, 1; }
    int Unlock() override { return ++unlocks, 1; }
};

TEST(CSyncLock, ExplicitUnlockThenDestructionLeavesOnce) {
    CountingSync sync;
    {
        CSyncLock guard(&sync);
        EXPECT_TRUE(guard.IsLocked());
        EXPECT_EQ(guard.Lock(), 0);
        EXPECT_EQ(guard.Unlock(), 1);
        EXPECT_EQ(guard.Unlock(), 0);
    }
    EXPECT_EQ(sync.locks, 1);
    EXPECT_EQ(sync.unlocks, 1);
    { CSyncLock guard(&sync); }
    // The counts run on from the first guard: one pair from there and one from this guard make 2.
    EXPECT_EQ(sync.locks, 2);
    EXPECT_EQ(sync.unlocks, 2);
}

TEST(CSyncCriticalSect, NestsOnTheSameThread) {
    CSyncCriticalSect section;
    CSyncLock outer(&section);
    // With a mutex that does not nest, this second guard would block its own thread. The guards go
    // in reverse order, inner first, and the section after both.
    CSyncLock inner(&section);
    EXPECT_TRUE(outer.IsLocked());
    EXPECT_TRUE(inner.IsLocked());
}

}  // namespace lock_object_test_local
