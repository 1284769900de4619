// A periodic timer whose callback runs on the thread that set it, and only while that thread waits in an
// alertable wait (Connection::Read): the stand-in for a waitable timer with a completion routine. The QEX
// heartbeat ticks this way on the connection's receiver thread, so the tick and the handling of received
// lines never run at the same time.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

class AlertableTimer {
  public:
    AlertableTimer();
    ~AlertableTimer();
    AlertableTimer(const AlertableTimer&) = delete;
    AlertableTimer& operator=(const AlertableTimer&) = delete;

    // Arms the timer for the calling thread: first expiry after firstMs, then every periodMs (0: once).
    // false when the system timer could not be set (errno tells why).
    bool Set(uint32_t firstMs, uint32_t periodMs, std::function<void()> callback);
    // Disarms it; a pending expiry is forgotten. false when the system refused.
    bool Cancel();
    bool IsSet() const { return owner_ != nullptr; }

    // For alertable waits: the descriptors of the timers the calling thread has set, and the step that runs
    // the callback of a timer whose descriptor became readable.
    static std::vector<int> ThreadTimerFds();
    static void RunExpired(int fd);

  private:
    void Unregister();

    int fd_ = -1;
    std::function<void()> callback_;
    void* owner_ = nullptr;  // the list of the thread that set the timer
};
