// Termination call detail records that do not come from a call of the peripheral: the dummy TCD of a
// pre-routed call that never became a call (a device-target pre-call that timed out, was aborted or rang
// without answer; a translation route that timed out), and the TCD of a multichannel task, which the task
// builds itself. Both go on the peripheral's TCD stream like a call's record (or to its TCD history file
// while the PD service is down, with "EnableTCDHistFile"). Main input thread only.
//
// The dummy record has the call record's layout: the 280-byte fixed part (little-endian int32 unless
// noted): @0 router call key day, @4 router call key, @8 call id -1, @12 u8 peripheral call type (1 on an
// IP peripheral of client type 51, 52 or 54, else 2), @13 u8 call disposition 1, @14 u8 'N' (new
// transaction), @15 u8 'N' (answered within service level), @16..@48 the network, duration, ring, delay,
// abandon, hold, talk, work and local queue times (all 0 but the duration, which is the router's queue
// time), @52 bill rate -1, @56 segment time -1, @60 route id, @64 network target id, @68 trunk group -1,
// @72 instrument port -1, @76 KWV call key (the controller's next call counter), @80/@84 KWV parent and
// child -1, @88 agent, @92 skill group, @96 service skill target ids, @100 conference time 0, @104 priority
// 0, @108 trunk -1, @112 source agent -1, @116 call disposition flag (2 for kind 1, 4 for kind 9, else 7),
// @120 router call key sequence number + 1, @124/@128 date-time now (100 ns units, high half first), @132
// call type id, @136 invoke id, @140 u8 'N' (bad call tag), @141 u8 queued by router, @142 u8 ' ', @143
// u8 'N' (agent answers enabled), @144 agent team -1, @148 MRD id, @152 application task disposition 0,
// @156 -1, @160 network queue time (the router's queue time), @164 routed skill group (the call's skill
// group), @168 routed service, @172 routed agent (the call's agent), @176 skill-group delay queue time,
// @180..@188 0, @192 ECC payload id, @196..@259 event times 0, @260..@279 five reserved -1; then 24 floating
// strings (u16 length, the characters, NUL bytes up to (length + 6) & ~3): digits dialed (40 at most), the
// ten peripheral variables (40 each), DNIS "", user-to-user "", ANI (40), wrap-up "", caller-entered digits
// (40), "", the agent's peripheral number (16), "", "", call GUID (32), location PKID (128), location name
// (50), ""; the expanded call context block (u32 size, the bytes, NUL bytes up to (size + 7) & ~3); two
// empty floating strings.
#pragma once

#include <cstdint>

#include "controller/seams/installed.h"

class Peripheral;
class QVOPreRoutedCall;
class TaskObj;

namespace record_streams {

// What the dummy record takes besides the pre-routed call.
struct DummyTCDInputs {
    int32_t networkTargetID = -1;
    int32_t kind = -1;
    int32_t peripheralClientType = 0;
    int32_t kwvCallKey = -1;
    uint64_t now = 0;
};

int32_t DummyTCDSize(const QVOPreRoutedCall& call);
// Writes the record at `at` (DummyTCDSize bytes) → the bytes written.
int32_t WriteDummyTCD(uint8_t* at, const QVOPreRoutedCall& call, const DummyTCDInputs& inputs);
// The record's call disposition flag for the caller's kind.
int32_t DummyCallDispositionFlag(int32_t kind);

// The dummy TCD of the pre-routed call on the peripheral's TCD stream, traced with the display of closed
// calls (its variables and expanded call context with their own trace switches).
void SendDummyTerminationCallDetail(Peripheral& peripheral, QVOPreRoutedCall& call, int32_t networkTargetID,
                                    int32_t kind);
// The task's TCD of `length` bytes, built by the task (TaskTerminationRecords), on the TCD stream.
void SendTaskTerminationCallDetail(Peripheral& peripheral, TaskObj& task, int32_t length, int32_t value);

}  // namespace record_streams

// The termination record of a multichannel task as the task model builds it into the stream's space.
// Provided by the KVQ task termination and its termination record (the programs install it); the default
// builds nothing, so no record is sent.
class TaskTerminationRecords {
  public:
    virtual ~TaskTerminationRecords() = default;
    // Writes the task's record into `at` (`length` bytes of room) → the bytes written (0: none).
    virtual int32_t BuildTerminationRecordMsg(TaskObj& /*task*/, uint8_t* /*at*/, int32_t /*length*/,
                                              int32_t /*value*/) {
        return 0;
    }
};
QVO_SEAM(TaskTerminationRecords)
