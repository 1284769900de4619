/*
 * Checks who may hold a named mutex, what a dead holder leaves behind, and where the runtime
 * directory comes from. The fixture points the process at a new temporary directory before each
 * test and clears the setting afterwards, so the lock files lie below that directory. Exclusion is
 * shown with two objects of one name in one process, abandonment with a forked child.
 */
#include "platform/machine/named_mutex.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "platform/machine/runtime_dir.h"
#include "platform/machine/temp_dir.h"

namespace named_mutex_test_local {

using platform::NamedMutex;
using platform::NamedMutexResult;

class NamedMutexTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_FALSE(dir_.empty());
        platform::SetRuntimeDir(dir_);
    }
    void TearDown() override { platform::SetRuntimeDir(""); }
    platform::TempDir tempDir_{"qvo_named_mutex"};
    // Bound to tempDir_, so it has to stay declared after it.
    const std::string& dir_ = tempDir_.Path();
};

TEST_F(NamedMutexTest, LockFileLiesInTheRuntimeDirectory) {
    NamedMutex mutex("Global\\GISSerializeMutex");
    EXPECT_EQ(mutex.Path(), dir_ + "/locks/Global_GISSerializeMutex.lock");
    EXPECT_EQ(NamedMutex::LockFileName("Global\\MBUF Limit Table Mutex"),
              "Global_MBUF_Limit_Table_Mutex.lock");
    // Dots are kept but the slash is replaced, so "../x" stays a single file name and cannot climb
    // out of the locks directory.
    EXPECT_EQ(NamedMutex::LockFileName("../x"), ".._x.lock");
    ASSERT_TRUE(mutex.Open());
    EXPECT_TRUE(std::filesystem::exists(mutex.Path()));
}

TEST_F(NamedMutexTest, SecondHolderTimesOutUntilTheFirstReleases) {
    NamedMutex first("Global\\Velmora-HZX-eQOS-Mutex");
    NamedMutex second("Global\\Velmora-HZX-eQOS-Mutex");
    EXPECT_EQ(first.Lock(0xFFFFFFFFu), NamedMutexResult::kAcquired);
    EXPECT_EQ(second.Lock(0), NamedMutexResult::kTimedOut);
    // The timed-out try left this object without a holding, and its Unlock must not release the
    // first one's.
    EXPECT_FALSE(second.Unlock());
    EXPECT_TRUE(first.Unlock());
    EXPECT_EQ(second.Lock(0), NamedMutexResult::kAcquired);
    EXPECT_TRUE(second.Unlock());
}

TEST_F(NamedMutexTest, HolderThatDiesLeavesAnAbandonedMutex) {
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        NamedMutex held("Global\\GJVConnect_DisconnectLock");
        // _exit runs no destructors, so only the end of the process drops the lock. The exit code
        // carries the result to the parent.
        _exit(held.Lock(0) == NamedMutexResult::kAcquired ? 0 : 1);  // dies holding it
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    ASSERT_EQ(WEXITSTATUS(status), 0);
    NamedMutex mutex("Global\\GJVConnect_DisconnectLock");
    EXPECT_EQ(mutex.Lock(0), NamedMutexResult::kAbandoned);
    EXPECT_TRUE(mutex.Unlock());
    // Abandonment is reported once: after a regular Unlock the next taker gets a plain kAcquired.
    EXPECT_EQ(mutex.Lock(0), NamedMutexResult::kAcquired);
}

TEST_F(NamedMutexTest, RuntimeDirComesFromTheSetterThenTheEnvironment) {
    EXPECT_EQ(platform::RuntimeDir(), dir_);
    EXPECT_EQ(platform::RuntimePath("registry.txt"), dir_ + "/registry.txt");
    platform::SetRuntimeDir("");
    setenv("QVO_RUNTIME_DIR", "/tmp/qvo-env-side-b", 1);
    EXPECT_EQ(platform::RuntimeDir(), "/tmp/qvo-env-side-b");
    unsetenv("QVO_RUNTIME_DIR");
    EXPECT_EQ(platform::RuntimeDir(), ".");
    platform::SetRuntimeDir(dir_);
}

}  // namespace named_mutex_test_local
