// A clock for FWZ tests: time stands still until the test moves it, and timed waits end when the test
// has moved the time past their deadline. It is both the platform clock source ("now") and FWZ's waits;
// Install puts it in place for both. Used by the transport tests and nothing else.
#pragma once

#include <poll.h>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <map>
#include <mutex>
#include <thread>

#include "transport/fwz/runtime/fwz_clock.h"

class FwzTestClock final : public platform::ClockSource, public FwzWaits {
  public:
    explicit FwzTestClock(uint64_t startMs = 1000000) : nowMs_(startMs) {}

    // Installs this clock as the platform clock and as FWZ's waits (Uninstall puts the real ones back).
    void Install() {
        platform::SetClockSource(this);
        FwzSetWaits(this);
    }
    static void Uninstall() {
        FwzSetWaits(nullptr);
        platform::SetClockSource(nullptr);
    }

    uint32_t TickCount() override {
        std::lock_guard<std::mutex> guard(lock_);
        return static_cast<uint32_t>(nowMs_);
    }
    uint64_t FileTimeNow() override {
        std::lock_guard<std::mutex> guard(lock_);
        return kBase + nowMs_ * 10000;
    }
    int WaitReady(const int* fds, const short* events, int count, uint32_t timeoutMs) override {
        uint64_t deadline;
        uint64_t key;
        {
            std::lock_guard<std::mutex> guard(lock_);
            deadline = timeoutMs == platform::kWaitForever ? UINT64_MAX : nowMs_ + timeoutMs;
            key = nextKey_++;
            waiters_[key] = deadline;
            ++changes_;
        }
        changed_.notify_all();
        int result = -1;
        for (;;) {
            // Real descriptors are polled in short slices so that a move of the time is seen promptly.
            if (count > 0) {
                int r = platform::WaitReady(fds, events, count, 2);
                if (r >= 0 || r == -2) {
                    result = r;
                    break;
                }
            }
            std::unique_lock<std::mutex> guard(lock_);
            if (nowMs_ >= deadline) break;
            if (count == 0) changed_.wait_for(guard, std::chrono::milliseconds(2));
        }
        {
            std::lock_guard<std::mutex> guard(lock_);
            waiters_.erase(key);
            ++changes_;
        }
        changed_.notify_all();
        return result;
    }

    // Blocks until some thread waits with a deadline still ahead (so what that thread did before its wait is
    // done) → true; false once StopAdvancing was called.
    bool WaitForWaiter() {
        std::unique_lock<std::mutex> guard(lock_);
        changed_.wait(guard, [this] { return stopping_ || NearestLocked() != UINT64_MAX; });
        return !stopping_;
    }
    // Blocks until some thread waits with a deadline still ahead, then moves the time to the nearest one →
    // true; false without moving it once StopAdvancing was called.
    bool AdvanceToNextDeadline() {
        std::unique_lock<std::mutex> guard(lock_);
        changed_.wait(guard, [this] { return stopping_ || NearestLocked() != UINT64_MAX; });
        if (stopping_) return false;
        nowMs_ = NearestLocked();
        changed_.notify_all();
        return true;
    }
    // As AdvanceToNextDeadline, once the waiting threads have stayed as they are for 20 ms of real time, so
    // that a thread between two waits is not overtaken by another thread's longer deadline.
    bool AdvanceWhenQuiet() {
        std::unique_lock<std::mutex> guard(lock_);
        for (;;) {
            changed_.wait(guard, [this] { return stopping_ || NearestLocked() != UINT64_MAX; });
            if (stopping_) return false;
            uint64_t seen = changes_;
            changed_.wait_for(guard, std::chrono::milliseconds(kQuietMs),
                              [&] { return stopping_ || changes_ != seen; });
            if (stopping_) return false;
            if (changes_ == seen && NearestLocked() != UINT64_MAX) break;
        }
        nowMs_ = NearestLocked();
        changed_.notify_all();
        return true;
    }
    // Makes the Advance calls return false at once (true) or wait again (false).
    void StopAdvancing(bool stop) {
        std::lock_guard<std::mutex> guard(lock_);
        stopping_ = stop;
        changed_.notify_all();
    }
    void Advance(uint64_t ms) {
        std::lock_guard<std::mutex> guard(lock_);
        nowMs_ += ms;
        changed_.notify_all();
    }
    uint64_t NowMs() {
        std::lock_guard<std::mutex> guard(lock_);
        return nowMs_;
    }

  private:
    // Real time the waiting threads must stay as they are before AdvanceWhenQuiet moves the time; longer
    // under the sanitizers, whose threads take longer between two waits.
#if defined(__SANITIZE_THREAD__) || defined(__SANITIZE_ADDRESS__)
    static constexpr int kQuietMs = 100;
#else
    static constexpr int kQuietMs = 20;
#endif
    static constexpr uint64_t kBase = 133000000000000000ull;  // some day in 2022, in 100 ns since 1601
    uint64_t NearestLocked() const {
        uint64_t nearest = UINT64_MAX;
        for (auto& [key, deadline] : waiters_)
            if (deadline > nowMs_ && deadline < nearest) nearest = deadline;
        return nearest;
    }

    std::mutex lock_;
    std::condition_variable changed_;
    uint64_t nowMs_;
    uint64_t nextKey_ = 0;
    uint64_t changes_ = 0;
    bool stopping_ = false;
    std::map<uint64_t, uint64_t> waiters_;
};

// The longest a transport test waits in real time for something to happen before it fails.
constexpr uint32_t kFwzTestWaitMs = 20000;

// Spins (yielding) until `done` holds → true, or false once kFwzTestWaitMs of real time have passed.
template <typename Done>
bool FwzSpinUntil(Done done) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kFwzTestWaitMs);
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::yield();
    }
    return true;
}

// Moves a test clock on a thread of its own while it lives: to each next deadline as soon as a thread waits
// (quiet false), or once the waiting threads have been still for a moment (quiet true).
class FwzClockAdvancer {
  public:
    FwzClockAdvancer(FwzTestClock& clock, bool quiet)
        : clock_(clock), thread_([&clock, quiet] {
              while (quiet ? clock.AdvanceWhenQuiet() : clock.AdvanceToNextDeadline()) {
              }
          }) {}
    ~FwzClockAdvancer() {
        clock_.StopAdvancing(true);
        thread_.join();
        clock_.StopAdvancing(false);
    }
    FwzClockAdvancer(const FwzClockAdvancer&) = delete;
    FwzClockAdvancer& operator=(const FwzClockAdvancer&) = delete;

  private:
    FwzTestClock& clock_;
    std::thread thread_;
};
