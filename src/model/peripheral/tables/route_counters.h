// Route: one bucket of a route's cumulative today counters (counts and seconds since the start of the day)
// with the half-hour number they belong to. The route statistics (RoutePerform) keep their real-time ring
// and their two half-hour objects as Route buckets; each peripheral's route (RoutePeriph) keeps one as the
// image of the today counters its peripheral last reported. Counters are addressed by their route element
// number (2 offered ... 30 redirected on no answer); -1 is "not kept for this peripheral type". Every
// change of a counter through Add or Set sets status bits 0x1 (changed in this period) and 0x2 (delta
// pending). Main thread only.
#pragma once

#include <cstdint>

#include "foundation/object/report_base.h"
#include "foundation/object/std_object.h"

// The counters in declaration order.
enum RouteCounter : int32_t {
    kRouteCallsOfferedToday,
    kRouteCallsIncomingToday,
    kRouteCallsHandledToday,
    kRouteCallsAbandQToday,
    kRouteDelayQTimeToday,
    kRouteCallsQToday,
    kRouteDelayQAbandTimeToday,
    kRouteAnswerWaitTimeToday,
    kRouteCallsAnsweredToday,
    kRouteCallsTalkTimeToday,
    kRouteCallsHandleTimeToday,
    kRouteCallsLeftQToday,
    kRouteShortCallsToday,
    kRouteShortCallsTimeToday,
    kRouteForcedClosedCallsToday,
    kRouteOverflowInToday,
    kRouteOverflowOutToday,
    kRouteServiceLevelCallsOfferedToday,
    kRouteServiceLevelCallsToday,
    kRouteServiceLevelAbandToday,
    kRouteHoldTimeToday,
    kRouteBlindTransfersOutToday,
    kRouteRedirectNoAnsCallsToday,
    kRouteCounterCount
};

class Route : public StdObject, public PerfObject, public ConfigReport {
    DECLARE_STD_CLASS(Route)
  public:
    static constexpr int32_t kModified = 0x1;
    static constexpr int32_t kDeltaPending = 0x2;
    static constexpr int32_t kMaxElement = 30;

    struct CounterInfo {
        const char* name;  // member name as described ("m_CallsOfferedToday")
        int32_t element;   // route element number
    };
    static const CounterInfo* Counters();  // kRouteCounterCount entries in declaration order
    // The counter of a route element number; false for a level or unknown element (1, 7, 12, 15, 20, 24, 25).
    static bool CounterOfElement(int32_t element, RouteCounter* counter);
    // The counter's name without "m_" ("CallsOfferedToday"), for traces.
    static const char* TraceName(RouteCounter counter);

    // Route id -1: not configured. Every counter and the half-hour number start at -1.
    Route() : Route(-1) {}
    explicit Route(int32_t routeID);
    void DefineFields(int16_t version, int32_t withStatics) override;

    // Sets to 0 the counters the peripheral's client type keeps; an unknown type is traced (category 4).
    void Initialize(int32_t clientType);
    // A delta of 0 changes nothing; any other is added to the stored value as it is.
    void Add(RouteCounter counter, int32_t delta);
    // A value of -1 or the stored one changes nothing; any other is stored.
    void Set(RouteCounter counter, int32_t value);
    int32_t Get(RouteCounter counter) const { return m_Counters[counter]; }
    // Every counter above 0 becomes 0 (0, -1 and other negatives stay); both status bits are set.
    void ResetDay();
    // Route id, half-hour number and counters of the source; the base members stay.
    void CopyCounters(const Route& source);

    int32_t GetRouteID() const { return m_RouteID; }
    int32_t GetAbsoluteHalfHour() const { return m_AbsoluteHalfHour; }
    void SetAbsoluteHalfHour(int32_t value) { m_AbsoluteHalfHour = value; }
    // The bucket ring's names for the same things (statistics/perf/perf_bucket_ring.h).
    int32_t GetRingKey() const { return m_RouteID; }
    void SetRingKey(int32_t value) { m_RouteID = value; }
    void ClearTodayCounters() { ResetDay(); }
    // Raw access without status bits, for the table-driven differences.
    int32_t& Counter(RouteCounter counter) { return m_Counters[counter]; }

  private:
    int32_t m_RouteID = -1;
    int32_t m_AbsoluteHalfHour = -1;
    int32_t m_Counters[kRouteCounterCount] = {};
};
