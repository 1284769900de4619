// The skill group's part of the real-time cycle: the real-time table (AGENT_GROUP_TABLE, table 2)
// elements that are due and changed go into the peripheral's real-time message.
#include <algorithm>
#include <iterator>
#include <memory>

#include "controller/global_information.h"
#include "foundation/lnq/lnq_trace.h"
#include "messages/central/wzu/wzu_catalogue.h"
#include "messages/central/wzu/wzu_msg.h"
#include "platform/clock.h"
#include "statistics/skill_group/agent_group_perform.h"
#include "statistics/skill_group/skill_group_call_queue.h"
#include "statistics/skill_group/skill_group_peripheral.h"

namespace {

using W = SkillGroupWZUData;

constexpr int32_t kTable = 2;  // AGENT_GROUP_TABLE
constexpr int32_t kFullSync = 25;
// The five-minute state times are worked out every fifth cycle (the send divisor of their elements).
constexpr int32_t kStateTimeDivisor = 5;

struct DeltaElement {
    int32_t id;
    W::Element element;
    // Cycles in which the element may go: the slow-moving five-minute state times every fifth, the
    // transfer counts every second, the rest every cycle.
    int32_t divisor;
};

// In the order they go into the message: ids 2 to 17, 40, 18 to 39, 41 to 62.
constexpr DeltaElement kDeltaElements[] = {
    {2, W::kAgentsLoggedOn, 1},
    {3, W::kAgentsAvail, 1},
    {4, W::kAgentsNotReady, 1},
    {5, W::kAgentsReady, 1},
    {6, W::kAgentsTalkingIn, 1},
    {7, W::kAgentsTalkingOut, 1},
    {8, W::kAgentsTalkingOther, 1},
    {9, W::kAgentsWorkNotReady, 1},
    {10, W::kAgentsWorkReady, 1},
    {11, W::kAvgHandledCallsTalkTimeTo5, 1},
    {12, W::kAvgHandledCallsTimeTo5, 1},
    {13, W::kPercentUtilizationTo5, 5},
    {14, W::kHandledCallsTalkTimeTo5, 1},
    {15, W::kCallsHandledTo5, 1},
    {16, W::kHandledCallsTimeTo5, 1},
    {17, W::kAgentOutCallsTo5, 1},
    {40, W::kAgentOutCallsTimeTo5, 1},
    {18, W::kLoggedOnTimeTo5, 5},
    {19, W::kAvailTimeTo5, 5},
    {20, W::kNotReadyTimeTo5, 5},
    {21, W::kTalkTimeTo5, 5},
    {22, W::kWorkReadyTimeTo5, 5},
    {23, W::kWorkNotReadyTimeTo5, 5},
    {24, W::kAgentsBusyOther, 1},
    {25, W::kBusyOtherTimeTo5, 5},
    {26, W::kCallsAnsweredTo5, 1},
    {27, W::kReservedStateTimeTo5, 5},
    {28, W::kAnswerWaitTimeTo5, 1},
    {29, W::kCallsOfferedTo5, 1},
    {30, W::kLongestCallQ, 1},
    {31, W::kAgentsReserved, 1},
    {32, W::kAgentsHold, 1},
    {33, W::kHoldTimeTo5, 5},
    {34, W::kTalkInTimeTo5, 5},
    {35, W::kTalkOutTimeTo5, 5},
    {36, W::kTalkOtherTimeTo5, 5},
    {37, W::kTransferInCallsTo5, 2},
    {38, W::kTransferInCallsTimeTo5, 2},
    {39, W::kTransferOutCallsTo5, 2},
    {41, W::kAutoOutCallsTo5, 1},
    {42, W::kAutoOutCallsTimeTo5, 1},
    {43, W::kAutoOutCallsTalkTimeTo5, 1},
    {44, W::kPreviewCallsTo5, 1},
    {45, W::kPreviewCallsTimeTo5, 1},
    {46, W::kPreviewCallsTalkTimeTo5, 1},
    {47, W::kReserveCallsTo5, 1},
    {48, W::kReserveCallsTimeTo5, 1},
    {49, W::kReserveCallsTalkTimeTo5, 1},
    {50, W::kTalkingAutoOut, 1},
    {51, W::kTalkingPreview, 1},
    {52, W::kTalkingReserve, 1},
    {53, W::kTalkAutoOutTimeTo5, 1},
    {54, W::kTalkPreviewTimeTo5, 1},
    {55, W::kTalkReserveTimeTo5, 1},
    {56, W::kCallsQueuedNow, 1},
    {57, W::kCallsInProgress, 1},
    {58, W::kNumAgentsInterruptedNow, 1},
    {59, W::kInterruptedTimeTo5, 5},
    {60, W::kNumHZXAvailable, 1},
    {61, W::kNumApplicationAvailable, 1},
    {62, W::kRedirectNoAnsCallsTo5, 5},
};

}  // namespace

namespace {

constexpr int32_t kDeltaRows = static_cast<int32_t>(std::size(kDeltaElements));
static_assert(kDeltaRows <= 64);

// The place of each element among the delta rows; -1 for an element that is not one.
struct DeltaRowOf {
    int8_t row[W::kElementCount];
    constexpr DeltaRowOf() : row() {
        for (int8_t& r : row) r = -1;
        for (int32_t i = 0; i < kDeltaRows; ++i) row[kDeltaElements[i].element] = static_cast<int8_t>(i);
    }
};
constexpr DeltaRowOf kDeltaRowOf;

// The elements that are delta rows, one bit per element: a marked element outside them is never walked.
struct DeltaElementMask {
    uint64_t words[W::kTouchedWords];
    constexpr DeltaElementMask() : words() {
        for (int32_t i = 0; i < kDeltaRows; ++i) {
            const int32_t element = kDeltaElements[i].element;
            words[element >> 6] |= uint64_t{1} << (element & 63);
        }
    }
};
constexpr DeltaElementMask kDeltaElementMask;

// The delta rows due in a cycle, by the divisors 1, 2 and 5.
struct DueRows {
    uint64_t everyCycle = 0;
    uint64_t everySecond = 0;
    uint64_t everyFifth = 0;
    constexpr DueRows() {
        for (int32_t i = 0; i < kDeltaRows; ++i) {
            const uint64_t bit = uint64_t{1} << i;
            switch (kDeltaElements[i].divisor) {
                case 1:
                    everyCycle |= bit;
                    break;
                case 2:
                    everySecond |= bit;
                    break;
                case 5:
                    everyFifth |= bit;
                    break;
                default:
                    throw "a delta row with a divisor other than 1, 2 or 5";
            }
        }
    }
};
constexpr DueRows kDueRows;

uint64_t DueRowsOf(int32_t cycle) {
    uint64_t due = kDueRows.everyCycle;
    if (cycle % 2 == 0) due |= kDueRows.everySecond;
    if (cycle % 5 == 0) due |= kDueRows.everyFifth;
    return due;
}

// The delta rows of the marked elements.
uint64_t DeltaRowsOf(const uint64_t (&elements)[W::kTouchedWords]) {
    uint64_t rows = 0;
    for (int32_t word = 0; word < W::kTouchedWords; ++word) {
        for (uint64_t bits = elements[word] & kDeltaElementMask.words[word]; bits != 0; bits &= bits - 1)
            rows |= uint64_t{1} << kDeltaRowOf.row[word * 64 + __builtin_ctzll(bits)];
    }
    return rows;
}

// The packed DOS date-time of a time: the skill groups of a pass ask for the same time one after another.
int32_t PackedDateTimeOf(uint64_t time) {
    thread_local uint64_t last = ~uint64_t{0};
    thread_local int32_t packed = 0;
    if (time != last) {
        platform::CalendarTime calendar{};
        platform::FileTimeToCalendar(time, &calendar);
        packed = static_cast<int32_t>(platform::PackDosDateTime(calendar));
        last = time;
    }
    return packed;
}

}  // namespace

void AgentGroupPerform::PrefetchForPass() const {
    const int32_t slots = std::min(m_NumPerfBuckets, m_AGPerfBucket.GetSize());
    const int32_t oldestSlot = m_CurrentPerfBucket + 1 < slots ? m_CurrentPerfBucket + 1 : 0;
    if (oldestSlot < 0 || oldestSlot >= slots) return;
    const AgentGroup* oldest = m_AGPerfBucket.GetAt(oldestSlot);
    if (oldest == nullptr) return;
    constexpr size_t kBytes = sizeof(int32_t) * AgentGroup::kTodayFieldCount;
    const char* start = reinterpret_cast<const char*>(oldest->TodayValues());
    for (size_t at = 0; at < kBytes; at += 64) __builtin_prefetch(start + at);
    __builtin_prefetch(start + kBytes - 1);
}

// Inline: the pass writes each of its elements through here.
inline void AgentGroupPerform::AddRTElement(int32_t id, SkillGroupWZUData::Element element, WZUMsg& message,
                                            bool percent) {
    LongVariable& value = m_SkillGroupWZUData->Untracked(element);
    if (m_Tracing != 0)
        LNQTraceMessage("SkillGroupTable(%6d:%d) %s=%d (%d)", m_PeripheralNumber,
                        static_cast<int32_t>(m_Priority), ElementTypeToString(kTable, id), value.Get(),
                        value.GetCompare());
    // The elements are of the long kind itself: read and marked sent in place.
    if (percent) {
        message.QuickAddUpdateRecordScaledPercentageElement(kTable, m_SkillTargetID, id, value.GetLongNow());
    } else {
        message.QuickAddUpdateRecordIntegerElement(kTable, m_SkillTargetID, id, value.GetLongNow());
    }
    value.UpdateCompareValueNow();
}

int32_t AgentGroupPerform::BuildRTDeltas(WZUMsg& message, int32_t messageType, int32_t sendFlag) {
    AgentGroup* halfHour = HHBucketForPass();
    AgentGroup* oldest = GetOldestBucket();
    AgentGroup* current = GetCurrentBucket(kRead);
    if (m_CurrentPerfBucket % kStateTimeDivisor == 0) {
        if (m_Peripheral != nullptr &&
            GetSkillGroupPeripheral().GetQTFSourceOfAgentStateTimes(*m_Peripheral) != 0) {
            if ((current->GetStatus() & AgentGroup::kChanged) != 0) {
                current = GetCurrentBucket(kWrite);
                m_HHBucketReached = true;  // the interval state times may fill the half-hour bucket
                AdjustStateTimes(current, oldest, halfHour, 0);
            } else {
                // The peripheral's next real-time record runs the adjustment.
                m_PendingAgentStateTimeUpdate = 1;
            }
        } else {
            current = GetCurrentBucket(kWrite);
            ComputeTo5StateTimes(current, oldest, 1);
            ComputeIntervalStateTimes(PackedDateTimeOf(GetGlobalInformation()->GetCurrentTime()), 0);
        }
    }
    // What was written since the last pass (the state times above included) decides which counters are
    // computed again and which elements are asked; without notes of the last pass, all are.
    SkillGroupWZUData& data = *m_SkillGroupWZUData;
    const bool noted = m_RTPassNotes != nullptr && m_RTPassNotes->data == &data;
    if (!noted) {
        m_RTPassNotes = std::make_unique<RTPassNotes>();
        m_RTPassNotes->data = &data;
    }
    RTPassNotes& notes = *m_RTPassNotes;
    uint64_t touched[W::kTouchedWords];
    data.TakeTouched(touched);
    ComputeCountersNoted(notes, noted, touched);  // with the two five-minute averages
    // Without a call queue the longest queued call is reported only by a synchronisation.
    const bool sync = messageType == kFullSync;
    if ((sync || m_CallQueue != nullptr) && IsSuppliedByPeripheral(SKILL_GROUP_LONGEST_CALL_Q) == 0)
        UpdateLongestCallQ(sync ? 1 : 0);
    uint64_t computed[W::kTouchedWords];
    data.TakeTouched(computed);
    for (int32_t word = 0; word < W::kTouchedWords; ++word) computed[word] |= touched[word];
    // Delta rows that may have changed: those left from the last pass, and those written since.
    uint64_t rows = noted ? notes.pendingRows | DeltaRowsOf(computed) : ~uint64_t{0} >> (64 - kDeltaRows);
    if (sendFlag != 0) {
        // Each element due in this cycle is asked once whether it changed (a synchronisation sends all).
        // An element not due stays to be asked; so does one whose question traces it as invalid.
        uint64_t visit = sync ? ~uint64_t{0} >> (64 - kDeltaRows) : rows & DueRowsOf(m_CurrentPerfBucket);
        while (visit != 0) {
            const int32_t position = __builtin_ctzll(visit);
            visit &= visit - 1;
            const DeltaElement& row = kDeltaElements[position];
            LongVariable& value = data.Untracked(row.element);
            if (!sync) {
                if (value.IsChangedNow() == 0) {
                    if (value.IsValid() != 0 || value.LongVariable::IsNotSet() != 0)
                        rows &= ~(uint64_t{1} << position);
                    continue;
                }
            }
            AddRTElement(row.id, row.element, message, row.id == 13);
            rows &= ~(uint64_t{1} << position);
        }
    }
    notes.pendingRows = rows;
    GetCurrentBucket(kRead)->ClearStatusBits(AgentGroup::kDeltaPending);
    return 0;
}

namespace {

// The KQ's client types 51 and 52 and the peripheral's 52 keep no queue counts.
bool CountsQueuedCalls(const PeripheralBase* peripheral) {
    const int32_t kq = GetGlobalInformation()->GetClientType();
    return kq != 51 && kq != 52 && (peripheral == nullptr || peripheral->GetClientType() != 52);
}

}  // namespace

void AgentGroupPerform::AddQueuedCall(StdObjectBase& call) {
    GetSkillGroupCallQueue().AddQueuedCall(*this, call);
    if (CountsQueuedCalls(m_Peripheral)) AddToElement(SKILL_GROUP_CALLS_QUEUED_NOW, 1);
}

void AgentGroupPerform::RemoveQueuedCall(StdObjectBase& call) {
    const int32_t queued = GetSkillGroupCallQueue().RemoveQueuedCall(*this, call);
    if (!CountsQueuedCalls(m_Peripheral)) return;
    AddToElement(SKILL_GROUP_CALLS_QUEUED_NOW, -1);
    AddToElement(SKILL_GROUP_CALLS_Q_TODAY, 1);
    AddToElement(SKILL_GROUP_DELAY_Q_TIME_TODAY, queued);
}

void AgentGroupPerform::UpdateLongestCallQ(int32_t force) {
    SkillGroupCallQueue& queue = GetSkillGroupCallQueue();
    if (force == 0 && queue.CheckLongestCallInQReportedOn(*this) != 0) return;
    LongVariable& longest = (*m_SkillGroupWZUData)[W::kLongestCallQ];
    longest.ForceChanged();
    longest.Set(queue.GetLongestCallQueueTime(*this));
}
