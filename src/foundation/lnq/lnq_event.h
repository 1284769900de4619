// The LNQ report calls: they build an event record (lnq_record.h), forward it to XRB by severity and
// hand it to the dispatcher (lnq_dispatch.h), which gives it to the outputs.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "foundation/lnq/lnq_record.h"
#include "foundation/lnq/lnq_state.h"

// 1 when the record is well-formed for formatting: length at most 2088 and version 6; otherwise
// traces "Size %d of event message > max size %d" or "Version %d of event message does not match
// current version %d." and returns 0.
int LNQCheckEvent(const uint8_t* record);

// Builds one record and hands it on (keep-last-event, display flag, forwarding, dispatch).
// Strings may be null (then empty); counts above 5 are taken as 5.
void LNQBuildEvent(uint32_t messageId, int32_t errorKind, uint32_t errorCode, uint16_t userDataLength,
                   const void* userData, int integerCount, int stringCount, const int32_t integers[5],
                   const char* const strings[5]);

// Sends a copy of a record (version 6, or version 5 converted) to XRB as a class-128 checkpoint.
void LNQForwardEvent(const uint8_t* record);

// Report calls, one per shape: (message id, error kind, error code [, user data length, user data]
// [, integers] [, strings]).
void LNQEvent(uint32_t id, int32_t kind, uint32_t code);
void LNQEventData(uint32_t id, int32_t kind, uint32_t code, uint16_t len, const void* data);
void LNQEventDataI1(uint32_t id, int32_t kind, uint32_t code, uint16_t len, const void* data, int32_t i1);
void LNQEventDataI2(uint32_t id, int32_t kind, uint32_t code, uint16_t len, const void* data, int32_t i1,
                    int32_t i2);
void LNQEventDataI3(uint32_t id, int32_t kind, uint32_t code, uint16_t len, const void* data, int32_t i1,
                    int32_t i2, int32_t i3);
void LNQEventDataI4(uint32_t id, int32_t kind, uint32_t code, uint16_t len, const void* data, int32_t i1,
                    int32_t i2, int32_t i3, int32_t i4);
void LNQEventDataI5(uint32_t id, int32_t kind, uint32_t code, uint16_t len, const void* data, int32_t i1,
                    int32_t i2, int32_t i3, int32_t i4, int32_t i5);
void LNQEventDataI4S1(uint32_t id, int32_t kind, uint32_t code, uint16_t len, const void* data, int32_t i1,
                      int32_t i2, int32_t i3, int32_t i4, const char* s1);
void LNQEventDataI3S2(uint32_t id, int32_t kind, uint32_t code, uint16_t len, const void* data, int32_t i1,
                      int32_t i2, int32_t i3, const char* s1, const char* s2);
void LNQEventDataI3S1(uint32_t id, int32_t kind, uint32_t code, uint16_t len, const void* data, int32_t i1,
                      int32_t i2, int32_t i3, const char* s1);
void LNQEventDataI2S3(uint32_t id, int32_t kind, uint32_t code, uint16_t len, const void* data, int32_t i1,
                      int32_t i2, const char* s1, const char* s2, const char* s3);
void LNQEventDataI2S2(uint32_t id, int32_t kind, uint32_t code, uint16_t len, const void* data, int32_t i1,
                      int32_t i2, const char* s1, const char* s2);
void LNQEventDataI2S1(uint32_t id, int32_t kind, uint32_t code, uint16_t len, const void* data, int32_t i1,
                      int32_t i2, const char* s1);
void LNQEventDataI1S4(uint32_t id, int32_t kind, uint32_t code, uint16_t len, const void* data, int32_t i1,
                      const char* s1, const char* s2, const char* s3, const char* s4);
void LNQEventDataI1S3(uint32_t id, int32_t kind, uint32_t code, uint16_t len, const void* data, int32_t i1,
                      const char* s1, const char* s2, const char* s3);
void LNQEventDataI1S2(uint32_t id, int32_t kind, uint32_t code, uint16_t len, const void* data, int32_t i1,
                      const char* s1, const char* s2);
void LNQEventDataI1S1(uint32_t id, int32_t kind, uint32_t code, uint16_t len, const void* data, int32_t i1,
                      const char* s1);
void LNQEventDataS1(uint32_t id, int32_t kind, uint32_t code, uint16_t len, const void* data, const char* s1);
void LNQEventDataS2(uint32_t id, int32_t kind, uint32_t code, uint16_t len, const void* data, const char* s1,
                    const char* s2);
void LNQEventDataS3(uint32_t id, int32_t kind, uint32_t code, uint16_t len, const void* data, const char* s1,
                    const char* s2, const char* s3);
void LNQEventDataS4(uint32_t id, int32_t kind, uint32_t code, uint16_t len, const void* data, const char* s1,
                    const char* s2, const char* s3, const char* s4);
void LNQEventDataS5(uint32_t id, int32_t kind, uint32_t code, uint16_t len, const void* data, const char* s1,
                    const char* s2, const char* s3, const char* s4, const char* s5);
void LNQEventI1(uint32_t id, int32_t kind, uint32_t code, int32_t i1);
void LNQEventI2(uint32_t id, int32_t kind, uint32_t code, int32_t i1, int32_t i2);
void LNQEventI3(uint32_t id, int32_t kind, uint32_t code, int32_t i1, int32_t i2, int32_t i3);
void LNQEventI4(uint32_t id, int32_t kind, uint32_t code, int32_t i1, int32_t i2, int32_t i3, int32_t i4);
void LNQEventI5(uint32_t id, int32_t kind, uint32_t code, int32_t i1, int32_t i2, int32_t i3, int32_t i4,
                int32_t i5);
void LNQEventI4S1(uint32_t id, int32_t kind, uint32_t code, int32_t i1, int32_t i2, int32_t i3, int32_t i4,
                  const char* s1);
void LNQEventI3S2(uint32_t id, int32_t kind, uint32_t code, int32_t i1, int32_t i2, int32_t i3,
                  const char* s1, const char* s2);
void LNQEventI3S1(uint32_t id, int32_t kind, uint32_t code, int32_t i1, int32_t i2, int32_t i3,
                  const char* s1);
void LNQEventI2S3(uint32_t id, int32_t kind, uint32_t code, int32_t i1, int32_t i2, const char* s1,
                  const char* s2, const char* s3);
void LNQEventI2S2(uint32_t id, int32_t kind, uint32_t code, int32_t i1, int32_t i2, const char* s1,
                  const char* s2);
void LNQEventI2S1(uint32_t id, int32_t kind, uint32_t code, int32_t i1, int32_t i2, const char* s1);
void LNQEventI1S4(uint32_t id, int32_t kind, uint32_t code, int32_t i1, const char* s1, const char* s2,
                  const char* s3, const char* s4);
void LNQEventI1S3(uint32_t id, int32_t kind, uint32_t code, int32_t i1, const char* s1, const char* s2,
                  const char* s3);
void LNQEventI1S2(uint32_t id, int32_t kind, uint32_t code, int32_t i1, const char* s1, const char* s2);
void LNQEventI1S1(uint32_t id, int32_t kind, uint32_t code, int32_t i1, const char* s1);
void LNQEventS1(uint32_t id, int32_t kind, uint32_t code, const char* s1);
void LNQEventS2(uint32_t id, int32_t kind, uint32_t code, const char* s1, const char* s2);
void LNQEventS3(uint32_t id, int32_t kind, uint32_t code, const char* s1, const char* s2, const char* s3);
void LNQEventS4(uint32_t id, int32_t kind, uint32_t code, const char* s1, const char* s2, const char* s3,
                const char* s4);
void LNQEventS5(uint32_t id, int32_t kind, uint32_t code, const char* s1, const char* s2, const char* s3,
                const char* s4, const char* s5);

// True when no output would take a record built now: the library is not initialised (no log file,
// system log, forwarding or writer output), no console line is due and the thread keeps no last record.
// Building it would be lost work, so the print and report calls skip it (the kept record is forgotten
// as building would). Inline: every trace asks it.
namespace lnq_event_detail {
// Per-thread switches of the report calls: plain words with a constant initialisation, so they are read
// without a thread-local initialisation check; the kept record lives apart.
struct ThreadEventState {
    int insideXrb = 0;
    int keepLastEvent = 0;
    int hasLastEvent = 0;
};
extern constinit thread_local ThreadEventState t_eventState;
}  // namespace lnq_event_detail
inline bool LnqSkipUntakenEvent() {
    lnq_event_detail::ThreadEventState& state = lnq_event_detail::t_eventState;
    if (LnqOutputsTakeEvents() || state.keepLastEvent) return false;
    state.hasLastEvent = 0;  // as building the record would
    return true;
}

// The calling thread's keep-last-event switch and its kept record (null when none was kept).
void LNQSetCaptureLastEvent(int on);
const uint8_t* LNQGetLastEvent();
// Formats the thread's kept record → 1 with its text in *text; 0 with an empty text when none was kept.
int LNQGetLastEventText(std::string* text, uint32_t language);

// The calling thread's inside-XRB flag (set while the thread is inside an XRB call made for LNQ, and
// for the whole life of the XRB output thread).
void LNQSetInsideXRB(int flag);
int LNQIsInsideXRB();
