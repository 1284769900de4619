#include "platform/memory/memory_probe.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string>

namespace memory_probe_test_local {

TEST(MemoryProbe, TellsReadableFromUnreadableMemory) {
    const size_t page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
    // Two pages: the first readable and ending in text without a NUL, the second unreadable.
    auto* base = static_cast<char*>(
        mmap(nullptr, 2 * page, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0));
    ASSERT_NE(base, MAP_FAILED);
    ASSERT_EQ(mprotect(base + page, page, PROT_NONE), 0);
    std::memset(base, 'a', page);
    std::strcpy(base, "hello");

    size_t length = 0;
    EXPECT_TRUE(platform::ReadableTextLength(base, 100, &length));
    EXPECT_EQ(length, 5u);
    EXPECT_TRUE(platform::ReadableTextLength(base + page - 3, 3, &length));  // bounded before the guard page
    EXPECT_EQ(length, 3u);
    EXPECT_FALSE(platform::ReadableTextLength(base + page - 3, 100, &length));
    EXPECT_FALSE(platform::ReadableTextLength(nullptr, 10, &length));
    EXPECT_TRUE(platform::IsReadable(base, page));
    EXPECT_FALSE(platform::IsReadable(base + page - 1, 2));
    EXPECT_FALSE(platform::IsReadable(base + page, 1));
    const wchar_t wide[] = L"wide";
    EXPECT_TRUE(platform::ReadableWideTextLength(wide, 100, &length));
    EXPECT_EQ(length, 4u);
    munmap(base, 2 * page);
}

// Texts on the stack, in the program and on the heap are found without a probe; their lengths are the same.
TEST(MemoryProbe, MeasuresTextsOnTheStackInTheProgramAndOnTheHeap) {
    char onStack[] = "on the stack";
    static const char kInProgram[] = "in the program";
    static char s_Writable[] = "writable data";
    const std::string onHeap(300, 'h');  // longer than one probe chunk
    auto* small = static_cast<char*>(std::malloc(8));
    ASSERT_NE(small, nullptr);
    std::strcpy(small, "heap");
    size_t length = 0;
    EXPECT_TRUE(platform::ReadableTextLength(onStack, 100, &length));
    EXPECT_EQ(length, std::strlen(onStack));
    EXPECT_TRUE(platform::ReadableTextLength(kInProgram, 100, &length));
    EXPECT_EQ(length, std::strlen(kInProgram));
    EXPECT_TRUE(platform::ReadableTextLength(s_Writable, 100, &length));
    EXPECT_EQ(length, std::strlen(s_Writable));
    EXPECT_TRUE(platform::ReadableTextLength(onHeap.c_str(), 1000, &length));
    EXPECT_EQ(length, 300u);
    EXPECT_TRUE(platform::ReadableTextLength(small, 100, &length));
    EXPECT_EQ(length, 4u);
    EXPECT_TRUE(platform::ReadableTextLength(onHeap.c_str(), 10, &length));
    EXPECT_EQ(length, 10u);
    std::free(small);
}

// Running on a signal stack of its own (below the thread's stack), the probe still tells an unreadable page
// that lies between that stack and the thread's stack.
char* g_guardPage = nullptr;
volatile int g_onSignalStack = -1;
void ProbeOnSignalStack(int) {
    size_t length = 0;
    g_onSignalStack = platform::ReadableTextLength(g_guardPage, 10, &length) ? 1 : 0;
}

TEST(MemoryProbe, TellsUnreadableMemoryFromASignalStack) {
    const size_t page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
    size_t length = 0;
    char warm[] = "x";
    ASSERT_TRUE(platform::ReadableTextLength(warm, 10, &length));
    // Mapped first, so that the signal stack mapped next lies below it.
    g_guardPage = static_cast<char*>(mmap(nullptr, page, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0));
    ASSERT_NE(g_guardPage, MAP_FAILED);
    const size_t stackSize = 64 * 1024;
    void* altStack = mmap(nullptr, stackSize, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    ASSERT_NE(altStack, MAP_FAILED);
    stack_t alternate{};
    alternate.ss_sp = altStack;
    alternate.ss_size = stackSize;
    stack_t previous{};
    ASSERT_EQ(sigaltstack(&alternate, &previous), 0);
    struct sigaction action {
    }, old{};
    action.sa_handler = ProbeOnSignalStack;
    action.sa_flags = SA_ONSTACK;
    sigemptyset(&action.sa_mask);
    ASSERT_EQ(sigaction(SIGUSR2, &action, &old), 0);
    raise(SIGUSR2);
    sigaction(SIGUSR2, &old, nullptr);
    sigaltstack(&previous, nullptr);
    EXPECT_EQ(g_onSignalStack, 0);
    munmap(altStack, stackSize);
    munmap(g_guardPage, page);
}

// A forked child probes its own memory, not its parent's: a page mapped only in the child is readable.
TEST(MemoryProbe, AForkedChildProbesItsOwnMemory) {
    size_t length = 0;
    char warm[] = "x";
    ASSERT_TRUE(platform::ReadableTextLength(warm, 10, &length));
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        const size_t page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
        void* mapped = mmap(nullptr, page, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (mapped == MAP_FAILED) _exit(2);
        std::strcpy(static_cast<char*>(mapped), "child");
        size_t childLength = 0;
        _exit(platform::ReadableTextLength(static_cast<char*>(mapped), 100, &childLength) && childLength == 5
                  ? 0
                  : 1);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
}

}  // namespace memory_probe_test_local
