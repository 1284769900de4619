// A clock for FWZ tests: time stands still until the test moves it, and timed waits end when the test
// has moved the time past their deadline. It is both the platform clock source ("now") and FWZ's waits;
// Install puts it in place for both. Used by the transport tests and nothing else.
#pragma once

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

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

    uint32_t TickCount() override { return static_cast<uint32_t>(nowMs_.load()); }
    uint64_t FileTimeNow() override { return kBase + nowMs_.load() * 10000; }
    int WaitReady(const int* fds, const short* events, int count, uint32_t timeoutMs) override {
        uint64_t deadline;
        uint64_t key;
        // Counted from before the lock is taken: a thread that waits for the lock here is about to wait.
        ++entering_;
        {
            std::lock_guard<std::mutex> guard(lock_);
            deadline = timeoutMs == platform::kWaitForever ? UINT64_MAX : nowMs_.load() + timeoutMs;
            key = nextKey_++;
            Waiter& waiter = waiters_[key];
            waiter.deadline = deadline;
            waiter.thread = ThisThread();
            for (int i = 0; i < count; ++i) waiter.fds.push_back(pollfd{fds[i], events[i], 0});
            ++changes_;
        }
        --entering_;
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
            if (nowMs_.load() >= deadline) break;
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
    // As AdvanceToNextDeadline, once the process is still: every thread that waits on this clock does so with
    // its deadline ahead and none of its descriptors ready, and every other thread of the process (but the
    // caller) is asleep. A thread between two waits, however long the system keeps it from running, is never
    // overtaken by another thread's longer deadline: it is runnable, or asleep on something that a runnable
    // thread or a wait's end will give it.
    bool AdvanceWhenStill() {
        const long self = ThisThread();
        for (;;) {
            uint64_t seen;
            bool due = false;
            std::vector<long> waiting{self};
            std::vector<pollfd> watched;
            {
                std::unique_lock<std::mutex> guard(lock_);
                changed_.wait(guard, [this] { return stopping_ || NearestLocked() != UINT64_MAX; });
                if (stopping_) return false;
                seen = changes_;
                for (auto& [key, waiter] : waiters_) {
                    due = due || waiter.deadline <= nowMs_.load();  // woken by the time, not yet gone
                    waiting.push_back(waiter.thread);
                    watched.insert(watched.end(), waiter.fds.begin(), waiter.fds.end());
                }
            }
            // Looked at twice, the second time after the others had a chance to run.
            bool still = !due && Still(watched, waiting);
            if (still) {
                std::this_thread::yield();
                still = Still(watched, waiting);
            }
            std::unique_lock<std::mutex> guard(lock_);
            if (stopping_) return false;
            if (still && changes_ == seen) {
                nowMs_ = NearestLocked();
                changed_.notify_all();
                return true;
            }
            changed_.wait_for(guard, std::chrono::milliseconds(1),
                              [&] { return stopping_ || changes_ != seen; });
        }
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
    uint64_t NowMs() { return nowMs_.load(); }

  private:
    struct Waiter {
        uint64_t deadline = UINT64_MAX;
        long thread = 0;
        std::vector<pollfd> fds;
    };
    static constexpr uint64_t kBase = 133000000000000000ull;  // some day in 2022, in 100 ns since 1601

    static long ThisThread() { return static_cast<long>(::syscall(SYS_gettid)); }
    // → true when no descriptor a waiter watches is ready, no thread is on its way into a wait, and every
    // thread of the process but `waiting` (the waiters and the caller) sleeps.
    bool Still(std::vector<pollfd> watched, const std::vector<long>& waiting) {
        if (!watched.empty() && ::poll(watched.data(), static_cast<nfds_t>(watched.size()), 0) != 0)
            return false;
        if (entering_.load() != 0) return false;
        DIR* tasks = ::opendir("/proc/self/task");
        if (tasks == nullptr) return false;
        bool asleep = true;
        while (asleep) {
            const dirent* entry = ::readdir(tasks);
            if (entry == nullptr) break;
            if (entry->d_name[0] < '0' || entry->d_name[0] > '9') continue;
            long thread = std::strtol(entry->d_name, nullptr, 10);
            if (std::find(waiting.begin(), waiting.end(), thread) != waiting.end()) continue;
            asleep = Sleeps(entry->d_name);
        }
        ::closedir(tasks);
        // A thread that went for the lock as it was looked at was counted as asleep: it is on its way in.
        return asleep && entering_.load() == 0;
    }
    // → false while the thread can run (running, runnable, being woken, or in an uninterruptible wait);
    // a thread that has ended sleeps.
    static bool Sleeps(const char* thread) {
        char path[64];
        std::snprintf(path, sizeof path, "/proc/self/task/%s/stat", thread);
        int fd = ::open(path, O_RDONLY | O_CLOEXEC);
        if (fd < 0) return true;
        char text[512];
        ssize_t got = ::read(fd, text, sizeof text - 1);
        ::close(fd);
        if (got <= 0) return true;
        text[got] = '\0';
        // "tid (name) S ...": the name may hold anything, the state follows its last parenthesis.
        const char* close = std::strrchr(text, ')');
        if (close == nullptr || close[1] != ' ') return false;
        char state = close[2];
        return state == 'S' || state == 'I' || state == 'Z' || state == 'X';
    }
    uint64_t NearestLocked() const {
        uint64_t nearest = UINT64_MAX;
        for (auto& [key, waiter] : waiters_)
            if (waiter.deadline > nowMs_.load() && waiter.deadline < nearest) nearest = waiter.deadline;
        return nearest;
    }

    std::mutex lock_;
    std::condition_variable changed_;
    std::atomic<uint64_t> nowMs_;
    std::atomic<int> entering_{0};
    uint64_t nextKey_ = 0;
    uint64_t changes_ = 0;
    bool stopping_ = false;
    std::map<uint64_t, Waiter> waiters_;
};

// The longest a transport test waits in real time for something to happen before it fails.
constexpr uint32_t kFwzTestWaitMs = 20000;

// Checks every millisecond until `done` holds → true, or false once kFwzTestWaitMs of real time have passed.
// Between two checks the caller sleeps, so that a clock advancer sees it still.
template <typename Done>
bool FwzSpinUntil(Done done) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kFwzTestWaitMs);
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

// Moves a test clock on a thread of its own while it lives: to each next deadline as soon as a thread waits
// (quiet false), or once the whole process is still (quiet true; see AdvanceWhenStill).
class FwzClockAdvancer {
  public:
    FwzClockAdvancer(FwzTestClock& clock, bool quiet)
        : clock_(clock), thread_([&clock, quiet] {
              while (quiet ? clock.AdvanceWhenStill() : clock.AdvanceToNextDeadline()) {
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
