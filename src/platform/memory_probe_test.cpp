/*
 * Checks the memory probes against a two-page mapping whose second page cannot be read, so that a
 * probe reading past its bound would fault at once.
 */
#include "platform/memory_probe.h"

#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstring>

namespace {

TEST(MemoryProbe, TellsReadableFromUnreadableMemory) {
    const size_t page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
    // Two pages: the first readable and ending in text without a NUL, the second unreadable.
    auto* base = static_cast<char*>(
        mmap(nullptr, 2 * page, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0));
    ASSERT_NE(base, MAP_FAILED);
    ASSERT_EQ(mprotect(base + page, page, PROT_NONE), 0);
    // The fill comes before the copy: strcpy then puts the only NUL at offset 5, and the page
    // still ends in 'a' bytes.
    std::memset(base, 'a', page);
    std::strcpy(base, "hello");

    size_t length = 0;
    EXPECT_TRUE(platform::ReadableTextLength(base, 100, &length));
    EXPECT_EQ(length, 5u);
    EXPECT_TRUE(platform::ReadableTextLength(base + page - 3, 3, &length));  // bounded before the guard page
    EXPECT_EQ(length, 3u);
    // Only three bytes are readable and none is a NUL, so with a bound of 100 the probe has to
    // stop at the guard page.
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

}  // namespace
