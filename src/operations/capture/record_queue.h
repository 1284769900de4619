// RecordQueue: the queue of capture records between the thread that hands them in and the capture's write
// thread. One producer at a time and one consumer: the producer appends to the open chunk and publishes each
// entry with a release store of the end of the chunk's committed bytes, so a message costs neither a lock nor
// an allocation; the consumer writes what is committed and hands the emptied chunks back to a pool that the
// producer takes its next chunk from, oldest first.
//
// The producer takes a pooled chunk only while the pool holds more than `reuseChunks` of them: the chunk it
// takes was handed back that many chunks ago. Its lines were last read on the writer's core, and a store
// into such a line waits for the line to come back, which costs far more than the instructions of the copy:
// the producer clears a chunk as it opens it, so that its lines come back together in one sweep rather than
// one wait per line among the record copies. The pool keeps at most `poolChunks` (more than `reuseChunks`),
// the others are freed: the memory stays bounded. When the pool holds too few (at the start, or the writer
// is behind) the producer takes a new chunk: nothing queued is ever dropped.
//
// What else was tried on the CSTA road benchmark with capture on against off (time ratio in the same run,
// 1.15-1.18 with the whole-chunk clear of 64 KB; each figure from 3 runs on a loaded machine): no clear at
// all 1.21-1.31, and 1.7-2.2 when the writer read only the entry heads; clears of 1, 4 or 16 KB just ahead
// of the write point 1.63, 1.27, 1.19; a chunk-wide write prefetch instead of the clear 1.19-1.69; a write
// prefetch 2-8 KB ahead of each record 1.16-1.20; records written with streaming stores and no clear
// 1.19-1.21; the chunk zeroed with clzero 1.25; the writer flushing the lines it read out of the caches,
// with the clear 1.17-1.20 and without it 1.19; chunks of 32, 128 or 256 KB 1.17-1.23; chunks on 2 MB
// pages 1.16-1.18; a writer that wakes every 100-200 us 1.16-1.33. The same record copy into a private
// 4 MB ring that no other thread reads costs 1.05-1.06, and 1.16-1.19 with the same 64 KB clears: the clear
// (about 1.8 us a chunk) is about half of what capture costs the road, the record copy the other half.
//
// Chunk bytes: entries back to back, each @0 u32 flags  @4 u32 record length  @8 the record.
#pragma once

#include <atomic>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <deque>
#include <memory>
#include <mutex>

#include "platform/byte_order.h"

namespace capture {

// A little-endian 8-byte word in one store on a little-endian host: the compiler splits the byte stores of
// platform::StoreU64 around the bytes it knows to be zero.
inline void StoreWord(uint8_t* out, uint64_t value) {
    if constexpr (std::endian::native == std::endian::little)
        std::memcpy(out, &value, sizeof value);
    else
        platform::StoreU64(out, value);
}

class RecordQueue {
  public:
    static constexpr size_t kEntryHead = 8;
    // Chunks of `chunkBytes`; see above for `reuseChunks` and `poolChunks` (> reuseChunks).
    RecordQueue(size_t chunkBytes, size_t reuseChunks, size_t poolChunks);
    ~RecordQueue();
    RecordQueue(const RecordQueue&) = delete;
    RecordQueue& operator=(const RecordQueue&) = delete;

    // Producer: room for one entry of `length` record bytes → where the record goes. The entry reaches the
    // consumer with Commit. When the open chunk is full the entry opens a new one (ChunksOpened counts it).
    uint8_t* Reserve(uint32_t flags, size_t length) {
        const size_t need = kEntryHead + length;
        if (static_cast<size_t>(m_TailEnd - m_TailWrite) < need) [[unlikely]]
            OpenChunk(need);
        uint8_t* entry = m_TailWrite;
        StoreWord(entry, flags | (static_cast<uint64_t>(length) << 32));
        return entry + kEntryHead;
    }
    // Producer: publishes the entry just reserved, whose record ends at `recordEnd` (its start + length).
    void Commit(uint8_t* recordEnd) {
        m_TailWrite = recordEnd;
        m_Tail->committed.store(recordEnd, std::memory_order_release);
    }

    // Producer: the chunks opened after the first (wraps around).
    uint32_t ChunksOpened() const { return m_ChunksOpened; }

    // Consumer: hands every committed entry to write(flags, record, length), in order → how many.
    template <typename Write>
    size_t Drain(Write&& write) {
        size_t entries = 0;
        for (;;) {
            Chunk* chunk = m_Head;
            // The producer commits a chunk's last entry before it links the next chunk: once the link is
            // seen, the committed size read after it is final.
            Chunk* next = chunk->next.load(std::memory_order_acquire);
            const size_t end =
                static_cast<size_t>(chunk->committed.load(std::memory_order_acquire) - chunk->bytes.get());
            while (m_HeadRead + kEntryHead <= end) {
                const uint8_t* entry = chunk->bytes.get() + m_HeadRead;
                const uint32_t flags = platform::LoadU32(entry);
                const size_t length = platform::LoadU32(entry + 4);
                m_HeadRead += kEntryHead + length;
                write(flags, entry + kEntryHead, length);
                ++entries;
            }
            if (next == nullptr) return entries;
            m_Head = next;
            m_HeadRead = 0;
            Recycle(chunk);
        }
    }
    // Consumer: a full chunk waits to be written.
    bool HasFullChunk() const { return m_Head->next.load(std::memory_order_acquire) != nullptr; }

  private:
    struct Chunk {
        std::unique_ptr<uint8_t[]> bytes;
        size_t capacity = 0;
        std::atomic<uint8_t*> committed{nullptr};  // the end of the committed entries
        std::atomic<Chunk*> next{nullptr};
    };
    void OpenChunk(size_t need);
    // A chunk of at least `capacity` bytes, nothing committed.
    static Chunk* NewChunk(size_t capacity);
    void Recycle(Chunk* chunk);

    const size_t m_ChunkBytes;
    const size_t m_ReuseChunks;
    const size_t m_PoolChunks;
    // The producer's side: the open chunk, where its next entry goes and where its bytes end.
    Chunk* m_Tail = nullptr;
    uint8_t* m_TailWrite = nullptr;
    uint8_t* m_TailEnd = nullptr;
    uint32_t m_ChunksOpened = 0;
    // The consumer's side, on a cache line of its own.
    alignas(64) Chunk* m_Head = nullptr;
    size_t m_HeadRead = 0;
    alignas(64) std::mutex m_PoolLock;  // the pool, once per chunk on either side
    std::deque<Chunk*> m_Pool;          // handed back, oldest first
};

}  // namespace capture
