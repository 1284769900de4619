/*
 * Turns a service's interval data into two reports: a fixed-size interval record, and a real-time
 * message holding either the whole table or just the elements that changed and are due. The record
 * takes its raw counts through a table of byte offsets, and its sum and averages are then read
 * back from those bytes, so the counts must go in first. The real-time path walks a bitmap of
 * element positions against a table built on first use, and leaves in the bitmap what has to wait.
 * The service levels are stored in the same data the delta compares, so they are best computed
 * before it.
 */
#include "statistics/perf/service_records.h"

#include <algorithm>
#include <cstring>

#include "foundation/ctrl_trace/ctrl_trace.h"
#include "foundation/lnq/lnq.h"
#include "messages/central/wzu/wzu_catalogue.h"
#include "messages/central/wzu/wzu_msg.h"
#include "platform/byte_order.h"

namespace service_records {

namespace {

using W = ServiceWZUData;

// The cast keeps the bit pattern, so markers such as -1 survive the unsigned store and come back
// unchanged through At.
void Put(uint8_t* record, size_t offset, int32_t value) {
    platform::StoreU32(record + offset, static_cast<uint32_t>(value));
}
// Reads back what Put stored, which lets the later fields of a record be derived from its earlier
// ones.
int32_t At(const uint8_t* record, size_t offset) {
    return static_cast<int32_t>(platform::LoadU32(record + offset));
}

// The Half members written as they stand, by offset.
struct HalfField {
    size_t offset;
    LongVariable W::*member;
};
// Offsets 84 to 124 are absent because they are derived or come from other members. The sum of
// completed calls and the averages look up these offsets in the record, so moving an entry means
// changing the offsets listed there too.
const HalfField kHalfFields[] = {
    {32, &W::m_CallsHandledHalf},
    {36, &W::m_CallsAbandQHalf},
    {40, &W::m_DelayQTimeHalf},
    {44, &W::m_DelayQAbandTimeHalf},
    {48, &W::m_AnswerWaitTimeHalf},
    {52, &W::m_CallsTalkTimeHalf},
    {56, &W::m_CallsHandleTimeHalf},
    {60, &W::m_CallsAnsweredHalf},
    {64, &W::m_CallsQHalf},
    {68, &W::m_ServiceLevelCallsOfferedHalf},
    {72, &W::m_ServiceLevelCallsHalf},
    {76, &W::m_ServiceLevelAbandsHalf},
    {80, &W::m_PeripheralServiceLevelCallsHalf},
    {128, &W::m_ShortCallsHalf},
    {132, &W::m_ShortCallsTimeHalf},
    {136, &W::m_ForcedClosedCallsHalf},
    {140, &W::m_OverflowInHalf},
    {144, &W::m_OverflowOutHalf},
    {148, &W::m_PeripheralServiceLevelCallsOfferedHalf},
    {152, &W::m_CallsOutHalf},
    {156, &W::m_CallsTerminatedOtherHalf},
    {160, &W::m_TransferInCallsHalf},
    {164, &W::m_TransferOutCallsHalf},
    {168, &W::m_AutoOutCallsHalf},
    {172, &W::m_AutoOutCallsTimeHalf},
    {176, &W::m_AutoOutCallsTalkTimeHalf},
    {180, &W::m_AutoOutCallsOnHoldHalf},
    {184, &W::m_AutoOutCallsOnHoldTimeHalf},
    {188, &W::m_PreviewCallsHalf},
    {192, &W::m_PreviewCallsTimeHalf},
    {196, &W::m_PreviewCallsTalkTimeHalf},
    {200, &W::m_PreviewCallsOnHoldHalf},
    {204, &W::m_PreviewCallsOnHoldTimeHalf},
    {208, &W::m_ReserveCallsHalf},
    {212, &W::m_ReserveCallsTimeHalf},
    {216, &W::m_ReserveCallsTalkTimeHalf},
    {220, &W::m_ReserveCallsOnHoldHalf},
    {224, &W::m_ReserveCallsOnHoldTimeHalf},
    {228, &W::m_HoldTimeHalf},
    {232, &W::m_BlindTransfersOutHalf},
    {236, &W::m_NumMissingTasksHalf},
    {240, &W::m_RedirectNoAnsCallsHalf},
};

// The averages of the record from its own fields: {at, time, count}.
struct AverageField {
    // All three are byte offsets in the record, not members of the data.
    size_t offset;
    size_t time;
    size_t count;
};
// The first entry, for example, divides the queue delay time at 40 by the queued calls at 64 and
// stores the result at 92.
const AverageField kAverages[] = {
    {92, 40, 64}, {96, 44, 36}, {100, 48, 60}, {104, 56, 32}, {108, 52, 32},
};

int32_t Average(int32_t time, int32_t count) {
    // This test comes before the zero test, so a -1 on either side gives -1 even when the other
    // side is 0.
    if (time == -1 || count == -1) return -1;
    // A zero count must stop here, before the division.
    if (time == 0 || count == 0) return 0;
    // The division truncates: 7 / 2 gives 3, and 100000 / 2 gives 50000, which the clamp lowers to
    // 32767.
    const int64_t quotient = static_cast<int64_t>(time) / count;
    // A 16-bit field in the logger's tables: a larger quotient is kept at the limit, never wrapped.
    return static_cast<int32_t>(std::clamp<int64_t>(quotient, -kAverageLimit - 1, kAverageLimit));
}

// Sets a ratio member unless it is -2 or the ratio is -1.
void SetRatio(LongVariable& member, int32_t ratio) {
    // A member holding -2 is left alone altogether, while a ratio of -1 leaves the member's
    // previous value standing.
    if (member.GetLong() == -2 || ratio == -1) return;
    member.SetValue(ratio);
}

}  // namespace

// With 100 offered, 20 abandoned and 60 within, type 1 gives 60 / 80 = 750, type 2 gives 60 / 100
// = 600 and type 3 gives 80 / 100 = 800.
bool ServiceLevelPerMille(int32_t offered, int32_t abandoned, int32_t within, int32_t type, int32_t* level) {
    // The sum and difference of two counts as the 32-bit counters add: a count of any value the QTF sends
    // wraps, never overflows.
    auto wrapped = [](int32_t count, uint32_t other) {
        // The addition is done unsigned because signed overflow is undefined. The result goes back
        // to signed before it becomes a float, so a negative difference stays negative.
        return static_cast<float>(static_cast<int32_t>(static_cast<uint32_t>(count) + other));
    };
    float numerator = 0;
    float denominator = 0;
    switch (type) {
        case 1:
            // Adding the unsigned negation of abandoned subtracts it with the same wrapping.
            denominator = wrapped(offered, 0 - static_cast<uint32_t>(abandoned));
            numerator = static_cast<float>(within);
            break;
        case 2:
            denominator = static_cast<float>(offered);
            numerator = static_cast<float>(within);
            break;
        case 3:
            denominator = static_cast<float>(offered);
            numerator = wrapped(within, static_cast<uint32_t>(abandoned));
            break;
        default:
            return false;
    }
    // Type 1 gets here when every offered call was abandoned, such as 10 offered and 10 abandoned.
    if (denominator <= 0) {
        *level = 0;
        return true;
    }
    // Only the upper end is capped, so -50 within of 100 offered gives -500. The range test that
    // follows is needed because converting a float outside the integer's range is undefined.
    const float perMille = std::min(1.0f, numerator / denominator) * 1000.0f;
    // A level below the 32-bit range (a large negative count over a small positive one) gives the smallest
    // 32-bit value.
    *level = perMille < -2147483648.0f ? INT32_MIN : static_cast<int32_t>(perMille);
    return true;
}

int32_t ComputeServiceLevel(int32_t offered, int32_t abandoned, int32_t within, int32_t type,
                            int32_t peripheralNumber) {
    int32_t level = 0;
    if (ServiceLevelPerMille(offered, abandoned, within, type, &level)) return level;
    // The caller gets the same 0 as for a real level of zero, so only this trace tells the two
    // cases apart.
    LNQTraceMessage(
        "ServicePerform::ComputeServiceLevel - Invalid serviceLevelType %d specified for "
        "Service %d.",
        type, peripheralNumber);
    return 0;
}

int32_t ComputeRatio(int32_t offered, int32_t within) {
    if (offered == -1 || within == -1) return -1;
    // No calls offered counts as fully met here, whereas ServiceLevelPerMille gives 0 for a zero
    // denominator.
    if (offered == 0) return 1000;
    float ratio = static_cast<float>(within) / static_cast<float>(offered);
    // Counts other than -1 may still be negative, so the ratio is clamped at both ends; 3 of 4
    // gives 750, and 5 of 4 gives 1000.
    if (ratio < 0) ratio = 0;
    if (ratio > 1.0f) ratio = 1.0f;
    return static_cast<int32_t>(ratio * 1000.0f);
}

void ComputeServiceLevels(ServiceWZUData& data, int32_t todayPSLOffered, int32_t todayPSLCalls,
                          const ServiceReportContext& context) {
    const int32_t type = context.serviceLevelType;
    // The -2 is tested on the level itself, not on its counts, so a member holding -2 is never
    // recomputed here.
    if (data.m_ServiceLevelTo5.GetLong() != -2)
        data.m_ServiceLevelTo5.SetValue(ComputeServiceLevel(
            data.m_ServiceLevelCallsOfferedTo5.GetLong(), data.m_ServiceLevelAbandTo5.GetLong(),
            data.m_ServiceLevelCallsTo5.GetLong(), type, context.peripheralNumber));
    if (data.m_ServiceLevelHalf.GetLong() != -2)
        data.m_ServiceLevelHalf.SetValue(ComputeServiceLevel(
            data.m_ServiceLevelCallsOfferedHalf.GetLong(), data.m_ServiceLevelAbandsHalf.GetLong(),
            data.m_ServiceLevelCallsHalf.GetLong(), type, context.peripheralNumber));
    if (!context.suppliesElement29)
        SetRatio(data.m_PeripheralServiceLevelTo5,
                 ComputeRatio(data.m_PeripheralServiceLevelCallsOfferedTo5.GetLong(),
                              data.m_PeripheralServiceLevelCallsTo5.GetLong()));
    if (!context.suppliesElement28)
        SetRatio(data.m_PeripheralServiceLevelHalf,
                 ComputeRatio(data.m_PeripheralServiceLevelCallsOfferedHalf.GetLong(),
                              data.m_PeripheralServiceLevelCallsHalf.GetLong()));
    // Today's counts arrive as arguments, while the five-minute and interval ratios above read
    // theirs from the data.
    if (!context.suppliesElement27)
        SetRatio(data.m_PeripheralServiceLevelToday, ComputeRatio(todayPSLOffered, todayPSLCalls));
    // Set on every call, without the -2 test the levels have.
    data.m_AgentsTalking.SetValue(std::max(data.m_RouteAgentsTalking, data.m_PeripheralAgentsTalking));
}

void ConstructWZUIntervalRecord(ServiceWZUData& current, ServiceWZUData& data, uint8_t* record, int32_t b,
                                int32_t a, bool reset, int32_t previousPSLOffered, int32_t previousPSLCalls,
                                const ServiceReportContext& context) {
    // Bytes 0 to 11 and 112 to 115 are not written again below, so they stay zero.
    std::memset(record, 0, kIntervalRecordSize);
    Put(record, 12, context.skillTargetID);
    // The parameter list has b before a, but a goes to the lower offset.
    Put(record, 16, a);
    Put(record, 20, b);
    for (const HalfField& field : kHalfFields) Put(record, field.offset, (data.*field.member).GetLong());
    int32_t offered = data.m_CallsOfferedHalf.GetLong();
    if (context.callsOfferedSumOfCompleted) {
        // The parts are read from the record, so the loop over kHalfFields must have run. A part
        // of -1 counts as 0: parts of 10, 2, -1, 0, 1 and 3 give 16.
        offered = 0;
        // The parts' sum wraps as the counters do; a sum past the 32-bit range is written as -1.
        for (size_t at : {32, 36, 128, 144, 156, 164})
            offered = static_cast<int32_t>(static_cast<uint32_t>(offered) +
                                           static_cast<uint32_t>(std::max(0, At(record, at))));
    }
    Put(record, 24, offered < 0 ? -1 : offered);
    const int32_t incoming = data.m_CallsIncomingHalf.GetLong();
    Put(record, 28, incoming < 0 ? -1 : incoming);
    Put(record, 84, data.m_LongestCallAbandTime);
    Put(record, 88, data.m_LongestCallDelayQTime);
    // Each time and count is taken from the record, so this too depends on the Half members being
    // in place.
    for (const AverageField& field : kAverages)
        Put(record, field.offset, Average(At(record, field.time), At(record, field.count)));
    // Computed afresh from the counts; the stored m_ServiceLevelHalf is not consulted, so a -2
    // there has no effect on the record.
    Put(record, 116,
        ComputeServiceLevel(data.m_ServiceLevelCallsOfferedHalf.GetLong(),
                            data.m_ServiceLevelAbandsHalf.GetLong(), data.m_ServiceLevelCallsHalf.GetLong(),
                            context.serviceLevelType, context.peripheralNumber));
    // The refreshed ratios go into current, but offsets 120 and 124 are read from data, so they
    // show in this record only when both references name the same object.
    if (!context.suppliesElement28)
        SetRatio(current.m_PeripheralServiceLevelHalf,
                 ComputeRatio(data.m_PeripheralServiceLevelCallsOfferedHalf.GetLong(),
                              data.m_PeripheralServiceLevelCallsHalf.GetLong()));
    if (!context.suppliesElement27)
        SetRatio(current.m_PeripheralServiceLevelToday, ComputeRatio(previousPSLOffered, previousPSLCalls));
    Put(record, 120, data.m_PeripheralServiceLevelToday.GetLong());
    Put(record, 124, data.m_PeripheralServiceLevelHalf.GetLong());
    Put(record, 244, context.serviceLevelType);
    // Fills the five remaining fields, 248 to 264, with -1.
    for (size_t at = 248; at < kIntervalRecordSize; at += 4) Put(record, at, -1);
    // Must follow the writes at 84 and 88, or the record would carry zeros instead of the longest
    // times.
    if (reset && context.voice) {
        data.m_LongestCallAbandTime = 0;
        data.m_LongestCallDelayQTime = 0;
    }
}

const int32_t* ServiceRTElementOrder(int32_t* count) {
    static int32_t order[98] = {};
    // The initialiser runs once and fills the array as a side effect. It yields 26 + 4 + 21 + 1 +
    // 46 = 98 entries, which must match the array size and kServiceRTElementCount.
    static const int32_t n = [] {
        int32_t i = 0;
        for (int32_t e = 2; e <= 27; ++e) order[i++] = e;
        for (int32_t e : {53, 28, 29, 30}) order[i++] = e;
        for (int32_t e = 32; e <= 52; ++e) order[i++] = e;
        order[i++] = 31;
        for (int32_t e = 54; e <= 99; ++e) order[i++] = e;
        return i;
    }();
    *count = n;
    return order;
}

bool ServiceRTElementDue(int32_t element, int32_t messageType, int32_t currentPerfBucket, bool changed) {
    if (messageType == kFullTableMessage) return true;
    if (!changed) return false;
    // A divisor of 0 or less becomes 1, which also avoids a modulo by zero. With a divisor of 5,
    // positions 0, 5 and 10 pass and 7 does not. ConstructDelta makes the same test on its own, so
    // the two must be kept in step.
    int divisor = GetWZUSendDivisor(wzu::SERVICE_TABLE, element);
    if (divisor <= 0) divisor = 1;
    return currentPerfBucket % divisor == 0;
}

namespace {

// What the delta needs of each element, by its position in the writing order.
struct RTElement {
    int32_t element;
    LongVariable W::*member;  // null: the element has no value here
    int32_t divisor;
    bool scaled;
};

// Joins writing order, member, divisor and scaling once, so that a delta pass needs no look-ups by
// element. Divisors are therefore fixed when the table is built, whereas ServiceRTElementDue asks
// for them on each call.
struct RTElementTable {
    RTElement byPosition[kServiceRTElementCount] = {};
    int32_t positionOf[100] = {};
    RTElementTable() {
        int32_t count = 0;
        const int32_t* order = ServiceRTElementOrder(&count);
        // Numbers outside the writing order, such as 0 and 1, keep this -1.
        std::fill(std::begin(positionOf), std::end(positionOf), -1);
        for (int32_t i = 0; i < count; ++i) {
            const int32_t element = order[i];
            int32_t divisor = GetWZUSendDivisor(wzu::SERVICE_TABLE, element);
            if (divisor <= 0) divisor = 1;
            const W::MemberInfo* members = W::Members();
            LongVariable W::*member = nullptr;
            // The search does not stop at a match, so if two members carried the same element the
            // last one would be used.
            for (int32_t m = 0; m < W::kMemberCount; ++m)
                if (members[m].variable != nullptr && members[m].element == element)
                    member = members[m].variable;
            byPosition[i] = {
                element, member, divisor,
                LookupWZUVariableType(wzu::SERVICE_TABLE, element) == wzu::WZU_SCALED_PERCENTAGE};
            positionOf[element] = i;
        }
    }
};

// The table is built once, apart from the look-up: the look-up that every pass makes is only the check of
// its guard.
[[gnu::noinline, gnu::cold]] const RTElementTable& BuildRTElements() {
    static const RTElementTable table;
    return table;
}
const RTElementTable& RTElements() {
    static const RTElementTable& table = BuildRTElements();
    return table;
}

}  // namespace

int32_t ServiceRTElementPosition(int32_t element) {
    // The array has 100 entries, so other numbers are refused before indexing. A returned position
    // p maps to bit p % 64 of visit word p / 64: position 70 is bit 6 of word 1.
    if (element < 0 || element >= 100) return -1;
    return RTElements().positionOf[element];
}

int32_t ConstructWZURTDelta(ServiceWZUData& data, WZUMsg& message, int32_t messageType,
                            int32_t currentPerfBucket, const ServiceReportContext& context) {
    // Every position is marked, so all elements are examined; what remains pending is dropped with
    // this local array, and the next such call finds it again by comparing values.
    uint64_t visit[kServiceRTVisitWords] = {~uint64_t{0}, ~uint64_t{0}};
    return ConstructWZURTDelta(data, message, messageType, currentPerfBucket, context, visit);
}

namespace {

// Writes the elements of a delta that are due, and keeps in `visit` those changed but not yet due. The
// general form serves whole tables and traced services; the other, the usual delta of a service not traced,
// keeps only what an element needs.
template <bool kGeneral>
int32_t ConstructDelta(ServiceWZUData& data, WZUMsg& message, int32_t messageType, int32_t currentPerfBucket,
                       const ServiceReportContext& context, uint64_t visit[kServiceRTVisitWords]) {
    const RTElementTable& table = RTElements();
    // In the false form both flags are compile-time constants, so the branches for whole tables
    // and tracing drop out of the loop.
    const bool full = kGeneral && messageType == kFullTableMessage;
    const bool tracing = kGeneral && context.tracing;
    const int32_t id = context.skillTargetID;
    int32_t written = 0;
    for (int32_t word = 0; word < kServiceRTVisitWords; ++word) {
        uint64_t bits = full ? ~uint64_t{0} : visit[word];
        uint64_t keep = 0;
        while (bits != 0) {
            // The loop condition guarantees a set bit, as the count of trailing zeros is undefined
            // for 0. The next line clears that bit, so positions come in ascending order.
            const int32_t bit = __builtin_ctzll(bits);
            bits &= bits - 1;
            const int32_t position = word * 64 + bit;
            // The second word has bits for positions 64 to 127 but only those up to 97 exist; as
            // positions ascend, the rest of the word can be dropped at once.
            if (position >= kServiceRTElementCount) break;
            const RTElement& entry = table.byPosition[position];
            if (entry.member == nullptr) continue;
            // A member of the data, of the long kind itself.
            LongVariable& value = data.*entry.member;
            // A whole table still asks every element whether it changed (an invalid one answers out of line).
            const bool changed = value.IsChangedNow() != 0;
            if (!full) {
                // An unchanged element is not put into keep, so its bit is cleared and the caller
                // must set it again when the value changes.
                if (!changed) continue;
                // A changed element that is not due stays marked. With a divisor of 5 at position
                // 7 it is kept, and goes out at position 10 if it still differs then.
                if (entry.divisor != 1 && currentPerfBucket % entry.divisor != 0) {
                    keep |= uint64_t{1} << bit;
                    continue;
                }
            }
            // Traced before the compare value is updated, so the number in parentheses is the
            // earlier one.
            if (tracing)
                LNQTraceMessage("ServiceTable %6d (%6d) %s=%d (%d)", id, context.peripheralNumber,
                                ElementTypeToString(wzu::SERVICE_TABLE, entry.element), value.GetLong(),
                                value.GetCompare());
            if (entry.scaled)
                message.QuickAddUpdateRecordScaledPercentageElement(wzu::SERVICE_TABLE, id, entry.element,
                                                                    value.GetLongNow());
            else
                message.QuickAddUpdateRecordIntegerElement(wzu::SERVICE_TABLE, id, entry.element,
                                                           value.GetLongNow());
            // From here the element no longer counts as changed, which is why its bit is not kept.
            value.UpdateCompareValueNow();
            ++written;
        }
        // After a whole table keep is still 0, so nothing is left pending.
        visit[word] = keep;
    }
    return written;
}

}  // namespace

int32_t ConstructWZURTDelta(ServiceWZUData& data, WZUMsg& message, int32_t messageType,
                            int32_t currentPerfBucket, const ServiceReportContext& context,
                            uint64_t visit[kServiceRTVisitWords]) {
    // Either condition needs the general form, since the other ignores both the message type and
    // the tracing flag.
    if (messageType == kFullTableMessage || context.tracing)
        return ConstructDelta<true>(data, message, messageType, currentPerfBucket, context, visit);
    return ConstructDelta<false>(data, message, messageType, currentPerfBucket, context, visit);
}

}  // namespace service_records
