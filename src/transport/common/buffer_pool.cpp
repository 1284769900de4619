/*
 * Hands out heap buffers while holding their total counted size under a byte limit that a quota
 * can raise and lower. Allocate first adds the buffer's bytes to the in-use count, lets MakeRoom
 * raise the limit or refuse, and only then takes memory from the heap. Free takes the bytes off
 * again and lets GiveBackQuota return limit that is no longer needed. A buffer must go back to the
 * pool it came from, because its bytes are subtracted from that pool's count.
 */
#include "transport/common/buffer_pool.h"

#include <errno.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <new>
#include <thread>

#include "foundation/lnq/lnq_trace.h"
#include "platform/memory/heap.h"
#include "transport/common/buffer_quota.h"

namespace {

// Process-wide flags shared by every pool, 1 when free: one quota expansion and one quota release at a time.
std::atomic<uint32_t> g_expansionFree{1};
std::atomic<uint32_t> g_shrinkFree{1};

constexpr uint32_t kHistogramBuckets = 5;

// A failed exchange reloads seen, so the loop also ends once another thread has stored a value at
// least as large.
void AtomicMax(std::atomic<uint32_t>* target, uint32_t value) {
    uint32_t seen = target->load();
    while (value > seen && !target->compare_exchange_weak(seen, value)) {
    }
}

// Memory of freed buffers stays with the process up to this much: a burst of queued messages otherwise
// hands its pages back to the system as the queue drains (the allocator trims the heap after every free
// past 128 KiB) and takes a page fault for each of them again with the next burst.
constexpr int kKeptFreeBytes = 64 << 20;

void KeepFreedMemory() {
    static std::once_flag once;
    std::call_once(once, [] { platform::KeepFreedHeap(kKeptFreeBytes); });
}

}  // namespace

// Rounds up to a multiple of 16, so the data behind the header is as well aligned as the block
// itself: 40 bytes would become 48.
size_t PoolBuffer::HeaderSize() {
    return (sizeof(PoolBuffer) + 15) & ~static_cast<size_t>(15);
}

// Works only for the start of the data as Allocate set it; a pointer moved further in would give a
// wrong header address.
PoolBuffer* PoolBuffer::FromData(uint8_t* data) {
    return data == nullptr ? nullptr : reinterpret_cast<PoolBuffer*>(data - HeaderSize());
}

BufferPool::BufferPool(const char* registryBase, const char* clientName, BufferLimitCallback callback)
    : BufferPool(std::make_unique<MBufLimitMgr>(registryBase, clientName), callback) {}

BufferPool::BufferPool(uint32_t limitPages, BufferLimitCallback callback) : m_Callback(callback) {
    KeepFreedMemory();
    uint32_t limit = limitPages >= kUnlimitedPages ? kUnlimited : limitPages * kPageBytes;
    m_CurrentLimit.store(limit);
    m_InitialLimit = limit;
}

BufferPool::BufferPool(std::unique_ptr<BufferQuota> quota, BufferLimitCallback callback)
    : m_Quota(std::move(quota)), m_Callback(callback) {
    KeepFreedMemory();
    if (m_Quota != nullptr) {
        m_InitialLimit = m_Quota->InitialLimit();
        m_CurrentLimit.store(m_InitialLimit);
        m_Increment = m_Quota->Increment();
        m_ShrinkThreshold = m_Quota->ShrinkThresholdPercent();
    }
}

// The quota deregisters as it is destroyed with the pool.
BufferPool::~BufferPool() = default;

// The caller has already counted countedBytes; they stay counted on true and are taken off again
// on false.
bool BufferPool::MakeRoom(uint32_t countedBytes, int mustSucceed) {
    while (m_BytesInUse.load() > m_CurrentLimit.load()) {
        if (g_expansionFree.exchange(0) == 0) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
            continue;
        }
        // Read again while holding the flag, since another thread may have expanded the limit or
        // freed buffers meanwhile. With 1200 bytes in use and a limit of 1000, the quota is asked
        // for 200; a smaller grant leads to another round.
        uint32_t inUse = m_BytesInUse.load();
        uint32_t limit = m_CurrentLimit.load();
        if (inUse <= limit) {
            g_expansionFree.store(1);
            break;
        }
        uint32_t granted = m_Quota != nullptr ? m_Quota->Expand(inUse - limit) : 0;
        if (granted != 0) {
            m_CurrentLimit.fetch_add(granted);
            g_expansionFree.store(1);
            continue;
        }
        // Runs with the expansion flag held and the refused bytes still counted, so the callback
        // must not itself need an expansion: it would wait for this thread.
        if (m_Callback != nullptr) m_Callback(this);
        m_BytesInUse.fetch_sub(countedBytes);
        bool reportedBefore = m_LimitReported.load() != 0;
        if (!reportedBefore && m_Quota != nullptr) {
            m_Quota->RaiseMaximum(m_Increment > kMinimumMaximumRaise ? m_Increment : kMinimumMaximumRaise);
            m_LimitReported.store(1);
        }
        if (mustSucceed != 0) {
            // Released before the fail call, which may not return; other pools would otherwise
            // wait for the flag forever.
            g_expansionFree.store(1);
            LNQFailMessage("BufferPool Buffering Memory Limit Reached(%u bytes).", m_CurrentLimit.load());
            return false;  // reached only when the fail call was intercepted
        }
        g_expansionFree.store(1);
        if (!reportedBefore)
            LNQTraceMessage("BufferPool Buffering Memory Limit Reached(%u bytes).", m_CurrentLimit.load());
        return false;
    }
    return true;
}

void BufferPool::CountAllocation(uint32_t countedBytes) {
    // Buckets are whole mebibytes: 1.5 MiB is 1536 KB and lands in bucket 1, while 4 MiB and more
    // share bucket 4.
    uint32_t kb = countedBytes / 1024;
    uint32_t bucket = kb / 1024 < kHistogramBuckets - 1 ? kb / 1024 : kHistogramBuckets - 1;
    m_SizeHistogram[bucket].fetch_add(1);
    m_Outstanding.fetch_add(1);
    m_Allocations.fetch_add(1);
    AtomicMax(&m_PeakBytesInUse, m_BytesInUse.load());
}

PoolBuffer* BufferPool::Allocate(uint32_t size, int mustSucceed) {
    uint32_t capacity = size == 0 ? 1 : size;
    // A size whose counted bytes do not fit 32 bits can never be within a limit.
    if (capacity > kUnlimited - kCountedHeaderBytes - PoolBuffer::HeaderSize()) {
        if (mustSucceed != 0)
            LNQFailMessage("BufferPool Buffering Memory Limit Reached(%u bytes).", m_CurrentLimit.load());
        return nullptr;
    }
    uint32_t counted = capacity + kCountedHeaderBytes;
    // Counted before the check, so that two threads allocating at once see each other's bytes and
    // cannot both pass on the same free room.
    m_BytesInUse.fetch_add(counted);
    if (!MakeRoom(counted, mustSucceed)) return nullptr;
    void* block = std::malloc(PoolBuffer::HeaderSize() + capacity);
    if (block == nullptr) {
        int error = errno;
        m_BytesInUse.fetch_sub(counted);
        LNQFailMessage("BufferPool malloc(...) failed: %d", error);
        return nullptr;
    }
    auto* buffer = new (block) PoolBuffer;
    buffer->m_Data = static_cast<uint8_t*>(block) + PoolBuffer::HeaderSize();
    buffer->m_Capacity = capacity;
    CountAllocation(counted);
    return buffer;
}

void BufferPool::Free(PoolBuffer* buffer) {
    if (buffer == nullptr) return;
    // Must match the sum Allocate counted, and is read before the header is destroyed.
    uint32_t counted = buffer->m_Capacity + kCountedHeaderBytes;
    m_Outstanding.fetch_sub(1);
    m_Frees.fetch_add(1);
    m_BytesInUse.fetch_sub(counted);
    buffer->~PoolBuffer();
    std::free(buffer);
    GiveBackQuota();
}

void BufferPool::GiveBackQuota() {
    if (m_Quota == nullptr || m_ShrinkThreshold == 0) return;
    uint32_t limit = m_CurrentLimit.load();
    if (limit <= m_InitialLimit || limit <= m_Increment) return;
    uint64_t inUse = m_BytesInUse.load();
    // Tests the limit less one increment, so quota is not returned just to be requested again.
    // With limit 4000, increment 1000, threshold 50 and 1000 in use, 150000 exceeds 100000; keep
    // becomes 2000 and the quota is asked to take 2000.
    if (static_cast<uint64_t>(limit - m_Increment) * m_ShrinkThreshold <= inUse * 100) return;
    if (g_shrinkFree.exchange(0) == 0) return;
    uint64_t keep = inUse * 100 / m_ShrinkThreshold;
    if (keep < limit) {
        uint32_t taken = m_Quota->Shrink(static_cast<uint32_t>(limit - keep));
        m_CurrentLimit.fetch_sub(taken);
    }
    g_shrinkFree.store(1);
}

// Copies the full capacity, not just the message, so the offset and length stay valid in the copy.
PoolBuffer* BufferPool::Duplicate(const PoolBuffer* buffer) {
    if (buffer == nullptr) return nullptr;
    PoolBuffer* copy = Allocate(buffer->m_Capacity, 1);
    if (copy == nullptr) return nullptr;
    std::memcpy(copy->m_Data, buffer->m_Data, buffer->m_Capacity);
    copy->m_Offset = buffer->m_Offset;
    copy->m_MessageLength = buffer->m_MessageLength;
    return copy;
}

// The caller must set the version first. A reset reads and clears each counter in one step, losing
// no concurrent count; bytes in use and outstanding buffers are left alone because they track live
// buffers.
int BufferPool::GetBufferStats(BufferPoolStats* stats, int reset) {
    if (stats == nullptr || stats->version != BufferPoolStats::kVersion) return 0;
    stats->initialLimit = m_InitialLimit;
    stats->currentLimit = m_CurrentLimit.load();
    stats->bytesInUse = m_BytesInUse.load();
    stats->outstandingBuffers = m_Outstanding.load();
    stats->allocations = reset != 0 ? m_Allocations.exchange(0) : m_Allocations.load();
    stats->frees = reset != 0 ? m_Frees.exchange(0) : m_Frees.load();
    stats->peakBytesInUse = reset != 0 ? m_PeakBytesInUse.exchange(0) : m_PeakBytesInUse.load();
    for (uint32_t i = 0; i < kHistogramBuckets; ++i)
        stats->sizeHistogram[i] = reset != 0 ? m_SizeHistogram[i].exchange(0) : m_SizeHistogram[i].load();
    return 1;
}
