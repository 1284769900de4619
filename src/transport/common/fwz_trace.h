// Trace and failure calls of the FWZ library. They are the one place where FWZ meets the LNQ trace
// library, so its sources never call LNQ directly; the trace mask bits are the LNQ ones.
#pragma once

#include <cstdint>

// Trace mask bits of the LNQ trace mask that FWZ tests before tracing.
constexpr uint32_t FWZ_TRACE_CONNECTIONS = 0x2000000;  // "[C]" traces: connections
constexpr uint32_t FWZ_TRACE_DETAIL = 0x4000000;       // "[D]" traces: detail

// Nonzero when the bit is set in the current LNQ trace mask.
bool FwzTraceOn(uint32_t bit);
// Traces a formatted text unconditionally.
void FwzTrace(const char* format, ...) __attribute__((format(printf, 1, 2)));
// Traces a formatted text with an error code attached.
void FwzTraceCode(uint32_t code, const char* format, ...) __attribute__((format(printf, 2, 3)));
// Reports the text at error severity and ends the process; does not return.
[[noreturn]] void FwzFail(const char* format, ...) __attribute__((format(printf, 1, 2)));

// "Assertion failed: %s.  File: %s.  Line %d\n" through FwzFail when the condition is false.
#define FWZ_ASSERT(cond, file)                                                                      \
    do {                                                                                            \
        if (!(cond)) FwzFail("Assertion failed: %s.  File: %s.  Line %d\n", #cond, file, __LINE__); \
    } while (0)

// Test hook: every trace text goes to this sink as well (null: none). Not for production use.
using FwzTraceSink = void (*)(const char* text);
void FwzSetTraceSink(FwzTraceSink sink);
// Test hook: overrides the trace mask FwzTraceOn reads (the LNQ mask is used while unset).
void FwzSetTraceMaskOverride(bool active, uint32_t mask);

#define FWZ_TRACE_C(...)                                              \
    do {                                                              \
        if (FwzTraceOn(FWZ_TRACE_CONNECTIONS)) FwzTrace(__VA_ARGS__); \
    } while (0)
#define FWZ_TRACE_D(...)                                         \
    do {                                                         \
        if (FwzTraceOn(FWZ_TRACE_DETAIL)) FwzTrace(__VA_ARGS__); \
    } while (0)
#define FWZ_TRACE_D_CODE(code, ...)                                          \
    do {                                                                     \
        if (FwzTraceOn(FWZ_TRACE_DETAIL)) FwzTraceCode((code), __VA_ARGS__); \
    } while (0)
