// Time for the FWZ library. "Now" comes from the platform clock (platform/clock.h); FWZ keeps only its own
// waits: every sleep, time-out and descriptor wait goes through the installed FwzWaits, so that tests drive
// heartbeat intervals, connect time-outs and timers with a clock of their own instead of sleeping.
#pragma once

#include <cstdint>

#include "platform/clock.h"
#include "platform/io_event.h"

class FwzWaits {
  public:
    virtual ~FwzWaits() = default;
    // Waits until one descriptor is ready for its poll events (its index) or the time-out passes (-1; -2 on
    // error). timeoutMs platform::kWaitForever waits without limit. WaitReadable asks POLLIN of each.
    virtual int WaitReady(const int* fds, const short* events, int count, uint32_t timeoutMs) = 0;
    int WaitReadable(const int* fds, int count, uint32_t timeoutMs);
};

FwzWaits& FwzGetWaits();
// Installs the waits (null: the real ones again). Only while no FWZ thread runs.
void FwzSetWaits(FwzWaits* waits);

// Milliseconds tick of the platform clock (wraps at 2^32).
inline uint32_t FwzTick() {
    return platform::TickCount();
}
// System time of the platform clock, 100 ns units since 1601.
inline uint64_t FwzSystemTime() {
    return platform::FileTimeNow();
}
// The RTT clock: system time in microseconds.
inline uint64_t FwzMicroseconds() {
    return platform::FileTimeNow() / 10;
}
inline void FwzSleep(uint32_t ms) {
    FwzGetWaits().WaitReadable(nullptr, 0, ms);
}
// Waits for an event: 1 when it was set (and taken), 0 on time-out.
int FwzWaitEvent(platform::IoEvent& event, uint32_t timeoutMs);
// Milliseconds left of timeoutMs since startTick; whenInfinite when the time-out is kWaitForever.
uint32_t FwzRemainingTime(uint32_t startTick, uint32_t timeoutMs, uint32_t whenInfinite);
