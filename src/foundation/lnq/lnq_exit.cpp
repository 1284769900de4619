#include "foundation/lnq/lnq_exit.h"

#include <atomic>
#include <cstdio>
#include <list>
#include <mutex>

#include "foundation/lnq/lnq_dispatch.h"
#include "foundation/lnq/lnq_event.h"
#include "foundation/lnq/lnq_state.h"
#include "foundation/lnq/xrb_client_stop.h"
#include "platform/machine/shared_memory.h"
#include "platform/machine/temporary_file.h"
#include "platform/process.h"

namespace {

std::atomic<uint32_t> g_exitCodeUnderWay{0};

struct ExitHandler {
    LnqExitCallback callback;
    void* userData;
    int atBreak;
};

std::mutex& ExitListMutex() {
    static std::mutex mutex;
    return mutex;
}

std::list<ExitHandler>& ExitHandlers() {
    static std::list<ExitHandler> handlers;
    return handlers;
}

std::atomic<bool> g_exiting{false};

bool HasExitHandlers() {
    std::lock_guard<std::mutex> guard(ExitListMutex());
    return !ExitHandlers().empty();
}

// Lock order: the exit-list lock guards only the list itself and is never held while anything else is
// taken or called. Handlers (which trace, and so take the LNQ lock) run after it is released; the
// exiting flag keeps the list unchanged meanwhile.

// Calls the at-break handlers before a debugger break; the list stays.
void RunAtBreakHandlers() {
    std::list<ExitHandler> handlers;
    {
        std::lock_guard<std::mutex> guard(ExitListMutex());
        g_exiting.store(true);
        handlers = ExitHandlers();
    }
    for (const ExitHandler& handler : handlers) {
        if (handler.atBreak) handler.callback(handler.userData);
    }
    g_exiting.store(false);
}

// Takes the list, then calls every handler but the at-break ones in list order; exiting stays set.
void RunExitHandlers() {
    std::list<ExitHandler> handlers;
    {
        std::lock_guard<std::mutex> guard(ExitListMutex());
        g_exiting.store(true);
        handlers.swap(ExitHandlers());
    }
    for (const ExitHandler& handler : handlers) {
        if (!handler.atBreak) handler.callback(handler.userData);
    }
}

// The line that names the full exit code, reported as a trace line (the system keeps only its low byte).
void TraceExitCode(uint32_t exitCode) {
    char text[96];
    std::snprintf(text, sizeof(text), "LNQ: the process ends with exit code %u (0x%X).", exitCode, exitCode);
    LNQEventS5(kLnqTraceMessageId + LnqGetProductBase(), 0, 0, text, "", "", "", "");
}

}  // namespace

void LNQAddExitHandler(LnqExitCallback callback, void* userData, int atFront, int atBreak) {
    if (callback == nullptr || g_exiting.load()) return;
    std::lock_guard<std::mutex> guard(ExitListMutex());
    if (g_exiting.load()) return;
    ExitHandler handler{callback, userData, atBreak};
    if (atFront) {
        ExitHandlers().push_front(handler);
    } else {
        ExitHandlers().push_back(handler);
    }
}

int LNQRemoveExitHandler(LnqExitCallback callback) {
    if (callback == nullptr || g_exiting.load()) return 0;
    std::lock_guard<std::mutex> guard(ExitListMutex());
    if (g_exiting.load()) return 0;
    std::list<ExitHandler>& handlers = ExitHandlers();
    for (auto it = handlers.begin(); it != handlers.end(); ++it) {
        if (it->callback == callback) {
            handlers.erase(it);
            return 1;
        }
    }
    return 0;
}

uint32_t LnqExitCodeUnderWay() {
    return g_exitCodeUnderWay.load();
}

void LNQDoExit(uint32_t exitCode, int breakAllowed) {
    // One exit at a time: a second thread that exits waits here while the first ends the process; the
    // exiting thread itself may come back (an exit handler that fails) and goes straight on.
    static std::recursive_mutex exitPath;
    exitPath.lock();
    g_exitCodeUnderWay.store(exitCode);

    if (breakAllowed && LnqGetDebugBreak()) {
        if (HasExitHandlers() && !g_exiting.load()) RunAtBreakHandlers();
        LNQLock();
        platform::BreakIntoDebugger();
        LNQUnlock();
    }
    if (HasExitHandlers() && !g_exiting.load()) RunExitHandlers();
    g_exiting.store(true);

    if (LNQIsInsideXRB()) {
        std::printf("Nested call of LNQ from XRB.  Returning without calling XRBStopClient.\n");
    } else {
        LNQSetInsideXRB(1);
        GetXrbClientForLnq().StopClient(exitCode == kLnqExitCodeXrbStopped ? 0 : 1);
        LNQSetInsideXRB(0);
    }
    // What the handlers left of the shared-memory objects and temporary files this process made goes with
    // it (a state file that a sending thread still reads, say).
    platform::RemoveCreatedSharedMemory();
    platform::RemoveTemporaryFiles();
    // The system keeps only the low byte of the code; the full code goes to the log first.
    TraceExitCode(exitCode);
    LNQLock();
    LnqGetOutputs().CloseLogFiles();
    LNQUnlock();
    platform::EndProcess(exitCode);
}

void LNQExitProcess(uint32_t exitCode) {
    LNQDoExit(exitCode, LnqGetBreakOnExit());
}

void LNQFailExit() {
    LNQDoExit(kLnqExitCodeFailure, 1);
}

void LnqResetExitForTest() {
    std::lock_guard<std::mutex> guard(ExitListMutex());
    ExitHandlers().clear();
    g_exiting.store(false);
    g_exitCodeUnderWay.store(0);
}
