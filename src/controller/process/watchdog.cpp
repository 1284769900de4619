/*
 * Reports a message whose processing has gone on longer than the time-out. A single background
 * thread wakes once a second and compares the current tick with the trace start held in
 * GlobalInformation, which it reads under the trace lock. Stopping wakes the thread through an
 * event and joins it.
 */
#include "controller/process/watchdog.h"

#include <atomic>
#include <memory>
#include <thread>

#include "controller/global_information.h"
#include "foundation/ctrl_trace/ctrl_trace.h"
#include "foundation/lnq/lnq.h"
#include "platform/clock.h"
#include "platform/event.h"
#include "platform/thread.h"

namespace {

constexpr uint32_t kCheckIntervalMs = 1000;

struct WatchdogThread {
    ~WatchdogThread() {
        stop.Set();
        if (thread.joinable()) thread.join();
    }
    std::thread thread;
    platform::Event stop{true, false};
};

std::unique_ptr<WatchdogThread> g_Watchdog;

}  // namespace

int WatchdogCheck(GlobalInformation& info, uint32_t nowTick) {
    // Skips the lock when there is nothing to watch; the start is read again under the lock
    // because the message may end in between.
    if (info.m_WatchdogTimeout == 0 || info.m_TraceStart == 0) return 0;
    int reported = 0;
    info.LockTrace();
    uint32_t start = info.m_TraceStart;
    // The first comparison guards the unsigned subtraction: start 5000 and now 4990 would
    // otherwise give 4294967286.
    if (start != 0 && nowTick > start && nowTick - start > info.m_WatchdogTimeout) {
        QVOTraceMessage(FAIL_MESSAGE, "WatchDogHandler:: TraceTimeout TraceType=%d timeout = %d",
                        static_cast<int>(info.m_TraceType), static_cast<int>(nowTick - start));
        reported = 1;
    }
    info.UnlockTrace();
    return reported;
}

bool StartWatchdogThread(GlobalInformation& info) {
    if (g_Watchdog) return true;
    auto watchdog = std::make_unique<WatchdogThread>();
    WatchdogThread* self = watchdog.get();
    // The heap object keeps its address when the pointer moves; info must outlive the thread.
    bool started = platform::LaunchThread(&watchdog->thread, [self, &info] {
        platform::SetCurrentThreadPriority(platform::ThreadPriority::kTimeCritical);
        LNQTraceMessage("WatchDogHandler Enabled Timeout=%d", static_cast<int>(info.m_WatchdogTimeout));
        while (self->stop.Wait(kCheckIntervalMs) == platform::WaitResult::kTimedOut) {
            WatchdogCheck(info, platform::TickCount());
        }
    });
    if (!started) return false;
    g_Watchdog = std::move(watchdog);
    return true;
}

void StopWatchdogThread() {
    g_Watchdog.reset();
}
