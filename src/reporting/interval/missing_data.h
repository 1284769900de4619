// The missing data and restore of a peripheral, on the main thread: the router's and logger's requests for
// interval data (GET_MISSING_DATA_IND), the peripheral's own requests (the interval cycle's when it could
// not deliver an interval) and the restore of the interval in progress after a restart. One request at a
// time is served by the peripheral's missing-data thread (missing_data_thread.h); the others wait, one per
// source (restore, router, logger; a newer one replaces the older), and are served in that order when the
// thread's end message comes back through the synchronised input. A logger request suspends the logger's
// updates until the thread that served it ends. While a restore is queued or being served the interval
// cycle keeps its records in their objects; the end of the restore sends them (SendPastRecords).
#pragma once

#include <cstddef>
#include <cstdint>

#include "reporting/interval/peripheral_interval.h"

class Peripheral;

inline constexpr uint32_t kEventMissingThreadNotStarted = 0xA1088023;
inline constexpr uint32_t kEventRestoredRecordOfOtherInterval = 0x61080094;
inline constexpr uint32_t kEventUnknownRecordKind = 0xA1088022;

namespace missing_data {

// A request from the central controller (or the peripheral itself).
void ProcessGetMissingDataInd(Peripheral& peripheral, const PeripheralMissingRequest& request);
// The peripheral asks the logger for its own data (every table) from `since` on; under the missing-data
// trace switch "<issuer> - GetMissingDataInd is issued by Peripheral:%d since %s" is written first.
void RequestOwnDataForLogger(Peripheral& peripheral, uint32_t since, const char* issuer);
// The thread-end message of run `run` (both sides): the end of the run in progress (side A's in a pair in
// step) ends it and serves the next request; the other side's, a repeated one or one of an earlier run
// change nothing.
void MissingHHThreadTerminated(Peripheral& peripheral, bool sideA, bool restore, uint32_t run);
// The first queued request (restore, router, logger) is served; also when the PD service becomes active.
void UnqueueGetMissingDataInd(Peripheral& peripheral);
// While no thread runs and none is being served, the first queued request is served (a request whose
// thread could not start is retried so).
void RetryQueuedRequest(Peripheral& peripheral);
// A class-6 type-5 body of the peripheral: router or logger data only mark the last interval sent to the
// router; daily and temporary data go to their objects (or, of a finished interval, to the history file).
void ProcessRestoredIntRecord(Peripheral& peripheral, const uint8_t* body, size_t length);
// The daily record of every statistics object of the peripheral, straight to the central controller as
// CTRLR_TABLE_UPDATE_DAILY_IND (PD 36), table by table (a router's request for daily data).
void SendMissingDailyData(Peripheral& peripheral);
// The records of a class-6 type-5 body relayed to the central controller, without those whose objects are
// gone (the body is rewritten in place) → the length to relay; 0 when no record is left or the body does
// not read.
size_t FilterRelayedRecords(Peripheral& peripheral, uint8_t* body, size_t length);
// The interval records kept while a restore ran, oldest first, then the completion of the last interval.
void SendPastRecords(Peripheral& peripheral);
// The temporary files are to be restored at the next restore (with the routes' or without).
void RecoverTempFiles(Peripheral& peripheral, bool withRoutes);
// The peripheral asks itself to restore the interval in progress (after a start, once the PD service runs).
void RequestRestore(Peripheral& peripheral);
// The PD service became active: the interval of an earlier run is restored when its temporary files were
// recovered, and the first queued request is served.
void PDServiceActivated(Peripheral& peripheral);

// Whether the interval cycle keeps its records (a restore queued, or the thread serving one).
bool RecordsSuspended(Peripheral& peripheral);
// A router request is queued or being served.
bool RouterRequestPending(Peripheral& peripheral);
// A restore is queued or the thread serves a router or logger request (no automatic checksum meanwhile).
bool IsMissingDataActive(Peripheral& peripheral);

}  // namespace missing_data
