#include "operations/capture/record_queue.h"

#include <algorithm>
#include <cassert>
#include <cstring>

namespace capture {

RecordQueue::RecordQueue(size_t chunkBytes, size_t reuseChunks, size_t poolChunks)
    : m_ChunkBytes(chunkBytes), m_ReuseChunks(reuseChunks), m_PoolChunks(poolChunks) {
    assert(m_PoolChunks > m_ReuseChunks);
    m_Tail = NewChunk(m_ChunkBytes);
    m_TailWrite = m_Tail->bytes.get();
    m_TailEnd = m_TailWrite + m_Tail->capacity;
    m_Head = m_Tail;
}

RecordQueue::Chunk* RecordQueue::NewChunk(size_t capacity) {
    Chunk* chunk = new Chunk;
    chunk->capacity = capacity;
    chunk->bytes = std::make_unique_for_overwrite<uint8_t[]>(capacity);
    chunk->committed.store(chunk->bytes.get(), std::memory_order_relaxed);
    return chunk;
}

RecordQueue::~RecordQueue() {
    for (Chunk* chunk = m_Head; chunk != nullptr;) {
        Chunk* next = chunk->next.load(std::memory_order_acquire);
        delete chunk;
        chunk = next;
    }
    for (Chunk* chunk : m_Pool) delete chunk;
}

void RecordQueue::OpenChunk(size_t need) {
    Chunk* chunk = nullptr;
    {
        std::lock_guard<std::mutex> guard(m_PoolLock);
        // The chunk handed back first, once `m_ReuseChunks` were handed back after it.
        if (m_Pool.size() > m_ReuseChunks && m_Pool.front()->capacity >= need) {
            chunk = m_Pool.front();
            m_Pool.pop_front();
        }
    }
    if (chunk == nullptr) chunk = NewChunk(std::max(m_ChunkBytes, need));
    // The chunk's lines are taken for this core in one sweep: the writer read them on another core (or
    // they have left every cache), and a single large clear fetches them together, where the record
    // copies would each wait for their own lines. The bytes written are overwritten before they are read.
    std::memset(chunk->bytes.get(), 0, chunk->capacity);
    m_Tail->next.store(chunk, std::memory_order_release);
    m_Tail = chunk;
    m_TailWrite = chunk->bytes.get();
    m_TailEnd = m_TailWrite + chunk->capacity;
    ++m_ChunksOpened;
}

void RecordQueue::Recycle(Chunk* chunk) {
    chunk->committed.store(chunk->bytes.get(), std::memory_order_relaxed);
    chunk->next.store(nullptr, std::memory_order_relaxed);
    {
        // The lock also publishes the reset above to the producer that takes the chunk.
        std::lock_guard<std::mutex> guard(m_PoolLock);
        if (chunk->capacity == m_ChunkBytes && m_Pool.size() < m_PoolChunks) {
            m_Pool.push_back(chunk);
            return;
        }
    }
    delete chunk;
}

}  // namespace capture
