#include "transport/fwz/runtime/fwz_thread_cache.h"

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/thread.h"

namespace {

// A thread waits this long for its next job, and at most this many threads wait at once.
constexpr auto kWaitForJob = std::chrono::seconds(10);
constexpr size_t kMostWaiting = 16;

// One waiting thread: it sleeps on its own condition until a job is put in its slot.
struct Slot {
    std::condition_variable ready;
    std::function<void()> job;
};

struct Cache {
    std::mutex lock;
    std::vector<Slot*> waiting;  // the slots of the threads that wait for a job, the latest last
    int threads = 0;             // the threads of the cache: started (or being started) and not ended
};

// Made once and never destroyed: threads still waiting as the process ends keep using it.
Cache& TheCache() {
    static Cache* cache = new Cache;
    return *cache;
}

void Work(std::function<void()> first) {
    Cache& cache = TheCache();
    Slot slot;
    slot.job = std::move(first);
    for (;;) {
        slot.job();
        slot.job = nullptr;
        std::unique_lock<std::mutex> hold(cache.lock);
        if (cache.waiting.size() >= kMostWaiting) {
            --cache.threads;
            return;
        }
        cache.waiting.push_back(&slot);
        // A job is handed over by whoever takes this slot off the list; a thread whose wait ends with its
        // slot still listed takes it off itself and ends.
        if (!slot.ready.wait_for(hold, kWaitForJob, [&slot] { return slot.job != nullptr; })) {
            for (auto it = cache.waiting.begin(); it != cache.waiting.end(); ++it) {
                if (*it == &slot) {
                    cache.waiting.erase(it);
                    break;
                }
            }
            --cache.threads;
            return;
        }
    }
}

}  // namespace

bool FwzRunOnCachedThread(std::function<void()> job) {
    Cache& cache = TheCache();
    {
        std::lock_guard<std::mutex> hold(cache.lock);
        if (!cache.waiting.empty()) {
            Slot* slot = cache.waiting.back();
            cache.waiting.pop_back();
            slot->job = std::move(job);
            // Woken with the lock held: the slot lives as long as its thread, which cannot end before it
            // has the lock again.
            slot->ready.notify_one();
            return true;
        }
        ++cache.threads;
    }
    std::thread thread;
    if (!platform::LaunchThread(&thread, [job = std::move(job)]() mutable { Work(std::move(job)); })) {
        std::lock_guard<std::mutex> hold(cache.lock);
        --cache.threads;
        return false;
    }
    thread.detach();
    return true;
}

int FwzCachedThreadsWaiting() {
    Cache& cache = TheCache();
    std::lock_guard<std::mutex> hold(cache.lock);
    return static_cast<int>(cache.waiting.size());
}

int FwzCachedThreads() {
    Cache& cache = TheCache();
    std::lock_guard<std::mutex> hold(cache.lock);
    return cache.threads;
}
