/*
 * Supplies the time and the descriptor waits through one replaceable clock, which is the real one
 * until FwzSetClock installs another. FwzWaitEvent builds on it: it waits through the installed
 * clock and recomputes the time left with FwzRemainingTime before each wait.
 */
#include "transport/fwz_clock.h"

#include <poll.h>

#include <atomic>
#include <chrono>

namespace {

class RealClock final : public FwzClock {
  public:
    // Steady time, so changes of the wall clock do not move it; cut to 32 bits, it wraps after
    // about 49.7 days.
    uint32_t TickMs() override {
        return static_cast<uint32_t>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                         std::chrono::steady_clock::now().time_since_epoch())
                                         .count());
    }
    uint64_t SystemTime() override {
        // 100 ns units between 1601-01-01 and 1970-01-01.
        constexpr uint64_t kEpochDelta = 116444736000000000ull;
        auto since1970 = std::chrono::duration_cast<std::chrono::nanoseconds>(
                             std::chrono::system_clock::now().time_since_epoch())
                             .count();
        return kEpochDelta + static_cast<uint64_t>(since1970) / 100;
    }
    int WaitReady(const int* fds, const short* events, int count, uint32_t timeoutMs) override {
        return platform::WaitReady(fds, events, count, timeoutMs);
    }
};

RealClock realClock;
std::atomic<FwzClock*> installed{&realClock};

}  // namespace

// At most the first eight descriptors are waited on, the size of the events array.
int FwzClock::WaitReadable(const int* fds, int count, uint32_t timeoutMs) {
    short events[8];
    for (int i = 0; i < count && i < 8; ++i) events[i] = POLLIN;
    return WaitReady(fds, events, count > 8 ? 8 : count, timeoutMs);
}

FwzClock& FwzGetClock() {
    return *installed.load();
}

// Only the pointer is kept, so the clock must outlive its use; null brings the real clock back.
void FwzSetClock(FwzClock* clock) {
    installed.store(clock ? clock : &realClock);
}

int FwzWaitEvent(platform::IoEvent& event, uint32_t timeoutMs) {
    FwzClock& clock = FwzGetClock();
    uint32_t start = clock.TickMs();
    int fd = event.fd();
    for (;;) {
        int r = clock.WaitReadable(&fd, 1, FwzRemainingTime(start, timeoutMs, platform::kWaitForever));
        // Readable but not taken means waiting again for the rest: 300 ms into a 1000 ms timeout,
        // 700 remain.
        if (r == 0 && event.TryTake()) return 1;
        if (r < 0) return 0;
    }
}

uint32_t FwzRemainingTime(uint32_t startTick, uint32_t timeoutMs, uint32_t whenInfinite) {
    if (timeoutMs == platform::kWaitForever) return whenInfinite;
    // Unsigned subtraction survives the wrap: from 0xFFFFFF00 to 0x100 is 512 ms.
    uint32_t elapsed = FwzTick() - startTick;
    return elapsed >= timeoutMs ? 0 : timeoutMs - elapsed;
}
