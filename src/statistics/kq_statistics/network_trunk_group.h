// NetworkTrunkGroup: one bucket of a network trunk group's statistics (the six cumulative "Today"
// counters of the group, -1 for a counter its peripherals do not keep), and NetworkTrunkGroupWZUData: the
// twelve values of the group that go to the central controller (NETWORK_TRUNK_GROUP_TABLE, table 13) and
// into its 40-byte half-hour record (table 14). Buckets live only inside their NetworkTrunkGroupPerform's
// ring (statistics/perf/perf_bucket_ring.h). Main thread only.
#pragma once

#include <cstddef>
#include <cstdint>

#include "controller/variables/variable.h"
#include "foundation/object/report_base.h"
#include "foundation/object/std_object.h"

// Perf elements of a network trunk group (the element type of AddToElement); the WZU element id of
// table 13 is the perf element + 1.
enum NetworkTrunkGroupElement : int32_t {
    kNtgAllTrunksBusy = 1,
    kNtgTrunksInService = 2,
    kNtgTrunksIdle = 3,
    kNtgAllTrunksBusyNow = 4,
    kNtgCallsInNow = 5,
    kNtgCallsInHalf = 6,
    kNtgCallsOutNow = 7,
    kNtgCallsOutHalf = 8,
    kNtgCallsAbandHalf = 9,
    kNtgInServiceTimeHalf = 10,
    kNtgInUseInboundTimeHalf = 11,
    kNtgInUseOutboundTimeHalf = 12,
    kNtgElementCount = 12,
};

inline constexpr int32_t kNetworkTrunkGroupTable = 13;
inline constexpr int32_t kNetworkTrunkGroupHalfHourTable = 14;
inline constexpr size_t kNetworkTrunkGroupRecordSize = 40;

class NetworkTrunkGroup : public StdObject, public PerfObject, public ConfigReport {
    DECLARE_STD_CLASS(NetworkTrunkGroup)
  public:
    static constexpr int32_t kModified = 0x1;
    static constexpr int32_t kDeltaPending = 0x2;
    static constexpr int32_t kCounterCount = 6;

    NetworkTrunkGroup() : NetworkTrunkGroup(-1) {}
    explicit NetworkTrunkGroup(int32_t networkTrunkGroupID);
    void DefineFields(int16_t version, int32_t withStatics) override;

    // The perf element (6, 8, 9, 10, 11, 12) of a counter index 0..5 and the counter of a perf element
    // (nullptr for the others).
    static int32_t CounterElement(int32_t index);
    int32_t* CounterOfElement(int32_t perfElement);
    int32_t& Counter(int32_t index);
    int32_t Counter(int32_t index) const;

    // Adds a non-zero delta: a negative counter takes the delta, else it grows; the bucket is marked.
    void AddToCounter(int32_t perfElement, int32_t delta);
    // supplied(perfElement): whether the first member's peripheral keeps the element; the counters it
    // does not keep become 0. Without members (supplied null) every counter is 0.
    template <class Supplied>
    void InitializeCounters(Supplied&& supplied) {
        for (int32_t i = 0; i < kCounterCount; ++i)
            if (!supplied(CounterElement(i))) Counter(i) = 0;
    }
    // Every counter that is not -1 becomes 0; the bucket is marked changed.
    void ResetTodayCounters();
    void ClearTodayCounters() { ResetTodayCounters(); }
    void CopyCounters(const NetworkTrunkGroup& source);

    int32_t GetNetworkTrunkGroupID() const { return m_NetworkTrunkGroupID; }
    int32_t GetRingKey() const { return m_NetworkTrunkGroupID; }
    void SetRingKey(int32_t value) { m_NetworkTrunkGroupID = value; }
    int32_t GetAbsoluteHalfHour() const { return m_AbsoluteHalfHour; }
    void SetAbsoluteHalfHour(int32_t value) { m_AbsoluteHalfHour = value; }

  protected:
    // The described name of the bucket's key (a peripheral trunk group's bucket is keyed by its number).
    virtual const char* KeyFieldName() const { return "m_NetworkTrunkGroupID"; }

  private:
    int32_t m_NetworkTrunkGroupID = -1;
    int32_t m_AbsoluteHalfHour = -1;
    int32_t m_CallsInToday = -1;
    int32_t m_CallsOutToday = -1;
    int32_t m_CallsAbandToday = -1;
    int32_t m_InServiceTimeToday = -1;
    int32_t m_InUseInboundTimeToday = -1;
    int32_t m_InUseOutboundTimeToday = -1;
};

class NetworkTrunkGroupWZUData : public StdObject {
    DECLARE_STD_CLASS(NetworkTrunkGroupWZUData)
  public:
    NetworkTrunkGroupWZUData() = default;
    // The interval-data machinery makes data for an MRD; a network trunk group has none.
    explicit NetworkTrunkGroupWZUData(int32_t /*mrDomainID*/) {}
    void DefineFields(int16_t version, int32_t withStatics) override;

    // The value of a perf element 1..12 (nullptr for others) and its WZU element name.
    LongVariable* Value(int32_t perfElement);
    static const char* ElementName(int32_t perfElement);
    // The period, in real-time buckets, between two sendings of the element.
    static int32_t Period(int32_t perfElement);
    // Whether the element is a now value (trunks in service, idle, all busy now, calls in/out now).
    static bool IsNowValue(int32_t perfElement);

    // All-trunks-busy and the seven half values: a negative target takes a source value >= 0, else a
    // source value > 0 is added. The now values are copied (when >= 0) only with copyNow.
    void AddData(NetworkTrunkGroupWZUData& source, bool copyNow);
    // The interval-data machinery's names for AddData and SetFromRecord.
    void Add(NetworkTrunkGroupWZUData& source, int32_t copyNow) { AddData(source, copyNow != 0); }
    // Record fields 2..10 into the nine recorded values, a negative field as 0 (the id is not used).
    // Returns 0 (nothing stored) for a record shorter than 40 bytes.
    int32_t SetFromRecord(const uint8_t* record, size_t length);
    int32_t RestoreFromIntervalRecord(const uint8_t* record, size_t length) {
        return SetFromRecord(record, length);
    }
    int32_t GetCallsAnsweredHalf() { return m_CallsInHalf.GetLong(); }
    // The 40-byte half-hour record: the id, then all-trunks-busy, trunks in service, idle, calls in, out,
    // abandoned, in-service time, in-use inbound and outbound time; 32-bit little-endian.
    void BuildRecord(int32_t networkTrunkGroupID, uint8_t* record);

  private:
    LongVariable m_AllTrunksBusy;
    LongVariable m_NumTrunksInService;
    LongVariable m_NumTrunksIdle;
    LongVariable m_AllTrunksBusyNow;
    LongVariable m_CallsInNow;
    LongVariable m_CallsInHalf;
    LongVariable m_CallsOutNow;
    LongVariable m_CallsOutHalf;
    LongVariable m_CallsAbandHalf;
    LongVariable m_InServiceTimeHalf;
    LongVariable m_InUseInboundTimeHalf;
    LongVariable m_InUseOutboundTimeHalf;
};
