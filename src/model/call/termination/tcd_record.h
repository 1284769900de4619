// The termination call detail (TCD) record of a call: the format of the record that the central controller
// stores for every ended call, written from the call at its termination.
//
// Layout (little-endian; int32 signed): a fixed part of 280 bytes (router call key at 0, call id at 8, call
// type, disposition, new-transaction and service-level bytes at 12..15, the times and targets at 16..123, a
// date-time pair at 124 (high half first), call type id at 132, ... the eight event-time pairs at 196..259
// and five reserved int32 of -1 at 260), then the variable part: 24 floating strings (a 16-bit length n, the
// n characters, NUL bytes up to (n + 6) & ~3 bytes), the expanded call context as a length-prefixed block
// (a 32-bit size s, the s bytes, NULs up to (s + 7) & ~3 bytes), then three more floating strings. Texts
// longer than their limit are cut to it.
#pragma once

#include <cstdint>

#include "controller/seams/installed.h"

class Call;
class TCDDataPackage;

inline constexpr int32_t kTCDFixedPartSize = 280;

// The record length for the call as it stands, in the layout the program writes.
int32_t GetClosedCallRecordSize(const Call& call);

// Writes the record for the disposition argument into `record` of `size` bytes → the bytes written, 0 when
// `size` is below the record length (nothing is written then). Reading the call consumes its stored
// service number and, for disposition 19, resets its ring-no-answer sequence number.
int32_t WriteClosedCallRecord(Call& call, uint8_t* record, int32_t size, int32_t disposition);

// The record in the layout the program writes (the installed ClosedCallRecordLayout) → the bytes written
// (0: `size` is below the record length and nothing happened).
int32_t BuildClosedCallRecord(Call& call, uint8_t* record, int32_t size, int32_t disposition);

class ClosedCallRecordPlace;
// GetClosedCallRecordSize and BuildClosedCallRecord in one step, into the place `place` gives for that size
// → the bytes written (0: no place was given, and nothing was built).
int32_t SizeAndBuildClosedCallRecord(Call& call, ClosedCallRecordPlace& place, int32_t disposition);

// The common form: WriteClosedCallRecord, then the Zelvo publication of the record, the trace of the
// record, and the release of the call's route and service.
int32_t GetCommonClosedCallRecordSize(const Call& call);
int32_t BuildCommonClosedCallRecord(Call& call, uint8_t* record, int32_t size, int32_t disposition);

// Where a record goes when its builder sizes it: Reserve hands out `size` bytes for it (null: no room, and
// nothing is written).
class ClosedCallRecordPlace {
  public:
    virtual uint8_t* Reserve(int32_t size) = 0;

  protected:
    ~ClosedCallRecordPlace() = default;
};

// The builder of a call's record and the size it needs: whoever reserves a record asks Size first and
// hands Build exactly that many bytes, or has SizeAndBuild do both at once (the call is read once for
// both). The default is the common form.
class ClosedCallRecordLayout {
  public:
    virtual ~ClosedCallRecordLayout() = default;
    virtual int32_t Size(const Call& call) { return GetCommonClosedCallRecordSize(call); }
    virtual int32_t Build(Call& call, uint8_t* record, int32_t size, int32_t disposition) {
        return BuildCommonClosedCallRecord(call, record, size, disposition);
    }
    // The size, a place of that size from `place`, the record built there → the bytes written (0: no
    // place was given).
    virtual int32_t SizeAndBuild(Call& call, ClosedCallRecordPlace& place, int32_t disposition) {
        const int32_t size = Size(call);
        uint8_t* record = place.Reserve(size);
        return record != nullptr ? Build(call, record, size, disposition) : 0;
    }
};
// qvo-tvl writes the common form, the interface's default; qvo-tdm installs its own layout
// (InstallTdmClearingForms).
QVO_SEAM(ClosedCallRecordLayout)

// The Zelvo publication of a record: a handled call (flag 1) not yet counted as handled for Zelvo is shown
// with flag 8; the call's Zelvo mark is cleared afterwards.
void UpdateTCDQEXMessageToZelvo(TCDDataPackage& package);

// The rules of the fixed part, for the disposition argument.
int32_t TCDCallDisposition(const Call& call, int32_t disposition);
// `destinationAgentFound`: the agent named by the destination agent id exists.
int32_t TCDCallDispositionFlag(const Call& call, int32_t callDisposition, bool destinationAgentFound);
int32_t TCDTimeToAbandon(const Call& call, int32_t disposition);
int32_t TCDProtocolID(const Call& call);
