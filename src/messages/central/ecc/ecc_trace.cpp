/*
 * Formats trace texts and passes them to the LNQ trace, with detail traces gated by a switch or a
 * mask bit.
 */
#include "messages/central/ecc/ecc_trace.h"

#include <cstdarg>
#include <cstdio>

namespace ecc {
namespace {

bool g_DetailSwitch = false;

void TraceV(const char* format, va_list args) {
    char text[1024];
    std::vsnprintf(text, sizeof(text), format, args);
    // The finished text goes through "%s" because a traced value may contain percent signs, which
    // must not be read as format directives.
    LNQTraceMessage("%s", text);
}

}  // namespace

void SetECCDetailSwitch(bool on) {
    g_DetailSwitch = on;
}
bool GetECCDetailSwitch() {
    return g_DetailSwitch;
}

bool TraceBase::ECCDetailOn() {
    return g_DetailSwitch || (LNQGetTraceMask() & kECCTraceMaskBit) != 0;
}

void TraceBase::ECCTraceDetail(const char* format, ...) {
    if (!ECCDetailOn()) return;
    va_list args;
    va_start(args, format);
    TraceV(format, args);
    va_end(args);
}

void TraceBase::ECCTraceError(const char* format, ...) {
    va_list args;
    va_start(args, format);
    TraceV(format, args);
    va_end(args);
}

}  // namespace ecc
