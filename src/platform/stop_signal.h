// SIGTERM and SIGINT as a request to stop (a service manager's stop, Ctrl-C on the console): instead of
// the system ending the process where it stands, a thread of its own receives the signal and calls the
// installed handler, which can end the process through its own exit path.
#pragma once

namespace platform {

using StopSignalHandler = void (*)(int signalNumber);

// Blocks SIGTERM and SIGINT in the calling thread (so in every thread it starts afterwards: call it before
// any other thread starts) and starts a detached thread that waits for them. The first signal calls
// `handler` in that thread, where it may take locks and trace; a second one while the handler runs ends
// the process at once with exit code 128 + the signal number. False when the thread could not be
// started (the signals are then left as they were).
bool InstallStopSignalHandler(StopSignalHandler handler);

// The signal mask and dispositions a program started by this process should begin with: SIGTERM and
// SIGINT unblocked and at their default action. Takes a posix_spawnattr_t* (set up by the caller).
void UnblockStopSignals(void* posixSpawnAttributes);

// "SIGTERM", "SIGINT", else "signal".
const char* StopSignalName(int signalNumber);

}  // namespace platform
