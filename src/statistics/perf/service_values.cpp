/*
 * Connects a service's today counters to the shared ring and interval code. Two tables pair a
 * counter with the statistic variable it feeds, and the two compute functions walk them, letting
 * the shared difference rules decide whether a variable gets a new value. CloseServiceInterval
 * brings the parts together at an interval boundary: the ring supplies the buckets, the Half
 * values are computed from them, and only then may the interval data be closed. The tables and
 * texts are constants, so the state that changes is the caller's ring, buckets and interval data.
 */
#include "statistics/perf/service_values.h"

namespace {

// Values are matched to the members of PerfRingTraits by position, so a change in that struct's
// order has to be repeated here.
const PerfRingTraits kRingTraits = {
    "ServicePerform", "m_ServicePerfBucket", "PeripheralNumber %d mismatch %d!", false, true, false, nullptr,
};

// Ten texts, matched by position. Adjacent literals without a comma between them form one text, so
// a stray comma would shift every later entry by one. The conversions in a format must agree in
// number, order and type with the arguments of the code that prints it.
const PerfIntervalTexts kIntervalTexts = {
    "m_ServiceWZUData",
    "m_DailyServiceWZUData",
    "m_RestoreServiceWZUData",
    "m_SaveHHServiceWZUData",
    "Restore Data added to HH Data: Service STID %-4d HH %s (%d)",
    "HH Daily Data: Service STID %-4d Start %s Current %s HH %s (%d)",
    "Service Temp Data Restored (Service STID %-4d) -> RestoreDateTime %s",
    "Service Daily Data Restored (Service STID %-4d) -> Restored Date Time %s %s, Original Date Time %s %s, "
    "Router Midnight %s",
    "Service Daily Data Added (Service STID %-4d) -> Restored Date Time %s %s, Original Date Time %s %s, "
    "Router Midnight %s",
    "Service Daily Data Not Restored (Service STID %-4d) -> Restored Date Time %s %s, Original Date Time %s "
    "%s, Router Midnight %s",
};

// Builds one table row by pasting names: QVO_FROM(CallsOffered, CallsOfferedHalf) becomes {
// kCallsOfferedToday, &ServiceWZUData::m_CallsOfferedHalf }. The stem and the member are separate
// arguments because they do not always match, as with ServiceLevelAband and
// ServiceLevelAbandsHalf. A misspelled name fails to compile, but a valid wrong pair does not.
#define QVO_FROM(Stem, Value) \
    { k##Stem##Today, &ServiceWZUData::m_##Value }

// Covers 44 of the 46 counters; agent out calls and calls left in queue have no row. Each row is
// computed independently of the others, so their order does not affect the results.
const ServiceValueSource kHalf[] = {
    QVO_FROM(CallsOffered, CallsOfferedHalf),
    QVO_FROM(CallsIncoming, CallsIncomingHalf),
    QVO_FROM(CallsHandled, CallsHandledHalf),
    QVO_FROM(CallsAbandQ, CallsAbandQHalf),
    QVO_FROM(PeripheralServiceLevelCalls, PeripheralServiceLevelCallsHalf),
    QVO_FROM(PeripheralServiceLevelCallsOffered, PeripheralServiceLevelCallsOfferedHalf),
    QVO_FROM(ServiceLevelCallsOffered, ServiceLevelCallsOfferedHalf),
    QVO_FROM(ServiceLevelCalls, ServiceLevelCallsHalf),
    QVO_FROM(ServiceLevelAband, ServiceLevelAbandsHalf),
    QVO_FROM(CallsAnswered, CallsAnsweredHalf),
    QVO_FROM(AnswerWaitTime, AnswerWaitTimeHalf),
    QVO_FROM(DelayQTime, DelayQTimeHalf),
    QVO_FROM(DelayQAbandTime, DelayQAbandTimeHalf),
    QVO_FROM(CallsQ, CallsQHalf),
    QVO_FROM(CallsHandleTime, CallsHandleTimeHalf),
    QVO_FROM(CallsTalkTime, CallsTalkTimeHalf),
    QVO_FROM(ShortCalls, ShortCallsHalf),
    QVO_FROM(ShortCallsTime, ShortCallsTimeHalf),
    QVO_FROM(ForcedClosedCalls, ForcedClosedCallsHalf),
    QVO_FROM(OverflowIn, OverflowInHalf),
    QVO_FROM(OverflowOut, OverflowOutHalf),
    QVO_FROM(CallsOut, CallsOutHalf),
    QVO_FROM(TransferInCalls, TransferInCallsHalf),
    QVO_FROM(TransferOutCalls, TransferOutCallsHalf),
    QVO_FROM(CallsTerminatedOther, CallsTerminatedOtherHalf),
    QVO_FROM(AutoOutCalls, AutoOutCallsHalf),
    QVO_FROM(AutoOutCallsTime, AutoOutCallsTimeHalf),
    QVO_FROM(AutoOutCallsTalkTime, AutoOutCallsTalkTimeHalf),
    QVO_FROM(AutoOutCallsOnHold, AutoOutCallsOnHoldHalf),
    QVO_FROM(AutoOutCallsOnHoldTime, AutoOutCallsOnHoldTimeHalf),
    QVO_FROM(PreviewCalls, PreviewCallsHalf),
    QVO_FROM(PreviewCallsTime, PreviewCallsTimeHalf),
    QVO_FROM(PreviewCallsTalkTime, PreviewCallsTalkTimeHalf),
    QVO_FROM(PreviewCallsOnHold, PreviewCallsOnHoldHalf),
    QVO_FROM(PreviewCallsOnHoldTime, PreviewCallsOnHoldTimeHalf),
    QVO_FROM(ReserveCalls, ReserveCallsHalf),
    QVO_FROM(ReserveCallsTime, ReserveCallsTimeHalf),
    QVO_FROM(ReserveCallsTalkTime, ReserveCallsTalkTimeHalf),
    QVO_FROM(ReserveCallsOnHold, ReserveCallsOnHoldHalf),
    QVO_FROM(ReserveCallsOnHoldTime, ReserveCallsOnHoldTimeHalf),
    QVO_FROM(HoldTime, HoldTimeHalf),
    QVO_FROM(BlindTransfersOut, BlindTransfersOutHalf),
    QVO_FROM(NumMissingTasks, NumMissingTasksHalf),
    QVO_FROM(RedirectNoAnsCalls, RedirectNoAnsCallsHalf),
};
// Stops the build when a row is added or dropped without a matching change to the count; the
// header states the same number.
static_assert(sizeof(kHalf) / sizeof(kHalf[0]) == 44);

// The rolling-window counterpart with 38 rows. Calls left in queue appears here although it has no
// Half row, while for example short calls, forced closed calls and missing tasks have a Half row
// and none here.
const ServiceValueSource kTo5[] = {
    QVO_FROM(DelayQAbandTime, DelayQAbandTimeTo5),
    QVO_FROM(CallsAbandQ, CallsAbandQTo5),
    QVO_FROM(AnswerWaitTime, AnswerWaitTimeTo5),
    QVO_FROM(CallsAnswered, CallsAnsweredTo5),
    QVO_FROM(CallsOffered, CallsOfferedTo5),
    QVO_FROM(CallsTalkTime, CallsTalkTimeTo5),
    QVO_FROM(CallsHandled, CallsHandledTo5),
    QVO_FROM(CallsHandleTime, CallsHandleTimeTo5),
    QVO_FROM(CallsLeftQ, CallsLeftQTo5),
    QVO_FROM(ServiceLevelCallsOffered, ServiceLevelCallsOfferedTo5),
    QVO_FROM(ServiceLevelCalls, ServiceLevelCallsTo5),
    QVO_FROM(ServiceLevelAband, ServiceLevelAbandTo5),
    QVO_FROM(PeripheralServiceLevelCallsOffered, PeripheralServiceLevelCallsOfferedTo5),
    QVO_FROM(PeripheralServiceLevelCalls, PeripheralServiceLevelCallsTo5),
    QVO_FROM(OverflowIn, OverflowInTo5),
    QVO_FROM(OverflowOut, OverflowOutTo5),
    QVO_FROM(CallsIncoming, CallsIncomingTo5),
    QVO_FROM(CallsOut, CallsOutTo5),
    QVO_FROM(TransferInCalls, TransferInCallsTo5),
    QVO_FROM(TransferOutCalls, TransferOutCallsTo5),
    QVO_FROM(CallsTerminatedOther, CallsTerminatedOtherTo5),
    QVO_FROM(AutoOutCalls, AutoOutCallsTo5),
    QVO_FROM(AutoOutCallsTime, AutoOutCallsTimeTo5),
    QVO_FROM(AutoOutCallsTalkTime, AutoOutCallsTalkTimeTo5),
    QVO_FROM(AutoOutCallsOnHold, AutoOutCallsOnHoldTo5),
    QVO_FROM(AutoOutCallsOnHoldTime, AutoOutCallsOnHoldTimeTo5),
    QVO_FROM(PreviewCalls, PreviewCallsTo5),
    QVO_FROM(PreviewCallsTime, PreviewCallsTimeTo5),
    QVO_FROM(PreviewCallsTalkTime, PreviewCallsTalkTimeTo5),
    QVO_FROM(PreviewCallsOnHold, PreviewCallsOnHoldTo5),
    QVO_FROM(PreviewCallsOnHoldTime, PreviewCallsOnHoldTimeTo5),
    QVO_FROM(ReserveCalls, ReserveCallsTo5),
    QVO_FROM(ReserveCallsTime, ReserveCallsTimeTo5),
    QVO_FROM(ReserveCallsTalkTime, ReserveCallsTalkTimeTo5),
    QVO_FROM(ReserveCallsOnHold, ReserveCallsOnHoldTo5),
    QVO_FROM(ReserveCallsOnHoldTime, ReserveCallsOnHoldTimeTo5),
    QVO_FROM(HoldTime, HoldTimeTo5),
    QVO_FROM(RedirectNoAnsCalls, RedirectNoAnsCallsTo5),
};
static_assert(sizeof(kTo5) / sizeof(kTo5[0]) == 38);

#undef QVO_FROM

}  // namespace

const PerfRingTraits& ServiceRingTraits() {
    return kRingTraits;
}

const PerfIntervalTexts& ServiceIntervalTexts() {
    return kIntervalTexts;
}

// Returns the static table itself, so the caller must not free it. The length goes out through
// count, which is written unconditionally and therefore must not be null.
const ServiceValueSource* ServiceHalfValues(int32_t* count) {
    *count = static_cast<int32_t>(sizeof(kHalf) / sizeof(kHalf[0]));
    return kHalf;
}

const ServiceValueSource* ServiceTo5Values(int32_t* count) {
    *count = static_cast<int32_t>(sizeof(kTo5) / sizeof(kTo5[0]));
    return kTo5;
}

// Takes hh as non-const because a base of -1 is replaced by the current value during the
// computation. Calling this can therefore change the half-hour object as well as data.
void ComputeServiceHalfValues(ServiceWZUData& data, const Service& cur, Service& hh) {
    for (const ServiceValueSource& source : kHalf) {
        int32_t value = 0;
        // When the rule yields no value, the variable is skipped and keeps what it held before; it
        // is not reset to 0. In the assignment the member access binds tighter than the
        // pointer-to-member operator, so source.value is looked up first and then applied to data.
        if (HalfDifference(cur.Counter(source.counter), hh.Counter(source.counter), &value))
            (data.*source.value).SetValue(value);
    }
}

// Like the Half version, but with the oldest slot as the base, which may likewise be filled in,
// and with the previous half-hour object as a further, read-only input.
void ComputeServiceTo5Values(ServiceWZUData& data, const Service& cur, Service& b5, const Service& prev,
                             int32_t localHalfHour) {
    // The three half-hour indexes are the same for all counters, so they are gathered once. They
    // are given by position: current bucket, oldest slot, local interval.
    const To5Window window{cur.GetAbsoluteHalfHour(), b5.GetAbsoluteHalfHour(), localHalfHour};
    for (const ServiceValueSource& source : kTo5) {
        int32_t value = 0;
        if (To5Difference(cur.Counter(source.counter), b5.Counter(source.counter),
                          prev.Counter(source.counter), window, &value))
            (data.*source.value).SetValue(value);
    }
}

// Runs in a fixed order: make sure the data exists, let the ring change its half-hour bucket and
// compute the Half values, then close the interval side. The ring's result is passed back
// unchanged, so the caller can tell a closed interval from the other outcomes.
PerfBucketRing<Service>::IntervalChange CloseServiceInterval(ServicePerfRing& ring,
                                                             ServiceIntervalData& interval, int32_t hhBucket,
                                                             int32_t intervalOfDay, uint32_t intervalDateTime,
                                                             int32_t intervalMinutes) {
    // Creates the data on first use. It has to come before the next line, which dereferences the
    // pointer.
    if (interval.GetData() == nullptr) interval.Initialize();
    ServiceWZUData& current = *interval.GetData();
    // The ring calls back with the current bucket and the half-hour object being closed, so the
    // Half values are taken from the old base. The lambda holds current by reference and writes
    // straight into the interval's data.
    const auto change = ring.SelectNextHHBucket(
        hhBucket, intervalOfDay,
        [&current](Service& cur, Service& hh) { ComputeServiceHalfValues(current, cur, hh); });
    // Closing comes after the ring step because it works on the Half values just written. For any
    // other outcome the interval data is not closed.
    if (change == ServicePerfRing::kClosed) interval.CloseInterval(intervalDateTime, intervalMinutes);
    return change;
}
