// The scheduler of the WUJ relay's single thread: callbacks with a due time in a min-heap, run by the owning
// thread when it asks for the due ones (RunDue). No thread and no lock of its own; an entry cannot be
// cancelled (owners bind a weak reference into the callback and let it do nothing when the target is gone).
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

class TimerQueue {
  public:
    using Clock = std::function<uint64_t()>;  // milliseconds on any fixed scale
    using Callback = std::function<void()>;

    explicit TimerQueue(Clock clock) : clock_(std::move(clock)) {}

    // Adds callback due at clock() + delayMs (64-bit arithmetic, no wrap).
    void Schedule(uint32_t delayMs, Callback callback);
    // Runs every entry whose due time is not later than the clock read once at the start; an entry that a
    // callback schedules runs in the same pass when it is due by then.
    void RunDue();
    size_t Size() const { return entries_.size(); }

    // The current system time (UTC) in milliseconds since 1601-01-01.
    static uint64_t NowMs();

  private:
    struct Entry {
        uint64_t due;
        Callback callback;
    };
    static bool Later(const Entry& a, const Entry& b) { return a.due > b.due; }

    Clock clock_;
    std::vector<Entry> entries_;  // heap, earliest first
};
