// The service's instances of the shared statistics machinery: the ring traits and interval texts of a
// service's statistics manager, and the difference rules applied to a service's buckets: the interval
// (Half) values of the current data from the current bucket and the current half-hour object, and the
// rolling window (To5) values from the current bucket and the oldest slot (perf_bucket_ring.h). Values are
// written into the statistic variables without their range checks. Main thread only.
#pragma once

#include <cstdint>

#include "statistics/perf/perf_bucket_ring.h"
#include "statistics/perf/perf_interval_data.h"
#include "statistics/perf/service.h"
#include "statistics/perf/service_wzu_data.h"

// Ring slots of a service: 100 periods of 3 seconds.
inline constexpr int32_t kServicePerfBuckets = 100;

const PerfRingTraits& ServiceRingTraits();
const PerfIntervalTexts& ServiceIntervalTexts();

using ServicePerfRing = PerfBucketRing<Service>;
using ServiceIntervalData = PerfIntervalData<ServiceWZUData>;

// One Half or To5 member and the today counter of the same stem.
struct ServiceValueSource {
    ServiceCounter counter;
    LongVariable ServiceWZUData::*value;
};
// The 44 Half members (all but the two service levels) and the 38 To5 members (all but the four averages
// and the two service levels).
const ServiceValueSource* ServiceHalfValues(int32_t* count);
const ServiceValueSource* ServiceTo5Values(int32_t* count);

// Every Half value of data from cur and the half-hour base hh (a base of -1 adopts the current value).
void ComputeServiceHalfValues(ServiceWZUData& data, const Service& cur, Service& hh);
// Every To5 value of data from cur and the oldest slot b5 (a base of -1 adopts the current value and
// reports nothing); prev is the previous half-hour object, localHalfHour the peripheral's local interval
// index of the day.
void ComputeServiceTo5Values(ServiceWZUData& data, const Service& cur, Service& b5, const Service& prev,
                             int32_t localHalfHour);

// Closes a service's interval at an interval boundary (the interval cycle calls it for every service
// before the interval records are built): the ring moves its half-hour objects, the closing interval's
// Half values are left in the current data, and the interval side takes restored data and the daily data
// (perf_interval_data.h). hhBucket is the new interval index, intervalOfDay the new interval's local index
// within the day, intervalDateTime the closing interval's date-time, intervalMinutes its length.
PerfBucketRing<Service>::IntervalChange CloseServiceInterval(ServicePerfRing& ring,
                                                             ServiceIntervalData& interval, int32_t hhBucket,
                                                             int32_t intervalOfDay, uint32_t intervalDateTime,
                                                             int32_t intervalMinutes);
