// RTPeripheral: one real-time bucket of a peripheral's statistics for one media routing domain: the four
// "Today" counters of the PERIPHERAL table (calls offered and the three service-level counts) and the
// interval index they belong to. The buckets live in the ring of their PeripheralPerform
// (perf_bucket_ring.h) and are owned by it. A counter at -1 is not kept for the peripheral's client type
// (or not yet known). Main thread only.
#pragma once

#include <cstdint>

#include "foundation/object/report_base.h"
#include "foundation/object/std_object.h"

class RTPeripheral : public StdObject, public PerfObject, public ConfigReport {
    DECLARE_STD_CLASS(RTPeripheral)
  public:
    static constexpr int32_t kModified = 0x1;
    static constexpr int32_t kDeltaPending = 0x2;

    // The four today counters, in the order of the peripheral record (offsets 188 to 200).
    enum Counter : int32_t {
        kCallsOfferedToday = 0,
        kServiceLevelCallsOfferedToday = 1,
        kServiceLevelCallsAbandonedToday = 2,
        kServiceLevelCallsToday = 3,
        kCounterCount = 4,
    };

    RTPeripheral() : RTPeripheral(-1) {}
    // The ring's key is unused by the peripheral's buckets (they have no peripheral number).
    explicit RTPeripheral(int32_t key);
    void DefineFields(int16_t version, int32_t withStatics) override;

    // The counters the peripheral's client type keeps start at 0 (the others stay -1); an unknown client
    // type is traced (category 4). aspServ: the program runs with the /aspserv switch.
    void Initialize(int32_t clientType, int32_t mrDomainID, bool aspServ);

    int32_t Get(Counter counter) const { return m_Counters[counter]; }
    // The counter itself, for the difference rules that adopt a base (no mark).
    int32_t& At(Counter counter) { return m_Counters[counter]; }
    // A non-zero amount is added; a counter at -1 counts from 0 (the first event is kept). Returns amount.
    int32_t Add(Counter counter, int32_t amount);
    // A value other than -1 above the counter replaces it.
    void Raise(Counter counter, int32_t value);
    // Start of day: every kept counter becomes 0, and the bucket is marked.
    void ClearTodayCounters();
    void CopyCounters(const RTPeripheral& source);

    int32_t GetAbsoluteHalfHour() const { return m_AbsoluteHalfHour; }
    void SetAbsoluteHalfHour(int32_t value) { m_AbsoluteHalfHour = value; }
    int32_t GetRingKey() const { return m_RingKey; }
    void SetRingKey(int32_t value) { m_RingKey = value; }

  private:
    int32_t m_AbsoluteHalfHour = -1;
    int32_t m_Counters[kCounterCount] = {-1, -1, -1, -1};
    int32_t m_RingKey = -1;  // not described: not part of the bucket's record
};
