/*
 * Keeps scheduled timers in a binary min-heap ordered by due time and fires them from one thread
 * that wakes once a period. Add and Remove meet that thread only under m_lock; Run takes the due
 * entries out through TakeDue and calls the expiry after the lock is released. Nothing fires
 * before Start has launched the thread, and a successful Stop ends it and empties the heap.
 */
#include "transport/fwz/runtime/fwz_timer.h"

#include <cerrno>

#include "platform/thread.h"
#include "transport/common/fwz_error.h"
#include "transport/fwz/runtime/fwz_clock.h"

namespace {
constexpr uint32_t kPeriodMs = 1000;
}  // namespace

FwzTimerManager::~FwzTimerManager() {
    Stop();
}

// Clears the heap, so timers added before a successful Start are dropped. A failed launch leaves
// m_started false, so Start can be tried again.
uint32_t FwzTimerManager::Start(Expiry expiry) {
    {
        std::lock_guard<std::mutex> guard(m_lock);
        if (m_started) return FWZ_ERROR_BAD_ENVIRONMENT;
        m_heap.clear();
        m_capacity = 4;
    }
    m_expiry = expiry;
    m_stop.Reset();
    m_done.Reset();
    m_startedEvent.Reset();
    if (!platform::LaunchThread(&m_thread, [this] { Run(); }))
        return EAGAIN;  // the system refused the thread
    if (!m_startedEvent.Wait(30000)) {
        m_stop.Set();
        m_thread.join();
        return FWZ_WAIT_TIMEOUT;
    }
    m_started = true;
    return 0;
}

uint32_t FwzTimerManager::Stop() {
    if (!m_started) return 0;
    m_stop.Set();
    // Waiting for m_done first bounds the wait to 5 seconds if an expiry is still running, where
    // join alone could block for as long as it runs. On a timeout the heap is left as it is.
    if (!m_done.Wait(5000)) return FWZ_WAIT_TIMEOUT;
    m_thread.join();
    m_started = false;
    std::lock_guard<std::mutex> guard(m_lock);
    m_heap.clear();
    m_capacity = 4;
    return 0;
}

void FwzTimerManager::Run() {
    m_startedEvent.Set();
    for (;;) {
        if (FwzWaitEvent(m_stop, kPeriodMs)) break;
        // One pass per wake-up over what is due now: a timer that an expiry schedules again (with a period
        // of 0 seconds taken from a peer, say) waits for the next wake-up instead of running in a loop.
        std::vector<FwzTimer> due = TakeDue(FwzSystemTime());
        // The heap lock is not held while an expiry runs: it takes the connection's block lock.
        for (const FwzTimer& timer : due)
            if (m_expiry) m_expiry(timer);
    }
    m_done.Set();
}

void FwzTimerManager::Add(const FwzTimer& timer) {
    std::lock_guard<std::mutex> guard(m_lock);
    if (m_heap.size() == m_capacity) m_capacity += 4;
    m_heap.push_back(timer);
    SiftUp(m_heap.size() - 1);
}

int FwzTimerManager::Remove(const FwzTimer& timer) {
    std::lock_guard<std::mutex> guard(m_lock);
    for (size_t i = 0; i < m_heap.size(); ++i) {
        const FwzTimer& entry = m_heap[i];
        if (entry.m_id == timer.m_id && entry.m_number == timer.m_number && entry.m_due == timer.m_due) {
            RemoveAt(i);
            return 1;
        }
    }
    return 0;
}

std::vector<FwzTimer> FwzTimerManager::TakeDue(uint64_t now) {
    std::vector<FwzTimer> due;
    std::lock_guard<std::mutex> guard(m_lock);
    while (!m_heap.empty() && m_heap.front().m_due <= now) {
        due.push_back(m_heap.front());
        RemoveAt(0);
    }
    return due;
}

size_t FwzTimerManager::Count() {
    std::lock_guard<std::mutex> guard(m_lock);
    return m_heap.size();
}

size_t FwzTimerManager::Capacity() {
    std::lock_guard<std::mutex> guard(m_lock);
    return m_capacity;
}

// The last entry fills the gap. It may come from another branch of the heap, so it can be later
// than its new children or earlier than its new parent; hence both sifts.
void FwzTimerManager::RemoveAt(size_t index) {
    m_heap[index] = m_heap.back();
    m_heap.pop_back();
    if (index < m_heap.size()) {
        SiftDown(index);
        SiftUp(index);
    }
    // Shrinks only with more than four slots free: at capacity 12, eight entries keep 12 and seven
    // give 8.
    if (m_heap.size() + 4 < m_capacity) m_capacity -= 4;
}

void FwzTimerManager::SiftUp(size_t index) {
    while (index > 0) {
        size_t parent = (index - 1) / 2;
        // Equal due times are not swapped, and the heap promises no order among them.
        if (m_heap[parent].m_due <= m_heap[index].m_due) return;
        std::swap(m_heap[parent], m_heap[index]);
        index = parent;
    }
}

void FwzTimerManager::SiftDown(size_t index) {
    for (;;) {
        size_t smallest = index;
        size_t left = 2 * index + 1;
        size_t right = left + 1;
        if (left < m_heap.size() && m_heap[left].m_due < m_heap[smallest].m_due) smallest = left;
        if (right < m_heap.size() && m_heap[right].m_due < m_heap[smallest].m_due) smallest = right;
        if (smallest == index) return;
        std::swap(m_heap[smallest], m_heap[index]);
        index = smallest;
    }
}
