// Start of the runtime's worker threads (get-in-sync, XRB client, FWZ, Zelvo server): the thread gets
// an argument block holding the caller's argument and, when asked for, a done event that the thread
// signals as it ends through EndThread.
#pragma once

#include <cstddef>
#include <memory>

#include "platform/event.h"

// The thread function receives the argument block (read the caller's argument with GetThreadArgument)
// and ends by calling EndThread with it.
using StartThreadFunction = void (*)(void* block);

// Starts the thread → 1, or 0 when the block, the event or the thread could not be made (nothing is
// left behind then). With doneEvent non-null, *doneEvent receives a manual-reset event, not signalled,
// that the thread sets when it ends; releasing it is the starter's business.
int StartThread(StartThreadFunction function, size_t stackSize, void* userArgument,
                std::shared_ptr<platform::Event>* doneEvent);
void* GetThreadArgument(void* block);
// Signals the done event when there is one, frees the block and ends the calling thread.
[[noreturn]] void EndThread(void* block);

// Runs fn(arg) on a thread started as above (default stack size, no done event), where fn simply returns;
// false when the thread could not be started.
bool StartWorkerThread(void (*fn)(void*), void* arg);

// Number of argument blocks not yet freed (for tests).
long ThreadStartLiveBlocks();
