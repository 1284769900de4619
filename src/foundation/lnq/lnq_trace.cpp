/*
 * Turns printf-style calls into LNQ events and keeps the small tracing helpers that go with them.
 * Each print wrapper picks a message id, an error kind, a code and a fail flag and hands its
 * arguments to LNQMessageV, which checks the format, builds the text on the stack, cuts it into
 * pieces and reports one event. The fail id, the thread-id prefix switch and the user-data bits
 * are process-wide atomics, while the trace buffer belongs to one thread and needs no lock. Heap
 * strings and trace buffers both come from malloc.
 */
#include "foundation/lnq/lnq_trace.h"

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "foundation/lnq/lnq_event.h"
#include "foundation/lnq/lnq_exit.h"
#include "foundation/lnq/lnq_format_check.h"
#include "foundation/lnq/lnq_state.h"
#include "platform/clock.h"
#include "platform/host.h"

namespace {

// 0 means no id was set. The default is then worked out at each use, so it follows the current
// product base; an id that was set is used as it stands, with no base added.
std::atomic<uint32_t> g_failMessageId{0};
std::atomic<int> g_threadIdPrefix{0};

// User-data trace bits; plain bytes read without a lock (a reader sees the old or the new value).
std::atomic<uint8_t> g_userData[kLnqUserDataBytes];
// Used length in bytes, at most 260. Bytes at or past it count as clear whatever they still hold,
// so shortening the array needs no wiping.
std::atomic<size_t> g_userDataLength{0};

constexpr size_t kTraceBufferMinimum = 512;

// The thread's trace buffer: a heap text with its capacity, used length and grow size.
struct TraceBuffer {
    char* text = nullptr;
    size_t capacity = 0;
    size_t used = 0;
    // Size of the last successful start. It outlives LNQTraceBufferFree, so an append without a
    // start reuses it.
    size_t grow = 0;
    ~TraceBuffer() { std::free(text); }
};
thread_local TraceBuffer t_traceBuffer;

uint32_t FailMessageId() {
    const uint32_t id = g_failMessageId.load();
    return id != 0 ? id : kLnqDefaultFailId + LnqGetProductBase();
}

// Reports a print call whose arguments (or format) cannot be read.
void ReportFormatFault(uint32_t messageId, const char* format, bool formatReadable) {
    // Reports through the event calls directly, with the id as plain text, so a bad format is
    // never formatted again. The format itself is attached only when it is known to be readable.
    char idText[16];
    snprintf(idText, sizeof(idText), "0x%x", messageId);
    if (formatReadable) {
        LNQEventS2(kLnqFormatFaultId + LnqGetProductBase(), 0, 0, idText, format);
    } else {
        LNQEventS1(kLnqFormatFaultNestedId + LnqGetProductBase(), 0, 0, idText);
    }
}

// Fields are not zero-padded: 5 January 2023, 09:03:07 and 40 ms gives "1-5-2023 9:3:7:40". The
// caller's buffer must hold kLnqTimeTextSize bytes.
void FormatCalendarText(const platform::CalendarTime& cal, char* out) {
    snprintf(out, kLnqTimeTextSize, "%d-%d-%d %d:%d:%d:%d", cal.month, cal.day, cal.year, cal.hour,
             cal.minute, cal.second, cal.millisecond);
}

}  // namespace

void LNQMessageV(uint32_t messageId, int32_t errorKind, uint32_t errorCode, int failFlag, const char* format,
                 va_list args) {
    // With no output to take the event the formatting is skipped, but a fail call must still end
    // the process.
    if (LnqSkipUntakenEvent()) {
        if (failFlag) LNQFailExit();
        return;
    }
    if (!LnqFormatReadable(format)) {
        ReportFormatFault(messageId, format, false);
        return;
    }
    // Checking the arguments consumes the list it walks, so it works on a copy and leaves args at
    // the first argument for vsnprintf below.
    va_list probe;
    va_copy(probe, args);
    const bool argumentsReadable = LnqFormatArgumentsReadable(format, probe);
    va_end(probe);
    if (!argumentsReadable) {
        ReportFormatFault(messageId, format, true);
        return;
    }

    char text[kLnqMessageBufferSize];
    size_t prefix = 0;
    // Only the value 1 turns the prefix on. The message is then written right behind it and shares
    // the same buffer, so a prefixed text has that much less room.
    if (g_threadIdPrefix.load() == 1) {
        int n = snprintf(text, sizeof(text), "[%6d]", static_cast<int>(platform::CurrentThreadId()));
        prefix = n > 0 ? static_cast<size_t>(n) : 0;
    }
    vsnprintf(text + prefix, sizeof(text) - prefix, format, args);
    text[kLnqMessageBufferSize - 1] = '\0';

    // Five string arguments of at most 239 characters each; the rest of a longer text is dropped.
    char slots[kLnqTraceArgumentCount][kLnqTraceArgumentLength + 1];
    const char* arguments[kLnqTraceArgumentCount];
    const char* rest = text;
    // A text of 300 characters gives pieces of 239 and 61. After the last piece rest stands on the
    // terminator, so the remaining arguments become empty strings, never null. Only a piece cut
    // from the middle needs a copy in slots, to get its own terminator.
    for (size_t i = 0; i < kLnqTraceArgumentCount; ++i) {
        const size_t left = std::strlen(rest);
        if (left <= kLnqTraceArgumentLength) {
            arguments[i] = rest;
            rest += left;
            continue;
        }
        std::memcpy(slots[i], rest, kLnqTraceArgumentLength);
        slots[i][kLnqTraceArgumentLength] = '\0';
        arguments[i] = slots[i];
        rest += kLnqTraceArgumentLength;
    }
    LNQEventS5(messageId, errorKind, errorCode, arguments[0], arguments[1], arguments[2], arguments[3],
               arguments[4]);
    if (failFlag) LNQFailExit();
}

// A macro because va_start must run in the variadic function itself, whose last named parameter
// has to be called format. It expands to several statements, so it cannot be the unbraced branch
// of an if.
#define LNQ_PRINT_BODY(id, kind, code, fail)                 \
    va_list args;                                            \
    va_start(args, format);                                  \
    LNQMessageV((id), (kind), (code), (fail), format, args); \
    va_end(args)

void LNQTraceMessage(const char* format, ...) {
    // A trace that nothing takes is dropped before its arguments are walked (as LNQMessageV would drop it).
    if (LnqSkipUntakenEvent()) return;
    LNQ_PRINT_BODY(kLnqTraceMessageId + LnqGetProductBase(), kLnqErrorNone, 0, 0);
}

void LNQTraceMessageV(const char* format, va_list args) {
    LNQMessageV(kLnqTraceMessageId + LnqGetProductBase(), kLnqErrorNone, 0, 0, format, args);
}

void LNQTraceMessageErrno(const char* format, ...) {
    const uint32_t code = static_cast<uint32_t>(errno);
    LNQ_PRINT_BODY(kLnqTraceMessageId + LnqGetProductBase(), kLnqErrorErrno, code, 0);
}

void LNQTraceMessageApiError(const char* format, ...) {
    const uint32_t code = platform::ThreadLastError();
    LNQ_PRINT_BODY(kLnqTraceMessageId + LnqGetProductBase(), kLnqErrorApi, code, 0);
}

void LNQTraceMessageCode(uint32_t code, const char* format, ...) {
    LNQ_PRINT_BODY(kLnqTraceMessageId + LnqGetProductBase(), kLnqErrorApi, code, 0);
}

void LNQFailMessage(const char* format, ...) {
    LNQ_PRINT_BODY(FailMessageId(), kLnqErrorNone, 0, 1);
}

void LNQFailMessageErrno(const char* format, ...) {
    const uint32_t code = static_cast<uint32_t>(errno);
    LNQ_PRINT_BODY(FailMessageId(), kLnqErrorErrno, code, 1);
}

void LNQFailMessageApiError(const char* format, ...) {
    const uint32_t code = platform::ThreadLastError();
    LNQ_PRINT_BODY(FailMessageId(), kLnqErrorApi, code, 1);
}

void LNQFailMessageCode(uint32_t code, const char* format, ...) {
    LNQ_PRINT_BODY(FailMessageId(), kLnqErrorApi, code, 1);
}

void LNQErrorMessage(const char* format, ...) {
    LNQ_PRINT_BODY(kLnqErrorMessageId + LnqGetProductBase(), kLnqErrorNone, 0, 0);
}

void LNQSetFailMessageId(uint32_t id) {
    g_failMessageId.store(id);
}

uint32_t LNQGetFailMessageId() {
    return FailMessageId();
}

void LNQSetThreadIdPrefix(int on) {
    g_threadIdPrefix.store(on);
}

int LNQGetThreadIdPrefix() {
    return g_threadIdPrefix.load();
}

int LNQSetUserDataTrace(uint32_t bit, int on) {
    if (bit == 0) {
        LNQTraceMessage(
            "Error in LNQSetUserDataTrace - Called with 0 Bit Value - Values must be 1-based - "
            "Returning Trace False");
        return 0;
    }
    if (bit > kLnqUserDataMaxBit) {
        LNQTraceMessage(
            "Error in LNQSetUserDataTrace - Bit %u lies beyond the %u bits of the user data - "
            "Returning Trace False",
            bit, kLnqUserDataMaxBit);
        return 0;
    }
    // Bit 10 falls in byte 1 with mask 0x40, as (10 - 1) / 8 is 1 and 0x80 >> 1 is 0x40.
    const size_t index = (bit - 1) / 8;
    const uint8_t mask = static_cast<uint8_t>(0x80u >> ((bit - 1) % 8));
    size_t length = g_userDataLength.load();
    if (index >= length) {
        // Bytes past the old length may hold values from an earlier, longer array, so they are
        // zeroed before the new length makes them visible to readers. Clearing a bit past the end
        // extends the length too.
        for (size_t i = length; i <= index; ++i) g_userData[i].store(0);
        g_userDataLength.store(index + 1);
    }
    if (on) {
        g_userData[index].fetch_or(mask);
    } else {
        g_userData[index].fetch_and(static_cast<uint8_t>(~mask));
    }
    return 1;
}

int LNQUserDataTraceOn(uint32_t bit) {
    if (bit == 0) {
        LNQTraceMessage(
            "Error in LNQUserDataTraceOn - Called with 0 Bit Value - Values must be 1-based - "
            "Returning Trace False");
        return 0;
    }
    const size_t index = (bit - 1) / 8;
    // This also covers bits above 2080, since the length never exceeds 260 bytes; they read as off
    // without a trace line.
    if (index >= g_userDataLength.load()) return 0;
    const uint8_t mask = static_cast<uint8_t>(0x80u >> ((bit - 1) % 8));
    return (g_userData[index].load() & mask) != 0 ? 1 : 0;
}

void LnqSetUserDataBytes(const uint8_t* data, size_t length) {
    if (data == nullptr) length = 0;
    if (length > kLnqUserDataBytes) length = kLnqUserDataBytes;
    for (size_t i = 0; i < length; ++i) g_userData[i].store(data[i]);
    g_userDataLength.store(length);
}

size_t LnqGetUserDataLength() {
    return g_userDataLength.load();
}

// Discards the thread's earlier text. Sizes below 512 are raised to 512; if the allocation fails
// the thread has no buffer and the old grow size stays.
void LNQTraceBufferStart(size_t size) {
    TraceBuffer& buffer = t_traceBuffer;
    std::free(buffer.text);
    buffer.text = nullptr;
    buffer.capacity = 0;
    buffer.used = 0;
    const size_t capacity = size > kTraceBufferMinimum ? size : kTraceBufferMinimum;
    buffer.text = static_cast<char*>(std::malloc(capacity));
    if (buffer.text == nullptr) return;
    buffer.text[0] = '\0';
    buffer.capacity = capacity;
    buffer.grow = capacity;
}

void LNQTraceBufferAppend(const char* text) {
    if (text == nullptr) return;
    TraceBuffer& buffer = t_traceBuffer;
    // A thread that never started a buffer has grow 0 and so gets the 512-byte minimum.
    if (buffer.text == nullptr) LNQTraceBufferStart(buffer.grow);
    if (buffer.text == nullptr) return;
    const size_t length = std::strlen(text);
    // The comparison is strict: an empty 512-byte buffer takes 510 characters in place, while 511
    // already make it grow. The used length excludes the terminator and stays below the capacity,
    // so the subtraction cannot wrap.
    if (length + 1 < buffer.capacity - buffer.used) {
        std::memcpy(buffer.text + buffer.used, text, length + 1);
        buffer.used += length;
        return;
    }
    // A full step is added on top of the new text: capacity 512, grow 512 and 600 characters give
    // 1624 bytes. The old buffer is released only after copying, so a failed allocation drops the
    // new text and keeps the earlier one.
    const size_t capacity = buffer.capacity + buffer.grow + length;
    char* grown = static_cast<char*>(std::malloc(capacity));
    if (grown == nullptr) return;
    std::memcpy(grown, buffer.text, buffer.used);
    std::memcpy(grown + buffer.used, text, length + 1);
    std::free(buffer.text);
    buffer.text = grown;
    buffer.capacity = capacity;
    buffer.used += length;
}

// The pointer belongs to the calling thread's buffer and holds only until that thread next
// appends, starts or frees.
const char* LNQTraceBufferGet() {
    return t_traceBuffer.text;
}

void LNQTraceBufferFree() {
    std::free(t_traceBuffer.text);
    t_traceBuffer.text = nullptr;
    t_traceBuffer.capacity = 0;
    t_traceBuffer.used = 0;
}

size_t LnqTraceBufferCapacity() {
    return t_traceBuffer.text != nullptr ? t_traceBuffer.capacity : 0;
}

void LNQFormatFileTime(uint64_t fileTime, char* out) {
    platform::CalendarTime cal;
    // A file time that cannot be converted is printed as a default CalendarTime, so out is filled
    // in either case.
    if (!platform::FileTimeToCalendar(fileTime, &cal)) cal = platform::CalendarTime();
    FormatCalendarText(cal, out);
}

void LNQFormatTime(int64_t secondsSince1970, char* out) {
    LNQFormatFileTime(platform::FileTimeFromTimeT(secondsSince1970), out);
}

// *target must be null or a malloc'd string, because it is freed here. If the copy cannot be
// allocated, the old string is still freed, *target becomes null and the result is 0.
size_t AssignHeapString(char** target, const char* source) {
    if (target == nullptr) return 0;
    // The copy is made before the old string is freed: the source may be that string or a part of it.
    char* copy = DuplicateString(source);
    std::free(*target);
    *target = copy;
    return source != nullptr && copy != nullptr ? std::strlen(copy) : 0;
}

char* DuplicateString(const char* text) {
    if (text == nullptr) text = "";
    const size_t length = std::strlen(text);
    char* copy = static_cast<char*>(std::malloc(length + 1));
    if (copy == nullptr) return nullptr;
    std::memcpy(copy, text, length + 1);
    return copy;
}

void FreeHeapString(char* text) {
    std::free(text);
}

uint32_t ParseHexOrDecimal(const char* text) {
    if (text == nullptr) return 0;
    // The 'x' may stand anywhere: "0x1F" gives 31 and "12x" gives 18, while "12" gives 12. When
    // the hexadecimal reading yields 0, the text is read again as decimal.
    if (std::strchr(text, 'x') != nullptr) {
        const uint32_t value = static_cast<uint32_t>(std::strtoul(text, nullptr, 16));
        if (value != 0) return value;
    }
    return static_cast<uint32_t>(std::strtoul(text, nullptr, 10));
}
