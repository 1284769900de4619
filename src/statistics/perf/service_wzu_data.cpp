/*
 * Holds one table, kMembers, that describes the statistic members of a service, and drives the
 * class's work from it. DefineFields walks the table to register the members, Add walks it to
 * merge a second object by each row's merge rule, and RestoreFromIntervalRecord walks it to read
 * back the rows that have a record offset. A row points at its member through a pointer to member,
 * so the same loop serves any instance. A new statistic therefore needs a member in the class, a
 * row here and a new kMemberCount.
 */
#include "statistics/perf/service_wzu_data.h"

#include <algorithm>

#include "foundation/lnq/lnq.h"
#include "platform/byte_order.h"
#include "statistics/perf/service_mrd.h"

IMPLEMENT_STD_CLASS(ServiceWZUData, StdObject)

namespace {

using service_mrd::kVoiceMRD;

using Info = ServiceWZUData::MemberInfo;

// The two overloads are told apart by the type of the member pointer: a LongVariable member fills
// variable, an int32_t member fills plain, and the other pointer becomes null. The loops below
// test these pointers for null to learn which kind of row they have.
constexpr Info MakeMember(const char* name, LongVariable ServiceWZUData::*variable,
                          ServiceWZUData::Merge merge, int32_t element, int32_t offset) {
    return {name, variable, nullptr, merge, element, offset};
}
constexpr Info MakeMember(const char* name, int32_t ServiceWZUData::*plain, ServiceWZUData::Merge merge,
                          int32_t element, int32_t offset) {
    return {name, nullptr, plain, merge, element, offset};
}

// Builds the row's name and its member pointer from the same token, so the registered name cannot
// drift from the member: CallsQNow gives "m_CallsQNow" and &ServiceWZUData::m_CallsQNow.
#define QVO_MEMBER(Name, merge, element, offset) \
    MakeMember("m_" #Name, &ServiceWZUData::m_##Name, ServiceWZUData::merge, element, offset)

// The order of the rows is the order in which DefineFields registers the fields, so moving a row
// changes the member description. Element and offset are independent of each other:
// CallsOfferedHalf has element 3 and record offset 24, DelayQTimeHalf has offset 40 but no
// element, CallsQNow has element 20 but no offset. An offset alone does not make a row restorable;
// its merge rule decides that too.
const Info kMembers[] = {
    QVO_MEMBER(CallsOfferedHalf, kSum, 3, 24),
    QVO_MEMBER(CallsIncomingHalf, kSum, 4, 28),
    QVO_MEMBER(CallsHandledHalf, kSum, 5, 32),
    QVO_MEMBER(CallsAbandQHalf, kSum, 6, 36),
    QVO_MEMBER(PeripheralServiceLevelCallsHalf, kSum, 27, 80),
    QVO_MEMBER(PeripheralServiceLevelCallsOfferedHalf, kSum, 53, 148),
    QVO_MEMBER(ServiceLevelCallsOfferedHalf, kSum, 36, 68),
    QVO_MEMBER(ServiceLevelCallsHalf, kSum, 23, 72),
    QVO_MEMBER(ServiceLevelAbandsHalf, kSum, 25, 76),
    QVO_MEMBER(CallsAnsweredHalf, kSum, 35, 60),
    QVO_MEMBER(AnswerWaitTimeHalf, kSum, 46, 48),
    QVO_MEMBER(DelayQTimeHalf, kSum, -1, 40),
    QVO_MEMBER(DelayQAbandTimeHalf, kSum, -1, 44),
    QVO_MEMBER(CallsQHalf, kSum, -1, 64),
    QVO_MEMBER(CallsHandleTimeHalf, kSum, 47, 56),
    QVO_MEMBER(CallsTalkTimeHalf, kSum, 48, 52),
    QVO_MEMBER(ShortCallsHalf, kSum, -1, 128),
    QVO_MEMBER(ShortCallsTimeHalf, kSum, -1, 132),
    QVO_MEMBER(ForcedClosedCallsHalf, kSum, -1, 136),
    QVO_MEMBER(OverflowInHalf, kSum, 44, 140),
    QVO_MEMBER(OverflowOutHalf, kSum, 45, 144),
    QVO_MEMBER(LongestCallAbandTime, kMaximum, -1, 84),
    QVO_MEMBER(LongestCallDelayQTime, kMaximum, -1, 88),
    QVO_MEMBER(ServiceModeIndicator, kSnapshot, 43, -1),
    QVO_MEMBER(OverflowInNow, kSnapshot, 51, -1),
    QVO_MEMBER(OverflowOutNow, kSnapshot, 52, -1),
    QVO_MEMBER(OverflowInMode, kSnapshot, 49, -1),
    QVO_MEMBER(OverflowOutMode, kSnapshot, 50, -1),
    QVO_MEMBER(CallsInProgress, kSnapshot, 2, -1),
    QVO_MEMBER(CallsQNow, kSnapshot, 20, -1),
    QVO_MEMBER(CallsQNowTime, kSnapshot, 40, -1),
    QVO_MEMBER(AvgDelayQNow, kSnapshot, 39, -1),
    QVO_MEMBER(LongestCallQ, kSnapshot, 7, -1),
    QVO_MEMBER(ServiceLevelCallsQHeld, kSnapshot, 38, -1),
    QVO_MEMBER(ServiceLevelHalf, kNotMerged, 21, -1),
    QVO_MEMBER(ServiceLevelTo5, kNotMerged, 22, -1),
    QVO_MEMBER(AgentsTalking, kSnapshot, 32, -1),
    QVO_MEMBER(RouteAgentsTalking, kCopy, -1, -1),
    QVO_MEMBER(PeripheralAgentsTalking, kCopy, -1, -1),
    QVO_MEMBER(ExpectedDelay, kSnapshot, 11, -1),
    QVO_MEMBER(AvgDelayQAbandTo5, kNotMerged, 8, -1),
    QVO_MEMBER(DelayQAbandTimeTo5, kNotMerged, 9, -1),
    QVO_MEMBER(CallsAbandQTo5, kNotMerged, 10, -1),
    QVO_MEMBER(AvgSpeedAnswerTo5, kNotMerged, 12, -1),
    QVO_MEMBER(AnswerWaitTimeTo5, kNotMerged, 13, -1),
    QVO_MEMBER(CallsAnsweredTo5, kNotMerged, 34, -1),
    QVO_MEMBER(CallsOfferedTo5, kNotMerged, 14, -1),
    QVO_MEMBER(AvgTalkTimeTo5, kNotMerged, 15, -1),
    QVO_MEMBER(CallsTalkTimeTo5, kNotMerged, 16, -1),
    QVO_MEMBER(CallsHandledTo5, kNotMerged, 17, -1),
    QVO_MEMBER(AvgHandleTimeTo5, kNotMerged, 18, -1),
    QVO_MEMBER(CallsHandleTimeTo5, kNotMerged, 19, -1),
    QVO_MEMBER(CallsLeftQTo5, kNotMerged, 33, -1),
    QVO_MEMBER(ServiceLevelCallsOfferedTo5, kNotMerged, 37, -1),
    QVO_MEMBER(ServiceLevelCallsTo5, kNotMerged, 24, -1),
    QVO_MEMBER(ServiceLevelAbandTo5, kNotMerged, 26, -1),
    QVO_MEMBER(PeripheralServiceLevelCallsOfferedTo5, kNotMerged, -1, -1),
    QVO_MEMBER(PeripheralServiceLevelCallsTo5, kNotMerged, -1, -1),
    QVO_MEMBER(PeripheralServiceLevelToday, kNotMerged, 28, 120),
    QVO_MEMBER(PeripheralServiceLevelHalf, kNotMerged, 29, 124),
    QVO_MEMBER(PeripheralServiceLevelTo5, kNotMerged, 30, -1),
    QVO_MEMBER(OverflowInTo5, kNotMerged, 41, -1),
    QVO_MEMBER(OverflowOutTo5, kNotMerged, 42, -1),
    QVO_MEMBER(CallsInNow, kSnapshot, 54, -1),
    QVO_MEMBER(CallsOutNow, kSnapshot, 55, -1),
    QVO_MEMBER(CallsIncomingTo5, kNotMerged, 31, -1),
    QVO_MEMBER(CallsOutTo5, kNotMerged, 56, -1),
    QVO_MEMBER(TransferInCallsTo5, kNotMerged, 58, -1),
    QVO_MEMBER(TransferOutCallsTo5, kNotMerged, 60, -1),
    QVO_MEMBER(CallsTerminatedOtherTo5, kNotMerged, 62, -1),
    QVO_MEMBER(CallsOutHalf, kSum, 57, 152),
    QVO_MEMBER(TransferInCallsHalf, kSum, 59, 160),
    QVO_MEMBER(TransferOutCallsHalf, kSum, 61, 164),
    QVO_MEMBER(CallsTerminatedOtherHalf, kSum, 63, 156),
    QVO_MEMBER(AutoOutCallsNow, kSnapshot, 64, -1),
    QVO_MEMBER(AutoOutCallsTo5, kNotMerged, 65, -1),
    QVO_MEMBER(AutoOutCallsTimeTo5, kNotMerged, 66, -1),
    QVO_MEMBER(AutoOutCallsTalkTimeTo5, kNotMerged, 67, -1),
    QVO_MEMBER(AutoOutCallsOnHoldTo5, kNotMerged, 68, -1),
    QVO_MEMBER(AutoOutCallsOnHoldTimeTo5, kNotMerged, 69, -1),
    QVO_MEMBER(AutoOutCallsHalf, kSum, 70, 168),
    QVO_MEMBER(AutoOutCallsTimeHalf, kSum, 71, 172),
    QVO_MEMBER(AutoOutCallsTalkTimeHalf, kSum, 72, 176),
    QVO_MEMBER(AutoOutCallsOnHoldHalf, kSum, 73, 180),
    QVO_MEMBER(AutoOutCallsOnHoldTimeHalf, kSum, 74, 184),
    QVO_MEMBER(PreviewCallsNow, kSnapshot, 75, -1),
    QVO_MEMBER(PreviewCallsTo5, kNotMerged, 76, -1),
    QVO_MEMBER(PreviewCallsTimeTo5, kNotMerged, 77, -1),
    QVO_MEMBER(PreviewCallsTalkTimeTo5, kNotMerged, 78, -1),
    QVO_MEMBER(PreviewCallsOnHoldTo5, kNotMerged, 79, -1),
    QVO_MEMBER(PreviewCallsOnHoldTimeTo5, kNotMerged, 80, -1),
    QVO_MEMBER(PreviewCallsHalf, kSum, 81, 188),
    QVO_MEMBER(PreviewCallsTimeHalf, kSum, 82, 192),
    QVO_MEMBER(PreviewCallsTalkTimeHalf, kSum, 83, 196),
    QVO_MEMBER(PreviewCallsOnHoldHalf, kSum, 84, 200),
    QVO_MEMBER(PreviewCallsOnHoldTimeHalf, kSum, 85, 204),
    QVO_MEMBER(ReserveCallsNow, kSnapshot, 86, -1),
    QVO_MEMBER(ReserveCallsTo5, kNotMerged, 87, -1),
    QVO_MEMBER(ReserveCallsTimeTo5, kNotMerged, 88, -1),
    QVO_MEMBER(ReserveCallsTalkTimeTo5, kNotMerged, 89, -1),
    QVO_MEMBER(ReserveCallsOnHoldTo5, kNotMerged, 90, -1),
    QVO_MEMBER(ReserveCallsOnHoldTimeTo5, kNotMerged, 91, -1),
    QVO_MEMBER(ReserveCallsHalf, kSum, 92, 208),
    QVO_MEMBER(ReserveCallsTimeHalf, kSum, 93, 212),
    QVO_MEMBER(ReserveCallsTalkTimeHalf, kSum, 94, 216),
    QVO_MEMBER(ReserveCallsOnHoldHalf, kSum, 95, 220),
    QVO_MEMBER(ReserveCallsOnHoldTimeHalf, kSum, 96, 224),
    QVO_MEMBER(HoldTimeTo5, kNotMerged, 97, -1),
    QVO_MEMBER(HoldTimeHalf, kSum, 98, 228),
    QVO_MEMBER(BlindTransfersOutHalf, kSum, -1, 232),
    QVO_MEMBER(NumMissingTasksHalf, kSum, -1, 236),
    QVO_MEMBER(RedirectNoAnsCallsHalf, kSum, -1, 240),
    QVO_MEMBER(RedirectNoAnsCallsTo5, kNotMerged, 99, -1),
};

#undef QVO_MEMBER

// Stops the build when a row is added or removed without kMemberCount, which callers use as the
// bound when they walk Members(). It checks the number of rows, not their order or content.
static_assert(sizeof(kMembers) / sizeof(kMembers[0]) == ServiceWZUData::kMemberCount);

// Adds in unsigned arithmetic because overflow of a signed addition is undefined behaviour; here
// it wraps, so 2147483647 + 1 gives -2147483648.
int32_t WrappingSum(int32_t a, int32_t b) {
    return static_cast<int32_t>(static_cast<uint32_t>(a) + static_cast<uint32_t>(b));
}

}  // namespace

const ServiceWZUData::MemberInfo* ServiceWZUData::Members() {
    return kMembers;
}

// Starts from the in-class initialisers, which leave both longest-call times at 0, and overrides
// them for a domain other than kVoiceMRD. A later Add with an object that holds 0 lifts the -1 to
// 0, since both members merge by maximum.
ServiceWZUData::ServiceWZUData(int32_t mrDomainID) {
    if (mrDomainID != kVoiceMRD) {
        m_LongestCallAbandTime = -1;
        m_LongestCallDelayQTime = -1;
    }
}

// The base class describes its own fields first, so they precede the table's rows. With a version
// of 0 or less the description ends there and holds no statistic member.
void ServiceWZUData::DefineFields(int16_t version, int32_t withStatics) {
    StdObject::DefineFields(version, 0);
    if (version <= 0) return;
    for (const Info& member : kMembers) {
        if (member.variable != nullptr) {
            LongVariable& variable = this->*member.variable;
            // A statistic variable is registered as an embedded object with its full size, while
            // the plain members in the other branch are bare 4-byte longs. The type code has to
            // match the member's real type, because the description carries just an address, a
            // code and a size.
            AddField(&variable, FT_EMBEDDED, static_cast<int32_t>(sizeof(LongVariable)), member.name);
        } else {
            AddField(&(this->*member.plain), FT_LONG, 4, member.name);
        }
    }
    (void)withStatics;
}

void ServiceWZUData::Add(ServiceWZUData& other, int32_t snapshot) {
    for (const Info& member : kMembers) {
        // Plain members have no unset test: the maximum compares the raw numbers, so -1 and 0 give
        // 0, and a copy takes a negative value as it stands. The continue keeps these rows away
        // from the code below, which dereferences member.variable, null for them.
        if (member.plain != nullptr) {
            int32_t& mine = this->*member.plain;
            const int32_t theirs = other.*member.plain;
            if (member.merge == kMaximum) mine = std::max(mine, theirs);
            if (member.merge == kCopy && snapshot != 0) mine = theirs;
            continue;
        }
        LongVariable& mine = this->*member.variable;
        // Both values are read once, before either object is written, and the conditions below
        // test these copies.
        const int32_t a = mine.GetLong();
        const int32_t b = (other.*member.variable).GetLong();
        switch (member.merge) {
            case kSum:
                // The two conditions exclude each other because a keeps its old value: with -1 and
                // 5 the first sets 5, and the second still sees a = -1 and does not add 5 again.
                // With 3 and 4 the second sets 7. With 3 and 0, or with a negative b, neither
                // applies and the member is not written.
                if (a < 0 && b >= 0) mine.SetValue(b);
                if (a >= 0 && b > 0) mine.SetValue(WrappingSum(a, b));
                break;
            case kMaximum:
                mine.SetValue(std::max(a, b));
                break;
            case kSnapshot:
                // A source of -1 or -2 holds no usable snapshot, so the target keeps what it had:
                // a 7 stays 7 when the source is -2.
                if (snapshot != 0 && b >= 0) mine.SetValue(b);
                break;
            case kCopy:
                if (snapshot != 0) mine.SetValue(b);
                break;
            case kNotMerged:
                break;
        }
    }
}

int32_t ServiceWZUData::RestoreFromIntervalRecord(const uint8_t* record, size_t length) {
    // This check has to come before the loop, which reads at fixed offsets without a bound of its
    // own. The highest offset in the table is 240, so the last read ends at byte 244, inside the
    // 268 required here. A null record is traced as 0 bytes whatever length was passed.
    if (record == nullptr || length < kIntervalRecordSize) {
        LNQTraceMessage(
            "ServiceWZUData::RestoreFromIntervalRecord - interval record of %zu bytes refused (%zu "
            "expected).",
            record == nullptr ? static_cast<size_t>(0) : length, kIntervalRecordSize);
        return 0;
    }
    for (const Info& member : kMembers) {
        // Rows without a place in the record carry -1, which would otherwise address memory before
        // the record.
        if (member.recordOffset < 0) continue;
        const auto value = static_cast<int32_t>(platform::LoadU32(record + member.recordOffset));
        // The merge rule selects the rows as well as the offset. PeripheralServiceLevelToday and
        // PeripheralServiceLevelHalf have offsets 120 and 124, but they are kNotMerged and match
        // neither branch, so their words are loaded and dropped.
        if (member.merge == kSum && member.variable != nullptr) {
            // The record's value replaces the member and is not added to it. A member that held 5
            // becomes 9 for a record value of 9, stays 5 for -1 and becomes 0 for -2.
            if (value != -1) (this->*member.variable).SetValue(value < 0 ? 0 : value);
        } else if (member.merge == kMaximum && member.plain != nullptr) {
            int32_t& mine = this->*member.plain;
            mine = std::max(mine, value);
        }
    }
    return 1;
}
