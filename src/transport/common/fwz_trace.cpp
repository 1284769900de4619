#include "transport/common/fwz_trace.h"

#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>

#include "foundation/lnq/lnq_trace.h"

namespace {

std::atomic<FwzTraceSink> traceSink{nullptr};
std::atomic<bool> maskOverrideActive{false};
std::atomic<uint32_t> maskOverride{0};

// Formats a text into an LNQ-sized buffer and shows it to the test sink; the caller hands it to LNQ.
struct FormattedText {
    FormattedText(const char* format, va_list args) {
        std::vsnprintf(text, sizeof text, format, args);
        if (FwzTraceSink sink = traceSink.load()) sink(text);
    }
    char text[kLnqMessageBufferSize];
};

}  // namespace

bool FwzTraceOn(uint32_t bit) {
    if (maskOverrideActive.load()) return (maskOverride.load() & bit) != 0;
    return (LNQGetTraceMask() & bit) != 0;
}

void FwzTrace(const char* format, ...) {
    va_list args;
    va_start(args, format);
    FormattedText formatted(format, args);
    va_end(args);
    LNQTraceMessage("%s", formatted.text);
}

void FwzTraceCode(uint32_t code, const char* format, ...) {
    va_list args;
    va_start(args, format);
    FormattedText formatted(format, args);
    va_end(args);
    LNQTraceMessageCode(code, "%s", formatted.text);
}

void FwzFail(const char* format, ...) {
    va_list args;
    va_start(args, format);
    FormattedText formatted(format, args);
    va_end(args);
    LNQFailMessage("%s", formatted.text);
    // The fail call returns only when its text could not be formatted; the process ends all the same.
    std::_Exit(static_cast<int>(kLnqFailExitCode));
}

void FwzSetTraceSink(FwzTraceSink sink) {
    traceSink.store(sink);
}

void FwzSetTraceMaskOverride(bool active, uint32_t mask) {
    maskOverride.store(mask);
    maskOverrideActive.store(active);
}
