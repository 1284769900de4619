// The skill group's part of the real-time cycle: the real-time table (AGENT_GROUP_TABLE, table 2)
// elements that are due and changed go into the peripheral's real-time message.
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

struct DeltaElement {
    int32_t id;
    W::Element element;
};

// In the order they go into the message: ids 2 to 17, 40, 18 to 39, 41 to 62.
constexpr DeltaElement kDeltaElements[] = {
    {2, W::kAgentsLoggedOn},
    {3, W::kAgentsAvail},
    {4, W::kAgentsNotReady},
    {5, W::kAgentsReady},
    {6, W::kAgentsTalkingIn},
    {7, W::kAgentsTalkingOut},
    {8, W::kAgentsTalkingOther},
    {9, W::kAgentsWorkNotReady},
    {10, W::kAgentsWorkReady},
    {11, W::kAvgHandledCallsTalkTimeTo5},
    {12, W::kAvgHandledCallsTimeTo5},
    {13, W::kPercentUtilizationTo5},
    {14, W::kHandledCallsTalkTimeTo5},
    {15, W::kCallsHandledTo5},
    {16, W::kHandledCallsTimeTo5},
    {17, W::kAgentOutCallsTo5},
    {40, W::kAgentOutCallsTimeTo5},
    {18, W::kLoggedOnTimeTo5},
    {19, W::kAvailTimeTo5},
    {20, W::kNotReadyTimeTo5},
    {21, W::kTalkTimeTo5},
    {22, W::kWorkReadyTimeTo5},
    {23, W::kWorkNotReadyTimeTo5},
    {24, W::kAgentsBusyOther},
    {25, W::kBusyOtherTimeTo5},
    {26, W::kCallsAnsweredTo5},
    {27, W::kReservedStateTimeTo5},
    {28, W::kAnswerWaitTimeTo5},
    {29, W::kCallsOfferedTo5},
    {30, W::kLongestCallQ},
    {31, W::kAgentsReserved},
    {32, W::kAgentsHold},
    {33, W::kHoldTimeTo5},
    {34, W::kTalkInTimeTo5},
    {35, W::kTalkOutTimeTo5},
    {36, W::kTalkOtherTimeTo5},
    {37, W::kTransferInCallsTo5},
    {38, W::kTransferInCallsTimeTo5},
    {39, W::kTransferOutCallsTo5},
    {41, W::kAutoOutCallsTo5},
    {42, W::kAutoOutCallsTimeTo5},
    {43, W::kAutoOutCallsTalkTimeTo5},
    {44, W::kPreviewCallsTo5},
    {45, W::kPreviewCallsTimeTo5},
    {46, W::kPreviewCallsTalkTimeTo5},
    {47, W::kReserveCallsTo5},
    {48, W::kReserveCallsTimeTo5},
    {49, W::kReserveCallsTalkTimeTo5},
    {50, W::kTalkingAutoOut},
    {51, W::kTalkingPreview},
    {52, W::kTalkingReserve},
    {53, W::kTalkAutoOutTimeTo5},
    {54, W::kTalkPreviewTimeTo5},
    {55, W::kTalkReserveTimeTo5},
    {56, W::kCallsQueuedNow},
    {57, W::kCallsInProgress},
    {58, W::kNumAgentsInterruptedNow},
    {59, W::kInterruptedTimeTo5},
    {60, W::kNumHZXAvailable},
    {61, W::kNumApplicationAvailable},
    {62, W::kRedirectNoAnsCallsTo5},
};

// Cycles in which an element may go: the slow-moving five-minute state times every fifth, the transfer
// counts every second, the rest every cycle.
int32_t SendDivisor(int32_t id) {
    switch (id) {
        case 13:
        case 18:
        case 19:
        case 20:
        case 21:
        case 22:
        case 23:
        case 25:
        case 27:
        case 33:
        case 34:
        case 35:
        case 36:
        case 59:
        case 62:
            return 5;
        case 37:
        case 38:
        case 39:
            return 2;
        default:
            return 1;
    }
}

}  // namespace

int32_t AgentGroupPerform::BuildRTDeltas(WZUMsg& message, int32_t messageType, int32_t sendFlag) {
    AgentGroup* halfHour = GetCurrentHHBucket();
    AgentGroup* oldest = GetOldestBucket();
    platform::CalendarTime calendar{};
    platform::FileTimeToCalendar(GetGlobalInformation()->GetCurrentTime(), &calendar);
    const auto dateTime = static_cast<int32_t>(platform::PackDosDateTime(calendar));
    AgentGroup* current = GetCurrentBucket(kRead);
    if (m_CurrentPerfBucket % SendDivisor(13) == 0) {
        if (m_Peripheral != nullptr &&
            GetSkillGroupPeripheral().GetQTFSourceOfAgentStateTimes(*m_Peripheral) != 0) {
            if ((current->GetStatus() & AgentGroup::kChanged) != 0) {
                current = GetCurrentBucket(kWrite);
                AdjustStateTimes(current, oldest, halfHour, 0);
            } else {
                // The peripheral's next real-time record runs the adjustment.
                m_PendingAgentStateTimeUpdate = 1;
            }
        } else {
            current = GetCurrentBucket(kWrite);
            ComputeTo5StateTimes(current, oldest, 1);
            ComputeIntervalStateTimes(dateTime, 0);
        }
    }
    ComputeHalfCounters();
    ComputeTo5Counters();  // with the two averages
    if (IsSuppliedByPeripheral(SKILL_GROUP_LONGEST_CALL_Q) == 0)
        UpdateLongestCallQ(messageType == kFullSync ? 1 : 0);
    if (sendFlag != 0) {
        for (const DeltaElement& row : kDeltaElements) {
            if (row.id == 13) {
                AddRTPercentElement(row.id, messageType, row.element, message);
            } else {
                AddRTIntegerElement(row.id, messageType, row.element, message);
            }
        }
    }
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

namespace {

// The element is due in this cycle and changed (a full synchronisation sends every element).
bool Due(int32_t id, int32_t messageType, int32_t slot, LongVariable& element) {
    if (messageType == kFullSync) return true;
    return slot % SendDivisor(id) == 0 && element.IsChanged() != 0;
}

}  // namespace

void AgentGroupPerform::AddRTIntegerElement(int32_t id, int32_t messageType,
                                            SkillGroupWZUData::Element element, WZUMsg& message) {
    LongVariable& value = (*m_SkillGroupWZUData)[element];
    if (!Due(id, messageType, m_CurrentPerfBucket, value)) return;
    if (m_Tracing != 0)
        LNQTraceMessage("SkillGroupTable(%6d:%d) %s=%d (%d)", m_PeripheralNumber,
                        static_cast<int32_t>(m_Priority), ElementTypeToString(kTable, id), value.Get(),
                        value.GetCompare());
    message.QuickAddUpdateRecordIntegerElement(kTable, m_SkillTargetID, id, value.Get());
    value.UpdateCompareValue();
}

void AgentGroupPerform::AddRTPercentElement(int32_t id, int32_t messageType,
                                            SkillGroupWZUData::Element element, WZUMsg& message) {
    LongVariable& value = (*m_SkillGroupWZUData)[element];
    if (!Due(id, messageType, m_CurrentPerfBucket, value)) return;
    if (m_Tracing != 0)
        LNQTraceMessage("SkillGroupTable(%6d:%d) %s=%d (%d)", m_PeripheralNumber,
                        static_cast<int32_t>(m_Priority), ElementTypeToString(kTable, id), value.Get(),
                        value.GetCompare());
    message.QuickAddUpdateRecordScaledPercentageElement(kTable, m_SkillTargetID, id, value.Get());
    value.UpdateCompareValue();
}
