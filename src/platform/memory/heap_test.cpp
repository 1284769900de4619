#include "platform/memory/heap.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>

namespace heap_test_local {

// The "THPeligible" line of the mapping of /proc/self/smaps that holds `address` (-1: no such mapping).
int HugePageEligible(const void* address) {
    const auto at = reinterpret_cast<uintptr_t>(address);
    std::ifstream smaps("/proc/self/smaps");
    bool inside = false;
    for (std::string line; std::getline(smaps, line);) {
        uintptr_t from = 0, to = 0;
        char dash = 0;
        std::istringstream range(line);
        if (range >> std::hex >> from >> dash >> to && dash == '-' && line.find(':') > line.find(' ')) {
            inside = from <= at && at < to;
            continue;
        }
        if (inside && line.rfind("THPeligible:", 0) == 0) return std::atoi(line.c_str() + 12);
    }
    return -1;
}

bool HugePagesOffOnThisMachine() {
    std::ifstream setting("/sys/kernel/mm/transparent_hugepage/enabled");
    std::string text;
    std::getline(setting, text);
    return text.empty() || text.find("[never]") != std::string::npos;
}

// Blocks carved from the heap's top after the reservation lie in the range advised for huge pages (all but
// what is left of the 2 MiB page the top was in); freed memory is not handed back, so the next burst finds
// the same range.
TEST(HeapTest, TheHeapTopIsReservedForHugePages) {
    if (HugePagesOffOnThisMachine()) GTEST_SKIP() << "transparent huge pages are off here";
    platform::PrepareHeap(64u << 20);
    if (platform::HugePageHeapBytes() == 0) GTEST_SKIP() << "no huge-page advice (sanitizer or refused)";
    platform::PrepareHeap(8u << 20);  // a second call changes nothing
    EXPECT_GE(platform::HugePageHeapBytes(), 60u << 20);

    constexpr size_t kBlock = 6u << 20;  // past the allocator's usual 128 KiB mapping threshold
    auto* block = static_cast<uint8_t*>(std::malloc(kBlock));
    ASSERT_NE(block, nullptr);
    std::memset(block, 1, kBlock);
    EXPECT_EQ(HugePageEligible(block + kBlock - 1), 1);
    std::free(block);
    auto* again = static_cast<uint8_t*>(std::malloc(kBlock));
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(HugePageEligible(again + kBlock - 1), 1);
    std::free(again);
}

}  // namespace heap_test_local
