// The peripheral's interval cycle: at every reporting-interval boundary that the central controller's time
// announces, the peripheral closes its statistics (every interval: skill groups, services, agents and the
// peripheral; at a half-hour change also trunk groups, network trunk groups and routes) and sends the closed
// interval's tables to the central controller as CTRLR_TABLE_UPDATE_HH_IND (PD 27) messages in the fixed
// table order (interval_tables.h), each record also queued for its history file, then
// HH_TABLE_UPDATE_COMPLETE_IND (PD 19). The interval is 15 or 30 minutes; a change of the configured length
// takes effect at a half-hour change. While a restore is queued or the missing-data thread serves a restore,
// the records are kept in their objects and sent later (missing_data.h). Every message of the cycle leaves
// through one hand-on point; with a half-hour delay ("KQHHDelay") the closed interval's messages wait there
// in the peripheral's delayed queue until the duplex sides decided which of them sends it
// (DelayedHalfHourQueue). Main input thread only.
//
// Packed date-times: date in the high 16 bits, hour in bits 11 to 15, minute in bits 5 to 10, seconds/2 in
// bits 0 to 4. The interval date-times of the central controller's time are UTC.
#pragma once

#include <cstdint>
#include <vector>

#include "controller/seams/installed.h"

class Peripheral;

inline constexpr int32_t kPDCtrlrTableUpdateHHInd = 27;
inline constexpr int32_t kPDHHTableUpdateCompleteInd = 19;
inline constexpr int32_t kPDCtrlrTableUpdateDailyInd = 36;
inline constexpr int32_t kPDFlushTCDCompleteInd = 49;
inline constexpr uint32_t kEventInvalidIntervalIndex = 0x61080066;
inline constexpr uint32_t kEventIntervalAdvanced = 0x61080091;
inline constexpr uint32_t kNoIntervalDateTime = 0xFFFFFFFFu;
// The mask byte of an interval message: 1 always, 2 the router takes the table, 4 the logger takes it.
inline constexpr uint8_t kHHMaskAll = 7;
inline constexpr uint8_t kHHMaskLogger = 5;
inline constexpr uint8_t kHHMaskRouter = 3;

// The Zelvo time report of each interval (one provider: the Zelvo publishing's QEXController).
class IntervalTimeReport {
  public:
    virtual ~IntervalTimeReport() = default;
    // utc: the current time (100 ns units); zoneDeltaMinutes: UTC minus local; index: the local interval
    // index of the day; midnight: the interval begins the local day.
    virtual void PublishTimeReportEvent(uint64_t /*utc*/, int32_t /*zoneDeltaMinutes*/,
                                        int32_t /*peripheralID*/, int32_t /*index*/, bool /*midnight*/) {}
};
// The programs install the Zelvo controller (InstallQexController); without it nothing is published (tests
// install doubles).
QVO_SEAM(IntervalTimeReport)

// The delayed half hour across the duplex sides: with a delay above 0, SendIntervalRecords hands the closed
// interval's messages (its table messages and the completion) to the peripheral's delayed queue instead of
// sending them, then names the interval it queued so that the delay's timer starts. The programs install
// the delayed half hour (InstallDelayedHalfHour); without it, nothing waits.
class DelayedHalfHourQueue {
  public:
    virtual ~DelayedHalfHourQueue() = default;
    // The half-hour delay in seconds (0: the messages go out at once).
    virtual int32_t DelaySeconds() { return 0; }
    // One built message (PD type, body) of the interval being sent, into the queue.
    virtual void Queue(Peripheral& /*peripheral*/, int32_t /*type*/, std::vector<uint8_t> /*body*/) {}
    // Every message of the closed interval (date-time, index) was handed on: it is the delayed interval.
    virtual void IntervalQueued(Peripheral& /*peripheral*/, uint32_t /*intervalDateTime*/, int32_t /*index*/,
                                int32_t /*seconds*/) {}
};
QVO_SEAM(DelayedHalfHourQueue)

namespace interval_cycle {

// ---- interval time arithmetic ----
// hour x 4 + minute / 15 for 15 minutes, else hour x 2 + minute / 30.
int32_t IntervalIndex(uint32_t dateTime, int32_t minutes);
int32_t HalfHourIndex(uint32_t dateTime);
// The local date-time of a UTC one (the controller's zone delta: UTC minus local, in minutes); no
// date-time stays none.
uint32_t LocalOf(uint32_t utcDateTime);
// The date-time with the seconds cleared and the minute rounded down to a multiple of the length.
uint32_t IntervalDateTime(uint32_t dateTime, int32_t minutes);

// The configured interval length (the controller's historical reporting interval: 15, else 30).
int32_t ConfiguredIntervalMinutes();

// The central controller's time change for the peripheral (routerTime: the new interval's packed
// date-time). Moves the peripheral's statistics objects to the interval and, when the interval index
// moved, sends the real-time peripheral table and closes the interval (AdvanceInterval with sending).
void ProcessRouterTimeChangeInd(Peripheral& peripheral, uint32_t routerTime);
// The end-of-interval routine (send: build and send the closed interval's tables). The statistics'
// re-initialisation calls it with the current interval's own values and send false.
void AdvanceInterval(Peripheral& peripheral, uint32_t intervalDateTime, uint32_t hhDateTime, int32_t index,
                     int32_t hhIndex, bool send);
// The statistics' re-initialisation (a reset of the peripheral's data, the link staying up): the current
// interval is closed again with its own values, without a half-hour change and without sending. A
// peripheral that no time change has positioned yet has no interval to close.
void ReinitializeInterval(Peripheral& peripheral);
// Builds and sends (or keeps) every interval table of the closed interval, then the completion.
void SendIntervalRecords(Peripheral& peripheral, uint32_t intervalDateTime, uint32_t hhDateTime,
                         int32_t index, int32_t newHHIndex, uint32_t newIntervalDateTime);
// The completion of the TCD flush of a time change (PD 49: u32 sequence, u16 peripheral id, u16 minutes,
// u32 interval date-time); routerHHIndex: the time change's half-hour index.
void SendFlushTCDCompleteInd(Peripheral& peripheral, uint32_t sequence, int32_t routerHHIndex,
                             uint32_t intervalDateTime);
// HH_TABLE_UPDATE_COMPLETE_IND (PD 19: u16 peripheral id, u16 0, u32 interval date-time).
void SendCompletion(Peripheral& peripheral, uint32_t intervalDateTime);
// The interval state back to its start (the logger not ready, no interval sent, no current request; with
// clearQueued no queued request either).
void ResetIntervalState(Peripheral& peripheral, bool clearQueued);
// The peripheral stayed inactive (its data can no longer be trusted): its voice statistics write the
// interval so far to their temporary file, the temporary files are to be restored (without the routes',
// and without the active times) at the next restore, its statistics are reset, its real-time timers stop
// unless an application path is active, and its interval positions are cleared: the next time change
// positions it afresh.
void InactiveTimeout(Peripheral& peripheral);
// The active seconds of the peripheral's QTF in the current interval (capped at the interval).
int32_t ActivePeripheralSeconds(Peripheral& peripheral, int32_t minutes, uint64_t now);

}  // namespace interval_cycle
