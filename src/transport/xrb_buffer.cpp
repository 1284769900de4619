/*
 * Allocates message buffers as single heap blocks and passes them by pointer through a
 * mutex-guarded FIFO. The queue frees nothing itself, so buffers still in it must be taken out
 * with GetHead and given to XrbBufferFree before it is destroyed.
 */
#include "transport/xrb_buffer.h"

#include <atomic>
#include <cstdlib>
#include <new>

#include "foundation/lnq/lnq.h"

namespace {
std::atomic<int64_t> g_outstanding{0};
}

XrbPoolBuffer* XrbBufferAllocate(uint32_t size, int mustSucceed) {
    const uint32_t capacity = size == 0 ? 1 : size;
    void* block = std::malloc(sizeof(XrbPoolBuffer) + capacity);
    if (block == nullptr) {
        if (mustSucceed) LNQFailMessage("XRB: Allocation failure of %u bytes.", capacity);
        return nullptr;
    }
    auto* buffer = new (block) XrbPoolBuffer();
    buffer->capacity = capacity;
    g_outstanding.fetch_add(1);
    return buffer;
}

void XrbBufferFree(XrbPoolBuffer* buffer) {
    if (buffer == nullptr) return;
    g_outstanding.fetch_sub(1);
    // The header holds just three integers, so no destructor has to run before the block is
    // released.
    std::free(buffer);
}

int64_t XrbBuffersOutstanding() {
    return g_outstanding.load();
}

void XrbMessageQueue::PutTail(XrbPoolBuffer* buffer) {
    {
        std::lock_guard<std::mutex> guard(mutex_);
        items_.push_back(buffer);
    }
    cond_.notify_one();
}

XrbPoolBuffer* XrbMessageQueue::GetHead() {
    std::lock_guard<std::mutex> guard(mutex_);
    if (items_.empty()) return nullptr;
    XrbPoolBuffer* buffer = items_.front();
    items_.pop_front();
    return buffer;
}

XrbPoolBuffer* XrbMessageQueue::WaitHead() {
    std::unique_lock<std::mutex> lock(mutex_);
    cond_.wait(lock, [this] { return interrupted_ || !items_.empty(); });
    // Interruption wins over queued buffers: with two queued, this still answers null and both
    // stay for GetHead, which ignores the flag.
    if (interrupted_) return nullptr;
    XrbPoolBuffer* buffer = items_.front();
    items_.pop_front();
    return buffer;
}

void XrbMessageQueue::Interrupt() {
    {
        std::lock_guard<std::mutex> guard(mutex_);
        interrupted_ = true;
    }
    cond_.notify_all();
}

void XrbMessageQueue::ClearInterrupt() {
    std::lock_guard<std::mutex> guard(mutex_);
    // No notify is needed, since clearing the flag cannot satisfy a waiter's condition.
    interrupted_ = false;
}

size_t XrbMessageQueue::Count() {
    std::lock_guard<std::mutex> guard(mutex_);
    return items_.size();
}
