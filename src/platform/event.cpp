/*
 * A signal flag guarded by a mutex: Set raises it and wakes waiters through the condition
 * variable, and Wait blocks until it is up or the timeout passes.
 */
#include "platform/event.h"

#include <atomic>
#include <chrono>

namespace platform {
namespace {
std::atomic<int64_t> g_liveEvents{0};
}  // namespace

Event::Event(bool manualReset, bool initiallySignalled)
    : manualReset_(manualReset), signalled_(initiallySignalled) {
    ++g_liveEvents;
}

Event::~Event() {
    --g_liveEvents;
}

void Event::Set() {
    std::lock_guard<std::mutex> guard(mutex_);
    signalled_ = true;
    if (manualReset_) {
        cond_.notify_all();
    } else {
        // Waking one is enough, as the first waiter through clears the flag.
        cond_.notify_one();
    }
}

void Event::Reset() {
    std::lock_guard<std::mutex> guard(mutex_);
    signalled_ = false;
}

// A timeout of 0 polls without blocking.
WaitResult Event::Wait(uint32_t timeoutMs) {
    std::unique_lock<std::mutex> lock(mutex_);
    auto isSignalled = [this] { return signalled_; };
    if (timeoutMs == kWaitForever) {
        cond_.wait(lock, isSignalled);
    } else if (!cond_.wait_for(lock, std::chrono::milliseconds(timeoutMs), isSignalled)) {
        return WaitResult::kTimedOut;
    }
    // Cleared under the same lock that saw it set, so two Sets before a Wait release one waiter,
    // not two.
    if (!manualReset_) signalled_ = false;
    return WaitResult::kSignalled;
}

bool Event::IsSignalled() const {
    std::lock_guard<std::mutex> guard(mutex_);
    return signalled_;
}

int64_t Event::LiveCount() {
    return g_liveEvents.load();
}

}  // namespace platform
