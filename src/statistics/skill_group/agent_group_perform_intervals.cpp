// The interval ("Half") and five-minute ("To5") values of a skill group, differences between its buckets,
// and the real-time records a peripheral supplies itself.
#include <algorithm>
#include <cstdint>

#include "controller/global_information.h"
#include "controller/global_object.h"
#include "foundation/lnq/lnq_trace.h"
#include "platform/clock.h"
#include "statistics/skill_group/agent_group_perform.h"
#include "statistics/skill_group/data/skill_group_interval_fields.h"
#include "statistics/skill_group/rt_record/rt_agent_group.h"
#include "statistics/skill_group/skill_group_peripheral.h"

namespace {

using W = SkillGroupWZUData;
using G = AgentGroup;

struct CounterElement {
    G::TodayField counter;
    W::Element element;
    bool clamp;  // only the agent-out counters are clamped at 0
};

#define QVO_SG_COUNTER(counter, element, clamp) {G::k##counter, W::k##element, clamp},
constexpr CounterElement kHalfCounters[] = {QVO_SKILL_GROUP_HALF_COUNTERS(QVO_SG_COUNTER)};
constexpr CounterElement kTo5Counters[] = {QVO_SKILL_GROUP_TO5_COUNTERS(QVO_SG_COUNTER)};
#undef QVO_SG_COUNTER

#define QVO_SG_STATE_HALF(state) W::k##state##TimeHalf,
constexpr W::Element kHalfStateElements[G::kTimeStateCount] = {
    QVO_SKILL_GROUP_TIME_STATES(QVO_SG_STATE_HALF)};
#undef QVO_SG_STATE_HALF
#define QVO_SG_STATE_TO5(state) W::k##state##TimeTo5,
constexpr W::Element kTo5StateElements[G::kTimeStateCount] = {QVO_SKILL_GROUP_TIME_STATES(QVO_SG_STATE_TO5)};
#undef QVO_SG_STATE_TO5

}  // namespace

bool AgentGroupPerform::IsWindowAcrossDayStart(const AgentGroup* current, const AgentGroup* oldest) {
    return current->GetAbsoluteHalfHour() != oldest->GetAbsoluteHalfHour() && m_Peripheral != nullptr &&
           GetSkillGroupPeripheral().GetPeriphHalfHour(*m_Peripheral) == 0;
}

// The buckets of the pass are looked up once for all counters: filling an unset today value changes no
// bucket's place in the ring.
void AgentGroupPerform::ComputeHalfCounters() {
    AgentGroup* current = GetCurrentBucket(kRead);
    AgentGroup* halfHour = GetCurrentHHBucket();
    for (const CounterElement& row : kHalfCounters)
        ComputeHalfCounterOf(current, halfHour, row.counter, row.element, row.clamp);
}

void AgentGroupPerform::ComputeTo5Counters() {
    AgentGroup* current = GetCurrentBucket(kRead);
    AgentGroup* oldest = GetOldestBucket();
    AgentGroup* previous = IsTo5AcrossDayStart(current, oldest) ? GetPreviousHHBucket() : nullptr;
    for (const CounterElement& row : kTo5Counters)
        ComputeTo5CounterOf(current, oldest, previous, row.counter, row.element, row.clamp);
    ComputeAvgHandledCallsTalkTimeTo5();
    ComputeAvgHandledCallsTimeTo5();
}

void AgentGroupPerform::ComputeHalfStateTimeElements(AgentGroup* current, AgentGroup* halfHour,
                                                     bool withLoggedOn) {
    for (int32_t s = withLoggedOn ? 0 : 1; s < G::kTimeStateCount; ++s) {
        const auto state = static_cast<G::TimeState>(s);
        const G::TodayField today = G::TodayFieldOf(state);
        if (current->GetToday(today) == -1) continue;
        if (halfHour->GetToday(today) == -1) halfHour->StoreToday(today, current->GetToday(today));
        (*m_SkillGroupWZUData)[kHalfStateElements[s]].Update(
            std::max(current->GetStateTime(state) - halfHour->GetStateTime(state), 0));
    }
}

void AgentGroupPerform::ComputeTo5StateTimeElements(AgentGroup* current, AgentGroup* oldest,
                                                    bool withLoggedOn) {
    const bool acrossDayStart = IsWindowAcrossDayStart(current, oldest);
    AgentGroup* previous = acrossDayStart ? GetPreviousHHBucket() : nullptr;
    for (int32_t s = withLoggedOn ? 0 : 1; s < G::kTimeStateCount; ++s) {
        const auto state = static_cast<G::TimeState>(s);
        const G::TodayField today = G::TodayFieldOf(state);
        if (current->GetToday(today) == -1) continue;
        if (oldest->GetToday(today) == -1) {
            oldest->StoreToday(today, current->GetToday(today));
            continue;
        }
        int32_t value = 0;
        if (!acrossDayStart) {
            value = current->GetStateTime(state) - oldest->GetStateTime(state);
        } else if (previous->GetToday(today) != -1) {
            value =
                previous->GetStateTime(state) - oldest->GetStateTime(state) + current->GetStateTime(state);
        }
        (*m_SkillGroupWZUData)[kTo5StateElements[s]].Update(std::max(value, 0));
    }
}

namespace {

// An average of the five-minute window: time / calls (truncating), 0 when either is 0.
void Average(SkillGroupWZUData& data, W::Element average, W::Element time) {
    if (data.Value(average) == -2) return;
    const int32_t calls = data.Value(W::kCallsHandledTo5);
    const int32_t total = data.Value(time);
    if (calls == -1 || total == -1) return;
    data[average].Update(calls != 0 && total != 0 ? total / calls : 0);
}

}  // namespace

void AgentGroupPerform::ComputeAvgHandledCallsTalkTimeTo5() {
    Average(*m_SkillGroupWZUData, W::kAvgHandledCallsTalkTimeTo5, W::kHandledCallsTalkTimeTo5);
}

void AgentGroupPerform::ComputeAvgHandledCallsTimeTo5() {
    Average(*m_SkillGroupWZUData, W::kAvgHandledCallsTimeTo5, W::kHandledCallsTimeTo5);
}

// ---- real-time records from the peripheral ----

void AgentGroupPerform::ApplyRTAgentGroup(const RTAgentGroup& record, AgentGroupPerform* base) {
    // A base that still waits for its own first record is left out.
    if (base != nullptr && base->m_FirstBucket != 0) base = nullptr;
    AgentGroup* baseBucket = base != nullptr ? base->GetRTWriteBucket(nullptr) : nullptr;
    AgentGroup* bucket = GetRTWriteBucket(&record);
    bucket->ApplyRTAgentGroup(record, baseBucket);
    using R = RTAgentGroup;
    static constexpr struct {
        R::Field field;
        W::Element element;
    } kCounts[] = {
        {R::kAgentsLoggedOn, W::kAgentsLoggedOn},
        {R::kAgentsAvail, W::kAgentsAvail},
        {R::kAgentsReady, W::kAgentsReady},
        {R::kAgentNotReady, W::kAgentsNotReady},
        {R::kAgentsTalkingIn, W::kAgentsTalkingIn},
        {R::kAgentsTalkingOut, W::kAgentsTalkingOut},
        {R::kAgentsTalkingOther, W::kAgentsTalkingOther},
        {R::kAgentWorkNotReady, W::kAgentsWorkNotReady},
        {R::kAgentsWorkReady, W::kAgentsWorkReady},
        {R::kAgentsBusyOther, W::kAgentsBusyOther},
        {R::kAgentsReserved, W::kAgentsReserved},
        {R::kAgentsHold, W::kAgentsHold},
        {R::kLongestCallQ, W::kLongestCallQ},
    };
    for (const auto& row : kCounts) SetElementValue(row.element, record.Get(row.field), base);
    if (record.Get(R::kPercentUtilizationTo5) != -1)
        SetPercentUtilizationTo5(record.Get(R::kPercentUtilizationTo5));
    if (base != nullptr) base->FinishRTAgentGroup(baseBucket);
    FinishRTAgentGroup(bucket);
}

AgentGroup* AgentGroupPerform::GetRTWriteBucket(const RTAgentGroup* record) {
    AgentGroup* current = GetCurrentBucket(kWrite);
    if (m_FirstBucket == 0) return current;
    // The first record: the reference buckets start from the record's values.
    if (record != nullptr) ApplyRTAgentGroupToHHBucket(*record);
    for (int32_t slot = 0; slot < m_NumPerfBuckets; ++slot) {
        AgentGroup* bucket = GetBucket(slot);
        if (bucket == current) continue;
        if (record != nullptr) bucket->ApplyRTAgentGroup(*record, nullptr);
        bucket->ClearStatusBits(AgentGroup::kChanged | AgentGroup::kDeltaPending);
    }
    m_FirstBucket = 0;
    return current;
}

void AgentGroupPerform::ApplyRTAgentGroupToHHBucket(const RTAgentGroup& record) {
    GetCurrentHHBucket()->ApplyRTAgentGroup(record, nullptr);
}

void AgentGroupPerform::FinishRTAgentGroup(AgentGroup* bucket) {
    struct Trace {
        const AgentGroupPerform& group;
        const AgentGroup* bucket;
        ~Trace() { group.TraceSetTable(bucket); }
    } trace{*this, bucket};
    if (m_PendingAgentStateTimeUpdate == 0) return;
    if (m_Peripheral != nullptr &&
        GetSkillGroupPeripheral().GetQTFSourceOfAgentStateTimes(*m_Peripheral) != 0) {
        InterpolateAgentStateTimes(bucket);
        AdjustStateTimes(bucket, GetOldestBucket(), GetCurrentHHBucket(), 0);
    } else {
        ComputeTo5StateTimes(bucket, GetOldestBucket(), 1);
        platform::CalendarTime calendar{};
        platform::FileTimeToCalendar(GetGlobalInformation()->GetCurrentTime(), &calendar);
        ComputeIntervalStateTimes(static_cast<int32_t>(platform::PackDosDateTime(calendar)), 0);
    }
    m_PendingAgentStateTimeUpdate = 0;
}

void AgentGroupPerform::TraceSetTable(const AgentGroup* bucket) const {
    const GlobalObject* global = GetGlobalInformation()->PeekGlobalObject();
    if (global == nullptr || global->GetDisplaySkillGroupData() == 0) return;
    LNQTraceMessage("SetTable:: GRP=%d pri=%d bucket=%d object=0x%x LOGGED-ON=%d.", m_PeripheralNumber,
                    static_cast<int32_t>(m_Priority), m_CurrentPerfBucket,
                    static_cast<unsigned>(reinterpret_cast<uintptr_t>(bucket)),
                    bucket->GetLoggedOnTimeToday());
}
