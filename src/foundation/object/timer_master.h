// The timer service: TimerMaster (the singleton with the timer clock) owns a CTimerBucketMaster, a wheel of
// CTimerBucket queues that spans one day (10,000 buckets of 8.64 s by default). The controller calls
// ProcessTimerTick for every clock tick; due timers run in due order on the calling (main) thread. All
// three classes are transferable; the standby side takes the received singleton over in TransferComplete.
#pragma once

#include <cstdint>
#include <string>

#include "foundation/object/object_array.h"
#include "foundation/object/std_object.h"
#include "foundation/object/timer.h"

class LockObject;

// 100 ns units.
constexpr uint64_t kTimerUnitsPerMillisecond = 10'000;
constexpr uint64_t kTimerUnitsPerSecond = 10'000'000;
constexpr uint64_t kTimerWheelSpan = 864'000'000'000;  // one day

// The width of each of `buckets` buckets on the one-day wheel: the span divided by the count, rounded to
// the nearest unit, at least 1.
constexpr uint64_t TimerBucketWidth(int32_t buckets) {
    const uint64_t width =
        (kTimerWheelSpan + static_cast<uint64_t>(buckets) / 2) / static_cast<uint64_t>(buckets);
    return width == 0 ? 1 : width;
}
// The bucket of a due time on that wheel; a last slice that the rounding leaves past the end joins the last
// bucket.
constexpr int32_t TimerBucketIndex(uint64_t time, int32_t buckets) {
    const uint64_t index = (time % kTimerWheelSpan) / TimerBucketWidth(buckets);
    return index > static_cast<uint64_t>(buckets - 1) ? buckets - 1 : static_cast<int32_t>(index);
}
constexpr int32_t kDefaultTimerBucketCount = 10'000;

// One slice of the wheel: a queue of timers linked through Timer::m_TimerThread, sorted lazily.
class CTimerBucket : public StdObject {
    DECLARE_STD_CLASS(CTimerBucket)
  public:
    CTimerBucket();
    ~CTimerBucket() override;  // destroys every timer still queued
    void DefineFields(int16_t version, int32_t withStatics) override;

    void AddTimer(Timer* timer);     // append at the tail; keeps or sets the sorting mark
    void RemoveTimer(Timer* timer);  // unlink; the link words become -1
    Timer* FirstTimer();             // sorts when marked and two or more are queued; none when empty
    void SortQueue();

    ObjectList m_TimerQueue;       // timers in due order once sorted
    int32_t m_MultiThreaded = 0;   // BOOL: the master's value
    bool m_bNeedsSorting = false;  // the queue must be sorted before its head is taken

  private:
    // This process's knowledge, not part of the state: the first m_InOrder timers of the queue are known
    // to be in due order (0 when nothing is known, as for a received bucket). A sort then only moves the
    // timers appended after them.
    int32_t m_InOrder = 0;
};

class CTimerBucketMaster : public StdObject {
    DECLARE_STD_CLASS(CTimerBucketMaster)
  public:
    CTimerBucketMaster();  // factory form: no bucket lock
    CTimerBucketMaster(int32_t bucketCount, int32_t multiThreaded);
    ~CTimerBucketMaster() override;
    void DefineFields(int16_t version, int32_t withStatics) override;
    void TransferComplete(int16_t version) override;
    virtual void RequestRegistration();

    void AddTimer(Timer* timer);
    // wasExecuted: counted in m_timersExecuted (taken out to run), else in m_timersDeleted.
    void RemoveTimer(Timer* timer, bool wasExecuted);
    // Takes a due timer out of `bucket` (the bucket of its due time) to run it: counted as executed.
    void TakeDueTimer(CTimerBucket* bucket, Timer* timer);
    // Buckets a tick at `now` must scan, in scan order: first index and count. Updates m_lastTimeChecked.
    // A forward jump of at least the wheel's span less one bucket width can land in (or just before) the
    // bucket last checked, so it scans every bucket.
    void BucketsToScan(uint64_t now, int32_t* firstIndex, int32_t* count);
    CTimerBucket* BucketAt(int32_t index);    // the bucket; an index or bucket missing is fatal
    CTimerBucket* FindBucket(int32_t index);  // the bucket, or none
    int32_t BucketIndexOf(uint64_t time);
    int32_t BucketCount();
    void AppendStatistics(std::string& text);

    uint64_t m_lastTimeChecked = 0;    // time of the last scan by a tick; 0 = never
    StdArray<CTimerBucket> m_Buckets;  // the wheel, one bucket per slice of the day
    int32_t m_cBuckets = 0;            // 0 means 10,000
    bool m_RegistrationRequested = false;
    bool m_BucketsRegistered = false;
    int32_t m_activeTimerCount = 0;         // timers now in buckets
    int32_t m_totalTimerCount = 0;          // timers ever added
    int32_t m_maxTimers = 0;                // largest m_activeTimerCount seen
    int32_t m_maxTimersInSingleBucket = 0;  // longest queue seen after an add
    int32_t m_timersExecuted = 0;           // timers taken out to run
    int32_t m_timersDeleted = 0;            // timers taken out before they ran
    uint64_t m_BucketWidth = 0;
    uint64_t m_WheelSpan = 0;
    bool m_BucketsCreated = false;
    bool m_ReceivedByTransfer = false;
    LockObject* m_BucketLock = nullptr;  // "TimerBucketManager", only when multi-threaded
    int32_t m_MultiThreaded = 0;         // BOOL: TimerMaster::m_MultiThreaded at construction

  private:
    // The lazy set-up is done (buckets made or taken over, registered when asked, geometry computed).
    bool BucketsReady() const {
        return m_BucketWidth != 0 && m_BucketsCreated && (!m_RegistrationRequested || m_BucketsRegistered);
    }
    void EnsureBuckets() {
        if (!BucketsReady()) SetUpBuckets();
    }
    void SetUpBuckets();
    // With the buckets ready: the index of a time, and the bucket at an index (a missing one is fatal).
    int32_t IndexOf(uint64_t time) const;
    CTimerBucket* BucketAtIndex(int32_t index);
    void Unfile(CTimerBucket* bucket, Timer* timer, bool wasExecuted);

    int32_t m_BucketsInUse = 0;  // the count of the geometry, computed with it
};

class TimerMaster : public StdObject {
    DECLARE_STD_CLASS(TimerMaster)
  public:
    TimerMaster();  // factory form
    ~TimerMaster() override;
    void DefineFields(int16_t version, int32_t withStatics) override;
    void Register() override;
    void TransferComplete(int16_t version) override;

    // Take or release the timer lock when it exists; Lock returns 1 when taken, 0 when the calling thread
    // already holds it (nothing taken) or there is no lock.
    int Lock();
    void Unlock();

    CTimerBucketMaster* m_TimerBuckets = nullptr;  // owned
    uint64_t m_CurrentTime = 0;                    // the timer clock, set by every tick
    uint64_t m_LocalTime = 0;                      // local time given with the last tick
    LockObject* m_TimerLock = nullptr;             // "TimeMaster"; taken only when m_MultiThreaded

    // Transferred statics.
    static int32_t m_MultiThreaded;    // BOOL: timer operations take the timer lock
    static uint64_t m_SyncCheckValue;  // sum (wrapping) of the due times of every timer that ran
};

// Takes the timer lock for a scope when timers run multi-threaded; nothing otherwise. Locks do not nest:
// when the calling thread already holds the lock, the scope takes and releases nothing.
class TimerLockScope {
  public:
    explicit TimerLockScope(TimerMaster* master) : m_Master(master) {
        if (m_Master != nullptr && TimerMaster::m_MultiThreaded) m_Taken = m_Master->Lock();
    }
    ~TimerLockScope() {
        if (m_Taken) m_Master->Unlock();
    }
    TimerLockScope(const TimerLockScope&) = delete;
    TimerLockScope& operator=(const TimerLockScope&) = delete;
    void Release() {
        if (m_Taken) m_Master->Unlock();
        m_Taken = 0;
    }
    void Retake() {
        if (m_Master != nullptr && TimerMaster::m_MultiThreaded && !m_Taken) m_Taken = m_Master->Lock();
    }

  private:
    TimerMaster* m_Master;
    int m_Taken = 0;
};

// Id of the calling thread, read from the system once per thread (a tick runs without a system call).
int64_t TimerThreadId();

// The process-wide singleton (none before InitTimers and after DeleteTimers).
TimerMaster* GetTimerMaster();

void InitTimers(int32_t multiThreaded, int32_t bucketCount);
void InitTimers(int32_t multiThreaded, int32_t bucketCount, uint64_t currentTime, uint64_t localTime);
void RegisterTimers();
void ProcessTimerTick(uint64_t currentTime, uint64_t localTime);
// The farthest a clock tick may follow the last one and still run the timers (a day, in 100 ns units).
inline constexpr uint64_t kTimerClockMaxStep = 24ull * 3600 * 10000000;
// Whether a clock tick of `time` that follows the last tick `last` (0: none yet) moves the timer clock: not
// one before the last, nor one more than kTimerClockMaxStep after it. A tick that jumps is not given to the
// timers (a timer rescheduled from a clock that jumped would not run again once the clock is back); the
// tick after it is judged against it, so a clock that stays where it jumped runs the timers again from
// there. The last tick is part of the transferred model, so both sides of a pair decide alike.
bool TimerClockTakes(uint64_t last, uint64_t time);
// The timer clock after a tick of `time` that follows the last tick `last`, from the timer clock `timers`
// (0: none yet). The timer clock keeps the time that passed, not the time the clock shows: a tick up to
// kTimerClockMaxStep after the timer clock sets it to the tick (the normal case, and a clock that comes
// back); a clock that stays where it jumped moves it on by the step from the last tick; a tick that jumps
// leaves it. So a periodic timer keeps its period through a clock that jumps, stays and returns, and no
// timer falls due for time that did not pass.
uint64_t NextTimerClock(uint64_t timers, uint64_t last, uint64_t time);
uint64_t GetTimerTime();
uint64_t GetTimerLocalTime();
void GetTimerTimes(uint64_t* currentTime, uint64_t* localTime);
int64_t GetTimerZoneDelta();         // current minus local time, 100 ns units
int32_t GetTimerZoneDeltaMinutes();  // the same in whole minutes
void LockTimers();
void UnlockTimers();
uint64_t ReadAndResetSyncCheckValue();
void DeleteTimers();
// Appends the counters and the list of pending timers (see TimerMaster docs) to text.
void AppendTimerStatistics(std::string& text);
// "%02d/%02d/%04d %02d:%02d:%02d.%03d" (month, day, year, hour, minute, second, ms) of a UTC timer time.
std::string FormatTimerTime(uint64_t time);
