/*
 * Handles a route's values from one table, which gives each statistic variable its name, member
 * pointer, kind and place in the half-hour record. Field description, accumulation and restoring
 * from a record loop over that table, so a variable added there takes part in the three without
 * further code. The two half-hour maxima are plain integers outside the table, and each of the
 * three handles them by name.
 */
#include "statistics/route/route_wzu_data.h"

#include <algorithm>
#include <iterator>

#include "foundation/lnq/lnq.h"
#include "platform/byte_order.h"

IMPLEMENT_STD_CLASS(RouteWZUData, StdObject)

namespace {

using Info = RouteWZUData::MemberInfo;

// Name and member pointer come from the same token, so the described name cannot drift from its
// variable.
#define QVO_ROUTE_MEMBER(Name, kind, offset) \
    { "m_" #Name, &RouteWZUData::m_##Name, RouteWZUData::kind, offset }

// The fourteen first half-hour sums, then the other five; the maxima are described after them.
constexpr size_t kHalfSumsBeforeMaxima = 19;
// The row order is the order in which the fields are described, and kHalfSumsBeforeMaxima counts
// the first 19 rows: a row put in among them needs that constant raised. Rows of kind kHalf have a
// record offset, the others -1.
const Info kMembers[] = {
    QVO_ROUTE_MEMBER(CallsOfferedHalf, kHalf, 4),
    QVO_ROUTE_MEMBER(CallsIncomingHalf, kHalf, 8),
    QVO_ROUTE_MEMBER(CallsHandledHalf, kHalf, 12),
    QVO_ROUTE_MEMBER(CallsAbandQHalf, kHalf, 16),
    QVO_ROUTE_MEMBER(ServiceLevelCallsOfferedHalf, kHalf, 48),
    QVO_ROUTE_MEMBER(ServiceLevelCallsHalf, kHalf, 52),
    QVO_ROUTE_MEMBER(ServiceLevelAbandsHalf, kHalf, 56),
    QVO_ROUTE_MEMBER(CallsAnsweredHalf, kHalf, 40),
    QVO_ROUTE_MEMBER(AnswerWaitTimeHalf, kHalf, 28),
    QVO_ROUTE_MEMBER(DelayQTimeHalf, kHalf, 20),
    QVO_ROUTE_MEMBER(DelayQAbandTimeHalf, kHalf, 24),
    QVO_ROUTE_MEMBER(CallsQHalf, kHalf, 44),
    QVO_ROUTE_MEMBER(CallsHandleTimeHalf, kHalf, 36),
    QVO_ROUTE_MEMBER(CallsTalkTimeHalf, kHalf, 32),
    QVO_ROUTE_MEMBER(ShortCallsHalf, kHalf, 82),
    QVO_ROUTE_MEMBER(ForcedClosedCallsHalf, kHalf, 90),
    QVO_ROUTE_MEMBER(OverflowInHalf, kHalf, 94),
    QVO_ROUTE_MEMBER(OverflowOutHalf, kHalf, 98),
    QVO_ROUTE_MEMBER(ShortCallsTimeHalf, kHalf, 86),
    QVO_ROUTE_MEMBER(CallsInProgress, kLevel, -1),
    QVO_ROUTE_MEMBER(CallsQNow, kLevel, -1),
    QVO_ROUTE_MEMBER(CallsQNowTime, kLevel, -1),
    QVO_ROUTE_MEMBER(AvgDelayQNow, kLevel, -1),
    QVO_ROUTE_MEMBER(LongestCallQ, kLevel, -1),
    QVO_ROUTE_MEMBER(ServiceLevelCallsQHeld, kLevel, -1),
    QVO_ROUTE_MEMBER(ServiceLevelHalf, kKept, -1),
    QVO_ROUTE_MEMBER(ServiceLevelTo5, kKept, -1),
    QVO_ROUTE_MEMBER(AgentsTalking, kLevel, -1),
    QVO_ROUTE_MEMBER(OverflowInNow, kLevel, -1),
    QVO_ROUTE_MEMBER(OverflowOutNow, kLevel, -1),
    QVO_ROUTE_MEMBER(AvgDelayQAbandTo5, kKept, -1),
    QVO_ROUTE_MEMBER(DelayQAbandTimeTo5, kKept, -1),
    QVO_ROUTE_MEMBER(CallsAbandQTo5, kKept, -1),
    QVO_ROUTE_MEMBER(AvgSpeedAnswerTo5, kKept, -1),
    QVO_ROUTE_MEMBER(AnswerWaitTimeTo5, kKept, -1),
    QVO_ROUTE_MEMBER(CallsAnsweredTo5, kKept, -1),
    QVO_ROUTE_MEMBER(CallsOfferedTo5, kKept, -1),
    QVO_ROUTE_MEMBER(AvgTalkTimeTo5, kKept, -1),
    QVO_ROUTE_MEMBER(CallsTalkTimeTo5, kKept, -1),
    QVO_ROUTE_MEMBER(CallsHandledTo5, kKept, -1),
    QVO_ROUTE_MEMBER(AvgHandleTimeTo5, kKept, -1),
    QVO_ROUTE_MEMBER(CallsHandleTimeTo5, kKept, -1),
    QVO_ROUTE_MEMBER(CallsLeftQTo5, kKept, -1),
    QVO_ROUTE_MEMBER(ServiceLevelCallsOfferedTo5, kKept, -1),
    QVO_ROUTE_MEMBER(ServiceLevelCallsTo5, kKept, -1),
    QVO_ROUTE_MEMBER(ServiceLevelAbandTo5, kKept, -1),
    QVO_ROUTE_MEMBER(HoldTimeTo5, kKept, -1),
    QVO_ROUTE_MEMBER(HoldTimeHalf, kHalf, 102),
    QVO_ROUTE_MEMBER(BlindTransfersOutHalf, kHalf, 106),
    QVO_ROUTE_MEMBER(RedirectNoAnsCallsHalf, kHalf, 110),
    QVO_ROUTE_MEMBER(RedirectNoAnsCallsTo5, kKept, -1),
};

#undef QVO_ROUTE_MEMBER

}  // namespace

const RouteWZUData::MemberInfo* RouteWZUData::Members(int32_t* count) {
    *count = static_cast<int32_t>(std::size(kMembers));
    return kMembers;
}

void RouteWZUData::DefineFields(int16_t version, int32_t withStatics) {
    StdObject::DefineFields(version, 0);
    // A version of 0 or less describes nothing beyond the base class's fields.
    if (version <= 0) return;
    for (size_t i = 0; i < std::size(kMembers); ++i) {
        // Puts the maxima after row 18, ShortCallsTimeHalf, and before row 19, CallsInProgress.
        if (i == kHalfSumsBeforeMaxima) {
            STD_FIELD(m_LongestCallAbandTime, FT_LONG);
            STD_FIELD(m_LongestCallDelayQTime, FT_LONG);
        }
        AddField(&(this->*kMembers[i].variable), FT_EMBEDDED, static_cast<int32_t>(sizeof(LongVariable)),
                 kMembers[i].name);
    }
    (void)withStatics;
}

void RouteWZUData::Accumulate(RouteWZUData& other, bool takeLevels) {
    for (const Info& member : kMembers) {
        LongVariable& mine = this->*member.variable;
        const int32_t a = mine.GetLong();
        const int32_t b = (other.*member.variable).GetLong();
        // A negative sum counts as unset: -1 with 0 becomes 0, -1 with 4 becomes 4, 5 with 3
        // becomes 8, and 5 with -2 stays 5, so a marker is not subtracted.
        if (member.kind == kHalf) {
            if (a < 0) {
                if (b >= 0) mine.SetValue(b);
            } else if (b > 0) {
                // Added as unsigned because signed overflow is undefined behaviour.
                mine.SetValue(static_cast<int32_t>(static_cast<uint32_t>(a) + static_cast<uint32_t>(b)));
            }
        } else if (member.kind == kLevel && takeLevels && b >= 0) {
            // A level is a present state, so it replaces the old one and is not summed; kKept rows
            // match neither branch.
            mine.SetValue(b);
        }
    }
    m_LongestCallAbandTime = std::max(m_LongestCallAbandTime, other.m_LongestCallAbandTime);
    m_LongestCallDelayQTime = std::max(m_LongestCallDelayQTime, other.m_LongestCallDelayQTime);
}

int32_t RouteWZUData::RestoreFromIntervalRecord(const uint8_t* record, size_t length) {
    // This one check covers the reads below: the last offset in the table is 110, so its four
    // bytes end at 114, within the 118.
    if (record == nullptr || length < kIntervalRecordSize) {
        LNQTraceMessage(
            "RouteWZUData::RestoreFromIntervalRecord - record of %zu bytes refused (%zu expected).",
            record == nullptr ? static_cast<size_t>(0) : length, kIntervalRecordSize);
        return 0;
    }
    for (const Info& member : kMembers) {
        if (member.recordOffset < 0) continue;
        // The record's value replaces the member and is not added. Bytes that read as -1 become 0,
        // so a later Accumulate sees a set value.
        const auto value = static_cast<int32_t>(platform::LoadU32(record + member.recordOffset));
        (this->*member.variable).SetValue(value < 0 ? 0 : value);
    }
    // Unlike the sums, a maximum already held survives when it is larger: 40 held and 25 in the
    // record leaves 40.
    m_LongestCallAbandTime =
        std::max(m_LongestCallAbandTime, static_cast<int32_t>(platform::LoadU32(record + 60)));
    m_LongestCallDelayQTime =
        std::max(m_LongestCallDelayQTime, static_cast<int32_t>(platform::LoadU32(record + 64)));
    return 1;
}
