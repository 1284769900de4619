// Timer: a transferable object whose Execute runs when the timer clock reaches its due time. The clock is
// advanced only by ProcessTimerTick (the XRB clock tick on the main thread), so both duplex sides run the
// same timers at the same point of their input. Pending timers are owned by the timer service's buckets;
// an unscheduled timer is owned by whoever created it. Times and intervals are uint64_t 100 ns units.
#pragma once

#include <cstdint>

#include "foundation/object/std_object.h"

class Timer : public StdObject {
    DECLARE_STD_CLASS(Timer)
  public:
    Timer() = default;
    ~Timer() override;
    void DefineFields(int16_t version, int32_t withStatics) override;

    // Timer operations in slot order. Scheduling at t first unschedules a scheduled timer, raises t to the
    // timer clock when t is earlier, and queues the timer in the bucket of t. SetMilliseconds (0) and
    // SetSeconds (0) schedule at now (the next tick). An interval of 0 for the operations that step from a
    // boundary or from the last due time (SetSecondsOnBoundary, SetSecondsFromLast, Reschedule) schedules
    // nothing (the timer stays as it was) and traces a warning: there is no next boundary, and a repeat at
    // the same due time would run again and again in one tick.
    virtual void ScheduleAt(uint64_t time);
    virtual void SetMilliseconds(uint32_t milliseconds);      // now + ms
    virtual void SetSeconds(uint32_t seconds);                // now + s
    virtual void SetSecondsOnBoundary(uint32_t seconds);      // first whole multiple of s after now
    virtual void SetSecondsFromLast(uint32_t seconds);        // m_TimeScheduled + s
    virtual void Reschedule();                                // m_TimeScheduled + m_Interval
    virtual void ScheduleNow();                               // now: runs at the next tick
    virtual void Cancel();                                    // unschedule; nothing when not scheduled
    virtual void WriteName(char* buffer, size_t bufferSize);  // NUL-terminated name; class name here
    virtual uint64_t GetTimeScheduled() { return m_TimeScheduled; }
    virtual int32_t IsScheduled() { return m_Scheduled; }
    // Destroys the timer now, or right after Execute returns when called from inside Execute.
    virtual void Delete();
    virtual int32_t IsExecuting() { return m_Executing; }
    virtual void Execute() {}

    // Transferred members, in the order DefineFields describes them.
    uint64_t m_TimeScheduled = 0;    // due time, 100 ns units
    uint64_t m_Interval = 0;         // last interval given to a Set... operation, 100 ns units
    ObjectLink m_TimerThread;        // link in its bucket's queue
    int32_t m_Scheduled = 0;         // BOOL: queued in a bucket
    int32_t m_Delete = 0;            // BOOL: destroy when Execute returns
    int32_t m_Executing = 0;         // BOOL: Execute is running
    int64_t m_ExecutingThread = -1;  // thread running Execute, -1 otherwise (never transferred)
    // The tick (ProcessTimerTick's count) in which the timer last ran and the due time of that run (never
    // transferred): a timer that comes due again in the same tick without a later due time waits for the
    // next tick.
    uint64_t m_RunTick = 0;
    uint64_t m_RunDue = 0;

  protected:
    // Execute of this timer runs now on a thread of this process. An executing mark that arrived with a
    // received state has no executing thread: there is no execution to wait for or to defer to.
    bool IsExecutingHere() const { return m_Executing && m_ExecutingThread != -1; }
    // Zero-interval guard of the stepping operations: traces and returns 0 when interval is 0.
    int AcceptInterval(const char* operation, uint64_t interval);
    // m_Interval = interval; schedule at the timer clock + interval.
    void ScheduleAfter(uint64_t interval);
    void ScheduleAtLocked(uint64_t time);
    void CancelLocked();
};
