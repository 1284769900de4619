// Waitable event over a mutex and a condition variable: manual reset (stays signalled until Reset)
// or auto reset (one waiter consumes the signal). Shared between threads by its owner, usually
// through a std::shared_ptr.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <mutex>

namespace platform {

inline constexpr uint32_t kWaitForever = 0xFFFFFFFFu;

enum class WaitResult { kSignalled, kTimedOut };

class Event {
  public:
    Event(bool manualReset, bool initiallySignalled);
    ~Event();
    Event(const Event&) = delete;
    Event& operator=(const Event&) = delete;

    void Set();
    void Reset();
    // Waits up to timeoutMs milliseconds (kWaitForever: no limit). An auto-reset event is reset by
    // the wait that sees it signalled.
    WaitResult Wait(uint32_t timeoutMs = kWaitForever);
    bool IsSignalled() const;

    // Number of Event objects alive in the process (lets tests prove that none is left open).
    static int64_t LiveCount();

  private:
    mutable std::mutex mutex_;
    std::condition_variable cond_;
    const bool manualReset_;
    bool signalled_;
};

}  // namespace platform
