// The element codes of a skill group (AddToElement, SetElement, GetElement) and the interval and
// five-minute values of a counter that the first use of a call counter seeds.
#include <algorithm>

#include "controller/peripheral_base/peripheral_base.h"
#include "foundation/ctrl_trace/ctrl_trace.h"
#include "statistics/skill_group/agent_group_perform.h"
#include "statistics/skill_group/skill_group_peripheral.h"

// Translates element codes into reads and writes of the group's figures. The table
// kSkillGroupElements sends a code either to a running total in the current performance bucket or
// to an element of m_SkillGroupWZUData. The interval and five-minute elements are differences
// between the current total and the total in an older reference bucket, where -1 marks a total not
// yet set. AddToElementAny hands the first call on such a counter to FirstUse, which seeds the
// references before the total is stored. Without a peripheral, no code counts as supplied by it.
int32_t AgentGroupPerform::IsSuppliedByPeripheral(int32_t code) const {
    if (m_Peripheral == nullptr) return 0;
    return SkillGroupPerformanceElement(m_Peripheral->GetClientType(), code, m_MRDomainID);
}

void AgentGroupPerform::InvalidCode(const char* operation, int32_t code) const {
    QVOTraceMessage(FAIL_AGENT, "AgentGroupPerform::%s - Invalid elementType specified %d", operation, code);
}

void AgentGroupPerform::AddToElementAny(int32_t code, int32_t delta) {
    // Even a masked or invalid code makes the current bucket this period's private copy.
    AgentGroup* bucket = GetCurrentBucket(kWrite);
    // As unsigned, a negative code becomes a very large number, so this one test refuses both ends
    // of the range.
    if (static_cast<uint32_t>(code) >= static_cast<uint32_t>(kSkillGroupElementCodes)) {
        InvalidCode("AddToElement", code);
        return;
    }
    const SkillGroupElementInfo& info = kSkillGroupElements[code];
    if (info.vruSupplied && MasksVruCodes()) return;
    switch (info.addRule) {
        case SkillGroupAddRule::kCounter:
            bucket->AddToday(info.bucketField, delta);
            return;
        case SkillGroupAddRule::kFirstUse: {
            const int32_t current = bucket->GetToday(info.bucketField);
            // Adding to the unset mark would lose a call: -1 plus 1 gives 0 instead of 1.
            if (current == -1) {
                FirstUse(bucket, code, delta);
                return;
            }
            // The sum is formed unsigned so that an overflow wraps round instead of being
            // undefined.
            bucket->SetToday(info.bucketField, static_cast<int32_t>(static_cast<uint32_t>(current) +
                                                                    static_cast<uint32_t>(delta)));
            return;
        }
        case SkillGroupAddRule::kDelayQ:
            // The delta is the queue time of one call.
            bucket->AddToday(AgentGroup::kDelayQTimeToday, delta);
            // The total above grows with each call, while this field keeps the largest single
            // wait: 12, 40 and 25 seconds leave 40.
            if (bucket->GetToday(AgentGroup::kLongestCallQToday) < delta)
                bucket->SetToday(AgentGroup::kLongestCallQToday, delta);
            return;
        case SkillGroupAddRule::kElement:
            AddToDataElement(info.dataElement, delta);
            return;
        case SkillGroupAddRule::kInvalid:
            InvalidCode("AddToElement", code);
            return;
    }
}

void AgentGroupPerform::FirstUse(AgentGroup* bucket, int32_t code, int32_t delta) {
    // Both reference buckets start from 0, so that the call counts in the current interval and in the
    // five-minute window.
    const AgentGroup::TodayField field = kSkillGroupElements[code].bucketField;
    // With -1 still in the field both computations would return at once. The references would then
    // be seeded later with a total that already holds the first call, and the difference would
    // miss it.
    bucket->SetToday(field, 0);
    using W = SkillGroupWZUData;
    const bool answered = code == SKILL_GROUP_CALLS_ANSWERED_TODAY;
    const bool offered = code == SKILL_GROUP_CALLS_OFFERED_TODAY;
    ComputeHalfCounter(field,
                       answered  ? W::kCallsAnsweredHalf
                       : offered ? W::kCallsOfferedHalf
                                 : W::kCallsHandledHalf,
                       false);
    ComputeTo5Counter(field,
                      answered  ? W::kCallsAnsweredTo5
                      : offered ? W::kCallsOfferedTo5
                                : W::kCallsHandledTo5,
                      false);
    // Stored last, when references that were unset hold 0. A first delta of 1 then gives 1 - 0 = 1
    // at the next computation.
    bucket->SetToday(field, delta);
}

void AgentGroupPerform::SetElement(int32_t code, int32_t value) {
    AgentGroup* bucket = GetCurrentBucket(kWrite);
    // An element supplied by the peripheral is left as it stands, without a trace.
    if (IsSuppliedByPeripheral(code) != 0) return;
    if (code < 0 || code >= kSkillGroupElementCodes) {
        InvalidCode("SetElement", code);
        return;
    }
    const SkillGroupElementInfo& info = SkillGroupElement(code);
    if (info.inBucket) {
        bucket->SetToday(info.bucketField, value);
        return;
    }
    SetElementValue(info.dataElement, value, nullptr);
}

// An invalid code returns -1, which is also what an unset total reads as, so only the trace tells
// the two apart.
int32_t AgentGroupPerform::GetElement(int32_t code) {
    AgentGroup* bucket = GetCurrentBucket(kRead);
    if (code < 0 || code >= kSkillGroupElementCodes) {
        InvalidCode("GetElement", code);
        return -1;
    }
    const SkillGroupElementInfo& info = SkillGroupElement(code);
    if (info.inBucket) return bucket->GetToday(info.bucketField);
    return m_SkillGroupWZUData->Value(info.dataElement);
}

// Sets the element in this group and, when a base group is given, carries the change into the base
// group's element. A value of -1 changes neither.
void AgentGroupPerform::SetElementValue(SkillGroupWZUData::Element element, int32_t value,
                                        AgentGroupPerform* base) {
    if (value == -1) return;
    if (base != nullptr && base->m_SkillGroupWZUData != nullptr) {
        LongVariable& baseElement = (*base->m_SkillGroupWZUData)[element];
        const int32_t baseValue = baseElement.Get();
        // The longest wait of a base group is a maximum, not a sum: a base of 30 stays at 30 for a
        // value of 20 and rises to 45 for 45.
        if (element == SkillGroupWZUData::kLongestCallQ) {
            baseElement.Set(std::max(baseValue, value));
        } else {
            // The base moves by the difference between the new and the old value: base 10, old 4
            // and new 7 give 13. The old value is read here, so this must run before the group's
            // own element is set below. Unset values count as 0, and the 64-bit sum cannot
            // overflow on the way.
            const int64_t moved = static_cast<int64_t>(std::max(baseValue, 0)) + value -
                                  std::max(m_SkillGroupWZUData->Value(element), 0);
            baseElement.Set(moved < 0 ? 0 : static_cast<int32_t>(moved));
        }
    }
    (*m_SkillGroupWZUData)[element].Set(value);
}

void AgentGroupPerform::ComputeHalfCounter(AgentGroup::TodayField field, SkillGroupWZUData::Element element,
                                           bool clamp) {
    ComputeHalfCounterOf(GetCurrentBucket(kRead), GetCurrentHHBucket(), field, element, clamp);
}

void AgentGroupPerform::ComputeHalfCounterOf(AgentGroup* current, AgentGroup* halfHour,
                                             AgentGroup::TodayField field, SkillGroupWZUData::Element element,
                                             bool clamp) {
    const int32_t value = current->GetToday(field);
    if (value == -1) return;
    // An unset reference takes the current total, so the first result is 0. Later a reference of
    // 120 and a total of 135 give 15.
    if (halfHour->GetToday(field) == -1) halfHour->StoreToday(field, value);
    int32_t difference = value - halfHour->GetToday(field);
    if (clamp && difference < 0) difference = 0;
    m_SkillGroupWZUData->Update(element, difference);
}

// True when the five-minute window reaches back over the start of the peripheral's day. The totals
// begin again there, so a plain subtraction would mix two days.
bool AgentGroupPerform::IsTo5AcrossDayStart(const AgentGroup* current, const AgentGroup* oldest) const {
    return current->GetAbsoluteHalfHour() != oldest->GetAbsoluteHalfHour() && m_Peripheral != nullptr &&
           GetSkillGroupPeripheral().GetPeriphHalfHour(*m_Peripheral) == 0;
}

void AgentGroupPerform::ComputeTo5Counter(AgentGroup::TodayField field, SkillGroupWZUData::Element element,
                                          bool clamp) {
    AgentGroup* current = GetCurrentBucket(kRead);
    AgentGroup* oldest = GetOldestBucket();
    AgentGroup* previous = IsTo5AcrossDayStart(current, oldest) ? GetPreviousHHBucket() : nullptr;
    ComputeTo5CounterOf(current, oldest, previous, field, element, clamp);
}

void AgentGroupPerform::ComputeTo5CounterOf(AgentGroup* current, AgentGroup* oldest, AgentGroup* previous,
                                            AgentGroup::TodayField field, SkillGroupWZUData::Element element,
                                            bool clamp) {
    const int32_t value = current->GetToday(field);
    if (value == -1) return;
    // Unlike the interval counter, seeding ends the call here, and the element keeps its earlier
    // value until the next computation.
    if (oldest->GetToday(field) == -1) {
        oldest->StoreToday(field, value);
        return;
    }
    int32_t difference = 0;
    if (previous == nullptr) {
        difference = value - oldest->GetToday(field);
    } else {
        // The previous half-hour bucket holds the totals from before the day's reset. With 480 in
        // the oldest bucket, 500 at the end of the day and 6 since, the window counts 500 - 480 +
        // 6 = 26. Without the closing total the two parts cannot be joined, and the element is
        // left alone.
        const int32_t before = previous->GetToday(field);
        if (before == -1) return;
        difference = before - oldest->GetToday(field) + value;
    }
    if (clamp && difference < 0) difference = 0;
    m_SkillGroupWZUData->Update(element, difference);
}
