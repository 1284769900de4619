// The clock and the timed waits of the FWZ library. Every sleep, time-out and time stamp in FWZ goes
// through the installed FwzClock, so tests drive heartbeat intervals, connect time-outs and timers
// through a clock of their own instead of sleeping. Process-wide; the real clock is the default.
#pragma once

#include <cstdint>

#include "platform/io_event.h"

class FwzClock {
  public:
    virtual ~FwzClock() = default;
    // Milliseconds since an arbitrary start; wraps at 2^32 like a tick count.
    virtual uint32_t TickMs() = 0;
    // System time in 100 ns units since 1601-01-01 UTC.
    virtual uint64_t SystemTime() = 0;
    // Waits until one descriptor is ready for its poll events (its index) or the time-out passes (-1; -2 on
    // error). timeoutMs platform::kWaitForever waits without limit. WaitReadable asks POLLIN of each.
    virtual int WaitReady(const int* fds, const short* events, int count, uint32_t timeoutMs) = 0;
    int WaitReadable(const int* fds, int count, uint32_t timeoutMs);
};

FwzClock& FwzGetClock();
// Installs a clock (null: the real one again). Only while no FWZ thread runs.
void FwzSetClock(FwzClock* clock);

inline uint32_t FwzTick() {
    return FwzGetClock().TickMs();
}
inline uint64_t FwzSystemTime() {
    return FwzGetClock().SystemTime();
}
// The RTT clock: system time in microseconds.
inline uint64_t FwzMicroseconds() {
    return FwzGetClock().SystemTime() / 10;
}
inline void FwzSleep(uint32_t ms) {
    FwzGetClock().WaitReadable(nullptr, 0, ms);
}
// Waits for an event with the clock: 1 when it was set (and taken), 0 on time-out.
int FwzWaitEvent(platform::IoEvent& event, uint32_t timeoutMs);
// Milliseconds left of timeoutMs since startTick; whenInfinite when the time-out is kWaitForever.
uint32_t FwzRemainingTime(uint32_t startTick, uint32_t timeoutMs, uint32_t whenInfinite);
