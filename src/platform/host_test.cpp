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

// A simulated machine's name is its fully qualified one: the short host name is its first label.
TEST(HostNameTest, AnOverrideIsTheFullNameAndTheShortNameItsFirstLabel) {
    platform::SetHostNameOverride("kqa.example.test");
    EXPECT_EQ(platform::HostName(), "kqa");
    EXPECT_EQ(platform::DnsHostName(), "kqa.example.test");
    platform::SetHostNameOverride("");
}

TEST(HostNameTest, AShortNameIsQualifiedWithTheResolversLocalDomain) {
    struct Case {
        const char* name;
        const char* resolver;
        const char* qualified;
    };
    static const Case kCases[] = {
        {"kqa", "nameserver 10.0.0.1\ndomain site.example\nsearch other.example\n", "kqa.site.example"},
        {"kqa", "search first.example second.example\n", "kqa.first.example"},
        {"kqa", "domain a.example\ndomain b.example.\n", "kqa.b.example"},
        {"kqa", "# domain commented.example\nnameserver 10.0.0.1\n", "kqa"},
        {"kqa", "domain .\n", "kqa"},
        {"kqa", "", "kqa"},
        {"kqa.own.example", "domain site.example\n", "kqa.own.example"},
        {"", "domain site.example\n", ""},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.resolver);
        EXPECT_EQ(platform::QualifyHostName(c.name, c.resolver), c.qualified);
    }
}

}  // namespace host_test_local
