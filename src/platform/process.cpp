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

void EndProcess(uint32_t exitCode) {
    std::fflush(nullptr);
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
