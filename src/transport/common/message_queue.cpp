/*
 * Keeps pool buffers in a doubly linked list threaded through the buffers themselves, so queuing
 * allocates nothing. The put and insert calls go through Link and the get calls through Unlink,
 * and these two alone change the list, the counters and the not-empty event. They run with m_Lock
 * held by the caller, which keeps all three in step. A buffer's m_Queue names the queue that holds
 * it and is null when it is free to be queued.
 */
#include "transport/common/message_queue.h"

MessageQueue::MessageQueue(int32_t highWaterMark) : m_HighWater(highWaterMark) {}

MessageQueue::~MessageQueue() = default;

// Lock held. With a mark of 2 and 5 buffers queued the result is 3; a negative mark means no limit
// and gives 0.
int32_t MessageQueue::AboveHighWater() const {
    if (m_HighWater < 0) return 0;
    uint32_t mark = static_cast<uint32_t>(m_HighWater);
    return m_Count > mark ? static_cast<int32_t>(m_Count - mark) : 0;
}

// Lock held. Puts an unqueued buffer between prev and next (either may be null at an end).
void MessageQueue::Link(PoolBuffer* buffer, PoolBuffer* prev, PoolBuffer* next) {
    buffer->m_Prev = prev;
    buffer->m_Next = next;
    buffer->m_Queue = this;
    if (prev != nullptr)
        prev->m_Next = buffer;
    else
        m_Head = buffer;
    if (next != nullptr)
        next->m_Prev = buffer;
    else
        m_Tail = buffer;
    // Only the step from 0 to 1 sets the event, and only the step back to 0 resets it; doing both
    // under the lock keeps the event true to the count.
    if (m_Count++ == 0) m_NotEmpty.Set();
    if (m_Count > m_PeakCount) m_PeakCount = m_Count;
    // Unlink subtracts the length again, so m_MessageLength must not change while the buffer is
    // queued, or the byte total drifts.
    m_BytesQueued += buffer->m_MessageLength;
    if (m_BytesQueued > m_PeakBytesQueued) m_PeakBytesQueued = m_BytesQueued;
    ++m_Puts;
    m_BytesPut += buffer->m_MessageLength;
}

// Lock held; buffer is in this queue.
PoolBuffer* MessageQueue::Unlink(PoolBuffer* buffer) {
    if (buffer->m_Prev != nullptr)
        buffer->m_Prev->m_Next = buffer->m_Next;
    else
        m_Head = buffer->m_Next;
    if (buffer->m_Next != nullptr)
        buffer->m_Next->m_Prev = buffer->m_Prev;
    else
        m_Tail = buffer->m_Prev;
    buffer->m_Prev = nullptr;
    buffer->m_Next = nullptr;
    buffer->m_Queue = nullptr;
    if (--m_Count == 0) m_NotEmpty.Reset();
    m_BytesQueued -= buffer->m_MessageLength;
    ++m_Gets;
    m_BytesGot += buffer->m_MessageLength;
    return buffer;
}

int32_t MessageQueue::PutTail(PoolBuffer* buffer) {
    std::lock_guard<std::mutex> hold(m_Lock);
    if (buffer == nullptr || buffer->m_Queue != nullptr) return -1;
    Link(buffer, m_Tail, nullptr);
    return AboveHighWater();
}

int32_t MessageQueue::PutHead(PoolBuffer* buffer) {
    std::lock_guard<std::mutex> hold(m_Lock);
    if (buffer == nullptr || buffer->m_Queue != nullptr) return -1;
    Link(buffer, nullptr, m_Head);
    return AboveHighWater();
}

int MessageQueue::InsertAfter(PoolBuffer* queued, PoolBuffer* buffer) {
    std::lock_guard<std::mutex> hold(m_Lock);
    // Holds comes first because it also rejects null, before the neighbours of queued are read.
    if (!Holds(queued) || buffer == nullptr || buffer->m_Queue != nullptr) return 1;
    Link(buffer, queued, queued->m_Next);
    return 0;
}

int MessageQueue::InsertBefore(PoolBuffer* queued, PoolBuffer* buffer) {
    std::lock_guard<std::mutex> hold(m_Lock);
    if (!Holds(queued) || buffer == nullptr || buffer->m_Queue != nullptr) return 1;
    Link(buffer, queued->m_Prev, queued);
    return 0;
}

PoolBuffer* MessageQueue::GetHead() {
    std::lock_guard<std::mutex> hold(m_Lock);
    return m_Head != nullptr ? Unlink(m_Head) : nullptr;
}

PoolBuffer* MessageQueue::GetTail() {
    std::lock_guard<std::mutex> hold(m_Lock);
    return m_Tail != nullptr ? Unlink(m_Tail) : nullptr;
}

// The buffer stays queued and the lock is released on return, so another thread may remove it
// while the caller still looks at it.
PoolBuffer* MessageQueue::PeekHead() {
    std::lock_guard<std::mutex> hold(m_Lock);
    return m_Head;
}

PoolBuffer* MessageQueue::PeekTail() {
    std::lock_guard<std::mutex> hold(m_Lock);
    return m_Tail;
}

PoolBuffer* MessageQueue::PeekNext(PoolBuffer* queued) {
    std::lock_guard<std::mutex> hold(m_Lock);
    return Holds(queued) ? queued->m_Next : nullptr;
}

PoolBuffer* MessageQueue::PeekPrev(PoolBuffer* queued) {
    std::lock_guard<std::mutex> hold(m_Lock);
    return Holds(queued) ? queued->m_Prev : nullptr;
}

uint32_t MessageQueue::GetCount() {
    std::lock_guard<std::mutex> hold(m_Lock);
    return m_Count;
}

int MessageQueue::IsEmpty() {
    std::lock_guard<std::mutex> hold(m_Lock);
    return m_Count == 0 ? 1 : 0;
}

int MessageQueue::IsAboveHighWater() {
    std::lock_guard<std::mutex> hold(m_Lock);
    return AboveHighWater() > 0 ? 1 : 0;
}

uint32_t MessageQueue::GetBytesQueued() {
    std::lock_guard<std::mutex> hold(m_Lock);
    return m_BytesQueued;
}

int MessageQueue::GetStats(MessageQueueStats* stats) {
    if (stats == nullptr || stats->version != MessageQueueStats::kVersion) return 0;
    std::lock_guard<std::mutex> hold(m_Lock);
    FillShortStats(stats);
    return 1;
}

void MessageQueue::FillShortStats(MessageQueueStats* stats) const {
    stats->count = m_Count;
    stats->peakCount = m_PeakCount;
    stats->bytesQueued = m_BytesQueued;
    stats->peakBytesQueued = m_PeakBytesQueued;
}

int MessageQueue::GetStats(MessageQueueStats* stats, int reset) {
    if (stats == nullptr || stats->version != MessageQueueStats::kVersion) return 0;
    std::lock_guard<std::mutex> hold(m_Lock);  // one snapshot of all eight values
    FillShortStats(stats);
    stats->puts = m_Puts;
    stats->gets = m_Gets;
    stats->bytesPut = m_BytesPut;
    stats->bytesGot = m_BytesGot;
    // Buffers still queued are not counted again: after a reset with 3 waiting, draining them
    // gives 0 puts and 3 gets.
    if (reset != 0) m_Puts = m_Gets = m_BytesPut = m_BytesGot = 0;
    return 1;
}

void MessageQueue::Wait() {
    // Waits without m_Lock, since a producer needs it to put the buffer that sets the event.
    // Waking reserves nothing: if another consumer is quicker, GetHead returns null.
    m_NotEmpty.Wait(platform::kWaitForever);
}
