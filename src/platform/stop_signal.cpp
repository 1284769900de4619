/*
 * Turns the two stop signals into a call of an ordinary function by blocking them and letting one
 * dedicated thread collect them with sigwait. Installation blocks the signals first and then
 * starts that thread, which inherits the mask and loops for the life of the process. The first
 * signal is handed to a handler thread, and the next one ends the process from the waiting thread
 * itself. Because a blocked mask is also inherited by spawned programs, the spawn attributes have
 * to undo it for each child. The same signal set serves the blocking, the waiting and the child's
 * defaults, so the three cannot drift apart.
 */
#include "platform/stop_signal.h"

#include <pthread.h>
#include <signal.h>
#include <spawn.h>

#include <atomic>
#include <cstdio>
#include <thread>

#include "platform/process.h"

namespace platform {

namespace {

// The one place that says which signals mean stop. A signal added here is blocked, waited for and
// reset in children, but it also needs a case in StopSignalName to be printed by name.
sigset_t StopSignals() {
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGTERM);
    sigaddset(&set, SIGINT);
    return set;
}

// Body of the waiting thread; it never returns. It relies on the signals being blocked in every
// thread: one that leaves them unblocked could take the signal with its default action, and the
// process would end without the handler.
void WaitForStopSignals(StopSignalHandler handler) {
    const sigset_t set = StopSignals();
    // Only this thread reads or writes the flag, so it needs no lock. It is never cleared: once a
    // first signal has come, the next one ends the process even if the handler has already
    // returned.
    bool handling = false;
    for (;;) {
        int signalNumber = 0;
        // sigwait takes a pending signal off the process without running any signal handler, so
        // the code below is ordinary thread code and may lock, allocate and print. A nonzero
        // result is an error number and leaves no signal to act on, hence the new wait.
        if (::sigwait(&set, &signalNumber) != 0) continue;
        if (handling) {
            // The stop in progress hangs or is too slow for the one who asks again: end now.
            std::fprintf(stderr, "%s received again while stopping: the process ends at once.\n",
                         StopSignalName(signalNumber));
            // Follows the shell convention for a death by signal: SIGINT (2) gives 130 and SIGTERM
            // (15) gives 143.
            EndProcess(128u + static_cast<unsigned>(signalNumber));
        }
        // Set before the handler's thread starts, so a signal that arrives straight afterwards
        // already counts as the second one.
        handling = true;
        // The handler runs on its own thread so that this one can still answer a second signal.
        std::thread([handler, signalNumber] { handler(signalNumber); }).detach();
    }
}

}  // namespace

// The handler is a plain function pointer that is kept for the life of the process, and there is
// no way to uninstall it. Each successful call starts another waiting thread with its own flag, so
// call it once.
bool InstallStopSignalHandler(StopSignalHandler handler) {
    // Refused before the mask is touched, so a null handler leaves the signals with their previous
    // behaviour.
    if (handler == nullptr) return false;
    const sigset_t set = StopSignals();
    sigset_t previous;
    // Blocking comes before the thread start because a new thread inherits its creator's mask, and
    // sigwait needs the signals blocked in the thread that waits. The old mask is kept for the
    // failure path below.
    if (::pthread_sigmask(SIG_BLOCK, &set, &previous) != 0) return false;
    // std::thread reports a refused start by throwing. Without the waiting thread the blocked
    // signals would stay pending unanswered and Ctrl-C would do nothing, so the catch puts the
    // previous mask back before it returns false.
    try {
        std::thread(WaitForStopSignals, handler).detach();
    } catch (...) {
        ::pthread_sigmask(SIG_SETMASK, &previous, nullptr);
        return false;
    }
    return true;
}

// Works on the attributes only; the calling process keeps its own mask and dispositions. Call it
// after the attributes are initialised and before the spawn that uses them.
void UnblockStopSignals(void* posixSpawnAttributes) {
    auto* attributes = static_cast<posix_spawnattr_t*>(posixSpawnAttributes);
    // An empty mask unblocks everything in the child, not just the two stop signals. Without it
    // the child would start with SIGTERM and SIGINT blocked, since the mask survives both the
    // spawn and the exec.
    sigset_t none;
    sigemptyset(&none);
    // Resetting to the default action matters for a signal this process ignores, because an
    // ignored signal stays ignored across exec.
    const sigset_t stop = StopSignals();
    ::posix_spawnattr_setsigmask(attributes, &none);
    ::posix_spawnattr_setsigdefault(attributes, &stop);
    // The mask and default set stored above take effect only when their flags are set. The present
    // flags are read first and the two bits are added, so options the caller chose earlier, such
    // as a process group, are kept.
    short flags = 0;
    ::posix_spawnattr_getflags(attributes, &flags);
    ::posix_spawnattr_setflags(attributes,
                               static_cast<short>(flags | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF));
}

// Returns string literals, so the pointer stays valid and the caller frees nothing.
const char* StopSignalName(int signalNumber) {
    switch (signalNumber) {
        case SIGTERM:
            return "SIGTERM";
        case SIGINT:
            return "SIGINT";
        // Also covers numbers that are not signals at all, so the result is never null and can go
        // straight into a format string.
        default:
            return "signal";
    }
}

}  // namespace platform
