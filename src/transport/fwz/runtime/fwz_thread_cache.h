// Threads for the work each connection starts (the GJV heartbeat thread and its watch): a thread whose job
// has ended waits a while for the next job before it ends, so that a connection opened soon after another
// one has ended takes a waiting thread instead of the system's thread start (which, on a busy machine, can
// cost milliseconds before the new thread first runs).
#pragma once

#include <functional>

// Runs `job` on a waiting thread, or on a new one → false when no thread could be started (the job is then
// not run). The job's end is not waited for here: a job that must be waited for tells so itself.
bool FwzRunOnCachedThread(std::function<void()> job);

// How many threads wait for a job now (for tests).
int FwzCachedThreadsWaiting();

// How many threads the cache has now, running a job or waiting for one (for tests).
int FwzCachedThreads();
