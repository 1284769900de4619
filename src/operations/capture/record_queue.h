// RecordQueue: the queue of capture records between the thread that hands them in and the capture's write
// thread. One producer at a time and one consumer. The producer lays each record into the open chunk exactly
// as the capture file holds it (capture_file.h) and publishes it with a release store of the chunk's
// committed size, on a line of its own that the consumer reads only when it takes the open chunk's records;
// a message costs neither a lock nor an allocation. The consumer takes whole closed chunks (the producer
// closes a chunk when the next record does not fit and links the next one), and the committed part of the
// open chunk only when it asks to (a flush, the end, a quiet producer or the writer's timer), so it does not
// chase the producer's newest lines. The emptied chunks go back to a pool that the producer takes its next
// chunk from, oldest first: the producer's stores then meet lines the writer read long ago and no longer
// holds. When the pool is empty (the writer is behind) the producer takes a new chunk: nothing queued is ever
// dropped.
//
// Entry (one capture-file message record of n data bytes, n + 24 bytes):
//   @0 MESSAGE_START_STAMP  @4 n  @8 the producer's flags (u64), which the consumer replaces by the record's
//   time before the bytes go to the file  @16 data (n)  @16+n n  @20+n MESSAGE_END_STAMP
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>

#include "operations/capture/capture_file.h"
#include "platform/byte_order.h"

namespace capture {

class RecordQueue {
  public:
    static constexpr size_t kEntryHead = 16;
    static constexpr size_t kEntryOverhead = kRecordOverhead;
    static_assert(kEntryOverhead == kEntryHead + 8, "an entry is the head, the data and an 8-byte tail");
    RecordQueue(size_t chunkBytes, size_t poolChunks);
    ~RecordQueue();
    RecordQueue(const RecordQueue&) = delete;
    RecordQueue& operator=(const RecordQueue&) = delete;

    // Producer: room for one entry of `length` data bytes, its stamps, lengths and flags written → where the
    // data goes. The entry reaches the consumer with Commit.
    uint8_t* Reserve(uint32_t flags, size_t length) {
        const size_t need = kEntryOverhead + length;
        if (m_Tail->capacity - m_TailSize < need) OpenChunk(need);
        uint8_t* entry = m_Tail->bytes.get() + m_TailSize;
        const auto n = static_cast<uint32_t>(length);
        platform::StoreU32(entry, MESSAGE_START_STAMP);
        platform::StoreU32(entry + 4, n);
        platform::StoreU64(entry + 8, flags);
        platform::StoreU32(entry + kEntryHead + length, n);
        platform::StoreU32(entry + kEntryHead + length + 4, MESSAGE_END_STAMP);
        m_Reserved = need;
        return entry + kEntryHead;
    }
    void Commit() {
        m_TailSize += m_Reserved;
        m_Tail->committed.store(m_TailSize, std::memory_order_release);
    }

    // Consumer: hands the entries of every closed chunk, and with `open` those committed in the open chunk,
    // to take(first, end) as spans of whole entries back to back, in order → the sum of what take returns.
    template <typename Take>
    size_t Drain(bool open, Take&& take) {
        size_t taken = 0;
        for (;;) {
            Chunk* chunk = m_Head;
            // The producer commits a chunk's last entry before it links the next chunk: once the link is
            // seen, the committed size read after it is final.
            Chunk* next = chunk->next.load(std::memory_order_acquire);
            if (next == nullptr && !open) return taken;
            const size_t end = chunk->committed.load(std::memory_order_acquire);
            if (end > m_HeadRead) {
                taken += take(chunk->bytes.get() + m_HeadRead, chunk->bytes.get() + end);
                m_HeadRead = end;
            }
            if (next == nullptr) return taken;
            m_Head = next;
            m_HeadRead = 0;
            Recycle(chunk);
        }
    }
    // Consumer: a closed chunk waits to be written.
    bool HasClosedChunk() const { return m_Head->next.load(std::memory_order_acquire) != nullptr; }

  private:
    struct Chunk {
        // The link, written once when the chunk closes and polled by the consumer; the committed size,
        // written with every entry, on a line of its own.
        alignas(64) std::atomic<Chunk*> next{nullptr};
        std::unique_ptr<uint8_t[]> bytes;
        size_t capacity = 0;
        alignas(64) std::atomic<size_t> committed{0};
    };
    void OpenChunk(size_t need);
    void Recycle(Chunk* chunk);

    const size_t m_ChunkBytes;
    const size_t m_PoolChunks;
    // The producer's side.
    Chunk* m_Tail = nullptr;
    size_t m_TailSize = 0;
    size_t m_Reserved = 0;
    // The consumer's side, on a cache line of its own.
    alignas(64) Chunk* m_Head = nullptr;
    size_t m_HeadRead = 0;
    alignas(64) std::mutex m_PoolLock;  // the pool, once per chunk on either side
    std::deque<Chunk*> m_Pool;          // handed back, oldest first
};

}  // namespace capture
