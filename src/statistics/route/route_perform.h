// RoutePerform: the statistics of one route of the KQ node, one per configured route whatever the number of
// peripherals that use it (the control block's route table owns it; each of those peripherals reaches it
// through its RoutePeriph, which also counts them). It keeps a ring of 100 Route buckets of today counters
// (one per 3-second real-time period, so the ring spans five minutes; perf_bucket_ring.h), two half-hour
// objects, the route's RouteWZUData of the current half hour with the daily, restored and saved copies
// (perf_interval_data.h), and the CallQueue of the calls queued on the route. From them it builds the
// route's real-time record (ROUTE_TABLE, table 6), its half-hour record (ROUTE_HALF_HOUR_TABLE, table 7,
// 118 bytes) and its temporary-file records, and takes restored records back.
//
// The route's peripheral is the peripheral of its service; the client type of its buckets is that
// peripheral's, 30 without service. A route used by one peripheral is advanced and reported by that
// peripheral's cycles; a shared route by the KQ's. Main thread only.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "config/config_table_objects.h"
#include "model/peripheral/tables/route_counters.h"
#include "model/peripheral/tables/route_periph.h"
#include "statistics/kq_statistics/kq_routes.h"
#include "statistics/perf/perf_bucket_ring.h"
#include "statistics/perf/perf_interval_data.h"
#include "statistics/perf/statistics_temp_file.h"
#include "statistics/route/route_wzu_data.h"

class CallQueue;
class Peripheral;
class ServicePerform;
class WZUMsg;

inline constexpr int32_t kRouteTable = 6;
inline constexpr int32_t kRoutePerfBuckets = 100;

const PerfRingTraits& RouteRingTraits();
const PerfIntervalTexts& RouteIntervalTexts();
using RoutePerfRing = PerfBucketRing<Route>;
using RouteIntervalData = PerfIntervalData<RouteWZUData>;

class RoutePerform : public RoutePerformBase,
                     public RouteStatistics,
                     public KQRoute,
                     public PerfRingOwner<Route>,
                     public PerfIntervalOwner {
    DECLARE_STD_CLASS(RoutePerform)
  public:
    RoutePerform();  // the class factory's: the received state brings ring and data
    // Finds the peripheral by the service, initialises the data and builds the ring.
    RoutePerform(int32_t numBuckets, int32_t currentHHBucket, int32_t routeID, int32_t serviceSkillTargetID);
    ~RoutePerform() override;
    RoutePerform(const RoutePerform&) = delete;
    RoutePerform& operator=(const RoutePerform&) = delete;
    void DefineFields(int16_t version, int32_t withStatics) override;
    // Files the route in the control block's route table; a received ring that is not whole starts again.
    void TransferComplete(int16_t version) override;

    // ---- the ring's and the interval side's owner ----
    int32_t PerfBucketKey() override { return m_RouteID; }
    void InitializePerfBucket(Route& bucket) override { bucket.Initialize(ClientType()); }
    // No peripheral type keeps released route buckets (its route element table keeps none).
    int32_t KeepsUnusedPerfObjects() override { return 0; }
    int32_t PerfTraceID() override { return m_RouteID; }
    int32_t PerfMRDomainID() override { return -1; }

    // ---- configuration ----
    // A row of another route id is traced (category 32) and ignored; else the last half-hour time, target,
    // target type and service, and the route is configured.
    void SetConfiguration(const config_rows_kq::RouteConfigRecord& record) override;
    // The service the route takes (its ServicePerform found on that peripheral).
    void SetService(PeripheralBase* peripheral, int32_t serviceSkillTargetID) override;
    void SetConfigured(bool configured) override;
    void SetServiceObject(ServicePerform* service) { m_ServiceObject = service; }
    void SetShared(bool shared) { m_Shared = shared ? 1 : 0; }

    // ---- what the peripherals' routes do (RouteStatistics) ----
    // Types 1, 12, 15, 20, 24, 25 move the levels of the current data, the counter types the current
    // bucket (30 by its set operation); any other is traced (category 32). Every call takes the current
    // bucket for writing first.
    void AddToElement(int32_t type, int32_t delta) override;
    int32_t GetLongestCallQ() override;
    void SetLongestCallQ(int32_t seconds) override;
    void RaiseLongestCallAbandTime(int32_t seconds) override;
    void RaiseLongestCallDelayQTime(int32_t seconds) override;
    // A route bound to more than one peripheral is shared: the KQ's cycles report it.
    void AdjustPeripheralCount(int32_t delta) override;
    int32_t GetPeripheralCount() const override { return m_PeripheralCount; }
    void ResetPerfBuckets(PeripheralBase* peripheral) override;
    void SetTracing(int32_t tracing) override { m_Tracing = tracing; }
    void AddQueuedCall(StdObjectBase& call) override;
    int32_t RemoveQueuedCall(int32_t callID) override;

    // ---- real time ----
    // Advances the ring (refused while the current bucket's delta is pending).
    int32_t SelectNextBucket() override { return ring.SelectNextBucket(); }
    // The half-hour and five-minute values, the service levels and (unless the peripheral supplies them) the
    // queue values of this period into the current data.
    void ComputeRealTimeValues(bool force);
    // The real-time period's record of the route (PD 24 delta, 25 full) into table 6 of the message: with
    // serviceActive the due, changed elements (all with 25); the current bucket's delta-pending bit is
    // cleared either way. Returns the number of elements written.
    int32_t ConstructWZUDelta(WZUMsg& message, int32_t messageType, bool serviceActive) override;

    // ---- half hours ----
    // Closes the half hour at a half-hour change (nothing for the same number; the first only learns it).
    void SelectNextHHBucket(int32_t hhBucket, int32_t localHalfHour, uint32_t dateTime) override;
    // The 118-byte half-hour record of the data; with resetMaxima the data's maxima become 0 afterwards.
    int32_t ConstructWZUIntervalRecord(RouteWZUData& data, uint8_t* record, bool resetMaxima);
    void ConstructWZUIntervalRecord(uint8_t* record) override;
    // The record's counts and times into the data (the reverse, for restored records).
    static void ReadWZUIntervalRecord(RouteWZUData& data, const uint8_t* record);
    // Service level per mille of offered, abandoned and within-threshold calls by the service-level type.
    int32_t ComputeServiceLevel(int32_t offered, int32_t abandoned, int32_t calls, int32_t type) const;

    // ---- temporary and daily data ----
    // Where the temporary records go: (record, 118 bytes, the record's date-time, write mode 1 rewrite or 2
    // append).
    // The current half hour's record (restored data of that half hour joined) in the file's write mode and
    // the daily record appended; halfHourDateTime: the controller's current half hour. Returns 1.
    int32_t WriteTempFile(StatisticsTempFile& file, uint32_t halfHourDateTime) override;
    void RestoreTmpData(uint32_t dateTime, const uint8_t* record) override;
    // Taken only when dateTime is not -1 and is later than the daily current time (or there is none yet).
    void RestoreDailyData(uint32_t dateTime, const uint8_t* record);
    void SaveHHData(uint32_t dateTime) override { interval.SaveHHData(dateTime); }
    void SetLastHHUpdateTime(uint32_t dosDateTime) override;
    uint32_t GetPastHHDateTime() override { return interval.GetPastRecordTime(); }
    bool TakePastHHRecord(uint8_t* record) override;
    bool BuildDailyRecord(uint8_t* record, uint32_t* dailyCurrentTime) override;

    // ---- admin listing ----
    void Dump(std::string& text);
    static void DumpHeader(std::string& text);

    // ---- getters ----
    int32_t RouteID() const override { return m_RouteID; }
    bool IsShared() const override { return m_Shared != 0; }
    bool IsConfigured() const { return m_Configured != 0; }
    int32_t GetTracing() const { return m_Tracing; }
    ServicePerform* GetServiceObject() const { return m_ServiceObject; }
    int32_t GetServiceLevelThreshold() const;
    int32_t GetServiceLevelType() const;
    uint64_t GetLastHHUpdateFileTime() const { return m_LastHHUpdateFileTime; }
    RouteWZUData* GetRouteWZUData() const { return interval.GetData(); }
    RouteWZUData* GetDailyRouteWZUData() const { return interval.GetDailyData(); }
    // The route's peripheral (of its service), or none.
    Peripheral* GetPeripheral() const;

    RoutePerfRing ring{*this, RouteRingTraits(), kRoutePerfBuckets, -1};
    RouteIntervalData interval{*this, RouteIntervalTexts()};

  private:
    int32_t ClientType() const;
    // The peripheral's local half-hour index of the day (0 without peripheral).
    int32_t LocalHalfHour() const;
    void InitializeWZUData();
    void MakeCallQueue();
    void UpdateQueueValues(bool force);
    void ComputeHalfValues(Route& cur, Route& hh);
    void ComputeTo5Values(Route& cur, Route& cmp, Route& previous);

    ServicePerform* m_ServiceObject = nullptr;
    uint64_t m_LastHHUpdateFileTime = 0;
    int32_t m_PeripheralCount = 0;
    int32_t m_Shared = 0;
    int32_t m_Tracing = 0;
    int32_t m_Configured = 0;
    CallQueue* m_CallQueue = nullptr;
};
