/*
 * Puts a timer into the timer service's buckets, takes it out again and destroys it safely while
 * another thread may be running it. The public scheduling calls work out a due time and pass it to
 * ScheduleAtLocked, which does the filing; CancelLocked undoes it. Both expect the caller to hold
 * the timer lock already. ProcessTimerTick later unfiles a due timer and runs its Execute.
 */
#include "foundation/object/timer.h"

#include <chrono>
#include <cstdio>
#include <thread>

#include "foundation/lnq/lnq_trace.h"
#include "foundation/object/timer_master.h"
#include "platform/process.h"

IMPLEMENT_STD_CLASS(Timer, StdObject)

namespace {

// A due time never wraps past the end of the clock: it stops at the last one.
uint64_t Later(uint64_t time, uint64_t interval) {
    // Comparing against the room left avoids computing an overflowing sum: with time = UINT64_MAX
    // - 3 and interval = 5, 5 > 3 gives UINT64_MAX.
    return interval > UINT64_MAX - time ? UINT64_MAX : time + interval;
}

TimerMaster* RequireTimerMaster() {
    TimerMaster* master = GetTimerMaster();
    if (master == nullptr) StdObjectAssertFailed("g_TimerMaster != NULL", "timer", __LINE__);
    return master;
}

}  // namespace

Timer::~Timer() {
    // May be null here: DeleteTimers clears the global master before it destroys the buckets and
    // their timers.
    TimerMaster* master = GetTimerMaster();
    TimerLockScope scope(master);
    if (m_Scheduled && master != nullptr) CancelLocked();
    while (IsExecutingHere()) {
        if (m_ExecutingThread == TimerThreadId()) {
            LNQFailMessage("Deadlock:  delete called from timer execute thread.");
            platform::EndProcess(kLnqFailExitCode);
        }
        // The thread running Execute needs this lock to clear m_Executing, so holding it while
        // waiting would never end.
        scope.Release();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
        scope.Retake();
    }
    // Execute may have scheduled the timer again during the wait; left queued, its bucket would
    // point at a destroyed object.
    if (m_Scheduled && master != nullptr) CancelLocked();
}

void Timer::DefineFields(int16_t version, int32_t /*withStatics*/) {
    StdObject::DefineFields(version, 0);
    if (version <= 0) return;
    STD_FIELD(m_TimeScheduled, FT_TIME);
    STD_FIELD(m_Interval, FT_TIME);
    STD_FIELD(m_TimerThread, FT_OBJECT_LINK);
    STD_FIELD(m_Scheduled, FT_BOOL);
    STD_FIELD(m_Delete, FT_BOOL);
    STD_FIELD(m_Executing, FT_BOOL);
}

int Timer::AcceptInterval(const char* operation, uint64_t interval) {
    if (interval != 0) return 1;
    char name[128];
    WriteName(name, sizeof(name));
    LNQTraceMessage("Timer::%s !WARNING! - interval of 0 for %s, timer not scheduled", operation, name);
    return 0;
}

void Timer::ScheduleAtLocked(uint64_t time) {
    TimerMaster* master = RequireTimerMaster();
    // Must come before m_TimeScheduled changes, because RemoveTimer finds the bucket from the old
    // due time.
    if (m_Scheduled) CancelLocked();
    if (time < master->m_CurrentTime) time = master->m_CurrentTime;
    m_TimeScheduled = time;
    m_Scheduled = 1;
    master->m_TimerBuckets->AddTimer(this);
}

void Timer::CancelLocked() {
    if (!m_Scheduled) return;
    // A timer marked scheduled whose link is cleared sits in no bucket (a received timer whose receive was
    // refused): there is nothing to unlink.
    if (m_TimerThread.IsLinked()) RequireTimerMaster()->m_TimerBuckets->RemoveTimer(this, false);
    m_Scheduled = 0;
}

void Timer::ScheduleAt(uint64_t time) {
    TimerLockScope scope(GetTimerMaster());
    ScheduleAtLocked(time);
}

void Timer::ScheduleAfter(uint64_t interval) {
    m_Interval = interval;
    TimerLockScope scope(GetTimerMaster());
    ScheduleAtLocked(Later(RequireTimerMaster()->m_CurrentTime, interval));
}

void Timer::SetMilliseconds(uint32_t milliseconds) {
    ScheduleAfter(milliseconds * kTimerUnitsPerMillisecond);
}

void Timer::SetSeconds(uint32_t seconds) {
    ScheduleAfter(seconds * kTimerUnitsPerSecond);
}

void Timer::SetSecondsOnBoundary(uint32_t seconds) {
    const uint64_t interval = seconds * kTimerUnitsPerSecond;
    // Returns before m_Interval is overwritten, so a refused 0 keeps the earlier interval for
    // Reschedule.
    if (!AcceptInterval("SetSecondsOnBoundary", interval)) return;
    m_Interval = interval;
    TimerLockScope scope(GetTimerMaster());
    const uint64_t time = Later(RequireTimerMaster()->m_CurrentTime, interval);
    // Rounds down to a multiple of the interval, still later than now: at 12 s with interval 5 s,
    // 17 - 17 % 5 = 15 s; at exactly 10 s, also 15 s.
    ScheduleAtLocked(time - time % interval);
}

void Timer::SetSecondsFromLast(uint32_t seconds) {
    const uint64_t interval = seconds * kTimerUnitsPerSecond;
    if (!AcceptInterval("SetSecondsFromLast", interval)) return;
    m_Interval = interval;
    TimerLockScope scope(GetTimerMaster());
    ScheduleAtLocked(Later(m_TimeScheduled, interval));
}

void Timer::Reschedule() {
    if (!AcceptInterval("Reschedule", m_Interval)) return;
    TimerLockScope scope(GetTimerMaster());
    // Steps from the due time, not from the clock, so late ticks add no drift: due 10 s, interval
    // 5 s, run at 12 s gives 15 s. If the clock is already at 17 s, ScheduleAtLocked raises it to
    // 17 s.
    ScheduleAtLocked(Later(m_TimeScheduled, m_Interval));
}

void Timer::ScheduleNow() {
    TimerLockScope scope(GetTimerMaster());
    ScheduleAtLocked(RequireTimerMaster()->m_CurrentTime);
}

void Timer::Cancel() {
    TimerLockScope scope(GetTimerMaster());
    CancelLocked();
}

void Timer::WriteName(char* buffer, size_t bufferSize) {
    if (buffer == nullptr || bufferSize == 0) return;
    std::snprintf(buffer, bufferSize, "%s", GetClassName());
}

void Timer::Delete() {
    if (IsExecutingHere()) {
        // ProcessTimerTick still uses the timer after Execute returns, so it destroys the timer
        // itself once it sees this mark.
        m_Delete = 1;
        return;
    }
    DestroyObject(this);
}
