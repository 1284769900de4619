#include "platform/host.h"

#include <gtest/gtest.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <thread>

namespace host_test_local {

// The id is read once per thread: each thread keeps its own, and a forked child, whose one thread is new
// to the kernel, does not keep the parent's.
TEST(CurrentThreadIdTest, EachThreadAndAForkedChildHaveTheirOwn) {
    const uint32_t self = platform::CurrentThreadId();
    EXPECT_EQ(self, static_cast<uint32_t>(syscall(SYS_gettid)));
    EXPECT_EQ(platform::CurrentThreadId(), self);
    uint32_t other = 0;
    std::thread thread([&] { other = platform::CurrentThreadId(); });
    thread.join();
    EXPECT_NE(other, 0u);
    EXPECT_NE(other, self);

    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) _exit(platform::CurrentThreadId() == static_cast<uint32_t>(syscall(SYS_gettid)) ? 0 : 1);
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

}  // namespace host_test_local
