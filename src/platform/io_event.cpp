/*
 * Backs events and counting semaphores with eventfd descriptors, so that poll can watch them. An
 * event keeps its flag and its descriptor's counter in step under a mutex. A wait polls without
 * that mutex, then takes the event under it. The semaphore has no state beside the kernel's
 * counter.
 */
#include "platform/io_event.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <vector>

namespace platform {

IoEvent::IoEvent(bool manualReset, bool initiallySet) : manual_(manualReset) {
    // Non-blocking, so that a read or write made under the lock cannot stall the other users of
    // the event.
    fd_ = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    if (initiallySet) Set();
}

IoEvent::~IoEvent() {
    if (fd_ >= 0) close(fd_);
}

void IoEvent::Set() {
    std::lock_guard<std::mutex> guard(lock_);
    // Repeated Sets add nothing: the counter stays at 1 and the descriptor is readable exactly
    // while the flag is set.
    if (set_) return;
    set_ = true;
    uint64_t one = 1;
    [[maybe_unused]] ssize_t n = write(fd_, &one, sizeof one);
}

void IoEvent::Reset() {
    std::lock_guard<std::mutex> guard(lock_);
    if (!set_) return;
    set_ = false;
    uint64_t value;
    [[maybe_unused]] ssize_t n = read(fd_, &value, sizeof value);
}

bool IoEvent::IsSet() const {
    std::lock_guard<std::mutex> guard(lock_);
    return set_;
}

int IoEvent::TryTake() {
    std::lock_guard<std::mutex> guard(lock_);
    if (!set_) return 0;
    // Auto reset clears the flag and drains the counter in one locked step, so one Set satisfies
    // one taker. A manual event stays readable for the others.
    if (!manual_) {
        set_ = false;
        uint64_t value;
        [[maybe_unused]] ssize_t n = read(fd_, &value, sizeof value);
    }
    return 1;
}

int IoEvent::Wait(uint32_t timeoutMs) {
    auto start = std::chrono::steady_clock::now();
    for (;;) {
        uint32_t remaining = kWaitForever;
        if (timeoutMs != kWaitForever) {
            auto spent = std::chrono::duration_cast<std::chrono::milliseconds>(
                             std::chrono::steady_clock::now() - start)
                             .count();
            // Worked out anew in each round, so that losing the event to another waiter does not
            // extend the wait: of 100 ms with 30 spent, 70 remain.
            remaining = spent >= timeoutMs ? 0 : timeoutMs - static_cast<uint32_t>(spent);
        }
        int r = WaitReadable(&fd_, 1, remaining);
        // Readable does not yet mean taken. If TryTake gives 0, another thread was first and the
        // loop polls again.
        if (r == 0 && TryTake()) return 1;
        if (r < 0) return 0;
    }
}

IoSemaphore::IoSemaphore(uint32_t initialCount) {
    // In semaphore mode a read takes 1 from the counter instead of all of it: an initial count of
    // 3 allows three acquires before one fails.
    fd_ = eventfd(initialCount, EFD_NONBLOCK | EFD_CLOEXEC | EFD_SEMAPHORE);
}

IoSemaphore::~IoSemaphore() {
    if (fd_ >= 0) close(fd_);
}

int IoSemaphore::TryAcquire() {
    uint64_t value;
    return read(fd_, &value, sizeof value) == sizeof value ? 1 : 0;
}

void IoSemaphore::Release() {
    uint64_t one = 1;
    [[maybe_unused]] ssize_t n = write(fd_, &one, sizeof one);
}

int WaitReadable(const int* fds, int count, uint32_t timeoutMs) {
    std::vector<short> events(static_cast<size_t>(count), POLLIN);
    return WaitReady(fds, events.data(), count, timeoutMs);
}

int WaitReady(const int* fds, const short* events, int count, uint32_t timeoutMs) {
    std::vector<pollfd> set(static_cast<size_t>(count));
    for (int i = 0; i < count; ++i) set[i] = pollfd{fds[i], events[i], 0};
    // poll takes a signed int in which -1 means no limit, so longer finite times are cut to the
    // largest int.
    int timeout =
        timeoutMs == kWaitForever ? -1 : static_cast<int>(timeoutMs > 0x7FFFFFFF ? 0x7FFFFFFF : timeoutMs);
    for (;;) {
        int r = poll(set.data(), static_cast<nfds_t>(count), timeout);
        if (r < 0 && errno == EINTR) continue;
        if (r < 0) return -2;
        if (r == 0) return -1;
        // The lowest index wins when several are ready. Hang-up and error states count as ready
        // although not asked for, so the caller meets them in its next call on the descriptor.
        for (int i = 0; i < count; ++i)
            if (set[i].revents & (events[i] | POLLHUP | POLLERR | POLLNVAL)) return i;
        return -1;
    }
}

}  // namespace platform
