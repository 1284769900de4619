// Native threads for the runtime's workers. A start never fails for want of a priority: the
// priority is applied best effort (raising one needs rights the process may not have).
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <thread>

namespace platform {

enum class ThreadPriority { kIdle, kLowest, kBelowNormal, kNormal, kAboveNormal, kHighest, kTimeCritical };

using NativeThreadEntry = void* (*)(void* argument);

// Starts a detached thread running entry(argument). stackSize 0 takes the default; smaller sizes are
// raised to the system minimum. Returns false when the system refuses the thread.
bool StartDetachedThread(NativeThreadEntry entry, void* argument, size_t stackSize = 0,
                         ThreadPriority priority = ThreadPriority::kNormal);

// Starts a joinable thread running body into *thread (which must not hold a running thread). Every
// joinable thread of the process starts here. Returns false, leaving *thread empty, when the system
// refuses the thread; the caller handles that as its own start failure.
bool LaunchThread(std::thread* thread, std::function<void()> body);

// Applies a priority to the calling thread; best effort, returns false when the system refused it.
bool SetCurrentThreadPriority(ThreadPriority priority);

// Ends the calling thread at once (its stack objects are unwound). Does not return.
[[noreturn]] void ExitCurrentThread();

// Test seam: the next `count` thread starts fail as if the system had refused them.
void FailNextThreadStartsForTest(int count);

}  // namespace platform
