// Events and semaphores that can be waited on together with sockets.
// Each object is backed by an eventfd, so a caller can poll it beside socket descriptors;
// the FWZ transport uses them for its broken, accept, first-heartbeat and completion events.
#pragma once

#include <cstdint>
#include <mutex>

#include "platform/event.h"

namespace platform {

// A Windows-like event: manual reset (stays set until Reset) or auto reset (one waiter consumes it).
class IoEvent {
  public:
    IoEvent(bool manualReset, bool initiallySet);
    ~IoEvent();
    IoEvent(const IoEvent&) = delete;
    IoEvent& operator=(const IoEvent&) = delete;

    bool Valid() const { return fd_ >= 0; }
    void Set();
    void Reset();
    bool IsSet() const;
    // After poll reported fd() readable: 1 when the event was taken (auto reset consumes it), 0 when another
    // waiter took it first.
    int TryTake();
    // Waits in real time; 1 when set (and taken), 0 on time-out.
    int Wait(uint32_t timeoutMs);
    int fd() const { return fd_; }

  private:
    int fd_ = -1;
    bool manual_;
    mutable std::mutex lock_;
    bool set_ = false;
};

// A counting semaphore on an eventfd in semaphore mode.
class IoSemaphore {
  public:
    explicit IoSemaphore(uint32_t initialCount);
    ~IoSemaphore();
    IoSemaphore(const IoSemaphore&) = delete;
    IoSemaphore& operator=(const IoSemaphore&) = delete;

    bool Valid() const { return fd_ >= 0; }
    int TryAcquire();  // 1 when one unit was taken
    void Release();
    int fd() const { return fd_; }

  private:
    int fd_ = -1;
};

// Waits in real time until one descriptor is readable: its index, -1 on time-out, -2 on a poll error.
int WaitReadable(const int* fds, int count, uint32_t timeoutMs);
// As WaitReadable with the poll events of each descriptor (POLLIN, POLLOUT, ...).
int WaitReady(const int* fds, const short* events, int count, uint32_t timeoutMs);

}  // namespace platform
