// Work of helper threads (monitor connections, the schedule thread) that reads the model. The model belongs
// to the main thread and takes no locks, so such work is posted here and run by the main thread at its next
// clock tick; the poster waits, bounded, for the text the work returns. Work that is given up (its wait
// timed out) never runs later. One queue per process (GetModelRequests); tests make their own.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

class ModelRequests {
  public:
    using Work = std::function<std::string()>;
    static constexpr std::chrono::milliseconds kDefaultWait{10000};

    // Posts work and waits until the main thread ran it → true with its text in *text (may be null); false
    // when the wait ended first (the work is then dropped). Called on the main thread itself, the work runs
    // at once.
    bool Run(Work work, std::string* text, std::chrono::milliseconds wait = kDefaultWait);
    // Main thread (the clock tick): runs every posted work in the order it came; the first call names the
    // main thread.
    void RunPending();
    size_t PendingCount() const;

  private:
    struct Entry {
        Work work;
        std::string text;
        bool started = false;
        bool done = false;
        bool abandoned = false;
    };

    mutable std::mutex m_Lock;
    std::condition_variable m_Done;
    std::deque<std::shared_ptr<Entry>> m_Queue;
    std::thread::id m_MainThread;
};

ModelRequests& GetModelRequests();
