#include "platform/memory/heap.h"

#include <malloc.h>
#include <sys/mman.h>

#include <cstdint>
#include <cstdlib>
#include <mutex>

namespace platform {
namespace {

constexpr uintptr_t kHugePage = 2u << 20;
constexpr int kDefaultMmapMax = 65536;
constexpr int kLargestHeapBlock = 32 << 20;  // the most the allocator accepts

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr bool kSanitized = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer) || __has_feature(memory_sanitizer)
constexpr bool kSanitized = true;
#else
constexpr bool kSanitized = false;
#endif
#else
constexpr bool kSanitized = false;
#endif

std::mutex g_lock;
size_t g_kept = 0;
bool g_prepared = false;
size_t g_hugeBytes = 0;

void KeepLocked(size_t bytes) {
    if (bytes <= g_kept) return;
    g_kept = bytes;
    mallopt(M_TRIM_THRESHOLD, static_cast<int>(bytes));
}

}  // namespace

void KeepFreedHeap(size_t bytes) {
    std::lock_guard<std::mutex> guard(g_lock);
    KeepLocked(bytes);
}

void PrepareHeap(size_t reserve) {
    std::lock_guard<std::mutex> guard(g_lock);
    if (g_prepared || kSanitized) return;
    g_prepared = true;
    // The reserved block must come from the heap's top, not from a mapping of its own, and must not be
    // handed back when it is freed: then the allocations that follow are carved out of it.
    KeepLocked(reserve + kHugePage);
    mallopt(M_MMAP_MAX, 0);
    void* block = std::malloc(reserve);
    mallopt(M_MMAP_MAX, kDefaultMmapMax);
    mallopt(M_MMAP_THRESHOLD, kLargestHeapBlock);
    if (block == nullptr) return;
    const uintptr_t start = (reinterpret_cast<uintptr_t>(block) + kHugePage - 1) & ~(kHugePage - 1);
    const uintptr_t end = (reinterpret_cast<uintptr_t>(block) + reserve) & ~(kHugePage - 1);
    if (end > start && madvise(reinterpret_cast<void*>(start), end - start, MADV_HUGEPAGE) == 0)
        g_hugeBytes = end - start;
    std::free(block);
}

size_t HugePageHeapBytes() {
    std::lock_guard<std::mutex> guard(g_lock);
    return g_hugeBytes;
}

}  // namespace platform
