// The reports of a service's statistics manager (ServicePerform) built from its interval data: the service
// level and ratio rules, the 268-byte interval record (SERVICE_INTERVAL, written to the SRINT history,
// temporary and daily files and packed into the interval message) and the element selection of the
// service real-time delta (WZU table 4). What the manager knows of its configuration and peripheral comes
// in a ServiceReportContext, so that the rules are tested without a peripheral. Main thread only.
#pragma once

#include <cstddef>
#include <cstdint>

#include "statistics/perf/service_wzu_data.h"

class WZUMsg;

namespace service_records {

inline constexpr size_t kIntervalRecordSize = 268;
inline constexpr int32_t kDeltaMessage = 24;
inline constexpr int32_t kFullTableMessage = 25;
// Averages in the interval record are 16-bit values: a larger quotient is written as this.
inline constexpr int32_t kAverageLimit = 32767;

// What a service's reports take from its manager and its peripheral.
struct ServiceReportContext {
    int32_t skillTargetID = -1;
    int32_t peripheralNumber = -1;
    // GetServiceLevelType: the service's own, or its peripheral's for its MRD.
    int32_t serviceLevelType = 1;
    // The peripheral's QTF counts calls offered as the sum of the completed ones.
    bool callsOfferedSumOfCompleted = false;
    // The service's MRD is voice (1).
    bool voice = true;
    // The peripheral supplies the service table's element (27 today, 28 interval, 29 five-minute
    // peripheral service levels) itself.
    bool suppliesElement27 = false;
    bool suppliesElement28 = false;
    bool suppliesElement29 = false;
    // m_Tracing: every element written is traced.
    bool tracing = false;
    bool operator==(const ServiceReportContext&) const = default;
};

// Service level per mille of a service-level type: 1 within / (offered - abandoned), 2 within / offered,
// 3 (within + abandoned) / offered; min(1, ratio) x 1000 truncated, 0 without a positive denominator, no
// lower clamp. The counts' sum and difference wrap as the 32-bit counters do, and a level below the 32-bit
// range gives its smallest value. False for another type (nothing written). A route's and a service's
// levels are both computed so.
bool ServiceLevelPerMille(int32_t offered, int32_t abandoned, int32_t within, int32_t type, int32_t* level);
// The same for a service; another type is traced with the peripheral number and gives 0.
int32_t ComputeServiceLevel(int32_t offered, int32_t abandoned, int32_t within, int32_t type,
                            int32_t peripheralNumber);
// Per-mille ratio within / offered: -1 when either is -1; 1000 when offered is 0; else clamped to 0..1000.
int32_t ComputeRatio(int32_t offered, int32_t within);

// The real-time service levels of the current data: the five-minute and interval service levels by the
// service-level type (not while -2), and the peripheral's own ratios unless it supplies them (not while
// -2 nor when the ratio is -1; today's from the current bucket's two counters); AgentsTalking the larger
// of the route's and the peripheral's count.
void ComputeServiceLevels(ServiceWZUData& data, int32_t todayPSLOffered, int32_t todayPSLCalls,
                          const ServiceReportContext& context);

// Fills the 268-byte interval record (zero-filled first) from `data`: A at offset 16 (the interval index,
// or the daily record's whole hours), B at 20 (interval minutes, or the daily remaining minutes). Before
// offsets 120 and 124 are read, `current` (the manager's current data) has its peripheral interval ratio
// refreshed from data's two Half members and its today ratio from the previous half-hour object's two
// today counters (each unless the peripheral supplies it). With reset on a voice service, data's two
// longest-call times become 0 once read.
void ConstructWZUIntervalRecord(ServiceWZUData& current, ServiceWZUData& data, uint8_t* record, int32_t b,
                                int32_t a, bool reset, int32_t previousPSLOffered, int32_t previousPSLCalls,
                                const ServiceReportContext& context);

// The service table's elements in the order they are written: 2 to 27, 53, 28, 29, 30, 32 to 52, 31,
// 54 to 99 (*count entries).
const int32_t* ServiceRTElementOrder(int32_t* count);
// Whether an element goes into a message: a full table (25) takes every element; a delta (24) only a
// changed one (value differs from its compare value) at a ring position that is a multiple of the
// element's send divisor (5 for 21, 27, 28, 29, 53, 99; 1 for the others).
bool ServiceRTElementDue(int32_t element, int32_t messageType, int32_t currentPerfBucket, bool changed);
// Writes the due elements of `data` into the message (record id the skill target id; 21, 22, 28, 29, 30 as
// scaled percentages) and copies each written value into its compare value; returns how many were
// written (the caller closes the record when any was).
int32_t ConstructWZURTDelta(ServiceWZUData& data, WZUMsg& message, int32_t messageType,
                            int32_t currentPerfBucket, const ServiceReportContext& context);
// The same for the elements at the positions set in `visit` only (bit i of the words: the i-th element of
// ServiceRTElementOrder), which the caller knows to be the only ones that may differ from their compare
// values; a full table (25) still takes every element. Afterwards `visit` holds the positions whose
// elements still differ (changed, but not due at this ring position).
inline constexpr int32_t kServiceRTElementCount = 98;
inline constexpr int32_t kServiceRTVisitWords = 2;
int32_t ConstructWZURTDelta(ServiceWZUData& data, WZUMsg& message, int32_t messageType,
                            int32_t currentPerfBucket, const ServiceReportContext& context,
                            uint64_t visit[kServiceRTVisitWords]);
// The position of an element in ServiceRTElementOrder, -1 when it is not written.
int32_t ServiceRTElementPosition(int32_t element);

}  // namespace service_records
