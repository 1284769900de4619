#include "foundation/object/timer_master.h"

#include <algorithm>
#include <cstdio>
#include <vector>

#include "foundation/lnq/lnq_trace.h"
#include "foundation/sync/lock_object.h"
#include "platform/clock.h"
#include "platform/host.h"

IMPLEMENT_STD_CLASS(CTimerBucket, StdObject)
IMPLEMENT_STD_CLASS(CTimerBucketMaster, StdObject)
IMPLEMENT_STD_CLASS(TimerMaster, StdObject)

int32_t TimerMaster::m_MultiThreaded = 0;
uint64_t TimerMaster::m_SyncCheckValue = 0;

namespace {

TimerMaster* g_TimerMaster = nullptr;

// Assertion failures of the timer service name the source "timer".
[[noreturn]] void TimerAssertFailed(const char* expression, int line) {
    StdObjectAssertFailed(expression, "timer", line);
}

// Takes the bucket lock for a scope when the bucket master has one.
class BucketLockScope {
  public:
    explicit BucketLockScope(LockObject* lock) : m_Lock(lock) {
        if (m_Lock != nullptr) m_Taken = m_Lock->Lock();
    }
    ~BucketLockScope() {
        if (m_Taken) m_Lock->Unlock();
    }
    BucketLockScope(const BucketLockScope&) = delete;
    BucketLockScope& operator=(const BucketLockScope&) = delete;

  private:
    LockObject* m_Lock;
    int m_Taken = 0;
};

bool EarlierDue(const Timer* a, const Timer* b) {
    return a->m_TimeScheduled < b->m_TimeScheduled;
}

}  // namespace

// ---- CTimerBucket -------------------------------------------------------------------------------------

CTimerBucket::CTimerBucket() {
    m_TimerQueue.linkOffset = MemberOffsetOf(&Timer::m_TimerThread);
}

CTimerBucket::~CTimerBucket() {
    while (StdObjectBase* element = m_TimerQueue.RemoveHead()) {
        Timer* timer = static_cast<Timer*>(element);
        timer->m_Scheduled = 0;
        DestroyObject(timer);
    }
}

void CTimerBucket::DefineFields(int16_t version, int32_t /*withStatics*/) {
    StdObject::DefineFields(version, 0);
    if (version <= 0) return;
    STD_FIELD(m_MultiThreaded, FT_BOOL);
    STD_FIELD(m_bNeedsSorting, FT_ONE_BYTE_BOOL);
    STD_FIELD(m_TimerQueue, FT_OBJECT_LIST);
}

void CTimerBucket::AddTimer(Timer* timer) {
    const bool wasEmpty = m_TimerQueue.first == nullptr;
    const Timer* previousTail = static_cast<const Timer*>(m_TimerQueue.last);
    const bool inOrder = m_InOrder == m_TimerQueue.count && (wasEmpty || !EarlierDue(timer, previousTail));
    m_TimerQueue.AddTail(timer);
    if (inOrder) ++m_InOrder;
    if (wasEmpty || m_bNeedsSorting) {
        m_bNeedsSorting = true;
        return;
    }
    m_bNeedsSorting = EarlierDue(timer, previousTail);
}

void CTimerBucket::RemoveTimer(Timer* timer) {
    // Whether the timer was in the ordered part or after it, one fewer of the first timers stays in order.
    if (m_InOrder > 0) --m_InOrder;
    m_TimerQueue.Unlink(timer);
}

Timer* CTimerBucket::FirstTimer() {
    if (m_TimerQueue.first != nullptr && m_bNeedsSorting) SortQueue();
    return static_cast<Timer*>(m_TimerQueue.first);
}

void CTimerBucket::SortQueue() {
    if (m_TimerQueue.count < 2) return;
    // Stable by due time: equal times keep their insertion order. The timers after the ordered part were
    // appended since the last sort; when few, each is moved in place behind the last timer due no later
    // than it (the ordered part is usually long and the newcomers few).
    constexpr int32_t kInsertionLimit = 32;
    if (m_TimerQueue.count - m_InOrder <= kInsertionLimit) {
        auto due = [](const StdObjectBase* element) {
            return static_cast<const Timer*>(element)->m_TimeScheduled;
        };
        StdObjectBase* element = m_TimerQueue.last;
        for (int32_t i = m_TimerQueue.count - 1; i > m_InOrder; --i)
            element = m_TimerQueue.LinkOf(element).previous;
        if (m_InOrder == 0) element = m_TimerQueue.Next(element);  // a first timer is in order by itself
        while (element != nullptr) {
            StdObjectBase* next = m_TimerQueue.Next(element);
            const uint64_t time = due(element);
            StdObjectBase* before = m_TimerQueue.LinkOf(element).previous;
            if (time < due(before)) {
                // Everything before it is in order: its place is before the first timer due later. That is
                // looked for from whichever end the due times make nearer (a periodic timer set again
                // lands near the head of its bucket, a late one near the tail).
                const uint64_t head = due(m_TimerQueue.first);
                if (time < head || time - head < due(before) - time) {
                    before = m_TimerQueue.first;
                    while (!(time < due(before))) before = m_TimerQueue.Next(before);
                } else {
                    for (StdObjectBase* previous = m_TimerQueue.LinkOf(before).previous;
                         previous != nullptr && time < due(previous);
                         previous = m_TimerQueue.LinkOf(previous).previous)
                        before = previous;
                }
                m_TimerQueue.Unlink(element);
                m_TimerQueue.InsertBefore(element, before);
            }
            element = next;
        }
    } else {
        // The scratch list is reused between sorts (the model runs on one thread; multi-threaded use holds
        // the bucket lock).
        static std::vector<Timer*> scratch;
        scratch.clear();
        while (StdObjectBase* element = m_TimerQueue.RemoveHead())
            scratch.push_back(static_cast<Timer*>(element));
        std::stable_sort(scratch.begin(), scratch.end(), EarlierDue);
        for (Timer* timer : scratch) m_TimerQueue.AddTail(timer);
        scratch.clear();
    }
    m_InOrder = m_TimerQueue.count;
    m_bNeedsSorting = false;
}

// ---- CTimerBucketMaster -------------------------------------------------------------------------------

CTimerBucketMaster::CTimerBucketMaster() : m_MultiThreaded(TimerMaster::m_MultiThreaded) {}

CTimerBucketMaster::CTimerBucketMaster(int32_t bucketCount, int32_t multiThreaded)
    : m_cBuckets(bucketCount), m_MultiThreaded(multiThreaded) {
    if (m_MultiThreaded) m_BucketLock = new LockObject("TimerBucketManager");
}

CTimerBucketMaster::~CTimerBucketMaster() {
    // The master owns the buckets it made and those it took over when a transfer completed. Buckets only
    // rebuilt by a receive that is then refused belong to that receive, which destroys them itself.
    if (m_BucketsCreated || m_ReceivedByTransfer)
        for (int32_t i = 0; i < m_Buckets.GetSize(); ++i) DestroyObject(m_Buckets.GetAt(i));
    m_Buckets.SetSize(0);
    delete m_BucketLock;
}

void CTimerBucketMaster::DefineFields(int16_t version, int32_t /*withStatics*/) {
    StdObject::DefineFields(version, 0);
    if (version <= 0) return;
    STD_FIELD(m_Buckets, FT_EMBEDDED);
    STD_FIELD(m_cBuckets, FT_LONG);
    STD_FIELD(m_activeTimerCount, FT_LONG);
    STD_FIELD(m_totalTimerCount, FT_LONG);
    STD_FIELD(m_maxTimers, FT_LONG);
    STD_FIELD(m_timersExecuted, FT_LONG);
    STD_FIELD(m_timersDeleted, FT_LONG);
    STD_FIELD(m_maxTimersInSingleBucket, FT_LONG);
    STD_FIELD(m_lastTimeChecked, FT_TIME);
    STD_FIELD(m_MultiThreaded, FT_BOOL);
}

void CTimerBucketMaster::TransferComplete(int16_t /*version*/) {
    m_ReceivedByTransfer = true;
    m_BucketWidth = 0;  // the next bucket operation recomputes the geometry and keeps the received buckets
}

void CTimerBucketMaster::RequestRegistration() {
    m_RegistrationRequested = true;
    // The master itself is part of the state from now on, since the registered TimerMaster refers to it;
    // its buckets follow when they are made on first use.
    if (!IsRegistered()) Register();
}

void CTimerBucketMaster::SetUpBuckets() {
    if (m_ReceivedByTransfer && m_Buckets.GetSize() > 0) {
        m_BucketsCreated = true;
        m_BucketsRegistered = true;
    } else {
        // A master received before its sender had set any timer brings no buckets: it makes its own, and
        // registers them when it was registered itself (it is part of the transferable state).
        if (m_ReceivedByTransfer && IsRegistered()) m_RegistrationRequested = true;
        if (m_cBuckets <= 0) m_cBuckets = kDefaultTimerBucketCount;
        if (!m_BucketsCreated) {
            m_Buckets.SetSize(m_cBuckets);
            for (int32_t i = 0; i < m_cBuckets; ++i) {
                CTimerBucket* bucket = new CTimerBucket();
                bucket->m_MultiThreaded = m_MultiThreaded;
                m_Buckets.SetAt(i, bucket);
            }
            m_BucketsCreated = true;
        }
        if (m_RegistrationRequested && !m_BucketsRegistered) {
            if (!IsRegistered()) Register();
            for (int32_t i = 0; i < m_Buckets.GetSize(); ++i) m_Buckets.GetAt(i)->Register();
            m_BucketsRegistered = true;
        }
    }
    const int32_t count = BucketCount();
    m_BucketsInUse = count;
    m_WheelSpan = kTimerWheelSpan;
    m_BucketWidth = TimerBucketWidth(count);
}

int32_t CTimerBucketMaster::BucketCount() {
    // A received master brings its buckets; otherwise m_cBuckets of them are created.
    const int32_t count = m_Buckets.GetSize() > 0 ? m_Buckets.GetSize() : m_cBuckets;
    return count > 0 ? count : kDefaultTimerBucketCount;
}

int32_t CTimerBucketMaster::IndexOf(uint64_t time) const {
    // TimerBucketIndex with the width worked out once when the buckets were set up (for the usual count
    // a constant, which the compiler divides by without a division).
    constexpr uint64_t kDefaultWidth = TimerBucketWidth(kDefaultTimerBucketCount);
    if (m_BucketWidth == 0) return TimerBucketIndex(time, m_BucketsInUse);
    const uint64_t index = m_BucketWidth == kDefaultWidth ? (time % kTimerWheelSpan) / kDefaultWidth
                                                          : (time % kTimerWheelSpan) / m_BucketWidth;
    return index > static_cast<uint64_t>(m_BucketsInUse - 1) ? m_BucketsInUse - 1
                                                             : static_cast<int32_t>(index);
}

CTimerBucket* CTimerBucketMaster::BucketAtIndex(int32_t index) {
    if (index < 0 || index > m_Buckets.GetUpperBound())
        TimerAssertFailed("i <= m_Buckets.GetUpperBound()", __LINE__);
    CTimerBucket* bucket = m_Buckets.GetAt(index);
    if (bucket == nullptr) TimerAssertFailed("ptb", __LINE__);
    return bucket;
}

int32_t CTimerBucketMaster::BucketIndexOf(uint64_t time) {
    EnsureBuckets();
    return IndexOf(time);
}

CTimerBucket* CTimerBucketMaster::FindBucket(int32_t index) {
    EnsureBuckets();
    if (index < 0 || index > m_Buckets.GetUpperBound()) return nullptr;
    return m_Buckets.GetAt(index);
}

CTimerBucket* CTimerBucketMaster::BucketAt(int32_t index) {
    EnsureBuckets();
    return BucketAtIndex(index);
}

void CTimerBucketMaster::AddTimer(Timer* timer) {
    EnsureBuckets();
    BucketLockScope scope(m_BucketLock);
    CTimerBucket* bucket = BucketAtIndex(IndexOf(timer->m_TimeScheduled));
    bucket->AddTimer(timer);
    if (timer->m_TimeScheduled < m_lastTimeChecked) m_lastTimeChecked = timer->m_TimeScheduled;
    ++m_activeTimerCount;
    ++m_totalTimerCount;
    m_maxTimers = std::max(m_maxTimers, m_activeTimerCount);
    m_maxTimersInSingleBucket = std::max(m_maxTimersInSingleBucket, bucket->m_TimerQueue.count);
}

void CTimerBucketMaster::Unfile(CTimerBucket* bucket, Timer* timer, bool wasExecuted) {
    bucket->RemoveTimer(timer);
    --m_activeTimerCount;
    if (wasExecuted)
        ++m_timersExecuted;
    else
        ++m_timersDeleted;
}

void CTimerBucketMaster::RemoveTimer(Timer* timer, bool wasExecuted) {
    EnsureBuckets();
    BucketLockScope scope(m_BucketLock);
    Unfile(BucketAtIndex(IndexOf(timer->m_TimeScheduled)), timer, wasExecuted);
}

void CTimerBucketMaster::TakeDueTimer(CTimerBucket* bucket, Timer* timer) {
    BucketLockScope scope(m_BucketLock);
    Unfile(bucket, timer, true);
}

void CTimerBucketMaster::BucketsToScan(uint64_t now, int32_t* firstIndex, int32_t* count) {
    EnsureBuckets();
    BucketLockScope scope(m_BucketLock);
    const int32_t buckets = m_BucketsInUse;
    if (m_lastTimeChecked > now) m_lastTimeChecked = 0;  // the clock went back: scan everything
    const int32_t nowIndex = IndexOf(now);
    if (m_lastTimeChecked == 0) {
        *firstIndex = nowIndex;
        *count = buckets;
    } else if (now - m_lastTimeChecked >= m_WheelSpan - m_BucketWidth) {
        // A jump this long can end in the bucket last checked (or the one before it): every bucket may
        // hold a timer that is due now.
        *firstIndex = IndexOf(m_lastTimeChecked);
        *count = buckets;
    } else {
        const int32_t first = IndexOf(m_lastTimeChecked);
        *firstIndex = first;
        *count = nowIndex >= first ? nowIndex - first + 1 : nowIndex + buckets - first + 1;
    }
    m_lastTimeChecked = now;
}

void CTimerBucketMaster::AppendStatistics(std::string& text) {
    int32_t total, active, executed, deleted, maxTimers, maxInBucket;
    {
        BucketLockScope scope(m_BucketLock);
        total = m_totalTimerCount;
        active = m_activeTimerCount;
        executed = m_timersExecuted;
        deleted = m_timersDeleted;
        maxTimers = m_maxTimers;
        maxInBucket = m_maxTimersInSingleBucket;
    }
    char line[512];
    std::snprintf(
        line, sizeof(line),
        "\nTimer Statistics:\n%6d Set since start up\n%6d Pending\n%6d Executed\n"
        "%6d Deleted prior to execution\n%6d Maximum pending timers\n%6d Maximum timers in a single "
        "bucket\n\n",
        total, active, executed, deleted, maxTimers, maxInBucket);
    text += line;
}

// ---- TimerMaster --------------------------------------------------------------------------------------

TimerMaster::TimerMaster() : m_TimerLock(new LockObject("TimeMaster")) {}

TimerMaster::~TimerMaster() {
    if (g_TimerMaster == this) g_TimerMaster = nullptr;
    DestroyObject(m_TimerBuckets);
    m_TimerBuckets = nullptr;
    delete m_TimerLock;
}

void TimerMaster::DefineFields(int16_t version, int32_t withStatics) {
    StdObject::DefineFields(version, 0);
    if (version <= 0) return;
    STD_FIELD(m_TimerBuckets, FT_OBJECT_REF);
    STD_FIELD(m_CurrentTime, FT_TIME);
    STD_FIELD(m_LocalTime, FT_TIME);
    if (!withStatics) return;
    STD_STATIC_FIELD(m_MultiThreaded, FT_BOOL);
    STD_STATIC_FIELD(m_SyncCheckValue, FT_TIME);
}

void TimerMaster::Register() {
    StdObject::Register();
    if (m_TimerBuckets != nullptr) m_TimerBuckets->RequestRegistration();
}

// The received service takes over from the one this side ran. The older one is retired with its bucket
// master, buckets and queued timers (it owns them): destroyed when the receive is accepted, running again
// when it is refused.
void TimerMaster::TransferComplete(int16_t /*version*/) {
    if (g_TimerMaster == this) return;
    TimerMaster* old = g_TimerMaster;
    g_TimerMaster = this;
    if (old == nullptr) return;
    if (CTimerBucketMaster* buckets = old->m_TimerBuckets) {
        SetAsideOnTransfer(buckets);
        for (int32_t i = 0; i < buckets->m_Buckets.GetSize(); ++i) {
            CTimerBucket* bucket = buckets->m_Buckets.GetAt(i);
            if (bucket == nullptr) continue;
            SetAsideOnTransfer(bucket);
            const ObjectList& queue = bucket->m_TimerQueue;
            for (StdObjectBase* timer = queue.first; timer != nullptr; timer = queue.Next(timer))
                SetAsideOnTransfer(timer);
        }
    }
    RetireOnTransfer(old, [](StdObjectBase* retired) { g_TimerMaster = static_cast<TimerMaster*>(retired); });
}

int TimerMaster::Lock() {
    if (!m_MultiThreaded || m_TimerLock == nullptr) return 0;
    return m_TimerLock->Lock();
}

void TimerMaster::Unlock() {
    if (m_TimerLock != nullptr) m_TimerLock->Unlock();
}

// ---- the timer service --------------------------------------------------------------------------------

int64_t TimerThreadId() {
    thread_local const int64_t id = static_cast<int64_t>(platform::CurrentThreadId());
    return id;
}

TimerMaster* GetTimerMaster() {
    return g_TimerMaster;
}

void InitTimers(int32_t multiThreaded, int32_t bucketCount) {
    InitTimers(multiThreaded, bucketCount, 0, 0);
}

void InitTimers(int32_t multiThreaded, int32_t bucketCount, uint64_t currentTime, uint64_t localTime) {
    // A second start would create the buckets twice.
    if (g_TimerMaster != nullptr) TimerAssertFailed("m_TimerBuckets == NULL", __LINE__);
    TimerMaster::m_MultiThreaded = multiThreaded ? 1 : 0;
    TimerMaster* master = new TimerMaster();
    master->m_CurrentTime = currentTime;
    master->m_LocalTime = localTime;
    master->m_TimerBuckets = new CTimerBucketMaster(bucketCount, TimerMaster::m_MultiThreaded);
    g_TimerMaster = master;
}

void RegisterTimers() {
    if (g_TimerMaster != nullptr) g_TimerMaster->Register();
}

void ProcessTimerTick(uint64_t currentTime, uint64_t localTime) {
    TimerMaster* master = g_TimerMaster;
    if (master == nullptr) return;
    TimerLockScope scope(master);
    master->m_LocalTime = localTime;
    master->m_CurrentTime = currentTime;
    CTimerBucketMaster* buckets = master->m_TimerBuckets;
    int32_t first = 0;
    int32_t count = 0;
    buckets->BucketsToScan(currentTime, &first, &count);
    const int32_t bucketCount = buckets->BucketCount();
    const int64_t threadId = TimerThreadId();
    // Timers that fall due again within this tick run again (catching up whole intervals, or re-armed with
    // a delay of 0 from inside Execute); only a timer that already ran this tick at the end of the clock
    // (its due time saturated there and cannot move on) waits for the next tick.
    static uint64_t tickCount = 0;
    const uint64_t thisTick = ++tickCount;
    int32_t index = first;
    for (int32_t k = 0; k < count; ++k, index = index + 1 == bucketCount ? 0 : index + 1) {
        CTimerBucket* bucket = buckets->BucketAt(index);
        for (;;) {
            Timer* timer = bucket->FirstTimer();
            if (timer == nullptr || timer->m_TimeScheduled > master->m_CurrentTime) break;
            if (timer->m_RunTick == thisTick && timer->m_RunDue == UINT64_MAX) break;
            timer->m_RunTick = thisTick;
            timer->m_RunDue = timer->m_TimeScheduled;
            TimerMaster::m_SyncCheckValue += timer->m_TimeScheduled;
            buckets->TakeDueTimer(bucket, timer);
            timer->m_Scheduled = 0;
            timer->m_Executing = 1;
            timer->m_ExecutingThread = threadId;
            scope.Release();
            timer->Execute();
            scope.Retake();
            timer->m_Executing = 0;
            timer->m_ExecutingThread = -1;
            if (timer->m_Delete) DestroyObject(timer);
        }
    }
}

bool TimerClockTakes(uint64_t last, uint64_t time) {
    return last == 0 || (time >= last && time - last <= kTimerClockMaxStep);
}

uint64_t NextTimerClock(uint64_t timers, uint64_t last, uint64_t time) {
    if (timers == 0 || last == 0) return time;
    if (time >= timers && time - timers <= kTimerClockMaxStep) return time;
    if (time >= last && time - last <= kTimerClockMaxStep) {
        const uint64_t step = time - last;
        return step <= UINT64_MAX - timers ? timers + step : UINT64_MAX;
    }
    return timers;
}

uint64_t GetTimerTime() {
    return g_TimerMaster != nullptr ? g_TimerMaster->m_CurrentTime : 0;
}

uint64_t GetTimerLocalTime() {
    if (g_TimerMaster == nullptr) return 0;
    TimerLockScope scope(g_TimerMaster);
    return g_TimerMaster->m_LocalTime;
}

void GetTimerTimes(uint64_t* currentTime, uint64_t* localTime) {
    uint64_t current = 0;
    uint64_t local = 0;
    if (g_TimerMaster != nullptr) {
        TimerLockScope scope(g_TimerMaster);
        current = g_TimerMaster->m_CurrentTime;
        local = g_TimerMaster->m_LocalTime;
    }
    if (currentTime != nullptr) *currentTime = current;
    if (localTime != nullptr) *localTime = local;
}

int64_t GetTimerZoneDelta() {
    uint64_t current = 0;
    uint64_t local = 0;
    GetTimerTimes(&current, &local);
    return static_cast<int64_t>(current - local);
}

int32_t GetTimerZoneDeltaMinutes() {
    return static_cast<int32_t>(GetTimerZoneDelta() / 600'000'000);
}

void LockTimers() {
    if (g_TimerMaster != nullptr) g_TimerMaster->Lock();
}

void UnlockTimers() {
    if (g_TimerMaster != nullptr && TimerMaster::m_MultiThreaded) g_TimerMaster->Unlock();
}

uint64_t ReadAndResetSyncCheckValue() {
    const uint64_t value = TimerMaster::m_SyncCheckValue;
    TimerMaster::m_SyncCheckValue = 0;
    return value;
}

void DeleteTimers() {
    TimerMaster* master = g_TimerMaster;
    g_TimerMaster = nullptr;
    DestroyObject(master);
}

std::string FormatTimerTime(uint64_t time) {
    platform::CalendarTime cal;
    if (!platform::FileTimeToCalendar(time, &cal)) {
        // Diagnostic listing only: an unconvertible due time is reported, not fatal.
        LNQTraceMessageApiError("Error from FileTimeToSystemTime converting to system time.");
        return "--/--/---- --:--:--.---";
    }
    char text[64];
    std::snprintf(text, sizeof(text), "%02d/%02d/%04d %02d:%02d:%02d.%03d", cal.month, cal.day, cal.year,
                  cal.hour, cal.minute, cal.second, cal.millisecond);
    return text;
}

void AppendTimerStatistics(std::string& text) {
    TimerMaster* master = g_TimerMaster;
    if (master == nullptr) return;
    CTimerBucketMaster* buckets = master->m_TimerBuckets;
    buckets->AppendStatistics(text);
    text += FormatTimerTime(master->m_CurrentTime) + "  --Now--\n";

    TimerLockScope scope(master);
    std::vector<Timer*> pending;
    const int32_t count = buckets->BucketCount();
    for (int32_t i = 0; i < count; ++i) {
        CTimerBucket* bucket = buckets->FindBucket(i);
        if (bucket == nullptr) TimerAssertFailed("tb", __LINE__);
        const ObjectList& queue = bucket->m_TimerQueue;
        for (StdObjectBase* element = queue.first; element != nullptr; element = queue.Next(element))
            pending.push_back(static_cast<Timer*>(element));
    }
    std::stable_sort(pending.begin(), pending.end(), EarlierDue);
    char name[256];
    for (Timer* timer : pending) {
        timer->WriteName(name, sizeof(name));
        text += FormatTimerTime(timer->m_TimeScheduled) + "  " + name + "\n";
    }
}
