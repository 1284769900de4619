// PerfBucketRing: the ring of real-time buckets that every statistics manager (services, routes, trunk
// groups, peripherals) keeps, with its two half-hour objects and its pool of unused buckets. A bucket holds
// cumulative "Today" counters; reported values are differences between buckets: the current bucket less
// the current half-hour object gives the interval (Half) values, the current bucket less the oldest slot
// gives the rolling window (To5) values. Slots that hold the same values share one bucket object; the
// current slot gets its own copy on its first write of a period (copy-on-write).
//
// The ring is a plain member of its manager, which describes it (DescribeFields) among its own members so
// that state transfer, checksum and dump reach it, and which supplies the key, the initialisation and the
// pool setting through PerfRingOwner. The manager owns every bucket reachable from the slots, the pool and
// the half-hour objects; a bucket is pooled or freed when its reference count reaches 0. Every bucket is
// registered for state transfer and every link of the ring is described, so a transferred ring needs no
// re-linking; the manager's default constructor (its class factory's) must not build a ring of its own
// (CreatePerfBuckets), the received state brings it.
//
// Invariants (N slots, N >= 2):
//   1. every slot points at a bucket and a bucket's m_NumReferenced is the number of slots that point at it;
//   2. a ring bucket with status bit 0x1 is pointed at by one slot only, the current one;
//   3. the slot after the current one holds the oldest values (N - 1 periods old): the To5 base;
//   4. every bucket carries the manager's key.
//
// The bucket class provides: construction from a key and by default, Register, the ConfigReport members
// m_Status and m_NumReferenced, GetRingKey/SetRingKey, GetAbsoluteHalfHour/SetAbsoluteHalfHour,
// CopyCounters and ClearTodayCounters. Main thread only.
#pragma once

#include <cstdint>
#include <cstdio>
#include <map>
#include <set>

#include "foundation/ctrl_trace/ctrl_trace.h"
#include "foundation/object/object_array.h"
#include "foundation/object/std_object.h"

// What differs between the managers that share the ring.
struct PerfRingTraits {
    const char* managerName;  // class name that opens every trace: "ServicePerform"
    const char* slotsName;    // described name of the slot array: "m_ServicePerfBucket"
    const char*
        keyMismatchFormat;  // after "<manager>::GetCurrentBucket - ": "PeripheralNumber %d mismatch %d!"
    // The slots between the first and the last start with an initialised bucket too (routes); otherwise
    // that shared bucket keeps every counter at -1 (services, trunk groups).
    bool initializeSharedBucket;
    // The first interval change also gives the To5 bucket the interval index (not for trunk groups).
    bool firstIntervalMarksTo5;
    // An interval change to the interval the manager is already in changes nothing (routes).
    bool sameIntervalIsNoChange;
    // Set: a current bucket of another interval than the ring's stops the interval change (nothing is
    // closed), traced with this text after "<manager>::SelectNextHHBucket - " (the bucket's interval, the
    // ring's); none: the mismatch is traced and the change goes on.
    const char* intervalMismatchStopsFormat;
};

// What the ring asks of its manager.
template <class Bucket>
class PerfRingOwner {
  public:
    // The key every bucket carries (a service's peripheral number, a route's ID).
    virtual int32_t PerfBucketKey() = 0;
    // Sets the counters the manager keeps for its peripheral type (and MRD) to 0.
    virtual void InitializePerfBucket(Bucket& bucket) = 0;
    // Non-zero: released buckets are kept in the pool for reuse; 0: they are freed.
    virtual int32_t KeepsUnusedPerfObjects() = 0;

  protected:
    ~PerfRingOwner() = default;
};

// Difference rules of the reported values, per counter. Half: from the current value and the half-hour
// base; a base of -1 first adopts the current value (in the shared object). To5: from the current value
// and the oldest slot's value; a base of -1 adopts the current value and nothing is reported this time;
// when the window reaches back across midnight (the two buckets belong to different intervals and the
// manager's peripheral is in its first local interval of the day) the value is (previous - base) +
// current, previous being the counter at the end of the previous interval. Each returns true with *value
// set when there is a value to report; nothing is reported for a current value of -1.
inline bool HalfDifference(int32_t current, int32_t& base, int32_t* value) {
    if (current == -1) return false;
    if (base == -1) base = current;
    *value = static_cast<int32_t>(static_cast<uint32_t>(current) - static_cast<uint32_t>(base));
    return true;
}

struct To5Window {
    int32_t currentHalfHour;  // m_AbsoluteHalfHour of the current bucket
    int32_t baseHalfHour;     // m_AbsoluteHalfHour of the To5 bucket
    int32_t localHalfHour;    // the peripheral's local interval index of the day (0 the first)
    bool operator==(const To5Window&) const = default;
};

inline bool To5Difference(int32_t current, int32_t& base, int32_t previous, const To5Window& window,
                          int32_t* value) {
    if (current == -1) return false;
    if (base == -1) {
        base = current;
        return false;
    }
    const auto cur = static_cast<uint32_t>(current);
    const auto bas = static_cast<uint32_t>(base);
    if (window.currentHalfHour == window.baseHalfHour || window.localHalfHour != 0) {
        *value = static_cast<int32_t>(cur - bas);
        return true;
    }
    if (previous == -1) return false;
    *value = static_cast<int32_t>(static_cast<uint32_t>(previous) - bas + cur);
    return true;
}

template <class Bucket>
class PerfBucketRing {
  public:
    static constexpr int32_t kRead = 1;
    static constexpr int32_t kWrite = 2;
    static constexpr int32_t kModified = 0x1;
    static constexpr int32_t kDeltaPending = 0x2;
    static constexpr int32_t kMinimumBuckets = 2;

    // What SelectNextHHBucket did.
    enum IntervalChange : int32_t {
        kUnchanged = 0,      // same interval (managers with sameIntervalIsNoChange)
        kFirstInterval = 1,  // the manager learnt its interval index; nothing was computed
        kClosed = 2,         // the interval was closed
    };

    // numBuckets below 2 is taken as 2. The ring is built by CreatePerfBuckets, not here.
    PerfBucketRing(PerfRingOwner<Bucket>& owner, const PerfRingTraits& traits, int32_t numBuckets,
                   int32_t currentHHBucket)
        : m_NumPerfBuckets(numBuckets < kMinimumBuckets ? kMinimumBuckets : numBuckets),
          m_CurrentHHBucket(currentHHBucket),
          m_MadeBuckets(m_NumPerfBuckets),
          m_Owner(owner),
          m_Traits(traits) {}
    ~PerfBucketRing() { DeletePerfBuckets(); }
    PerfBucketRing(const PerfBucketRing&) = delete;
    PerfBucketRing& operator=(const PerfBucketRing&) = delete;

    // Describes the ring's members in the manager's DefineFields (addresses inside the manager).
    void DescribeFields(StdObjectBase& manager) {
        manager.AddField(&m_FirstBucket, FT_LONG, 4, "m_FirstBucket");
        manager.AddField(&m_CurrentPerfBucket, FT_LONG, 4, "m_CurrentPerfBucket");
        manager.AddField(&m_NumPerfBuckets, FT_LONG, 4, "m_NumPerfBuckets");
        manager.AddField(&m_CurrentHHBucket, FT_LONG, 4, "m_CurrentHHBucket");
        manager.AddField(&m_PerfBuckets, FT_EMBEDDED, static_cast<int32_t>(sizeof(m_PerfBuckets)),
                         m_Traits.slotsName);
        manager.AddField(&m_UnusedPerfObjects, FT_EMBEDDED, static_cast<int32_t>(sizeof(m_UnusedPerfObjects)),
                         "m_UnusedPerfObjects");
        manager.AddField(&m_CurrentHHObject, FT_OBJECT_REF, static_cast<int32_t>(sizeof(m_CurrentHHObject)),
                         "m_CurrentHHObject", &Bucket::StaticClassInfo());
        manager.AddField(&m_PreviousHHObject, FT_OBJECT_REF, static_cast<int32_t>(sizeof(m_PreviousHHObject)),
                         "m_PreviousHHObject", &Bucket::StaticClassInfo());
    }

    // Builds the ring: slot 0 and slot N-1 share an initialised bucket, the slots between share a second
    // bucket (initialised only with initializeSharedBucket); then the half-hour objects. Slots still held
    // are released first. A non-empty pool is traced (category 4) and its buckets freed.
    void CreatePerfBuckets() {
        if (m_PerfBuckets.GetSize() != 0) ReleaseSlots();
        const int32_t n = m_NumPerfBuckets;
        m_PerfBuckets.SetSize(n);
        Bucket* first = MakeBucket(true);
        first->m_NumReferenced = 2;
        m_PerfBuckets.SetAt(0, first);
        m_PerfBuckets.SetAt(n - 1, first);
        if (n > 2) {
            Bucket* shared = MakeBucket(m_Traits.initializeSharedBucket);
            shared->m_NumReferenced = n - 2;
            for (int32_t i = 1; i < n - 1; ++i) m_PerfBuckets.SetAt(i, shared);
        }
        if (m_UnusedPerfObjects.GetSize() != 0) {
            QVOTraceMessage(FAIL_MESSAGE, "%s::CreatePerfBuckets - UnusedPerfObjects count %d violation!",
                            m_Traits.managerName, m_UnusedPerfObjects.GetSize());
            for (int32_t i = 0; i < m_UnusedPerfObjects.GetSize(); ++i)
                DestroyObject(m_UnusedPerfObjects.GetAt(i));
            m_UnusedPerfObjects.RemoveAll();
        }
        CreateHHObjects();
        GetCurrentBucket(kRead)->SetAbsoluteHalfHour(m_CurrentHHBucket);
        GetCompareBucketTo5()->SetAbsoluteHalfHour(m_CurrentHHBucket);
    }

    // Frees every bucket (each once, whatever the reference counts say), empties the slots and the pool
    // and drops the half-hour objects.
    void DeletePerfBuckets() {
        std::set<StdObjectBase*> owned;
        for (int32_t i = 0; i < m_UnusedPerfObjects.GetSize(); ++i)
            owned.insert(m_UnusedPerfObjects.GetAt(i));
        for (int32_t i = 0; i < m_PerfBuckets.GetSize(); ++i) owned.insert(m_PerfBuckets.GetAt(i));
        owned.insert(m_CurrentHHObject);
        owned.insert(m_PreviousHHObject);
        owned.erase(nullptr);
        m_UnusedPerfObjects.RemoveAll();
        m_PerfBuckets.RemoveAll();
        m_CurrentHHObject = nullptr;
        m_PreviousHHObject = nullptr;
        for (StdObjectBase* bucket : owned) DestroyObject(bucket);
    }

    // After a state transfer. The ring is indexed without checks and frees a bucket when its count reaches
    // 0, so a received ring must be whole: as many slots as its size (at least 2), the current slot among
    // them, every slot and pooled object a bucket of the ring's class, each bucket's count the number of
    // slots that hold it, no pooled bucket twice or in a slot, and the half-hour objects buckets of their
    // own. A ring that is not is traced (category 32) and the manager starts a ring of its own at its first
    // slot, with new half-hour objects; the received buckets are left where they are (their counts cannot
    // be trusted to free them). Returns true when the received ring was whole.
    bool RepairReceived() {
        if (IsWhole()) return true;
        QVOTraceMessage(FAIL_STATISTICS, "%s::TransferComplete - ring violation (%d slots of %d)!",
                        m_Traits.managerName, m_PerfBuckets.GetSize(), m_NumPerfBuckets);
        m_PerfBuckets.RemoveAll();
        m_UnusedPerfObjects.RemoveAll();
        m_CurrentHHObject = nullptr;
        m_PreviousHHObject = nullptr;
        if (m_NumPerfBuckets < kMinimumBuckets || m_NumPerfBuckets > m_MadeBuckets)
            m_NumPerfBuckets = m_MadeBuckets;
        m_CurrentPerfBucket = 0;
        CreatePerfBuckets();
        return false;
    }

    // The ring as made: DeletePerfBuckets, first-table mark set, position 0, no interval yet,
    // CreatePerfBuckets.
    void ResetPerfBuckets() {
        DeletePerfBuckets();
        m_FirstBucket = 1;
        m_CurrentPerfBucket = 0;
        m_CurrentHHBucket = -1;
        CreatePerfBuckets();
    }

    // The current bucket. kWrite first gives the current slot a private copy unless its bucket is already
    // modified in this period; the copy carries the manager's interval index and status bits 0x1 and 0x2.
    Bucket* GetCurrentBucket(int32_t access) {
        Bucket* p = SlotAt(m_CurrentPerfBucket);
        if (access == kWrite) {
            if ((p->m_Status & kModified) == 0) p = CopyCurrent(p);
        } else if (access != kRead) {
            QVOTraceMessage(FAIL_STATISTICS, "%s::GetCurrentBucket - Invalid access type specified.",
                            m_Traits.managerName);
        }
        const int32_t key = m_Owner.PerfBucketKey();
        if (p->GetRingKey() != key) {
            TraceKeyMismatch(key, p->GetRingKey());
        }
        return p;
    }

    // The bucket of a slot; an index outside 0..N-1 is traced and slot 0 is returned.
    Bucket* GetBucket(int32_t index) {
        if (index < 0 || index >= m_PerfBuckets.GetSize()) {
            QVOTraceMessage(FAIL_STATISTICS, "%s::GetBucket - invalid bucket %d!", m_Traits.managerName,
                            index);
            return SlotAt(0);
        }
        return SlotAt(index);
    }

    // The oldest slot, (current + 1) mod N: the base of the To5 values.
    Bucket* GetCompareBucketTo5() { return SlotAt(NextSlot()); }

    // Advances the ring by one slot, once per real-time period after the delta was built. Refused (traced,
    // returns 0) while the current bucket has a delta pending; else returns 1.
    int32_t SelectNextBucket() {
        Bucket* cur = GetCurrentBucket(kRead);
        Bucket* next = GetCompareBucketTo5();
        if ((cur->m_Status & kDeltaPending) != 0) {
            QVOTraceMessage(FAIL_STATISTICS, "%s::SelectNextBucket - DeltaDataPending!",
                            m_Traits.managerName);
            return 0;
        }
        cur->m_Status &= ~kModified;
        if (--next->m_NumReferenced == 0) ReleasePerfObject(next);
        m_CurrentPerfBucket = NextSlot();
        m_PerfBuckets.SetAt(m_CurrentPerfBucket, cur);
        ++cur->m_NumReferenced;
        return 1;
    }

    // Makes the missing half-hour objects (initialised); an existing one is kept.
    void CreateHHObjects() {
        if (m_CurrentHHObject == nullptr) m_CurrentHHObject = MakeBucket(true);
        if (m_PreviousHHObject == nullptr) m_PreviousHHObject = MakeBucket(true);
    }

    // The counters at the start of the current interval; a missing object is traced and made anew.
    Bucket* GetCurrentHHBucket() {
        if (m_CurrentHHObject == nullptr) {
            QVOTraceMessage(FAIL_STATISTICS, "%s::GetCurrentHHBucket - CurrentHHObject (NULL) violation!",
                            m_Traits.managerName);
            CreateHHObjects();
        }
        return m_CurrentHHObject;
    }
    // The counters at the end of the previous interval; a missing object is traced and made anew.
    Bucket* GetPreviousHHObject() {
        if (m_PreviousHHObject == nullptr) {
            QVOTraceMessage(FAIL_STATISTICS, "%s::GetPreviousHHObject - PreviousHHObject (NULL) violation!",
                            m_Traits.managerName);
            CreateHHObjects();
        }
        return m_PreviousHHObject;
    }

    // Closes an interval at an interval boundary. hhBucket: the new interval index (0..95); intervalOfDay:
    // the local index of the new interval within the day (0 starts a new day). computeHalf(cur, hh) is
    // called with the current bucket and the current half-hour object before the half-hour objects move,
    // so the manager can leave the closing interval's values in its current data. At a new day the today
    // counters of the current bucket (through a private copy) and of the half-hour object restart at 0;
    // the previous half-hour object keeps the day's final values.
    template <class ComputeHalf>
    IntervalChange SelectNextHHBucket(int32_t hhBucket, int32_t intervalOfDay, ComputeHalf&& computeHalf) {
        Bucket* cur = GetCurrentBucket(kRead);
        Bucket* hh = GetCurrentHHBucket();
        Bucket* prev = GetPreviousHHObject();
        if (m_Traits.sameIntervalIsNoChange && hhBucket == m_CurrentHHBucket) return kUnchanged;
        if (m_CurrentHHBucket == -1) {
            m_CurrentHHBucket = hhBucket;
            hh->SetAbsoluteHalfHour(hhBucket);
            cur->SetAbsoluteHalfHour(hhBucket);
            if (m_Traits.firstIntervalMarksTo5) GetCompareBucketTo5()->SetAbsoluteHalfHour(hhBucket);
            return kFirstInterval;
        }
        if (m_CurrentHHBucket != cur->GetAbsoluteHalfHour() &&
            m_Traits.intervalMismatchStopsFormat != nullptr) {
            TraceIntervalMismatch(cur->GetAbsoluteHalfHour());
            return kUnchanged;
        }
        if (m_CurrentHHBucket != cur->GetAbsoluteHalfHour()) {
            QVOTraceMessage(FAIL_STATISTICS, "%s::SelectNextHHBucket - CurrentHHBucket %d mismatch %d!",
                            m_Traits.managerName, m_CurrentHHBucket, cur->GetAbsoluteHalfHour());
        }
        computeHalf(*cur, *hh);
        prev->CopyCounters(*cur);
        hh->CopyCounters(*cur);
        m_CurrentHHBucket = hhBucket;
        hh->SetAbsoluteHalfHour(hhBucket);
        if (intervalOfDay != 0) {
            cur->SetAbsoluteHalfHour(hhBucket);
            return kClosed;
        }
        Bucket* fresh = GetCurrentBucket(kWrite);
        hh->ClearTodayCounters();
        fresh->ClearTodayCounters();
        fresh->SetAbsoluteHalfHour(hhBucket);
        return kClosed;
    }

    // The last pooled bucket (taken out of the pool), or a new registered and initialised one.
    Bucket* GetNewPerfObject() {
        const int32_t pooled = m_UnusedPerfObjects.GetSize();
        if (pooled > 0) {
            auto* bucket = static_cast<Bucket*>(m_UnusedPerfObjects.GetAt(pooled - 1));
            m_UnusedPerfObjects.RemoveAt(pooled - 1);
            return bucket;
        }
        return MakeBucket(true);
    }

    // A bucket no slot points at any more: pooled when the manager keeps unused buckets, else freed.
    void ReleasePerfObject(Bucket* bucket) {
        if (m_Owner.KeepsUnusedPerfObjects() != 0) {
            m_UnusedPerfObjects.Add(bucket);
        } else {
            DestroyObject(bucket);
        }
    }

    // Writes the key into every pooled bucket, every slot's bucket and both half-hour objects.
    void ApplyKey(int32_t key) {
        for (int32_t i = 0; i < m_UnusedPerfObjects.GetSize(); ++i) PooledAt(i)->SetRingKey(key);
        for (int32_t i = 0; i < m_PerfBuckets.GetSize(); ++i) SlotAt(i)->SetRingKey(key);
        if (m_CurrentHHObject != nullptr) m_CurrentHHObject->SetRingKey(key);
        if (m_PreviousHHObject != nullptr) m_PreviousHHObject->SetRingKey(key);
    }

    int32_t GetFirstBucket() const { return m_FirstBucket; }
    void SetFirstBucket(int32_t value) { m_FirstBucket = value; }
    int32_t GetCurrentPerfBucket() const { return m_CurrentPerfBucket; }
    int32_t GetNumPerfBuckets() const { return m_NumPerfBuckets; }
    int32_t GetCurrentHHBucketIndex() const { return m_CurrentHHBucket; }
    int32_t GetNumSlots() const { return m_PerfBuckets.GetSize(); }
    int32_t GetNumUnusedPerfObjects() const { return m_UnusedPerfObjects.GetSize(); }
    Bucket* PooledAt(int32_t index) const { return static_cast<Bucket*>(m_UnusedPerfObjects.GetAt(index)); }
    Bucket* PeekCurrentHHObject() const { return m_CurrentHHObject; }
    Bucket* PeekPreviousHHObject() const { return m_PreviousHHObject; }
    // The buckets of the current and the oldest slot as they stand (no checks, nothing traced), null for a
    // ring without slots: for fetching ahead of a pass.
    Bucket* PeekCurrentBucket() const {
        return m_PerfBuckets.GetSize() > 0 ? SlotAt(m_CurrentPerfBucket) : nullptr;
    }
    Bucket* PeekCompareBucketTo5() const {
        return m_PerfBuckets.GetSize() > 0 ? SlotAt(NextSlot()) : nullptr;
    }
    // Asks the processor to fetch the slots of the current and the oldest bucket ahead of a pass.
    void PrefetchSlots() {
        if (m_PerfBuckets.GetSize() == 0) return;
        __builtin_prefetch(&m_PerfBuckets[m_CurrentPerfBucket]);
        __builtin_prefetch(&m_PerfBuckets[NextSlot()]);
    }

  private:
    Bucket* SlotAt(int32_t index) const { return static_cast<Bucket*>(m_PerfBuckets.GetAt(index)); }
    int32_t NextSlot() const { return (m_CurrentPerfBucket + 1) % m_PerfBuckets.GetSize(); }

    Bucket* MakeBucket(bool initialize) {
        auto* bucket = new Bucket(m_Owner.PerfBucketKey());
        bucket->Register();
        if (initialize) m_Owner.InitializePerfBucket(*bucket);
        return bucket;
    }

    // The write path of GetCurrentBucket: the current slot's shared bucket p is replaced by a private copy.
    Bucket* CopyCurrent(Bucket* p) {
        const int32_t left = --p->m_NumReferenced;
        if (left <= 0) {
            QVOTraceMessage(FAIL_STATISTICS, "%s::GetCurrentBucket - numRef %d violation!",
                            m_Traits.managerName, left);
        }
        Bucket* q = GetNewPerfObject();
        q->CopyCounters(*p);
        // A bucket that keeps track of what changed learns that it starts as p (unless p was not shared,
        // when the slots no longer tell what p was).
        if constexpr (requires { q->StartPeriodCopy(*p); }) {
            if (left > 0) q->StartPeriodCopy(*p);
        }
        m_PerfBuckets.SetAt(m_CurrentPerfBucket, q);
        const int32_t count = ++q->m_NumReferenced;
        if (count != 1) {
            QVOTraceMessage(FAIL_STATISTICS, "%s::GetCurrentBucket - numRef %d violation!",
                            m_Traits.managerName, count);
        }
        q->SetAbsoluteHalfHour(m_CurrentHHBucket);
        q->m_Status |= kModified | kDeltaPending;
        return q;
    }

    void TraceKeyMismatch(int32_t managerKey, int32_t bucketKey) {
        char format[160];
        std::snprintf(format, sizeof format, "%%s::GetCurrentBucket - %s", m_Traits.keyMismatchFormat);
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
        QVOTraceMessage(FAIL_STATISTICS, format, m_Traits.managerName, managerKey, bucketKey);
#pragma GCC diagnostic pop
    }

    void TraceIntervalMismatch(int32_t bucketHalfHour) {
        char format[160];
        std::snprintf(format, sizeof format, "%%s::SelectNextHHBucket - %s",
                      m_Traits.intervalMismatchStopsFormat);
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
        QVOTraceMessage(FAIL_STATISTICS, format, m_Traits.managerName, bucketHalfHour, m_CurrentHHBucket);
#pragma GCC diagnostic pop
    }

    // Whether the ring as it stands keeps the invariants the operations rely on (RepairReceived).
    bool IsWhole() const {
        const int32_t n = m_PerfBuckets.GetSize();
        if (n < kMinimumBuckets || n != m_NumPerfBuckets) return false;
        if (m_CurrentPerfBucket < 0 || m_CurrentPerfBucket >= n) return false;
        std::map<const StdObjectBase*, int32_t> held;
        for (int32_t i = 0; i < n; ++i) {
            StdObjectBase* slot = m_PerfBuckets.GetAt(i);
            if (dynamic_cast<Bucket*>(slot) == nullptr) return false;
            ++held[slot];
        }
        for (const auto& [object, count] : held)
            if (dynamic_cast<const Bucket*>(object)->m_NumReferenced != count) return false;
        std::set<const StdObjectBase*> pooled;
        for (int32_t i = 0; i < m_UnusedPerfObjects.GetSize(); ++i) {
            StdObjectBase* object = m_UnusedPerfObjects.GetAt(i);
            if (dynamic_cast<Bucket*>(object) == nullptr || held.count(object) != 0) return false;
            if (!pooled.insert(object).second) return false;
        }
        for (StdObjectBase* hh : {static_cast<StdObjectBase*>(m_CurrentHHObject),
                                  static_cast<StdObjectBase*>(m_PreviousHHObject)}) {
            if (hh == nullptr) continue;
            if (dynamic_cast<Bucket*>(hh) == nullptr || held.count(hh) != 0 || pooled.count(hh) != 0)
                return false;
        }
        return m_CurrentHHObject == nullptr || m_CurrentHHObject != m_PreviousHHObject;
    }

    // Frees the slots' buckets (each once); the pool and the half-hour objects stay.
    void ReleaseSlots() {
        std::set<StdObjectBase*> held;
        for (int32_t i = 0; i < m_PerfBuckets.GetSize(); ++i) held.insert(m_PerfBuckets.GetAt(i));
        held.erase(nullptr);
        held.erase(m_CurrentHHObject);
        held.erase(m_PreviousHHObject);
        m_PerfBuckets.RemoveAll();
        for (StdObjectBase* bucket : held) DestroyObject(bucket);
    }

    int32_t m_FirstBucket = 1;
    int32_t m_CurrentPerfBucket = 0;
    int32_t m_NumPerfBuckets;
    int32_t m_CurrentHHBucket;
    StdObjectArray m_PerfBuckets;
    StdObjectArray m_UnusedPerfObjects;
    Bucket* m_CurrentHHObject = nullptr;
    Bucket* m_PreviousHHObject = nullptr;
    // The size the ring was made with: the largest a received ring may keep (not described).
    int32_t m_MadeBuckets;
    PerfRingOwner<Bucket>& m_Owner;
    // Tests spoil a ring through it, as a damaged state would.
    friend struct PerfRingTestAccess;
    const PerfRingTraits& m_Traits;
};
