// TrunkGroupStatistics: the statistics half of one trunk group of a peripheral (the peripheral's
// TrunkGroupPerform owns it): a 5-slot ring of TrunkGroup buckets (15 seconds at the 3-second real-time
// period, no five-minute values, half-hour objects closed only at half-hour changes), the current levels
// and half-hour values with the daily, restored and saved half-hour data (statistics/perf), the time all
// trunks were busy and the trunk usage times. Every element change that it applies is passed on to the
// group's network trunk group. It reports the real-time delta of TRUNK_GROUP_TABLE (8) and the 40-byte
// record of TRUNK_GROUP_HALF_HOUR_TABLE (9). Times are file times (100 ns) of the model's clock. Main
// thread only.
//
// Elements (the WZU element id is the element + 1): 1 all-trunks-busy seconds of the half hour, 2 trunks
// in service, 3 trunks idle, 4 all trunks busy now, 5 calls in now, 6 calls in, 7 calls out now, 8 calls
// out, 9 abandoned calls, 10 in-service trunk-seconds, 11 in-use inbound trunk-seconds, 12 in-use
// outbound trunk-seconds. 2, 3, 5 and 7 are levels; 6 and 8 to 12 today counters of the buckets.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "config/rows/central_rows.h"
#include "statistics/perf/perf_bucket_ring.h"
#include "statistics/perf/perf_interval_data.h"
#include "statistics/trunk_group/trunk_group_bucket.h"

class NetworkTrunkGroupPerform;
class PeripheralBase;
class TrunkGroupPerform;
class WZUMsg;

inline constexpr int32_t kTrunkGroupPerfBuckets = 5;

using TrunkGroupRing = PerfBucketRing<TrunkGroup>;
using TrunkGroupIntervalData = PerfIntervalData<TrunkGroupWZUData>;

class TrunkGroupStatistics : public StdObject, public PerfRingOwner<TrunkGroup>, public PerfIntervalOwner {
    DECLARE_STD_CLASS(TrunkGroupStatistics)
  public:
    // The class factory's: nothing built; the received state brings the ring and the data.
    TrunkGroupStatistics();
    // The half of a group its peripheral has configured, the ring in the peripheral's current half hour.
    TrunkGroupStatistics(TrunkGroupPerform& group, PeripheralBase* peripheral, int32_t currentHHBucket);
    // Takes the group's levels out of its network trunk group.
    ~TrunkGroupStatistics() override;
    void DefineFields(int16_t version, int32_t withStatics) override;
    // A received ring that is not whole starts again.
    void TransferComplete(int16_t version) override;

    // PerfRingOwner / PerfIntervalOwner.
    int32_t PerfBucketKey() override;
    void InitializePerfBucket(TrunkGroup& bucket) override;
    int32_t KeepsUnusedPerfObjects() override { return 0; }
    int32_t PerfTraceID() override;
    int32_t PerfMRDomainID() override { return -1; }

    // Whether the peripheral supplies the element itself (its client type's performance-element table).
    bool Supplies(int32_t element) const;
    // New current and daily data; each value is 0 unless the peripheral supplies it.
    void InitializeWZUData();

    // The element interface of trunks and calls: nothing for an element the peripheral supplies; levels
    // move by delta, today counters are added to; an invalid type is traced (category 32). Only the
    // elements applied are passed on to the network trunk group.
    void AddToElement(int32_t type, int32_t delta);
    // A value for the element (with onlyIfSupplied only an element the peripheral supplies): negative and
    // unchanged values are ignored; a level or today counter passes its difference on (from a negative old
    // value: the value for a level, 0 for a counter); 1 and 4 pass nothing on.
    void SetElement(int32_t type, int32_t value, bool onlyIfSupplied);
    // The element's value (it takes the current bucket for writing); -1 and a trace for an invalid type.
    int32_t GetElement(int32_t type);
    // One 124-byte record of the QTF's trunk group table: the first also gives the half-hour object the
    // record's today counters.
    void UpdateFromTrunkGroupTable(const uint8_t* record);
    // The once-a-second update: a running busy period moves into all-trunks-busy; the seconds since the
    // last update times the trunks in service, calls in now and calls out now are added to 10, 11 and 12.
    void UpdateTrunkStateTimes();
    // At the end of every interval, after the interval records: a positive all-trunks-busy becomes 0.
    void ResetAllTrunksBusyTime();

    // The real-time cycle's work for the group: the half-hour values, then, when the peripheral-data
    // service is active, the due and changed values (all of them for PD type 25) as integer elements of
    // table 8 with the group's id; the current bucket's pending bit is cleared either way. Returns how many
    // elements were written.
    int32_t ConstructWZUDelta(WZUMsg& message, int32_t messageType, bool serviceActive);
    int32_t SelectNextBucket() { return m_Ring.SelectNextBucket(); }
    // Closes the half hour (an unchanged half-hour number changes nothing) into the daily data.
    void SelectNextHHBucket(int32_t halfHour, int32_t localHalfHour, uint32_t dateTime);
    // The 40-byte half-hour record of the data with the group's id; returns 1.
    int32_t ConstructWZUIntervalRecord(TrunkGroupWZUData& data, uint8_t* record);
    // A 40-byte record's nine values into the data, negative values as 0; 0 for a short record.
    static int32_t ReadWZUIntervalRecord(TrunkGroupWZUData& data, const uint8_t* record, size_t length);

    // The two 40-byte records of the temporary file for the half hour H (the current values, with the
    // restored ones of the same half hour, and the daily values); the daily start becomes H when unset.
    void BuildTempRecords(uint32_t halfHourDateTime, uint8_t* current, uint8_t* daily);
    void RestoreTmpData(uint32_t dateTime, const uint8_t* record, size_t length);
    // A daily record restores only when its date-time is set and later than the daily data's last half
    // hour (unsigned; never while that is unset). Returns 1 when restored.
    int32_t RestoreDailyData(uint32_t dateTime, const uint8_t* record, size_t length);
    void SaveHHData(uint32_t dateTime) { m_Interval.SaveHHData(dateTime); }
    uint32_t GetPastRecordTime() { return m_Interval.GetPastRecordTime(); }
    TrunkGroupWZUData* GetPastRecordData() { return m_Interval.GetPastRecordData(); }
    void DiscardPastRecord() { m_Interval.DiscardPastRecord(); }

    // The group joining (sign 1) or leaving (-1) its network trunk group: its levels above 0 are added to
    // it or taken out.
    void AddLevelsToNetworkTrunkGroup() { MoveLevelsToNetworkTrunkGroup(1); }
    void RemoveLevelsFromNetworkTrunkGroup() { MoveLevelsToNetworkTrunkGroup(-1); }
    void MoveLevelsToNetworkTrunkGroup(int32_t sign);
    void MoveLevels(NetworkTrunkGroupPerform& group, int32_t sign);
    // The QTF's reset: levels out of the network trunk group, a new ring, no busy period, new data.
    void ResetPerfBuckets();
    // A configuration row: a new number goes into every bucket; the last half-hour update time.
    void Configure(const config_rows::TrunkGroupConfigRecord& row, int32_t oldNumber);
    void SetLastHHUpdateTime(uint32_t dosDateTime);

    // The admin listing.
    std::string Dump() const;
    static std::string DumpHeader();

    TrunkGroupPerform* GetGroup() const { return m_Group; }
    int32_t GetTrunkGroupID() const;
    int32_t GetPeripheralNumber() const;
    int32_t GetNetworkTrunkGroupID() const;
    uint64_t GetLastHHUpdateTime() const { return m_LastHHUpdateTime; }
    uint64_t GetAllTrunksBusyStartTime() const { return m_AllTrunksBusyStartTime; }
    void SetTracing(int32_t value) { m_Tracing = value; }
    int32_t GetTracing() const { return m_Tracing; }
    TrunkGroupRing& Ring() { return m_Ring; }
    TrunkGroupIntervalData& Interval() { return m_Interval; }
    TrunkGroupWZUData& Current();
    TrunkGroupWZUData* Daily() { return m_Interval.GetDailyData(); }

  private:
    int32_t ClientType() const;
    static uint64_t Now();
    void Forward(int32_t type, int32_t delta);
    void SetLevel(int32_t type, int32_t value);
    void SetTrunksIdle(int32_t value);
    void SetAllTrunksBusyNow(int32_t value);
    void ComputeHalfValues(TrunkGroup& cur, TrunkGroup& hh);

    TrunkGroupPerform* m_Group = nullptr;
    PeripheralBase* m_Peripheral = nullptr;
    TrunkGroupRing m_Ring;
    TrunkGroupIntervalData m_Interval;
    uint64_t m_LastHHUpdateTime = 0;
    uint64_t m_AllTrunksBusyStartTime = 0;
    uint64_t m_TrunkStateStartTime = 0;
    int32_t m_Tracing = 0;
};
