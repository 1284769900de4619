/*
 * Turns a Linux timerfd into a timer whose callback runs on the thread that set it. Set arms the
 * descriptor and enters the timer in a thread-local list. The thread's wait watches the
 * descriptors from ThreadTimerFds and hands a readable one to RunExpired, which looks up the timer
 * and calls its callback.
 */
#include "zelvo/qex/server/alertable_timer.h"

#include <sys/timerfd.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

namespace {

// The timers set by this thread.
thread_local std::vector<AlertableTimer*> t_timers;

// 1500 ms becomes 1 s and 500000000 ns; a period of 0 leaves it_interval zero, so the timer fires
// once.
itimerspec Spec(uint32_t firstMs, uint32_t periodMs) {
    itimerspec spec{};
    spec.it_value.tv_sec = firstMs / 1000;
    spec.it_value.tv_nsec = static_cast<long>(firstMs % 1000) * 1000000L;
    if (firstMs == 0) spec.it_value.tv_nsec = 1;  // at once (a zero value would disarm)
    spec.it_interval.tv_sec = periodMs / 1000;
    spec.it_interval.tv_nsec = static_cast<long>(periodMs % 1000) * 1000000L;
    return spec;
}

}  // namespace

AlertableTimer::AlertableTimer() {
    fd_ = timerfd_create(CLOCK_MONOTONIC, TFD_NONBLOCK | TFD_CLOEXEC);
}

AlertableTimer::~AlertableTimer() {
    Cancel();
    if (fd_ >= 0) close(fd_);
}

bool AlertableTimer::Set(uint32_t firstMs, uint32_t periodMs, std::function<void()> callback) {
    if (fd_ < 0) return false;
    // Leaves the list first, so that setting a timer again does not enter it twice.
    Unregister();
    callback_ = std::move(callback);
    itimerspec spec = Spec(firstMs, periodMs);
    if (timerfd_settime(fd_, 0, &spec, nullptr) != 0) return false;
    t_timers.push_back(this);
    owner_ = &t_timers;
    return true;
}

bool AlertableTimer::Cancel() {
    if (fd_ < 0) return false;
    itimerspec off{};
    bool ok = timerfd_settime(fd_, 0, &off, nullptr) == 0;
    uint64_t expirations = 0;
    // The descriptor is non-blocking, so this read returns at once when no expiry is pending.
    [[maybe_unused]] ssize_t n = read(fd_, &expirations, sizeof expirations);
    Unregister();
    return ok;
}

void AlertableTimer::Unregister() {
    if (owner_ == nullptr) return;
    auto* list = static_cast<std::vector<AlertableTimer*>*>(owner_);
    // A timer is cancelled on the thread that set it (the receiver thread owns its heartbeat timer).
    if (list == &t_timers) std::erase(t_timers, this);
    owner_ = nullptr;
}

std::vector<int> AlertableTimer::ThreadTimerFds() {
    std::vector<int> fds;
    fds.reserve(t_timers.size());
    for (AlertableTimer* timer : t_timers) fds.push_back(timer->fd_);
    return fds;
}

void AlertableTimer::RunExpired(int fd) {
    for (AlertableTimer* timer : t_timers) {
        if (timer->fd_ != fd) continue;
        // One read takes all expirations since the last one, so several missed periods give a
        // single callback.
        uint64_t expirations = 0;
        if (read(fd, &expirations, sizeof expirations) != sizeof expirations) return;
        // Copy: the callback may cancel or set this very timer.
        std::function<void()> callback = timer->callback_;
        if (callback) callback();
        // The callback may have changed t_timers, so the loop must not go on with its old
        // iterators.
        return;
    }
}
