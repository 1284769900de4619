/*
 * Turns event counts into smoothed rates, on request or from a timer thread. Start launches
 * TimerThread, which calls RunCalculations; that measures the elapsed time once and passes it to
 * CalculateRate of each counter. The manager's mutex guards the counter map and the run state,
 * while the counts and rates are atomics used outside it.
 */
#include "zelvo/qex/event_counter.h"

#include <vector>

#include "platform/clock.h"
#include "platform/thread.h"
#include "zelvo/qex/qex_trace.h"

namespace QEX {

void EventCounter::CalculateRate(uint32_t elapsedMs) {
    double rate = 0.0;
    if (elapsedMs != 0) {
        // Below one second the divisor would be 0; such a period counts as one second.
        uint32_t seconds = elapsedMs / 1000 != 0 ? elapsedMs / 1000 : 1;
        // With 50 events in 2500 ms and a previous rate of 10, seconds is 2 and the new rate is 25
        // * 0.8 + 10 * 0.2 = 22.
        rate = static_cast<double>(period_.load()) / seconds * 0.8 + rate_.load() * 0.2;
    }
    rate_.store(rate);
    period_.store(0);
    if (TraceOn(kTraceDetail))
        LNQTraceMessage("QEX EventCounter [%s] last rate = %.2f msgs/sec", name_.c_str(), rate);
}

EventCounterManager::EventCounterManager() = default;

EventCounterManager::~EventCounterManager() {
    // Destroying a std::thread that is still joinable ends the program, so the thread is joined
    // first.
    Stop();
}

std::shared_ptr<EventCounter> EventCounterManager::GetCounter(const std::string& name) {
    // Held over both lookup and insertion, so two threads asking for one new name get the same
    // counter.
    std::lock_guard<std::mutex> hold(lock_);
    auto it = counters_.find(name);
    if (it != counters_.end()) return it->second;
    auto counter = std::make_shared<EventCounter>(name);
    counters_.emplace(name, counter);
    if (TraceOn(kTraceDetail)) LNQTraceMessage("QEX EventCounter [%s] added", name.c_str());
    return counter;
}

bool EventCounterManager::IsRunning() const {
    std::lock_guard<std::mutex> hold(lock_);
    return running_;
}

void EventCounterManager::Start(uint32_t intervalMs) {
    std::lock_guard<std::mutex> hold(lock_);
    if (running_) return;
    running_ = true;
    intervalMs_ = intervalMs;
    // The first calculation of a new run then sees an elapsed time of 0 instead of the time spent
    // stopped.
    haveLastTick_ = false;
    lastTick_ = 0;
    // The manager counts as running even without a thread.
    if (intervalMs == 0) return;
    stop_.Reset();
    if (!platform::LaunchThread(&thread_, [this] { TimerThread(); }))
        LNQTraceMessage("QEX EventCounter TimerThread could not be started!");
}

void EventCounterManager::Stop() {
    std::thread thread;
    {
        std::lock_guard<std::mutex> hold(lock_);
        if (!running_) return;
        running_ = false;
        if (intervalMs_ != 0) stop_.Set();
        // Moved out so that the join happens after the lock is released. The timer thread takes
        // this lock in RunCalculations, so joining under it could deadlock.
        thread = std::move(thread_);
    }
    if (thread.joinable()) thread.join();
    if (TraceOn(kTraceDetail)) LNQTraceMessage("QEX EventCounter TimerThread stopped");
}

void EventCounterManager::RunCalculations() {
    if (TraceOn(kTraceDetail)) LNQTraceMessage("QEX EventCounterManager::RunCalculations");
    std::vector<std::shared_ptr<EventCounter>> counters;
    uint32_t elapsed = 0;
    {
        std::lock_guard<std::mutex> hold(lock_);
        uint32_t now = platform::TickCount();
        // Unsigned subtraction stays right when the tick value wraps: from 0xFFFFFF00 to 0x100
        // gives 512 ms.
        elapsed = haveLastTick_ ? now - lastTick_ : 0;
        lastTick_ = now;
        haveLastTick_ = true;
        counters.reserve(counters_.size());
        // Copying the pointers keeps the lock short; rates are calculated and traced without it.
        for (const auto& entry : counters_) counters.push_back(entry.second);
    }
    for (const auto& counter : counters) counter->CalculateRate(elapsed);
}

void EventCounterManager::TimerThread() {
    uint32_t interval = 0;
    {
        std::lock_guard<std::mutex> hold(lock_);
        interval = intervalMs_;
    }
    if (TraceOn(kTraceDetail))
        LNQTraceMessage("QEX EventCounter started calculating rates at %dms interval",
                        static_cast<int>(interval));
    // The first calculation runs at once, then one per interval until the stop signal.
    do {
        RunCalculations();
    } while (stop_.Wait(interval) == platform::WaitResult::kTimedOut);
    if (TraceOn(kTraceDetail)) LNQTraceMessage("QEX EventCounter stopped calculating rates");
}

}  // namespace QEX
