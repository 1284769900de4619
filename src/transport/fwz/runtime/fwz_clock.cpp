/*
 * Sends FWZ's descriptor and event waits through one replaceable object and works out what is left
 * of a time-out. An event wait recomputes that remainder on each pass, so repeated wake-ups do not
 * extend it.
 */
#include "transport/fwz/runtime/fwz_clock.h"

#include <poll.h>

#include <atomic>

namespace {

class RealWaits final : public FwzWaits {
  public:
    int WaitReady(const int* fds, const short* events, int count, uint32_t timeoutMs) override {
        return platform::WaitReady(fds, events, count, timeoutMs);
    }
};

RealWaits realWaits;
std::atomic<FwzWaits*> installed{&realWaits};

}  // namespace

int FwzWaits::WaitReadable(const int* fds, int count, uint32_t timeoutMs) {
    short events[8];
    for (int i = 0; i < count && i < 8; ++i) events[i] = POLLIN;
    return WaitReady(fds, events, count > 8 ? 8 : count, timeoutMs);
}

FwzWaits& FwzGetWaits() {
    return *installed.load();
}

// Only the pointer is kept, so the object must outlive its installation.
void FwzSetWaits(FwzWaits* waits) {
    installed.store(waits ? waits : &realWaits);
}

int FwzWaitEvent(platform::IoEvent& event, uint32_t timeoutMs) {
    FwzWaits& waits = FwzGetWaits();
    uint32_t start = FwzTick();
    int fd = event.fd();
    for (;;) {
        int r = waits.WaitReadable(&fd, 1, FwzRemainingTime(start, timeoutMs, platform::kWaitForever));
        // If the event is ready but TryTake gets nothing, the loop waits again for the time left.
        if (r == 0 && event.TryTake()) return 1;
        if (r < 0) return 0;
    }
}

uint32_t FwzRemainingTime(uint32_t startTick, uint32_t timeoutMs, uint32_t whenInfinite) {
    if (timeoutMs == platform::kWaitForever) return whenInfinite;
    // Unsigned subtraction survives a tick wrap: from 0xFFFFFFF0 to 0x10 is 32 ms.
    uint32_t elapsed = FwzTick() - startTick;
    return elapsed >= timeoutMs ? 0 : timeoutMs - elapsed;
}
