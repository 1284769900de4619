// FwzTimerManager runs the per-connection timers of QoS-enabled TCP connections (RTT probe, acknowledgement,
// QoS check) on one thread of its own with one-second resolution. One manager lives in the FWZ global
// state; control blocks hold their three FwzTimer records and the manager keeps copies of scheduled ones.
#pragma once

#include <cstdint>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/io_event.h"

constexpr uint32_t FWZ_TIMER_RTT_PROBE = 1;
constexpr uint32_t FWZ_TIMER_ACK = 2;
constexpr uint32_t FWZ_TIMER_QOS_CHECK = 3;

class FwzTimer {
  public:
    FwzTimer() = default;
    FwzTimer(uint64_t due, uint32_t id, uint32_t number) : m_due(due), m_id(id), m_number(number) {}
    virtual ~FwzTimer() = default;
    FwzTimer(const FwzTimer&) = default;
    FwzTimer& operator=(const FwzTimer&) = default;

    uint64_t m_due = 0;  // system time, 100 ns units since 1601
    uint32_t m_id = 0;   // connection identifier
    uint32_t m_number = 0;
};

class FwzTimerManager {
  public:
    // Runs on the manager thread for each timer that became due, in due-time order.
    using Expiry = void (*)(const FwzTimer& timer);

    FwzTimerManager() = default;
    ~FwzTimerManager();

    // 0, 10 when already started, or an error.
    uint32_t Start(Expiry expiry);
    // 0, or an error (the manager then stays started).
    uint32_t Stop();
    bool Started() const { return m_started; }

    // Adds a copy of the timer (due time already set).
    void Add(const FwzTimer& timer);
    // Removes the entry with the same identifier, number and due time → 1, or 0 when there is none.
    int Remove(const FwzTimer& timer);
    // Removes and returns every entry due at `now`, earliest first (the manager thread's step; for tests).
    std::vector<FwzTimer> TakeDue(uint64_t now);

    size_t Count();
    size_t Capacity();  // the heap's slot count: starts at 4, grows and shrinks by 4

  private:
    void Run();
    void SiftUp(size_t index);
    void SiftDown(size_t index);
    void RemoveAt(size_t index);

    std::mutex m_lock;
    std::vector<FwzTimer> m_heap;
    size_t m_capacity = 4;
    bool m_started = false;
    Expiry m_expiry = nullptr;
    platform::IoEvent m_stop{false, false};
    platform::IoEvent m_done{false, false};
    platform::IoEvent m_startedEvent{false, false};
    std::thread m_thread;
};
