#include "platform/process.h"

#include <unistd.h>

#include <atomic>
#include <csignal>
#include <cstdio>
#include <cstdlib>

namespace platform {
namespace {
std::atomic<DebugBreakHandler> g_breakHandler{nullptr};
}  // namespace

// Only the console streams are flushed: flushing every stream takes each stream's lock, and the main
// thread holds the lock of standard input while it waits for a console line, so a thread ending the
// process (node-manager responder, watchdog) would wait for ever.
void EndProcess(uint32_t exitCode) {
    std::fflush(stdout);
    std::fflush(stderr);
    _exit(static_cast<int>(exitCode));
}

void BreakIntoDebugger() {
    DebugBreakHandler handler = g_breakHandler.load();
    if (handler != nullptr) {
        handler();
        return;
    }
    std::raise(SIGTRAP);
}

void SetDebugBreakHandler(DebugBreakHandler handler) {
    g_breakHandler.store(handler);
}

}  // namespace platform
