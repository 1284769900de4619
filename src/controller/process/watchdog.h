// The watchdog: a thread that notices a message whose handler runs longer than the watchdog time-out.
// Handlers announce a message (GlobalInformation::TraceStart) only while their class's trace flag is
// set, so only those messages are watched. The thread runs from start-up to the end of the process.
#pragma once

#include <cstdint>

class GlobalInformation;

// One check: when a message is in processing and now - trace start exceeds the time-out, reports
// "WatchDogHandler:: TraceTimeout TraceType=%d timeout = %d" (category FAIL_MESSAGE) and returns 1.
int WatchdogCheck(GlobalInformation& info, uint32_t nowTick);
// Starts the watchdog thread (one per process) → false when the thread could not be started.
bool StartWatchdogThread(GlobalInformation& info);
// Stops and joins the thread (tests and orderly ends).
void StopWatchdogThread();
