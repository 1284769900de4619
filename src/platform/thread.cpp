/*
 * Starts native threads in two ways, detached through pthreads with a stack size and priority, or
 * joinable through std::thread, and reports a refusal as false. A detached start packs its entry,
 * argument and priority into a heap record, which the new thread unpacks, frees and acts on before
 * it runs the entry. The priority is set from inside the new thread, because it is applied to the
 * calling thread's own id. Both kinds of start first ask a shared counter whether a test wants
 * them to fail.
 */
#include "platform/thread.h"

#include <limits.h>
#include <pthread.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <system_error>

namespace platform {
namespace {

// Number of coming starts that are to fail, shared by both start functions and by every thread
// that calls them. Zero, the normal state, costs a start one atomic load.
std::atomic<int> g_failNextStarts{0};

// Nice values of the priorities for ordinary threads (lower is more urgent).
int NiceOf(ThreadPriority priority) {
    // The values reach both ends of the Linux nice scale, from 19 for the least urgent to -20 for
    // the most urgent. Negative values normally need extra rights, so the three priorities above
    // normal are the ones likely to be refused.
    switch (priority) {
        case ThreadPriority::kIdle:
            return 19;
        case ThreadPriority::kLowest:
            return 10;
        case ThreadPriority::kBelowNormal:
            return 5;
        case ThreadPriority::kNormal:
            return 0;
        case ThreadPriority::kAboveNormal:
            return -5;
        case ThreadPriority::kHighest:
            return -10;
        case ThreadPriority::kTimeCritical:
            return -20;
    }
    // Reached only for a value outside the enumeration, which is treated like normal priority.
    return 0;
}

// Carries the start parameters through the single void* that pthread_create passes on. The starter
// allocates it; ownership goes to the new thread if the start succeeds and stays with the starter
// if it fails.
struct StartRecord {
    NativeThreadEntry entry;
    void* argument;
    ThreadPriority priority;
};

// First function of every detached thread, running in that thread.
void* Trampoline(void* raw) {
    // Copied to the stack and freed before the entry runs, so nothing is leaked if the entry never
    // returns here, for example because it ends the thread with ExitCurrentThread.
    StartRecord record = *static_cast<StartRecord*>(raw);
    delete static_cast<StartRecord*>(raw);
    // Normal priority makes no call, so such a thread keeps the nice value it inherited from its
    // creator, which need not be 0. The result is ignored: a refused priority must not stop the
    // thread from running its entry.
    if (record.priority != ThreadPriority::kNormal) SetCurrentThreadPriority(record.priority);
    return record.entry(record.argument);
}

// Takes one failure from the counter and returns true if there was one. With the counter at 2 and
// three starts at the same time, two of them take 2 to 1 and 1 to 0 and fail, and the third goes
// ahead.
bool ConsumeInjectedFailure() {
    int pending = g_failNextStarts.load();
    while (pending > 0) {
        // On failure the exchange reloads the current value into pending, so the loop condition
        // tests fresh data and the counter cannot drop below zero. The weak form may also fail for
        // no reason, which merely costs another round.
        if (g_failNextStarts.compare_exchange_weak(pending, pending - 1)) return true;
    }
    return false;
}

}  // namespace

// True means only that the thread was created. The entry may not have begun yet, or may already
// have finished, so the argument must stay valid for as long as the thread needs it.
bool StartDetachedThread(NativeThreadEntry entry, void* argument, size_t stackSize, ThreadPriority priority) {
    if (ConsumeInjectedFailure()) return false;
    pthread_attr_t attr;
    if (pthread_attr_init(&attr) != 0) return false;
    // Nobody joins the thread, so it is created detached and the system frees its resources when
    // it ends. The handle received below is therefore dropped.
    pthread_attr_setdetachstate(&attr, PTHREAD_CREATE_DETACHED);
    // Zero leaves the attribute at the system default. Otherwise the minimum acts as a floor,
    // since pthreads rejects smaller sizes: a request for 1 byte becomes PTHREAD_STACK_MIN, while
    // a larger request is passed on as it is.
    if (stackSize != 0) {
        const size_t minimum = static_cast<size_t>(PTHREAD_STACK_MIN);
        pthread_attr_setstacksize(&attr, stackSize < minimum ? minimum : stackSize);
    }
    // Has to live on the heap, because this function may return before the new thread reads the
    // record.
    auto* record = new StartRecord{entry, argument, priority};
    pthread_t thread;
    const int rc = pthread_create(&thread, &attr, Trampoline, record);
    // The attributes are needed only during creation, so they are released here once for both
    // outcomes.
    pthread_attr_destroy(&attr);
    // Trampoline never ran, so the record is still owned here. After a successful start it must
    // not be touched, as the new thread may already have deleted it.
    if (rc != 0) {
        delete record;
        return false;
    }
    return true;
}

// The std::thread is built first and then moved into *thread, so a refused start leaves *thread as
// it was. Assigning over a std::thread that is still joinable calls std::terminate, so the caller
// joins or detaches the old one first. An exception that escapes body also ends the process.
bool LaunchThread(std::thread* thread, std::function<void()> body) {
    if (ConsumeInjectedFailure()) return false;
    try {
        *thread = std::thread(std::move(body));
    } catch (const std::system_error&) {
        // Only the system's refusal becomes false; another exception, such as std::bad_alloc, goes
        // on to the caller.
        return false;
    }
    return true;
}

// On Linux the nice value belongs to each thread, and setpriority accepts a kernel thread id in
// place of a process id, so only the calling thread changes. The id comes from gettid because a
// pthread_t is not a kernel id.
bool SetCurrentThreadPriority(ThreadPriority priority) {
    const id_t tid = static_cast<id_t>(syscall(SYS_gettid));
    return setpriority(PRIO_PROCESS, tid, NiceOf(priority)) == 0;
}

// With glibc the exit unwinds the stack like an exception, so a catch (...) on the way that does
// not rethrow aborts the process. Called from the main thread, it ends that thread while the
// process lives on until its other threads finish.
void ExitCurrentThread() {
    pthread_exit(nullptr);
}

// Replaces the count rather than adding to it, so 0 cancels failures not yet used up. The count is
// spent by whichever starts come next, detached or joinable, on any thread.
void FailNextThreadStartsForTest(int count) {
    g_failNextStarts.store(count);
}

}  // namespace platform
