/*
 * Three variadic front ends share one path: TraceOrEscalate formats the text, tests the category
 * against the current mask word, then either traces or fails. The errno and last-error forms save
 * their value before formatting and pass it along, because the calls in between may overwrite it.
 */
#include "foundation/ctrl_trace/ctrl_trace.h"

#include <atomic>
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <string>

#include "foundation/lnq/lnq.h"
#include "platform/host.h"

namespace {

// Only the pointer is atomic; the word behind it is a plain integer, so its owner must keep it
// alive until another pointer or null is stored.
std::atomic<const uint32_t*> g_failureMaskWord{nullptr};

enum class Escalation { kPlain, kErrno, kLastError };

// Formats into a growable string: no length limit at this stage (the LNQ print body cuts it).
std::string FormatText(const char* format, va_list args) {
    // The first vsnprintf consumes its argument list, so it works on a copy and leaves args unread
    // for a second pass.
    va_list copy;
    va_copy(copy, args);
    char small[512];
    int needed = std::vsnprintf(small, sizeof(small), format, copy);
    va_end(copy);
    if (needed < 0) return std::string();
    if (static_cast<size_t>(needed) < sizeof(small)) return std::string(small, static_cast<size_t>(needed));
    // The extra byte takes vsnprintf's terminator and is then cut off: 512 characters miss the
    // small buffer, get 513 bytes and end as a string of 512.
    std::string text(static_cast<size_t>(needed) + 1, '\0');
    std::vsnprintf(text.data(), text.size(), format, args);
    text.resize(static_cast<size_t>(needed));
    return text;
}

void TraceOrEscalate(uint32_t category, Escalation kind, int savedErrno, uint32_t savedLastError,
                     const char* format, va_list args) {
    std::string text = FormatText(format, args);
    if ((category & QVOGetFailureMask()) == 0) {
        // The finished text goes through "%s" so that a percent sign in it is not read as a
        // conversion.
        LNQTraceMessage("%s", text.c_str());
        return;
    }
    switch (kind) {
        case Escalation::kPlain:
            LNQFailMessage("%s", text.c_str());
            break;
        case Escalation::kErrno:
            // Restored directly before the call that reports it, since formatting may have changed
            // errno.
            errno = savedErrno;
            LNQFailMessageErrno("%s", text.c_str());
            break;
        case Escalation::kLastError:
            platform::SetThreadLastError(savedLastError);
            LNQFailMessageApiError("%s", text.c_str());
            break;
    }
}

}  // namespace

void QVOSetFailureMaskWord(const uint32_t* word) {
    g_failureMaskWord.store(word);
}

bool QVOGetFailureMaskWordIs(const uint32_t* word) {
    return g_failureMaskWord.load() == word;
}

uint32_t QVOGetFailureMask() {
    const uint32_t* word = g_failureMaskWord.load();
    // The pointer is loaded once, so the null test and the read use the same word even if another
    // thread swaps it.
    return word != nullptr ? *word : 0;
}

void QVOTraceMessage(uint32_t category, const char* format, ...) {
    va_list args;
    va_start(args, format);
    TraceOrEscalate(category, Escalation::kPlain, 0, 0, format, args);
    va_end(args);
}

void QVOTraceMessageErrno(uint32_t category, const char* format, ...) {
    int savedErrno = errno;
    va_list args;
    va_start(args, format);
    TraceOrEscalate(category, Escalation::kErrno, savedErrno, 0, format, args);
    va_end(args);
}

void QVOTraceMessageLastError(uint32_t category, const char* format, ...) {
    uint32_t savedLastError = platform::ThreadLastError();
    va_list args;
    va_start(args, format);
    TraceOrEscalate(category, Escalation::kLastError, 0, savedLastError, format, args);
    va_end(args);
}
