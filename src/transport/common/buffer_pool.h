// Message buffers of the XRB client (and of any server using the same classes): a BufferPool hands out
// heap blocks, each a private pool header followed by the data area, counted against a memory limit that
// the pool raises and lowers within its quota (transport/buffer_quota.h) or that stays fixed. Pools are
// used from any thread without a lock; their counters are atomic. Buffers travel between threads through
// MessageQueues (transport/message_queue.h).
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>

class BufferPool;
class MessageQueue;

// The source of a pool's limit changes: the machine-wide quota (MBufLimitMgr) or a test double. Byte
// counts are 32-bit; every call is safe from any thread of the owning pool.
class BufferQuota {
  public:
    virtual ~BufferQuota() = default;
    virtual uint32_t InitialLimit() = 0;  // the pool's initial and first current limit
    virtual uint32_t Increment() = 0;     // the quota step in bytes
    virtual uint32_t ShrinkThresholdPercent() = 0;
    // Grants a multiple of the increment covering `bytes`, or 0.
    virtual uint32_t Expand(uint32_t bytes) = 0;
    // Takes back a multiple of the increment of at most `bytes`, never below the initial limit; 0 for none.
    virtual uint32_t Shrink(uint32_t bytes) = 0;
    // Raises this process's maximum by the larger of the increment and `bytes`.
    virtual void RaiseMaximum(uint32_t bytes) = 0;
};

// One pool buffer: the header lies in front of the data area of the same heap block. The message starts
// at Offset() within the data area and is MessageLength() bytes long. The queue links are used only by
// MessageQueue.
class PoolBuffer {
  public:
    uint8_t* Data() { return m_Data; }
    const uint8_t* Data() const { return m_Data; }
    // Data() + Offset(): the first byte of the message.
    uint8_t* Message() { return m_Data + m_Offset; }
    const uint8_t* Message() const { return m_Data + m_Offset; }
    uint32_t MessageLength() const { return m_MessageLength; }
    void SetMessageLength(uint32_t length) { m_MessageLength = length; }
    uint32_t Capacity() const { return m_Capacity; }
    uint32_t Offset() const { return m_Offset; }
    void SetOffset(uint32_t offset) { m_Offset = offset; }

    // The buffer whose data area starts at `data` (a Data() of a live pool buffer).
    static PoolBuffer* FromData(uint8_t* data);
    // Distance from a buffer's header to its data area: the header rounded up to 16 bytes.
    static size_t HeaderSize();

  private:
    friend class BufferPool;
    friend class MessageQueue;
    PoolBuffer() = default;

    PoolBuffer* m_Prev = nullptr;  // queue links: null when not queued
    PoolBuffer* m_Next = nullptr;
    uint8_t* m_Data = nullptr;
    uint32_t m_MessageLength = 0;
    uint32_t m_Capacity = 0;
    uint32_t m_Offset = 0;
    const MessageQueue* m_Queue = nullptr;  // the queue holding the buffer, null when none
};

// Routine run with the pool when an allocation finds no more room.
using BufferLimitCallback = void (*)(BufferPool* pool);

// Pool statistics, version 2.
struct BufferPoolStats {
    static constexpr uint32_t kVersion = 2;
    uint32_t version = kVersion;
    uint32_t initialLimit = 0;
    uint32_t currentLimit = 0;
    uint32_t bytesInUse = 0;
    uint32_t outstandingBuffers = 0;
    uint32_t allocations = 0;
    uint32_t frees = 0;
    uint32_t peakBytesInUse = 0;
    // Allocations by (capacity + 24) in KB: < 1024, < 2048, < 3072, < 4096, >= 4096.
    uint32_t sizeHistogram[5] = {};
};

class BufferPool {
  public:
    // Bytes each buffer counts against the limit besides its capacity.
    static constexpr uint32_t kCountedHeaderBytes = 24;
    static constexpr uint32_t kPageBytes = 4096;
    // A fixed pool of this many pages or more has no limit.
    static constexpr uint32_t kUnlimitedPages = 0x80000;
    static constexpr uint32_t kUnlimited = 0xFFFFFFFF;
    // The smallest raise of the maximum after the first failure at the limit.
    static constexpr uint32_t kMinimumMaximumRaise = 128 * 1024;

    // Quota form: registers this process in the machine-wide quota table under clientName (registry values
    // under registryBase, see MBufLimitMgr); every quota failure ends the process.
    BufferPool(const char* registryBase, const char* clientName, BufferLimitCallback callback = nullptr);
    // Fixed form: limit = pages x 4096, or no limit for kUnlimitedPages and more.
    explicit BufferPool(uint32_t limitPages, BufferLimitCallback callback = nullptr);
    // A pool over any quota (tests give a double).
    BufferPool(std::unique_ptr<BufferQuota> quota, BufferLimitCallback callback);
    // Deregisters the quota; outstanding buffers are not freed.
    ~BufferPool();
    BufferPool(const BufferPool&) = delete;
    BufferPool& operator=(const BufferPool&) = delete;

    // A buffer of capacity max(size, 1) with offset and message length 0; the data area is not cleared.
    // At the limit: null when mustSucceed is 0, else the process ends ("BufferPool Buffering Memory Limit
    // Reached(%u bytes).").
    PoolBuffer* Allocate(uint32_t size, int mustSucceed);
    // Frees a buffer of this pool (null is ignored) and may give quota back.
    void Free(PoolBuffer* buffer);
    // A must-succeed copy: same capacity, offset and message length, the whole data area copied.
    PoolBuffer* Duplicate(const PoolBuffer* buffer);
    // Fills a version 2 record → 1 (reset: allocations, frees, peak and histogram restart at 0); 0 and
    // nothing filled for another version.
    int GetBufferStats(BufferPoolStats* stats, int reset);

    uint32_t CurrentLimit() const { return m_CurrentLimit.load(); }
    uint32_t InitialLimit() const { return m_InitialLimit; }
    uint32_t Increment() const { return m_Increment; }
    uint32_t ShrinkThresholdPercent() const { return m_ShrinkThreshold; }
    uint32_t BytesInUse() const { return m_BytesInUse.load(); }
    uint32_t OutstandingBuffers() const { return m_Outstanding.load(); }
    bool LimitReported() const { return m_LimitReported.load() != 0; }
    bool HasQuota() const { return m_Quota != nullptr; }

  private:
    void CountAllocation(uint32_t countedBytes);
    // Raises the limit until bytesInUse fits, or reports the limit; false when the request must fail.
    bool MakeRoom(uint32_t countedBytes, int mustSucceed);
    void GiveBackQuota();

    std::unique_ptr<BufferQuota> m_Quota;
    uint32_t m_Reserved = 0;
    BufferLimitCallback m_Callback = nullptr;
    std::atomic<uint32_t> m_CurrentLimit{0};
    uint32_t m_InitialLimit = 0;
    uint32_t m_Increment = 0;
    uint32_t m_ShrinkThreshold = 0;
    std::atomic<uint32_t> m_LimitReported{0};
    std::atomic<uint32_t> m_BytesInUse{0};
    std::atomic<uint32_t> m_Outstanding{0};
    std::atomic<uint32_t> m_PeakBytesInUse{0};
    std::atomic<uint32_t> m_Allocations{0};
    std::atomic<uint32_t> m_Frees{0};
    std::atomic<uint32_t> m_SizeHistogram[5]{};
};
