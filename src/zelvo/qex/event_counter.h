// Counts of the events the QEX service queues, per event name and in total, with a smoothed rate in
// messages per second that only the traces show. EventCounterManager owns the counters by name and, while
// started with a non-zero interval, recomputes every rate on its own thread: once at once, then every
// interval.
#pragma once

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "platform/event.h"

namespace QEX {

class EventCounter {
  public:
    explicit EventCounter(std::string name) : name_(std::move(name)) {}

    void Increment() {
        total_.fetch_add(1, std::memory_order_relaxed);
        period_.fetch_add(1, std::memory_order_relaxed);
    }
    // elapsed 0: the rate becomes 0. Otherwise, with seconds = elapsed / 1000 rounded down (at least 1),
    // rate = period count / seconds * 0.8 + previous rate * 0.2. The period count starts again at 0.
    void CalculateRate(uint32_t elapsedMs);

    const std::string& GetName() const { return name_; }
    uint32_t GetTotal() const { return total_.load(); }
    uint32_t GetPeriodCount() const { return period_.load(); }
    double GetRate() const { return rate_.load(); }

  private:
    const std::string name_;
    std::atomic<uint32_t> total_{0};
    std::atomic<uint32_t> period_{0};
    std::atomic<double> rate_{0.0};
};

class EventCounterManager {
  public:
    EventCounterManager();
    ~EventCounterManager();
    EventCounterManager(const EventCounterManager&) = delete;
    EventCounterManager& operator=(const EventCounterManager&) = delete;

    // The counter of that name, made on first use.
    std::shared_ptr<EventCounter> GetCounter(const std::string& name);
    // Starts the rate thread when interval is not 0; a second Start while running does nothing.
    void Start(uint32_t intervalMs);
    // Ends the rate thread (it ends at once on the stop signal) and joins it; no lock is held meanwhile.
    void Stop();
    bool IsRunning() const;
    // One rate calculation over every counter, with the time since the previous one (0 the first time).
    void RunCalculations();

  private:
    void TimerThread();

    mutable std::mutex lock_;
    std::map<std::string, std::shared_ptr<EventCounter>> counters_;
    bool running_ = false;
    uint32_t intervalMs_ = 0;
    uint32_t lastTick_ = 0;
    bool haveLastTick_ = false;
    platform::Event stop_{true, false};
    std::thread thread_;
};

}  // namespace QEX
