/*
 * Keeps the callbacks in a heap by due time and takes the earliest off the front until the next
 * one is not yet due.
 */
#include "zelvo/wuj/timer_queue.h"

#include <algorithm>
#include <chrono>

namespace {
// Milliseconds from 1601-01-01 to 1970-01-01.
constexpr uint64_t kMsFrom1601To1970 = 11644473600000ull;
}  // namespace

uint64_t TimerQueue::NowMs() {
    auto since1970 = std::chrono::duration_cast<std::chrono::milliseconds>(
        std::chrono::system_clock::now().time_since_epoch());
    return kMsFrom1601To1970 + static_cast<uint64_t>(since1970.count());
}

void TimerQueue::Schedule(uint32_t delayMs, Callback callback) {
    entries_.push_back(Entry{clock_() + delayMs, std::move(callback)});
    std::push_heap(entries_.begin(), entries_.end(), Later);
}

void TimerQueue::RunDue() {
    const uint64_t now = clock_();
    while (!entries_.empty() && entries_.front().due <= now) {
        // The entry leaves the heap before its callback runs, because the callback may call
        // Schedule, which can reallocate or reorder entries_. Moving the callback out first does
        // not disturb pop_heap, as Later compares only the due times.
        Callback callback = std::move(entries_.front().callback);
        std::pop_heap(entries_.begin(), entries_.end(), Later);
        entries_.pop_back();
        callback();
    }
}
