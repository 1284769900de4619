// The LNQ print calls: printf-style trace lines, errors and failures, each reported as one LNQ event
// with a fixed message id (the text cut into at most five string arguments of 239 characters). Also
// the live trace mask, the user-data trace bits, the per-thread trace buffer, the two time
// formatters and the small heap-string helpers used throughout the process.
#pragma once

#include <cstdarg>
#include <cstddef>
#include <cstdint>

#include "foundation/lnq/lnq_event.h"
#include "foundation/lnq/lnq_exit.h"
#include "foundation/lnq/lnq_state.h"

#define LNQ_PRINTF(fmt, first) __attribute__((format(printf, fmt, first)))

// Exit code of every fail call.
inline constexpr uint32_t kLnqFailExitCode = kLnqExitCodeFailure;

// Longest text of one print call (the rest is cut), text of one string argument, number of arguments.
inline constexpr size_t kLnqMessageBufferSize = kLnqTraceLineMax;
inline constexpr size_t kLnqTraceArgumentLength = kLnqTraceLinePiece;
inline constexpr size_t kLnqTraceArgumentCount = 5;

// Print calls. None fails towards its caller; the fail forms end the process with exit code 100002
// (unless formatting faulted: then they report 0x2101C004 and return). The errno or last error is
// taken on entry, before any formatting.
void LNQTraceMessage(const char* format, ...) LNQ_PRINTF(1, 2);
void LNQTraceMessageV(const char* format, va_list args) LNQ_PRINTF(1, 0);
void LNQTraceMessageErrno(const char* format, ...) LNQ_PRINTF(1, 2);
void LNQTraceMessageApiError(const char* format, ...) LNQ_PRINTF(1, 2);
void LNQTraceMessageCode(uint32_t code, const char* format, ...) LNQ_PRINTF(2, 3);
void LNQFailMessage(const char* format, ...) LNQ_PRINTF(1, 2);
void LNQFailMessageErrno(const char* format, ...) LNQ_PRINTF(1, 2);
void LNQFailMessageApiError(const char* format, ...) LNQ_PRINTF(1, 2);
void LNQFailMessageCode(uint32_t code, const char* format, ...) LNQ_PRINTF(2, 3);
void LNQErrorMessage(const char* format, ...) LNQ_PRINTF(1, 2);

// The common body of the print calls: format (bounded, with the optional thread-id prefix), cut into
// five arguments, report with LNQEventS5, and end the process when failFlag is set.
void LNQMessageV(uint32_t messageId, int32_t errorKind, uint32_t errorCode, int failFlag, const char* format,
                 va_list args) LNQ_PRINTF(5, 0);

// Message id of the fail calls; 0 restores 0xE101C003.
void LNQSetFailMessageId(uint32_t id);
uint32_t LNQGetFailMessageId();
// "[%6d]" with the thread's id in front of every print call's text when on (1).
void LNQSetThreadIdPrefix(int on);
int LNQGetThreadIdPrefix();

// The live trace mask: LNQGetTraceMask and LnqSetTraceMask (lnq_state.h).

// User-data trace bits: bit n (1-based) is bit 0x80 >> ((n - 1) % 8) of byte (n - 1) / 8 of a
// 260-byte array; valid bits 1 to 2080.
inline constexpr size_t kLnqUserDataBytes = 260;
inline constexpr uint32_t kLnqUserDataMaxBit = kLnqUserDataBytes * 8;
// Sets or clears one bit, extending the used length when needed → 1; 0 for bit 0 or a bit beyond 2080.
int LNQSetUserDataTrace(uint32_t bit, int on);
// 1 when the bit lies within the used length and is set; 0 otherwise (and for bit 0).
int LNQUserDataTraceOn(uint32_t bit);
// Replaces the whole array with the first min(length, 260) bytes of data (registry value LNQUserData).
void LnqSetUserDataBytes(const uint8_t* data, size_t length);
size_t LnqGetUserDataLength();

// Per-thread trace buffer, for assembling multi-line dumps before tracing them as one text.
void LNQTraceBufferStart(size_t size);
void LNQTraceBufferAppend(const char* text);
const char* LNQTraceBufferGet();  // null when the thread has no buffer
void LNQTraceBufferFree();
size_t LnqTraceBufferCapacity();  // capacity in bytes of the thread's buffer, 0 when none

// "%d-%d-%d %d:%d:%d:%d" (month, day, year, hour, minute, second, milliseconds) of a UTC file time or
// of UTC seconds since 1970 (milliseconds 0). `out` holds at least 32 bytes.
inline constexpr size_t kLnqTimeTextSize = 32;
void LNQFormatFileTime(uint64_t fileTime, char* out);
void LNQFormatTime(int64_t secondsSince1970, char* out);

// Heap strings of the process allocator, released with FreeHeapString.
// Frees *target and stores a copy of source (an empty string for null) → its length; 0 for null target.
size_t AssignHeapString(char** target, const char* source);
// A new copy (empty for null); null when the allocation fails.
char* DuplicateString(const char* text);
void FreeHeapString(char* text);
// Hexadecimal when the text holds an 'x' and that gives non-zero, else decimal; 0 for null.
uint32_t ParseHexOrDecimal(const char* text);
