// The interval close of a skill group, its interval record (table 20), the daily data, and the interval
// data kept while sending is suspended or read back after a restart.
#include <algorithm>
#include <limits>
#include <string>

#include "controller/global_information.h"
#include "controller/global_object.h"
#include "controller/time/time_helpers.h"
#include "foundation/ctrl_trace/ctrl_trace.h"
#include "foundation/lnq/lnq_trace.h"
#include "platform/byte_order.h"
#include "platform/clock.h"
#include "statistics/skill_group/agent_group_perform.h"
#include "statistics/skill_group/data/skill_group_record.h"
#include "statistics/skill_group/skill_group_peripheral.h"

namespace {

using W = SkillGroupWZUData;
namespace rec = skill_group_record;

// The record's words filled from elements, by byte offset. A state-time word comes from the interval
// state time; restored, it goes back into the interval element of the same state (restore).
struct RecordWord {
    uint16_t offset;
    // Read when the record is written. It differs from the restore element only for state times.
    W::Element element;
    W::Element restoreInto;
};

// A counter is written from and restored into the same element.
#define QVO_SG_HALF(offset, name) \
    { offset, W::k##name##Half, W::k##name##Half }
// For LoggedOn at offset 40 this writes kIntervalLoggedOnTime and restores into kLoggedOnTimeHalf.
#define QVO_SG_STATE(offset, state) \
    { offset, W::kInterval##state##Time, W::k##state##TimeHalf }
// Both directions walk this table, so an entry changed here changes writing and restoring
// together. The identifying words, spare words, averages and utilization are not listed:
// ConstructWZUIntervalRecord writes them itself, and a restore ignores them. Offsets must agree
// with the constants in skill_group_record, through which the derived figures read their operands
// back.
constexpr RecordWord kRecordWords[] = {
    QVO_SG_HALF(28, HandledCallsTalkTime),
    QVO_SG_HALF(32, CallsHandled),
    QVO_SG_HALF(36, HandledCallsTime),
    QVO_SG_STATE(40, LoggedOn),
    QVO_SG_STATE(44, Avail),
    QVO_SG_STATE(48, NotReady),
    QVO_SG_STATE(52, Talk),
    QVO_SG_STATE(56, WorkReady),
    QVO_SG_STATE(60, WorkNotReady),
    QVO_SG_HALF(64, AgentOutCalls),
    QVO_SG_STATE(68, BusyOther),
    QVO_SG_HALF(84, CallsAnswered),
    QVO_SG_STATE(88, ReservedState),
    QVO_SG_HALF(92, CallbackMessages),
    QVO_SG_HALF(96, CallbackMessagesTime),
    QVO_SG_STATE(100, Hold),
    QVO_SG_HALF(104, InternalCalls),
    QVO_SG_HALF(108, InternalCallsTime),
    QVO_SG_HALF(112, SupervisorAssistCalls),
    QVO_SG_HALF(116, SupervisorAssistCallsTime),
    QVO_SG_STATE(120, TalkIn),
    QVO_SG_STATE(124, TalkOut),
    QVO_SG_STATE(128, TalkOther),
    QVO_SG_HALF(132, TransferInCalls),
    QVO_SG_HALF(136, TransferInCallsTime),
    QVO_SG_HALF(140, TransferOutCalls),
    QVO_SG_HALF(144, AnswerWaitTime),
    QVO_SG_HALF(148, AgentOutCallsTime),
    QVO_SG_HALF(152, AbandonRingCalls),
    QVO_SG_HALF(156, AbandonRingTime),
    QVO_SG_HALF(160, AbandonHoldCalls),
    QVO_SG_HALF(164, AgentOutCallsTalkTime),
    QVO_SG_HALF(168, AgentOutCallsOnHold),
    QVO_SG_HALF(172, AgentOutCallsOnHoldTime),
    QVO_SG_HALF(176, AgentTerminatedCalls),
    QVO_SG_HALF(180, ConsultativeCalls),
    QVO_SG_HALF(184, ConsultativeCallsTime),
    QVO_SG_HALF(188, ConferencedInCalls),
    QVO_SG_HALF(192, ConferencedInCallsTime),
    QVO_SG_HALF(196, ConferencedOutCalls),
    QVO_SG_HALF(200, ConferencedOutCallsTime),
    QVO_SG_HALF(204, IncomingCallsOnHoldTime),
    QVO_SG_HALF(208, IncomingCallsOnHold),
    QVO_SG_HALF(212, InternalCallsOnHoldTime),
    QVO_SG_HALF(216, InternalCallsOnHold),
    QVO_SG_HALF(220, InternalCallsRcvdTime),
    QVO_SG_HALF(224, InternalCallsRcvd),
    QVO_SG_HALF(228, RedirectNoAnsCalls),
    QVO_SG_HALF(232, RedirectNoAnsCallsTime),
    QVO_SG_HALF(236, ShortCalls),
    QVO_SG_HALF(240, AutoOutCalls),
    QVO_SG_HALF(244, AutoOutCallsTime),
    QVO_SG_HALF(248, AutoOutCallsTalkTime),
    QVO_SG_HALF(252, AutoOutCallsOnHold),
    QVO_SG_HALF(256, AutoOutCallsOnHoldTime),
    QVO_SG_HALF(260, PreviewCalls),
    QVO_SG_HALF(264, PreviewCallsTime),
    QVO_SG_HALF(268, PreviewCallsTalkTime),
    QVO_SG_HALF(272, PreviewCallsOnHold),
    QVO_SG_HALF(276, PreviewCallsOnHoldTime),
    QVO_SG_HALF(280, ReserveCalls),
    QVO_SG_HALF(284, ReserveCallsTime),
    QVO_SG_HALF(288, ReserveCallsTalkTime),
    QVO_SG_HALF(292, ReserveCallsOnHold),
    QVO_SG_HALF(296, ReserveCallsOnHoldTime),
    QVO_SG_STATE(300, TalkAutoOut),
    QVO_SG_STATE(304, TalkPreview),
    QVO_SG_STATE(308, TalkReserve),
    QVO_SG_HALF(312, BargeInCalls),
    QVO_SG_HALF(316, InterceptCalls),
    QVO_SG_HALF(320, MonitorCalls),
    QVO_SG_HALF(324, WhisperCalls),
    QVO_SG_HALF(328, EmergencyAssists),
    QVO_SG_HALF(332, CallsOffered),
    QVO_SG_HALF(336, CallsQueued),
    QVO_SG_STATE(340, Interrupted),
    QVO_SG_HALF(344, AbandonHoldOutCalls),
    QVO_SG_HALF(348, NetConsultativeCalls),
    QVO_SG_HALF(352, NetConsultativeCallsTime),
    QVO_SG_HALF(356, NetConferencedOutCalls),
    QVO_SG_HALF(360, NetConferencedOutCallsTime),
    QVO_SG_HALF(364, NetTransferOutCalls),
};
#undef QVO_SG_HALF
#undef QVO_SG_STATE

// The signed view makes a word with all bits set read as -1, the mark for a value not set.
int32_t Word(const uint8_t* record, size_t offset) {
    return static_cast<int32_t>(platform::LoadU32(record + offset));
}
void PutWord(uint8_t* record, size_t offset, int32_t value) {
    platform::StoreU32(record + offset, static_cast<uint32_t>(value));
}

// An average of the interval: the quotient, held to 32767 (the 32-bit word is kept); 0 without calls, -1
// when an operand is not set.
int32_t IntervalAverage(int32_t time, int32_t calls) {
    // The unset test comes before the test for zero calls, so an unset time with 0 calls gives -1,
    // not 0.
    if (time == -1 || calls == -1) return -1;
    if (calls == 0) return 0;
    // The quotient is cut to whole units: 100 over 3 calls gives 33, and 50000 over 1 call is held
    // to 32767.
    return std::min(time / calls, static_cast<int32_t>(std::numeric_limits<int16_t>::max()));
}

// Packed date-times: 0 both none; 1 only b set, or b earlier; 2 only a set, or a earlier; 3 equal.
int32_t CompareDateTime(int32_t a, int32_t b) {
    if (a == -1 && b == -1) return 0;
    if (a == -1) return 1;
    if (b == -1) return 2;
    if (a == b) return 3;
    // Compared unsigned because a packed date from 2044 on has its top bit set and would sort
    // before all earlier dates as a signed number.
    return static_cast<uint32_t>(b) < static_cast<uint32_t>(a) ? 1 : 2;
}

// Minutes from packed date-time a to b; 0 when either is -1 or cannot be read.
int32_t MinutesBetween(int32_t a, int32_t b) {
    if (a == -1 || b == -1) return 0;
    uint64_t from = 0;
    uint64_t to = 0;
    if (!platform::CalendarToFileTime(platform::UnpackDosDateTime(static_cast<uint32_t>(a)), &from) ||
        !platform::CalendarToFileTime(platform::UnpackDosDateTime(static_cast<uint32_t>(b)), &to))
        return 0;
    // File times count units of 100 nanoseconds, so a minute is 60 times 10,000,000 of them.
    constexpr int64_t kMinute = 600'000'000;
    // The result is negative when b is the earlier time, and a part of a minute is dropped.
    return static_cast<int32_t>((static_cast<int64_t>(to) - static_cast<int64_t>(from)) / kMinute);
}

// The packed date-time moved by that many minutes; -1 when it cannot be read or packed.
int32_t AddMinutes(int32_t dateTime, int32_t minutes) {
    uint64_t time = 0;
    if (!platform::CalendarToFileTime(platform::UnpackDosDateTime(static_cast<uint32_t>(dateTime)), &time))
        return -1;
    // Moving the file time instead of the packed fields lets hours, days and months carry over:
    // 23:45 plus 30 minutes becomes 00:15 of the next day. A result below zero is refused before
    // the unsigned conversion could turn it into a far future time.
    const int64_t moved = static_cast<int64_t>(time) + static_cast<int64_t>(minutes) * 600'000'000;
    platform::CalendarTime calendar{};
    if (moved < 0 || !platform::FileTimeToCalendar(static_cast<uint64_t>(moved), &calendar)) return -1;
    return static_cast<int32_t>(platform::PackDosDateTime(calendar));
}

// The trace switches of the missing-data recovery and of the daily data.
bool TraceMissingData() {
    // Without a global object the trace counts as switched off.
    const GlobalObject* global = GetGlobalInformation()->PeekGlobalObject();
    return global != nullptr && global->GetTraceMissingData() != 0;
}
bool TraceDailyData() {
    const GlobalObject* global = GetGlobalInformation()->PeekGlobalObject();
    return global != nullptr && global->GetTraceDailyData() != 0;
}
// A packed date-time as the traces show it.
std::string Text(int32_t dateTime) {
    return FormatDOSDateTime(static_cast<uint32_t>(dateTime));
}

}  // namespace

int32_t AgentGroupPerform::PeripheralID() const {
    return m_Peripheral != nullptr ? m_Peripheral->GetPeripheralID() : -1;
}

// Fills the caller's buffer with one interval record: identifying words first, then the spare
// words, the table's words and last the figures derived from them. WriteTempData also uses it for
// the daily data, with a time range in the two reporting words.
int32_t AgentGroupPerform::ConstructWZUIntervalRecord(const SkillGroupWZUData& data, uint8_t* record,
                                                      int32_t skillTargetID, int32_t reportingInterval,
                                                      int32_t reportingHalfHour) {
    PutWord(record, rec::kSkillTargetID, skillTargetID);
    PutWord(record, rec::kReportingHalfHour, reportingHalfHour);
    PutWord(record, rec::kReportingInterval, reportingInterval);
    for (size_t k = 0; k < rec::kSpareWords; ++k) PutWord(record, rec::kFirstSpareWord + 4 * k, -1);
    for (const RecordWord& word : kRecordWords) PutWord(record, word.offset, data.Value(word.element));
    // The derived figures read their operands from the record itself, so the table's words must
    // already be in place.
    const int32_t calls = Word(record, rec::kCallsHandled);
    PutWord(record, rec::kAvgHandledCallsTalkTime,
            IntervalAverage(Word(record, rec::kHandledCallsTalkTime), calls));
    PutWord(record, rec::kAvgHandledCallsTime, IntervalAverage(Word(record, rec::kHandledCallsTime), calls));
    // Tenths of a percent of the time available for work spent busy.
    const int64_t busy = static_cast<int64_t>(Word(record, rec::kTalkTime)) +
                         Word(record, rec::kWorkReadyTime) + Word(record, rec::kWorkNotReadyTime);
    // Both sums are 64-bit because adding several 32-bit times could overflow.
    const int64_t base =
        static_cast<int64_t>(Word(record, rec::kLoggedOnTime)) - Word(record, rec::kNotReadyTime);
    int32_t percent = 0;
    // A base of zero or less leaves 0 and avoids the division. With 1500 seconds busy, 3600 logged
    // on and 600 not ready, the base is 3000 and the result 500, that is 50.0 percent.
    if (busy > 0 && base > 0) {
        // Held to 100 percent before the conversion: busy time far above the time available would
        // otherwise convert out of range.
        const float tenths = static_cast<float>(busy) / static_cast<float>(base) * 1000.0f;
        percent = tenths >= 1000.0f ? 1000 : static_cast<int32_t>(tenths);
    }
    PutWord(record, rec::kPercentUtilization, percent);
    return 1;
}

// Sets elements from a stored record, replacing their values and not adding to them. To add a
// record to existing data, callers fill a separate object and merge it, as RestoreDailyData does.
void AgentGroupPerform::FillWZUDataFromRecord(SkillGroupWZUData& data, const uint8_t* record) {
    for (const RecordWord& word : kRecordWords) {
        const int32_t value = Word(record, word.offset);
        // An unset word leaves the element with the value it had.
        if (value == -1) continue;
        data[word.restoreInto].SetValue(std::max(value, 0));
    }
}

// Closes the interval in m_CurrentHHBucket and opens halfHour, while dateTime names the interval
// whose figures are being closed. The order matters: the final differences are taken first, then
// the reference buckets move up to the current totals, then a new day resets them, and last the
// finished interval joins the daily data.
void AgentGroupPerform::SelectNextHHBucket(int32_t halfHour, int32_t dayIndex, int32_t dateTime,
                                           int32_t minutes) {
    AgentGroup* current = GetCurrentBucket(kWrite);
    AgentGroup* currentHH = GetCurrentHHBucket();
    AgentGroup* previousHH = GetPreviousHHBucket();
    const uint64_t now = GetGlobalInformation()->GetCurrentTime();
    // On the first call there is no interval to close. The buckets are only stamped with the
    // starting half-hour and the timing begins, so nothing reaches the daily data.
    if (m_CurrentHHBucket == -1) {
        m_CurrentHHBucket = halfHour;
        currentHH->SetAbsoluteHalfHour(halfHour);
        current->SetAbsoluteHalfHour(halfHour);
        GetOldestBucket()->SetAbsoluteHalfHour(halfHour);
        m_BaseHHTime = now;
        m_CurrentHHLogginTime = 0;
        return;
    }
    // A current bucket from another half-hour would give differences that belong to no single
    // interval, so nothing is closed and the state stays as it was.
    if (current->GetAbsoluteHalfHour() != m_CurrentHHBucket) {
        QVOTraceMessage(FAIL_STATISTICS,
                        "AgentGroupPerform::SelectNextHHBucket - CurrentHHBucket:%d does not match %d!",
                        m_CurrentHHBucket, current->GetAbsoluteHalfHour());
        return;
    }
    // The closing interval's last figures.
    const bool fromQTF = m_Peripheral != nullptr &&
                         GetSkillGroupPeripheral().GetQTFSourceOfAgentStateTimes(*m_Peripheral) != 0;
    // State times come from one of two sources, as in BuildRTDeltas. The last argument of the
    // interval and adjustment calls is 1 here, where the real-time pass gives 0.
    if (!fromQTF) {
        ComputeTo5StateTimes(current, GetOldestBucket(), 1);
        ComputeIntervalStateTimes(dateTime, 1);
    } else {
        AdjustStateTimes(current, GetOldestBucket(), currentHH, 1);
    }
    // These must run before the copies below. A reference of 120 and a total of 135 give 15 for
    // the interval, but after the copy the reference would be 135 and the difference 0.
    ComputeHalfCounters();
    ComputeHalfStateTimeElements(current, currentHH);
    currentHH->CopyCounters(*current);
    // This bucket is not reset at a new day, so it keeps the day's closing totals, which
    // ComputeTo5CounterOf needs for a window across the day start.
    previousHH->CopyCounters(*current);
    // The longest wait is a maximum and cannot be found by subtraction, so it starts again from 0
    // for each interval.
    current->SetToday(AgentGroup::kLongestCallQToday, 0);
    m_CurrentHHBucket = halfHour;
    currentHH->SetAbsoluteHalfHour(halfHour);
    // An index of 0 is the first interval of a new day. The session times are kept as bases before
    // the reset, and the reset follows the copies above so that the closing totals are not lost.
    if (dayIndex == 0) {
        current = GetCurrentBucket(kWrite);
        m_BaseLoggedOnTimeSession = current->GetLoggedOnTimeSession();
        m_BaseAvailTimeSession = current->GetAvailTimeSession();
        m_BaseNotReadyTimeSession = current->GetNotReadyTimeSession();
        currentHH->ResetForNewDay();
        current->ResetForNewDay();
    }
    // Stamped with the same half-hour as m_CurrentHHBucket, since the next close refuses to run
    // when the two differ.
    current->SetAbsoluteHalfHour(halfHour);
    m_BaseHHTime = now;
    m_CurrentHHLogginTime = 0;
    // Restored data of this interval join it.
    if (m_RestoreSkillGroupWZUData != nullptr && m_RestoreDateTime == dateTime) {
        m_SkillGroupWZUData->Merge(*m_RestoreSkillGroupWZUData, 0);
        DestroyObject(m_RestoreSkillGroupWZUData);
        m_RestoreSkillGroupWZUData = nullptr;
        m_RestoreDateTime = -1;
        if (TraceMissingData())
            LNQTraceMessage("Restore Data added to HH Data: PID %-4d Skg %-4d STID %-4d HH %s (%d)",
                            PeripheralID(), m_PeripheralNumber, m_SkillTargetID, Text(dateTime).c_str(),
                            m_SkillGroupWZUData->Value(SkillGroupWZUData::kCallsAnsweredHalf));
    }
    // The daily data: afresh at the router's midnight, then the interval joins them.
    if (m_Peripheral != nullptr &&
        GetSkillGroupPeripheral().IsRouterMidnightInterval(*m_Peripheral, dateTime)) {
        // The old day is dropped before this interval is merged, so the interval at the router's
        // midnight is the first of the new day.
        DestroyObject(m_DailySkillGroupWZUData);
        m_DailySkillGroupWZUData = new SkillGroupWZUData();
        m_DailySkillGroupWZUData->Register();
        m_DailyStartTime = dateTime;
    }
    m_DailyCurrentTime = dateTime;
    m_DailyReportInterval = minutes;
    // When no midnight interval has been seen yet, the day starts with the first interval closed.
    if (m_DailyStartTime == -1) m_DailyStartTime = dateTime;
    m_DailySkillGroupWZUData->Merge(*m_SkillGroupWZUData, 1);
    if (TraceDailyData())
        LNQTraceMessage(
            "Interval Daily Data: PID %-4d Skg %-4d STID %-4d Start %s Current %s Interval Minutes %d "
            "Interval %s (%d)",
            PeripheralID(), m_PeripheralNumber, m_SkillTargetID, Text(m_DailyStartTime).c_str(),
            Text(m_DailyCurrentTime).c_str(), minutes, Text(dateTime).c_str(),
            m_DailySkillGroupWZUData->Value(SkillGroupWZUData::kCallsAnsweredHalf));
}

// Keeps a separate copy of the interval, so that later intervals can change the live data without
// touching it. There is room for one: a copy still held from an earlier interval is destroyed.
void AgentGroupPerform::SaveHHData(int32_t dateTime) {
    DestroyObject(m_SaveHHSkillGroupWZUData);
    m_SaveHHSkillGroupWZUData = new SkillGroupWZUData();
    m_SaveHHSkillGroupWZUData->Register();
    m_SaveHHSkillGroupWZUData->Merge(*m_SkillGroupWZUData, 1);
    m_SaveHHDateTime = dateTime;
}

namespace {

// Which past data go next: 1 the restored data, 2 the saved data, 3 both of the same interval, 0 none.
int32_t PastOrder(const SkillGroupWZUData* saved, int32_t& savedTime, const SkillGroupWZUData* restored,
                  int32_t& restoredTime) {
    // The times are references to the group's members, so a time without data behind it is cleared
    // in the group as well. The earlier interval goes first: saved 10:00 and restored 09:30 give
    // 1, the restored data.
    if (saved == nullptr) savedTime = -1;
    if (restored == nullptr) restoredTime = -1;
    return CompareDateTime(savedTime, restoredTime);
}

}  // namespace

// Gives the time of the data that GetPastHHData would return next, or -1 when none are left. All
// three past-data methods choose through PastOrder, so they agree on the interval as long as
// nothing is saved or restored between the calls.
int32_t AgentGroupPerform::GetPastHHDateTime() {
    switch (PastOrder(m_SaveHHSkillGroupWZUData, m_SaveHHDateTime, m_RestoreSkillGroupWZUData,
                      m_RestoreDateTime)) {
        case 1:
            return m_RestoreDateTime;
        case 2:
        case 3:
            return m_SaveHHDateTime;
        default:
            return -1;
    }
}

// Returns the oldest past interval, or null. The group still owns the object, which stays valid
// until it is released or replaced. Call it once for each interval and then ReleasePastHHData,
// because returning restored data also merges them into the day.
SkillGroupWZUData* AgentGroupPerform::GetPastHHData() {
    const int32_t midnight =
        m_Peripheral != nullptr ? GetSkillGroupPeripheral().GetRouterMidnightDateTime(*m_Peripheral) : -1;
    // Data of the router's day (at or after its midnight) also count for the day.
    auto ofToday = [&](int32_t dateTime) {
        // Without a known router midnight, all restored data count for the day.
        return midnight == -1 || static_cast<uint32_t>(dateTime) >= static_cast<uint32_t>(midnight);
    };
    switch (PastOrder(m_SaveHHSkillGroupWZUData, m_SaveHHDateTime, m_RestoreSkillGroupWZUData,
                      m_RestoreDateTime)) {
        case 1:
            if (ofToday(m_RestoreDateTime)) {
                m_DailySkillGroupWZUData->Merge(*m_RestoreSkillGroupWZUData, m_DailyStartTime == -1 ? 1 : 0);
                // The day's range widens to take in the restored interval. A range of 10:00 to
                // 12:00 with data of 09:30 becomes 09:30 to 12:00, while data of 12:30 would move
                // only the end.
                if (m_DailyStartTime == -1 || CompareDateTime(m_DailyStartTime, m_RestoreDateTime) == 1)
                    m_DailyStartTime = m_RestoreDateTime;
                if (m_DailyCurrentTime == -1 || CompareDateTime(m_DailyCurrentTime, m_RestoreDateTime) == 2)
                    m_DailyCurrentTime = m_RestoreDateTime;
            }
            return m_RestoreSkillGroupWZUData;
        case 2:
            // Saved data are a copy of the live interval, which the interval close merges into the
            // day itself, so they are not merged again here.
            return m_SaveHHSkillGroupWZUData;
        // Both sets belong to one interval and go out as a single one. The restored set is folded
        // into the saved one and destroyed, after which PastOrder gives 2 and a release frees the
        // saved data. The test for today must come before the restored time is cleared.
        case 3:
            m_SaveHHSkillGroupWZUData->Merge(*m_RestoreSkillGroupWZUData, 0);
            if (ofToday(m_RestoreDateTime)) m_DailySkillGroupWZUData->Merge(*m_RestoreSkillGroupWZUData, 0);
            DestroyObject(m_RestoreSkillGroupWZUData);
            m_RestoreSkillGroupWZUData = nullptr;
            m_RestoreDateTime = -1;
            return m_SaveHHSkillGroupWZUData;
        default:
            return nullptr;
    }
}

// Destroys the set that GetPastHHData returned, so that the next call reaches the following
// interval. Clearing pointer and time together keeps PastOrder consistent.
void AgentGroupPerform::ReleasePastHHData() {
    switch (PastOrder(m_SaveHHSkillGroupWZUData, m_SaveHHDateTime, m_RestoreSkillGroupWZUData,
                      m_RestoreDateTime)) {
        case 1:
            DestroyObject(m_RestoreSkillGroupWZUData);
            m_RestoreSkillGroupWZUData = nullptr;
            m_RestoreDateTime = -1;
            return;
        case 2:
            DestroyObject(m_SaveHHSkillGroupWZUData);
            m_SaveHHSkillGroupWZUData = nullptr;
            m_SaveHHDateTime = -1;
            return;
        // Two sets of the same interval are left alone: GetPastHHData has to join them before a
        // release takes effect.
        default:
            return;
    }
}

// Takes a stored interval record into the restored data, which wait there until their interval
// closes or they are fetched as past data. A record without a time is ignored.
void AgentGroupPerform::RestoreTempData(int32_t dateTime, const uint8_t* record) {
    if (dateTime == -1) return;
    if (m_RestoreSkillGroupWZUData == nullptr) {
        m_RestoreSkillGroupWZUData = new SkillGroupWZUData();
        m_RestoreSkillGroupWZUData->Register();
    }
    // A second record overwrites the words it has set and leaves the others, and the time becomes
    // that of the latest record.
    FillWZUDataFromRecord(*m_RestoreSkillGroupWZUData, record);
    m_RestoreDateTime = dateTime;
    if (TraceMissingData())
        LNQTraceMessage("Skill Group Temp Data Restored (Skg %-4d STID %-4d) -> RestoreDateTime %s",
                        m_PeripheralNumber, m_SkillTargetID, Text(m_RestoreDateTime).c_str());
}

// Writes two records that allow a restart to continue: the running interval under its own time,
// and the daily data under the start of the day.
int32_t AgentGroupPerform::WriteTempData(SkillGroupHistoryFile& file, int32_t tableArgument,
                                         int32_t reportingHalfHour, int32_t reportingInterval) {
    const int32_t interval =
        m_Peripheral != nullptr ? GetSkillGroupPeripheral().GetIntervalDateTime(*m_Peripheral) : -1;
    if (m_DailyStartTime == -1) m_DailyStartTime = interval;
    if (m_Tracing != 0 && TraceMissingData())
        LNQTraceMessage(
            "Skill Group Temp Date Time (Skg %-4d STID %-4d) -> Restore DateTime %s, Current Interval "
            "DateTime %s",
            m_PeripheralNumber, m_SkillTargetID, Text(m_RestoreDateTime).c_str(), Text(interval).c_str());
    uint8_t record[skill_group_record::kRecordBytes] = {};
    // Restored data join the live data only at the close. Until then they are merged into a
    // temporary object for writing, so that the stored record covers the whole interval while both
    // originals stay unchanged.
    if (m_RestoreSkillGroupWZUData != nullptr && m_RestoreDateTime == interval) {
        SkillGroupWZUData merged;
        merged.Merge(*m_RestoreSkillGroupWZUData, 1);
        merged.Merge(*m_SkillGroupWZUData, 1);
        ConstructWZUIntervalRecord(merged, record, reportingInterval, reportingHalfHour);
    } else {
        ConstructWZUIntervalRecord(*m_SkillGroupWZUData, record, reportingInterval, reportingHalfHour);
    }
    file.WriteDiskIOData(record, sizeof(record), tableArgument, interval);
    if (m_Tracing != 0 && TraceDailyData())
        LNQTraceMessage(
            "Skill Group Daily Date Time (Skg %-4d STID %-4d) -> Daily Start DateTime %s, Daily Current "
            "DateTime %s",
            m_PeripheralNumber, m_SkillTargetID, Text(m_DailyStartTime).c_str(),
            Text(m_DailyCurrentTime).c_str());
    const int32_t minutes =
        m_DailyCurrentTime != -1 ? MinutesBetween(m_DailyStartTime, m_DailyCurrentTime) : 0;
    uint8_t daily[skill_group_record::kRecordBytes] = {};
    // The day's length travels in the two reporting words. A range of 510 minutes is stored as
    // interval 30 and half-hour 8, and RestoreDailyData rebuilds it as 8 x 60 + 30.
    ConstructWZUIntervalRecord(*m_DailySkillGroupWZUData, daily, minutes % 60, minutes / 60);
    if (file.GetWriteFrequency() == 1) file.SetWriteFrequency(2);
    file.WriteDiskIOData(daily, sizeof(daily), tableArgument, m_DailyStartTime);
    return 1;
}

// Takes back the daily record written by WriteTempData, but only when its range fits the day
// collected so far without counting an interval twice. Otherwise the daily data stay as they are
// and only the trace reports it.
void AgentGroupPerform::RestoreDailyData(int32_t startDateTime, const uint8_t* record) {
    // The record's range: its minutes are reporting half-hour x 60 + reporting interval (16 bits).
    const auto minutes = static_cast<int16_t>(Word(record, rec::kReportingHalfHour) * 60 +
                                              Word(record, rec::kReportingInterval));
    // A start that is missing or cannot be read gives an end of -1, which makes the range unusable
    // below.
    const int32_t endDateTime = startDateTime == -1 ? -1 : AddMinutes(startDateTime, minutes);
    const int32_t midnight =
        m_Peripheral != nullptr ? GetSkillGroupPeripheral().GetRouterMidnightDateTime(*m_Peripheral) : -1;
    // As unsigned, -1 is the latest time of all, so the conditions below test for it before they
    // rely on an order.
    const auto before = [](int32_t a, int32_t b) {
        return static_cast<uint32_t>(a) < static_cast<uint32_t>(b);
    };
    // The old range is kept for the conditions and for the trace, since the members may change in
    // between.
    const int32_t dailyStart = m_DailyStartTime;
    const int32_t dailyCurrent = m_DailyCurrentTime;
    // A range that is whole, of the router's day and other than the current one: taken when it covers
    // the day so far (or is the first), added in front when it ends before the day's start.
    const bool usable = startDateTime != -1 && endDateTime != -1 && !before(endDateTime, startDateTime) &&
                        !(midnight != -1 && before(startDateTime, midnight)) &&
                        !(startDateTime == dailyStart && endDateTime == dailyCurrent);
    const char* outcome = "Not Restored";
    // With a day so far of 09:00 to 10:00, a record of 08:00 to 10:00 covers it and takes its
    // place. One of 08:00 to 08:30 is added in front by the next branch. One of 08:00 to 09:30
    // overlaps only in part and is refused, as is one ending exactly at 09:00.
    if (usable && !(dailyStart != -1 && before(dailyStart, startDateTime)) &&
        !(dailyCurrent != -1 && before(endDateTime, dailyCurrent))) {
        m_DailyStartTime = startDateTime;
        m_DailyCurrentTime = endDateTime;
        // Words set in the record replace the day's values, which is right because its range
        // already includes them. Unset words leave the values collected so far.
        FillWZUDataFromRecord(*m_DailySkillGroupWZUData, record);
        outcome = "Restored";
    } else if (usable && dailyStart != -1 && dailyCurrent != -1 && before(endDateTime, dailyStart)) {
        // Only the start moves back; the end of the day so far remains the later one.
        m_DailyStartTime = startDateTime;
        // Filling the daily data directly would overwrite them, so the earlier part is read into
        // its own object and then merged.
        SkillGroupWZUData earlier;
        FillWZUDataFromRecord(earlier, record);
        m_DailySkillGroupWZUData->Merge(earlier, 0);
        outcome = "Added";
    }
    if (TraceDailyData())
        LNQTraceMessage(
            "Skill Group Daily Data %s (PID %-4d Skg %-4d STID %-4d) -> Restored Date Time %s %s, "
            "Original Date Time %s %s, Router Midnight %s",
            outcome, PeripheralID(), m_PeripheralNumber, m_SkillTargetID, Text(startDateTime).c_str(),
            Text(endDateTime).c_str(), Text(dailyStart).c_str(), Text(dailyCurrent).c_str(),
            Text(midnight).c_str());
}
