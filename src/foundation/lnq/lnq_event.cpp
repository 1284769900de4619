/*
 * Builds event records and sends them on their way. Each report call packs its arguments through
 * Build into LNQBuildEvent, which lays out a zeroed buffer, keeps a copy for the thread if asked,
 * forwards the record to XRB when it is severe enough, and finally gives the buffer away to
 * LNQDispatchEvent. Per-thread state holds the kept record and the flag that stops forwarding from
 * re-entering itself. The file's own diagnostics take the same path as any other event, so they
 * can replace the kept record.
 */
#include "foundation/lnq/lnq_event.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <initializer_list>
#include <new>

#include "foundation/lnq/lnq_dispatch.h"
#include "foundation/lnq/lnq_state.h"
#include "foundation/lnq/xrb_client_stop.h"
#include "platform/clock.h"
#include "platform/host.h"

namespace lnq_event_detail {
constinit thread_local ThreadEventState t_eventState;
}  // namespace lnq_event_detail

namespace {

using lnq_event_detail::t_eventState;
using lnq_event_detail::ThreadEventState;
// The thread's kept record.
thread_local LnqRecordBuffer t_lastEvent;

// The library's own diagnostics here are trace lines built directly (this file lies below the print
// calls): the text cut into the five 239-character arguments of a trace line, with an attached error.
void TraceLine(int32_t errorKind, uint32_t errorCode, const char* format, ...)
    __attribute__((format(printf, 3, 4)));
void TraceLine(int32_t errorKind, uint32_t errorCode, const char* format, ...) {
    char text[kLnqTraceLineMax];
    va_list args;
    va_start(args, format);
    // Longer text is cut to fit and still ends in a NUL, so the strlen below stays inside the
    // array.
    std::vsnprintf(text, sizeof(text), format, args);
    va_end(args);
    char pieces[5][kLnqTraceLinePiece + 1] = {};
    const char* strings[5];
    size_t offset = 0;
    const size_t length = std::strlen(text);
    // With 500 characters the pieces take 239, 239, 22, 0 and 0. All five are passed even when
    // empty, because five strings with no integers is how LnqPlainEventText recognises a print
    // call. The zeroed array supplies each NUL.
    for (int i = 0; i < 5; ++i) {
        const size_t take = length - offset < kLnqTraceLinePiece ? length - offset : kLnqTraceLinePiece;
        std::memcpy(pieces[i], text + offset, take);
        offset += take;
        strings[i] = pieces[i];
    }
    const int32_t integers[5] = {};
    LNQBuildEvent(kLnqTraceMessageId + LnqGetProductBase(), errorKind, errorCode, 0, nullptr, 0, 5, integers,
                  strings);
}

// Writes one NUL-terminated text of at most maxChars characters at *pos when *pos lies before the
// data limit; the text is cut so that its NUL lands at offset 2083 at the latest.
void PutText(uint8_t* record, size_t* pos, const char* text, size_t maxChars) {
    if (*pos >= kLnqDataAreaLimit) return;
    // A null string still takes up a slot, as an empty text, so that the arguments after it keep
    // their positions.
    if (text == nullptr) text = "";
    // strnlen stops at maxChars, so a longer source is cut and not read beyond that point.
    size_t length = strnlen(text, maxChars);
    // At position 2080 only three characters fit: the NUL lands at 2083, the position moves to
    // 2084, and later calls write nothing.
    if (length > kLnqDataAreaLimit - *pos) length = kLnqDataAreaLimit - *pos;
    std::memcpy(record + *pos, text, length);
    record[*pos + length] = '\0';
    *pos += length + 1;
}

// Keeps a copy and not the pointer, since LNQDispatchEvent takes over the buffer and frees it.
// With the switch off, or when the allocation fails, an older kept record is forgotten as well, so
// a reader does not get a stale event.
void KeepLastEvent(const uint8_t* record) {
    ThreadEventState& state = t_eventState;
    if (!state.keepLastEvent) {
        state.hasLastEvent = 0;
        return;
    }
    if (!t_lastEvent) t_lastEvent.reset(new (std::nothrow) uint8_t[kLnqRecordMaxSize]);
    if (!t_lastEvent) {
        state.hasLastEvent = 0;
        return;
    }
    // Copies the full buffer size whatever the record's length; both buffers are kLnqRecordMaxSize
    // bytes.
    std::memcpy(t_lastEvent.get(), record, kLnqRecordMaxSize);
    state.hasLastEvent = 1;
}

void ForwardIfDue(const uint8_t* record, uint32_t messageId) {
    // The top two bits of the id are its severity, 0 to 3. With a forward level of 2, 0xC1000005
    // (3) goes out and 0x41000005 (1) does not.
    if ((messageId >> 30) < LnqGetForwardLevel() || !LnqIsInitialized()) return;
    // Sending can itself report events on this thread. Without this check such an event would be
    // forwarded in turn, and the calls could nest without end.
    if (t_eventState.insideXrb) {
        if (LNQGetTraceMask() & kLnqTraceInternals) {
            // Uses printf and not TraceLine, because a trace line is an event too and could come
            // straight back here.
            std::printf("Nested call of LNQ from XRB.  Returning without sending message.\n");
        }
        return;
    }
    // Known to be 0 at this point, so resetting it to 0 afterwards cannot undo a flag set through
    // LNQSetInsideXRB.
    t_eventState.insideXrb = 1;
    LNQForwardEvent(record);
    t_eventState.insideXrb = 0;
}

}  // namespace

int LNQCheckEvent(const uint8_t* record) {
    std::string problem;
    if (LnqCheckRecord(record, &problem)) return 1;
    // The problem text goes in as an argument, so a percent sign in it is not taken for a format.
    TraceLine(kLnqErrorNone, 0, "%s", problem.c_str());
    return 0;
}

void LNQBuildEvent(uint32_t messageId, int32_t errorKind, uint32_t errorCode, uint16_t userDataLength,
                   const void* userData, int integerCount, int stringCount, const int32_t integers[5],
                   const char* const strings[5]) {
    // Comes before the allocation to make an unwanted event cheap.
    if (LnqSkipUntakenEvent()) return;
    // The trailing parentheses zero the buffer, so alignment gaps and unused bytes hold no
    // leftover memory when the record is copied or sent.
    LnqRecordBuffer buffer(new (std::nothrow) uint8_t[kLnqRecordMaxSize]());
    if (!buffer) return;  // the event is lost without a message
    uint8_t* record = buffer.get();
    // Both counts are held to 0 to 5, the size of the caller's arrays, before they drive the loops
    // below.
    integerCount = integerCount < 0 ? 0 : (integerCount > 5 ? 5 : integerCount);
    stringCount = stringCount < 0 ? 0 : (stringCount > 5 ? 5 : stringCount);

    char processName[16];
    char computerName[16];
    LnqCopyNames(processName, computerName);
    // Text order is fixed: process name, computer name, integers, strings. An argument is found by
    // its place in this sequence, so a new text cannot be inserted without changing the readers.
    size_t pos = kLnqRecordHeaderSize;
    PutText(record, &pos, processName, kLnqNameMaxChars);
    PutText(record, &pos, computerName, kLnqNameMaxChars);
    for (int i = 0; i < integerCount; ++i) {
        char text[16];
        // Integers travel as decimal text; the longest, -2147483648, needs 12 bytes with its NUL.
        snprintf(text, sizeof(text), "%d", integers[i]);
        PutText(record, &pos, text, sizeof(text));
    }
    for (int i = 0; i < stringCount; ++i) PutText(record, &pos, strings[i], kLnqStringArgMaxChars);
    const size_t userDataStart = LnqAlignUp4(pos);
    size_t kept = 0;
    // The start is compared with the limit first, because the unsigned subtraction below would
    // wrap if the texts had already passed it.
    if (userData != nullptr && userDataStart < kLnqUserDataEndLimit) {
        // From here on kept, not the caller's userDataLength, is the true size: it is cut to the
        // room left, and stays 0 for null data even if a length was given.
        kept = userDataLength;
        if (kept > kLnqUserDataEndLimit - userDataStart) kept = kLnqUserDataEndLimit - userDataStart;
        std::memcpy(record + userDataStart, userData, kept);
    }

    record[lnq_record::kVersion] = kLnqRecordVersion;
    record[lnq_record::kSystemType] = LnqGetSystemType();
    record[lnq_record::kSystemId] = LnqGetSystemId();
    record[lnq_record::kErrorKind] = static_cast<uint8_t>(errorKind);
    platform::StoreU32(record + lnq_record::kErrorCode, errorCode);
    // This field carries the XRB peer state at the time of building, whatever its name suggests.
    platform::StoreU32(record + lnq_record::kVirtualTime,
                       static_cast<uint32_t>(GetXrbClientForLnq().GetPeerState()));
    platform::StoreU32(record + lnq_record::kMessageId, messageId);
    platform::StoreU64(record + lnq_record::kTime, platform::FileTimeNow());
    platform::StoreU16(record + lnq_record::kUserDataLength, static_cast<uint16_t>(kept));
    record[lnq_record::kIntegerCount] = static_cast<uint8_t>(integerCount);
    record[lnq_record::kStringCount] = static_cast<uint8_t>(stringCount);
    record[lnq_record::kSideLetter] = static_cast<uint8_t>(LnqGetSideLetter());
    record[lnq_record::kFlags] = 0;
    // The end offset includes the alignment gap, so without user data it is userDataStart and not
    // pos.
    LnqFinishRecord(record, userDataStart + kept);

    // The order matters: the kept copy is taken before the display flag is set, and forwarding
    // reads the record while this function still owns it. Dispatch must come last, since the move
    // gives the buffer away and record may not be used after it.
    KeepLastEvent(record);
    if (LnqShowsOnConsole()) record[lnq_record::kFlags] |= lnq_record::kFlagDisplay;
    ForwardIfDue(record, messageId);
    LNQDispatchEvent(std::move(buffer));
}

// Packs the record behind a small routing header in a buffer obtained from XRB. A record that
// cannot be sent is dropped, with a trace line only when internal tracing is on; the caller gets
// no result.
void LNQForwardEvent(const uint8_t* record) {
    uint8_t converted[kLnqRecordMaxSize];
    if (record[lnq_record::kVersion] == kLnqRecordVersion5) {
        size_t length = platform::LoadU32(record + lnq_record::kLength);
        // The stored length is capped before it sets how many bytes the conversion may read.
        if (length > kLnqRecordMaxSize) length = kLnqRecordMaxSize;
        LnqConvertVersion5(record + lnq_record::kVersion,
                           length > lnq_record::kVersion ? length - lnq_record::kVersion : 0, converted);
        // The rest reads either version through the same offsets.
        record = converted;
    }
    // Capped so that the body, fixed part included, is at most kLnqRecordMaxSize bytes whatever
    // the record claims.
    size_t dataLength = platform::LoadU16(record + lnq_record::kDataLength);
    if (dataLength > kLnqRecordMaxSize - kLnqForwardFixedSize)
        dataLength = kLnqRecordMaxSize - kLnqForwardFixedSize;
    const uint32_t bodyLength = static_cast<uint32_t>(dataLength + kLnqForwardFixedSize);
    XrbClientForLnq& xrb = GetXrbClientForLnq();
    uint8_t* body = xrb.AllocBuffer(bodyLength);
    if (body == nullptr) {
        if (LNQGetTraceMask() & kLnqTraceInternals) {
            // The last error is fetched while the arguments are evaluated, before building the
            // trace event can change it. Under ForwardIfDue the inside-XRB flag keeps this trace
            // from being forwarded.
            TraceLine(kLnqErrorApi, platform::ThreadLastError(), "Call to XRBAllocBuffer failed.");
        }
        return;
    }
    body[lnq_forward::kSourceSystemId] = LnqGetSystemId();
    body[lnq_forward::kDestinationSystemId] = 0;
    body[lnq_forward::kPriority] = 0;
    body[lnq_forward::kReserved8] = 0;
    platform::StoreU32(body + lnq_forward::kReserved32, 0);
    // One block copy, starting at the version field: what lies before it in the record is not
    // sent.
    std::memcpy(body + lnq_forward::kRecord, record + lnq_record::kVersion,
                lnq_forward::kRecordFixedBytes + dataLength);
    // Set after the copy, and with OR, so that flags already in the body stay.
    if (xrb.IsSynchronized()) body[lnq_forward::kFlags] |= lnq_record::kFlagSynchronized;
    if (xrb.SendCheckpoint(kLnqForwardClass, kLnqForwardType, 0, body, bodyLength) != 1) {
        if (LNQGetTraceMask() & kLnqTraceInternals)
            TraceLine(kLnqErrorApi, platform::ThreadLastError(), "Call to XRBSendCheckpoint failed.");
        // Only a failed send leaves the buffer to be freed here; after a result of 1 it must not
        // be touched.
        xrb.FreeBuffer(body);
    }
}

// Switching off does not drop the kept record at once; the next event built or skipped on this
// thread does.
void LNQSetCaptureLastEvent(int on) {
    t_eventState.keepLastEvent = on;
}

// Points into the thread's own buffer: the caller must not free it, and the next kept event
// overwrites it.
const uint8_t* LNQGetLastEvent() {
    return t_eventState.hasLastEvent ? t_lastEvent.get() : nullptr;
}

int LNQGetLastEventText(std::string* text, uint32_t language) {
    text->clear();
    if (!t_eventState.hasLastEvent) return 0;
    // Formatting may trace and so replace the kept record: work on a copy.
    uint8_t kept[kLnqRecordMaxSize];
    std::memcpy(kept, t_lastEvent.get(), kLnqRecordMaxSize);
    LNQLock();
    // Called under the LNQ lock, as the outputs interface requires.
    const int result = LnqGetOutputs().FormatMessage(kept, text, language);
    LNQUnlock();
    // Traced after the unlock. The result is still 1 when formatting fails, so the return value
    // tells only that a record was kept; *text then holds whatever the formatter left there.
    if (result != 1) TraceLine(kLnqErrorNone, 0, "LNQFormatMessage failed: %s.\n", text->c_str());
    return 1;
}

// A plain value and not a count: one call with 0 clears it however often it was set. While it is
// nonzero, this thread's events are still kept and dispatched but not forwarded.
void LNQSetInsideXRB(int flag) {
    t_eventState.insideXrb = flag;
}

int LNQIsInsideXRB() {
    return t_eventState.insideXrb;
}

// Report calls: front ends of LNQBuildEvent.
namespace {
// Turns the two lists into the fixed arrays and counts that LNQBuildEvent takes. The loops do not
// check bounds, so a list may hold at most five entries. The pointers need to last only for the
// call, because texts and user data are copied into the record.
void Build(uint32_t id, int32_t kind, uint32_t code, uint16_t len, const void* data,
           std::initializer_list<int32_t> ints, std::initializer_list<const char*> strs) {
    int32_t integers[5] = {};
    const char* strings[5] = {};
    int ni = 0;
    for (int32_t v : ints) integers[ni++] = v;
    int ns = 0;
    for (const char* s : strs) strings[ns++] = s;
    LNQBuildEvent(id, kind, code, len, data, ni, ns, integers, strings);
}
}  // namespace

// These macros supply the leading parameters of the definitions below; the bodies rely on the
// names id, kind, code, len and data, and the expansion must match the header's declarations.
#define LNQ_ARGS uint32_t id, int32_t kind, uint32_t code
#define LNQ_DATA uint16_t len, const void *data

void LNQEvent(LNQ_ARGS) {
    Build(id, kind, code, 0, nullptr, {}, {});
}
void LNQEventData(LNQ_ARGS, LNQ_DATA) {
    Build(id, kind, code, len, data, {}, {});
}
void LNQEventDataI1(LNQ_ARGS, LNQ_DATA, int32_t i1) {
    Build(id, kind, code, len, data, {i1}, {});
}
void LNQEventDataI2(LNQ_ARGS, LNQ_DATA, int32_t i1, int32_t i2) {
    Build(id, kind, code, len, data, {i1, i2}, {});
}
void LNQEventDataI3(LNQ_ARGS, LNQ_DATA, int32_t i1, int32_t i2, int32_t i3) {
    Build(id, kind, code, len, data, {i1, i2, i3}, {});
}
void LNQEventDataI4(LNQ_ARGS, LNQ_DATA, int32_t i1, int32_t i2, int32_t i3, int32_t i4) {
    Build(id, kind, code, len, data, {i1, i2, i3, i4}, {});
}
void LNQEventDataI5(LNQ_ARGS, LNQ_DATA, int32_t i1, int32_t i2, int32_t i3, int32_t i4, int32_t i5) {
    Build(id, kind, code, len, data, {i1, i2, i3, i4, i5}, {});
}
// In mixed shapes the integers come first in the record, then the strings, so s1 here is the fifth
// argument of the message. No shape has more than five arguments in total.
void LNQEventDataI4S1(LNQ_ARGS, LNQ_DATA, int32_t i1, int32_t i2, int32_t i3, int32_t i4, const char* s1) {
    Build(id, kind, code, len, data, {i1, i2, i3, i4}, {s1});
}
void LNQEventDataI3S2(LNQ_ARGS, LNQ_DATA, int32_t i1, int32_t i2, int32_t i3, const char* s1,
                      const char* s2) {
    Build(id, kind, code, len, data, {i1, i2, i3}, {s1, s2});
}
void LNQEventDataI3S1(LNQ_ARGS, LNQ_DATA, int32_t i1, int32_t i2, int32_t i3, const char* s1) {
    Build(id, kind, code, len, data, {i1, i2, i3}, {s1});
}
void LNQEventDataI2S3(LNQ_ARGS, LNQ_DATA, int32_t i1, int32_t i2, const char* s1, const char* s2,
                      const char* s3) {
    Build(id, kind, code, len, data, {i1, i2}, {s1, s2, s3});
}
void LNQEventDataI2S2(LNQ_ARGS, LNQ_DATA, int32_t i1, int32_t i2, const char* s1, const char* s2) {
    Build(id, kind, code, len, data, {i1, i2}, {s1, s2});
}
void LNQEventDataI2S1(LNQ_ARGS, LNQ_DATA, int32_t i1, int32_t i2, const char* s1) {
    Build(id, kind, code, len, data, {i1, i2}, {s1});
}
void LNQEventDataI1S4(LNQ_ARGS, LNQ_DATA, int32_t i1, const char* s1, const char* s2, const char* s3,
                      const char* s4) {
    Build(id, kind, code, len, data, {i1}, {s1, s2, s3, s4});
}
void LNQEventDataI1S3(LNQ_ARGS, LNQ_DATA, int32_t i1, const char* s1, const char* s2, const char* s3) {
    Build(id, kind, code, len, data, {i1}, {s1, s2, s3});
}
void LNQEventDataI1S2(LNQ_ARGS, LNQ_DATA, int32_t i1, const char* s1, const char* s2) {
    Build(id, kind, code, len, data, {i1}, {s1, s2});
}
void LNQEventDataI1S1(LNQ_ARGS, LNQ_DATA, int32_t i1, const char* s1) {
    Build(id, kind, code, len, data, {i1}, {s1});
}
void LNQEventDataS1(LNQ_ARGS, LNQ_DATA, const char* s1) {
    Build(id, kind, code, len, data, {}, {s1});
}
void LNQEventDataS2(LNQ_ARGS, LNQ_DATA, const char* s1, const char* s2) {
    Build(id, kind, code, len, data, {}, {s1, s2});
}
void LNQEventDataS3(LNQ_ARGS, LNQ_DATA, const char* s1, const char* s2, const char* s3) {
    Build(id, kind, code, len, data, {}, {s1, s2, s3});
}
void LNQEventDataS4(LNQ_ARGS, LNQ_DATA, const char* s1, const char* s2, const char* s3, const char* s4) {
    Build(id, kind, code, len, data, {}, {s1, s2, s3, s4});
}
// Five strings and no integers is the shape of a print call, so the plain text shows the strings
// joined, without the message id.
void LNQEventDataS5(LNQ_ARGS, LNQ_DATA, const char* s1, const char* s2, const char* s3, const char* s4,
                    const char* s5) {
    Build(id, kind, code, len, data, {}, {s1, s2, s3, s4, s5});
}
// The calls without Data pass length 0 and null, so the record's user data length is 0.
void LNQEventI1(LNQ_ARGS, int32_t i1) {
    Build(id, kind, code, 0, nullptr, {i1}, {});
}
void LNQEventI2(LNQ_ARGS, int32_t i1, int32_t i2) {
    Build(id, kind, code, 0, nullptr, {i1, i2}, {});
}
void LNQEventI3(LNQ_ARGS, int32_t i1, int32_t i2, int32_t i3) {
    Build(id, kind, code, 0, nullptr, {i1, i2, i3}, {});
}
void LNQEventI4(LNQ_ARGS, int32_t i1, int32_t i2, int32_t i3, int32_t i4) {
    Build(id, kind, code, 0, nullptr, {i1, i2, i3, i4}, {});
}
void LNQEventI5(LNQ_ARGS, int32_t i1, int32_t i2, int32_t i3, int32_t i4, int32_t i5) {
    Build(id, kind, code, 0, nullptr, {i1, i2, i3, i4, i5}, {});
}
// Values 7, 8, 9, 10 and abc are stored after the two names as the texts 7, 8, 9, 10 and abc.
void LNQEventI4S1(LNQ_ARGS, int32_t i1, int32_t i2, int32_t i3, int32_t i4, const char* s1) {
    Build(id, kind, code, 0, nullptr, {i1, i2, i3, i4}, {s1});
}
void LNQEventI3S2(LNQ_ARGS, int32_t i1, int32_t i2, int32_t i3, const char* s1, const char* s2) {
    Build(id, kind, code, 0, nullptr, {i1, i2, i3}, {s1, s2});
}
void LNQEventI3S1(LNQ_ARGS, int32_t i1, int32_t i2, int32_t i3, const char* s1) {
    Build(id, kind, code, 0, nullptr, {i1, i2, i3}, {s1});
}
void LNQEventI2S3(LNQ_ARGS, int32_t i1, int32_t i2, const char* s1, const char* s2, const char* s3) {
    Build(id, kind, code, 0, nullptr, {i1, i2}, {s1, s2, s3});
}
void LNQEventI2S2(LNQ_ARGS, int32_t i1, int32_t i2, const char* s1, const char* s2) {
    Build(id, kind, code, 0, nullptr, {i1, i2}, {s1, s2});
}
void LNQEventI2S1(LNQ_ARGS, int32_t i1, int32_t i2, const char* s1) {
    Build(id, kind, code, 0, nullptr, {i1, i2}, {s1});
}
void LNQEventI1S4(LNQ_ARGS, int32_t i1, const char* s1, const char* s2, const char* s3, const char* s4) {
    Build(id, kind, code, 0, nullptr, {i1}, {s1, s2, s3, s4});
}
void LNQEventI1S3(LNQ_ARGS, int32_t i1, const char* s1, const char* s2, const char* s3) {
    Build(id, kind, code, 0, nullptr, {i1}, {s1, s2, s3});
}
void LNQEventI1S2(LNQ_ARGS, int32_t i1, const char* s1, const char* s2) {
    Build(id, kind, code, 0, nullptr, {i1}, {s1, s2});
}
void LNQEventI1S1(LNQ_ARGS, int32_t i1, const char* s1) {
    Build(id, kind, code, 0, nullptr, {i1}, {s1});
}
void LNQEventS1(LNQ_ARGS, const char* s1) {
    Build(id, kind, code, 0, nullptr, {}, {s1});
}
void LNQEventS2(LNQ_ARGS, const char* s1, const char* s2) {
    Build(id, kind, code, 0, nullptr, {}, {s1, s2});
}
void LNQEventS3(LNQ_ARGS, const char* s1, const char* s2, const char* s3) {
    Build(id, kind, code, 0, nullptr, {}, {s1, s2, s3});
}
void LNQEventS4(LNQ_ARGS, const char* s1, const char* s2, const char* s3, const char* s4) {
    Build(id, kind, code, 0, nullptr, {}, {s1, s2, s3, s4});
}
// Read as a print call by LnqPlainEventText, like LNQEventDataS5.
void LNQEventS5(LNQ_ARGS, const char* s1, const char* s2, const char* s3, const char* s4, const char* s5) {
    Build(id, kind, code, 0, nullptr, {}, {s1, s2, s3, s4, s5});
}
