// MessageQueue: a locked doubly linked FIFO of pool buffers (transport/buffer_pool.h) with a manual-reset
// event that is set while the queue is not empty, so one consumer thread waits without polling. The queue
// links buffers through their pool headers; it never frees a buffer, not even when it is destroyed.
#pragma once

#include <cstdint>
#include <mutex>

#include "platform/event.h"
#include "transport/common/buffer_pool.h"

// Queue statistics, version 1. The short form fills the first four values; the full form all eight and
// restarts the four flow counters.
struct MessageQueueStats {
    static constexpr uint32_t kVersion = 1;
    uint32_t version = kVersion;
    uint32_t count = 0;
    uint32_t peakCount = 0;
    uint32_t bytesQueued = 0;
    uint32_t peakBytesQueued = 0;
    uint32_t puts = 0;
    uint32_t gets = 0;
    uint32_t bytesPut = 0;
    uint32_t bytesGot = 0;
};

class MessageQueue {
  public:
    static constexpr int32_t kNoHighWater = -1;

    explicit MessageQueue(int32_t highWaterMark = kNoHighWater);
    ~MessageQueue();
    MessageQueue(const MessageQueue&) = delete;
    MessageQueue& operator=(const MessageQueue&) = delete;

    // Append or prepend a buffer that is in no queue → the count above the high-water mark (0 when at or
    // below it, or when there is none). A buffer already queued is refused: nothing changes, result -1.
    int32_t PutTail(PoolBuffer* buffer);
    int32_t PutHead(PoolBuffer* buffer);
    // Insert `buffer` after / before `queued` → 0; non-zero and nothing inserted when `queued` is not in
    // this queue (or `buffer` already is in a queue).
    int InsertAfter(PoolBuffer* queued, PoolBuffer* buffer);
    int InsertBefore(PoolBuffer* queued, PoolBuffer* buffer);
    // Remove and return the first / last buffer; null when empty.
    PoolBuffer* GetHead();
    PoolBuffer* GetTail();
    PoolBuffer* PeekHead();
    PoolBuffer* PeekTail();
    // The buffer after / before a queued one; null when it is last / first or not in this queue.
    PoolBuffer* PeekNext(PoolBuffer* queued);
    PoolBuffer* PeekPrev(PoolBuffer* queued);

    uint32_t GetCount();
    int IsEmpty();
    int IsAboveHighWater();
    uint32_t GetBytesQueued();

    // Short form: count, peak count, bytes queued, peak bytes → 1; 0 for a record of another version.
    int GetStats(MessageQueueStats* stats);
    // Full form: also the flow counters; with reset they restart at 0 (count and peaks stay).
    int GetStats(MessageQueueStats* stats, int reset);

    // Waits without time-out until the queue is not empty.
    void Wait();
    // The event set while the queue is not empty.
    platform::Event& NotEmptyEvent() { return m_NotEmpty; }

  private:
    int32_t AboveHighWater() const;
    void FillShortStats(MessageQueueStats* stats) const;
    void Link(PoolBuffer* buffer, PoolBuffer* prev, PoolBuffer* next);
    PoolBuffer* Unlink(PoolBuffer* buffer);
    bool Holds(const PoolBuffer* buffer) const { return buffer != nullptr && buffer->m_Queue == this; }

    uint32_t m_Count = 0;
    uint32_t m_PeakCount = 0;
    int32_t m_HighWater;
    uint32_t m_BytesQueued = 0;
    uint32_t m_PeakBytesQueued = 0;
    uint32_t m_Puts = 0;
    uint32_t m_Gets = 0;
    uint32_t m_BytesPut = 0;
    uint32_t m_BytesGot = 0;
    PoolBuffer* m_Head = nullptr;
    PoolBuffer* m_Tail = nullptr;
    std::mutex m_Lock;
    platform::Event m_NotEmpty{true, false};
};
