// AgentSkillGroup: one agent's membership in one skill group of one media routing domain. It holds the
// agent's state in that skill group, reason code, tasks in progress, login and state start times, the
// closed session time per state, the precision-queue and attribute data, the Zelvo change bits of its
// real-time fields, and two AgentSkillGroupWZUHHData objects (the day so far and the copy taken at the last
// interval boundary) from which its 376-byte interval record is built. Every statistic attributed to an
// agent in a skill group enters through AddToElement, which forwards it to the skill group's statistics
// while the membership is counted there. Owned by its agent's MRD entry; main thread only.
//
// Times are 64-bit counts of 100 ns units since 1601; "now" is the controller clock (GlobalInformation).
#pragma once

#include <cstdint>
#include <string>

#include "foundation/object/object_array.h"
#include "foundation/object/object_list.h"
#include "foundation/object/std_object.h"
#include "model/agent/data/agent_codes.h"
#include "model/agent/data/agent_skill_group_wzu_hh_data.h"

class Agent;
class AgentGroupPerform;

// Byte layout of the AGENT_SKILL_GROUP_INTERVAL_TABLE record (table 23): 376 bytes, little-endian signed
// 32-bit fields. Bytes 0-15 are the WZU interval record header, not written by the membership.
namespace asg_record {
inline constexpr int32_t kSize = 376;
inline constexpr int32_t kAgentSkillTargetID = 16;
inline constexpr int32_t kSkillGroupSkillTargetID = 20;
inline constexpr int32_t kReportingHalfHour = 24;
inline constexpr int32_t kReportingInterval = 28;
inline constexpr int32_t kFirstCounter = 32;  // AbandonRingCalls
inline constexpr int32_t kAvailTime = 72;
inline constexpr int32_t kBusyOtherTime = 76;
inline constexpr int32_t kCallsAnswered = 88;
inline constexpr int32_t kHoldTime = 128;
inline constexpr int32_t kLoggedOnTime = 164;
inline constexpr int32_t kNotReadyTime = 168;
inline constexpr int32_t kReservedStateTime = 180;
inline constexpr int32_t kTalkInTime = 196;
inline constexpr int32_t kTalkOtherTime = 200;
inline constexpr int32_t kTalkOutTime = 204;
inline constexpr int32_t kWorkNotReadyTime = 220;
inline constexpr int32_t kWorkReadyTime = 224;
inline constexpr int32_t kTalkAutoOutTime = 288;
inline constexpr int32_t kTalkPreviewTime = 292;
inline constexpr int32_t kTalkReserveTime = 296;
inline constexpr int32_t kInterruptedTime = 320;
inline constexpr int32_t kAbandonHoldOutCalls = 324;
inline constexpr int32_t kLastCounter = 344;  // NetTransferredOutCalls
inline constexpr int32_t kReservedZero = 348;
inline constexpr int32_t kFirstReservedNone = 352;  // six fields of -1 up to 372
}  // namespace asg_record

// The interval state times of a membership, in the order of RoundIntervalTimes (logged on apart).
struct IntervalStateTimes {
    enum : int {
        kNotReady = 0,
        kWorkReady,
        kWorkNotReady,
        kAvailable,
        kTalkIn,
        kTalkOut,
        kTalkOther,
        kBusyOther,
        kReserved,
        kHold,
        kTalkAutoOut,
        kTalkPreview,
        kTalkReserve,
        kInterrupted,
        kCount
    };
    int32_t loggedOn = 0;
    int32_t states[kCount] = {};
};

class AgentSkillGroup : public StdObject {
    DECLARE_STD_CLASS(AgentSkillGroup)
  public:
    // Zelvo change bits of a membership.
    static constexpr int kBitState = 2;
    static constexpr int kBitStateInitTime = 3;
    static constexpr int kBitLoginTime = 4;
    static constexpr int kBitReasonCode = 5;
    static constexpr int kBitTasksInProgress = 6;
    static constexpr int kBitPQSkillGroup = 7;
    static constexpr int kBitAttributes = 8;
    static constexpr int kAttributeCount = 10;
    static constexpr int32_t kLastElement = 91;

    AgentSkillGroup();
    AgentSkillGroup(Agent* agent, int32_t skillTargetID, int32_t mrdID, int32_t skillGroupPeripheralNumber);
    ~AgentSkillGroup() override;
    void DefineFields(int16_t version, int32_t withStatics) override;

    // ---- life ----
    // A new statistics day: day start = now, session times 0, the current data's day counters reset, the
    // base's too except its logged-on session carry (seconds and milliseconds).
    void BeginNewDay();
    // The peripheral resets its statistics objects: logged out, counts and times cleared, BeginNewDay.
    void Reset();
    // The 14 session times 0, and the session state times of both data objects (but the seconds of the
    // interrupted time).
    void ClearSessionTimes();
    void ClearSessionCounters();
    // The data objects, created for the membership's MRD on first use and registered.
    AgentSkillGroupWZUHHData* GetCurrentWZUHHData();
    AgentSkillGroupWZUHHData* GetBaseWZUHHData();

    // ---- counting ----
    // Adds delta to the element's counter (elements 0 to 91), its saturating session twin, and, while
    // counted in the skill group, the skill group's element and the MRD entry's change bits.
    void AddToElement(int32_t elementType, int32_t delta);
    // The 14 closed state times of a session at logout, in the order logged on, available, busy other,
    // hold, not ready, reserved, talk in, talk other, talk out, work not ready, work ready, talk auto out,
    // talk preview, talk reserve; negative values count as 0.
    void AddStateTimesOnLogout(const int32_t seconds[14]);
    void AddMSStateTimesOnLogout(const int32_t milliseconds[14]);
    // Adds the 38 counters of the session (of the day) into fields 6 to 43 of the agent statistics record
    // of its MRD (record[0] is field 1), saturating; then recomputes field 13.
    void AddSessionStatistics(int32_t* record);
    void AddTodayStatistics(int32_t* record);

    // ---- states and times ----
    int32_t GetState() const { return m_State; }
    void SetState(int32_t state);
    int32_t GetStateWhenMadeNotReady() const { return m_StateWhenMadeNotReady; }
    void ResetStateWhenMadeNotReady() { m_StateWhenMadeNotReady = agent_state::NOT_ACTIVE; }
    int32_t GetStateWhenInterrupted() const { return m_StateWhenInterrupted; }
    void SaveStateWhenInterrupted() { m_StateWhenInterrupted = m_State; }
    // mrdState: the MRD entry's state.
    void SaveStateWhenMadeNotReady(int32_t mrdState, int32_t newState);
    int32_t GetReasonCode() const { return m_ReasonCode; }
    void SetReasonCode(int32_t reason);
    int32_t GetDurationState() const { return m_DurationState; }
    void SetDurationState(int32_t duration) { m_DurationState = duration; }
    int32_t GetTalkingMode() const { return m_TalkingMode; }
    void SetTalkingMode(int32_t mode) { m_TalkingMode = mode; }
    int32_t GetEventThatCausedLastStateChange() const { return m_EventThatCausedLastStateChange; }
    void SetEventThatCausedLastStateChange(int32_t event) { m_EventThatCausedLastStateChange = event; }
    void SetLastTask(int32_t day, int32_t routerCallKey, int32_t sequenceNumber);
    uint64_t GetLoginTime() const { return m_LoginTime; }
    void SetLoginTime(uint64_t time);
    uint64_t GetStateInitTime() const { return m_StateInitTimeRaw; }
    void SetStateInitTime(uint64_t time);
    uint64_t GetBeginNewDayTime() const { return m_BeginNewDayTime; }
    // The later of the state start and the day start.
    uint64_t GetStateStartTime() const;
    // Whole seconds in the current state (rounded); 0 when logged out or without a state start.
    int32_t GetSecondsInState() const;
    bool IsInTaskState() const;

    // The 14 closed session times, by IntervalStateTimes index (interrupted included; not logged on).
    uint64_t GetSessionTime(int index) const { return *SessionTimeSlot(index); }
    void SetSessionTime(int index, uint64_t time);

    // ---- membership flags ----
    // operation 1 ORs the bits in, 2 clears them, anything else stores them.
    void UpdateStatus(int32_t operation, int32_t bits);
    bool IsActive() const { return (m_Status & 1) != 0; }
    // A base membership that stands for the agent's priority sub-groups of its skill group: it takes no
    // part when the state of the agent's MRD is computed from its memberships. Never, in the common form.
    virtual bool IsBaseGroupThatHasSubgroups() const { return false; }
    int32_t GetStatus() const { return m_Status; }
    bool GetPermanentStatus() const { return (m_PermanentStatus & 1) != 0; }
    void SetReportedInInterval() { m_PermanentStatus |= 1; }
    void ClearReportedInInterval() { m_PermanentStatus &= ~1; }
    bool IsSkillGroupMemberConfigured() const { return m_SkillGroupMemberConfigured != 0; }
    void SetSkillGroupMemberConfigured(bool on) { m_SkillGroupMemberConfigured = on ? 1 : 0; }
    bool IsSkillGroupNotRemoved() const { return m_SkillGroupNotRemoved == 1; }
    void SetSkillGroupNotRemoved(bool on) { m_SkillGroupNotRemoved = on ? 1 : 0; }
    bool HasBeenUnconfigured() const { return m_HasBeenUnconfigured != 0; }
    void SetHasBeenUnconfigured(bool on) { m_HasBeenUnconfigured = on ? 1 : 0; }
    bool HasBeenDeleted() const { return m_HasBeenDeleted != 0; }
    void SetHasBeenDeleted(bool on) { m_HasBeenDeleted = on ? 1 : 0; }
    int32_t GetSkillTargetID() const { return m_SkillTargetID; }
    void SetSkillTargetID(int32_t id) { m_SkillTargetID = id; }
    int32_t GetMRDomainID() const { return m_MRDomainID; }
    Agent* GetAgent() const { return m_Agent; }
    void SetAgent(Agent* agent) { m_Agent = agent; }
    AgentGroupPerform* GetActiveSkillGroup() const { return m_ActiveSkillGroup; }
    void SetActiveSkillGroup(AgentGroupPerform* group) { m_ActiveSkillGroup = group; }
    bool IsCountedInSkillGroup() const { return m_ActiveSkillGroup != nullptr; }
    // With cachedOnly 1 the cached number; otherwise refreshed from the counted skill group or the one the
    // agent's peripheral finds by skill target id.
    int32_t GetSkillGroupPeripheralNumber(int cachedOnly = 0);
    int32_t IsSkillGroupTraced() const;

    // ---- tasks ----
    int32_t GetNumTasksInProgress() const { return m_NumTasksInProgress; }
    void IncrementNumTasksInProgress();
    void DecrementNumTasksInProgress();
    void SetOneTaskInProgress();
    int ClearTasksInProgress();

    // ---- precision queue and attributes ----
    int32_t GetPQSkillGroup() const { return m_PQSkillGroup; }
    void SetPQSkillGroup(int32_t id);
    void MarkPQSkillGroupChanged() { MarkQexRTChanged(kBitPQSkillGroup); }
    void SetAttributeIDs(const int32_t ids[kAttributeCount]);
    void ClearAttributeIDs();
    void MarkAttributesChanged();
    void GetAttributeIDs(int32_t ids[kAttributeCount]) const;
    // The non-zero attribute ids in order into ids; returns how many.
    int ListAttributeIDs(int32_t ids[kAttributeCount]) const;

    // ---- Zelvo change set ----
    bool IsQexRTAnyDataChanged() const;
    bool IsQexRTDataChanged(int bit) const { return (m_QexChanges >> bit) & 1; }
    void MarkQexRTChanged(int bit) { m_QexChanges |= uint64_t{1} << bit; }
    void ClearQexRTChanges() { m_QexChanges = 0; }
    void SetAllQexRTChanges() { m_QexChanges = kAllQexChanges; }
    uint64_t GetQexRTChanges() const { return m_QexChanges; }

    // ---- interval data ----
    // Builds the 376-byte record of interval `interval` (bytes 16 to 375); returns the carry of the
    // state-time rounding.
    int32_t ConstructWZUHHRecord(uint32_t interval, uint8_t* record, int32_t reportingInterval,
                                 int32_t reportingHalfHour, int traceFlag, int32_t carry);
    // The interval's state times in milliseconds, rounded to whole seconds; computed once per interval
    // (interval 0, the running one, every time). Returns the carry after rounding, or 0 when the values of
    // the same interval were cached.
    int32_t GetIntervalStateTimes(uint32_t interval, int traceFlag, int32_t carry, IntervalStateTimes* out);
    // Replaces the cached logged-on value of the interval (the interval cycle's correction).
    void SetCachedLoggedOnTime(int32_t milliseconds) { m_CachedTimes.loggedOn = milliseconds; }
    // At an interval boundary, after the record: the open session's times into the current data's session
    // fields, then the base becomes a copy of the current data.
    void UpdateIntervalBase();
    void RestoreTmpData(uint32_t interval, const uint8_t* record);
    void SaveHHRecord(uint32_t interval, const uint8_t* record);
    uint32_t GetPastRecordInterval() const;
    int TakePastRecord(uint8_t* destination);
    int ConstructRTDeltaRecord(int32_t file, uint8_t* buffer, int32_t argument, int32_t reportingHalfHour,
                               int32_t reportingInterval);
    // Adds restored record S into built record R (fields 32 to 344 but 324).
    void AddRestoreRecord(uint8_t* record, const uint8_t* restored);
    // A restored record is held (that the interval cycle still owes the partner the interval's data even
    // for a logged-out membership).
    bool HasRestoreRecord() const { return m_RestoreAgentSkillGroupHistRecord != nullptr; }
    uint32_t GetRestoreDateTime() const { return static_cast<uint32_t>(m_RestoreDateTime); }
    uint32_t GetSaveHHDateTime() const { return static_cast<uint32_t>(m_SaveHHDateTime); }

    // Appends the membership's interval-data dump.
    void DumpHHData(std::string& text);

    ObjectLink m_ActiveSkillGroupList;  // in the skill group statistics' list of logged-on memberships

  private:
    uint64_t Now() const;
    uint64_t* SessionTimeSlot(int index);
    const uint64_t* SessionTimeSlot(int index) const {
        return const_cast<AgentSkillGroup*>(this)->SessionTimeSlot(index);
    }
    void BuildRecordFields(uint8_t* record, int32_t reportingInterval, int32_t reportingHalfHour);
    void WriteStateTimes(uint8_t* record, const IntervalStateTimes& times);
    void TraceIntervalStateTimes(uint32_t interval, const IntervalStateTimes& rounded,
                                 const IntervalStateTimes& raw);
    void ReleaseRestored();
    void ReleaseSaved();
    void AddSaturating(int32_t* record, int field, int32_t value, bool skipNotSet);
    void RecomputeFieldThirteen(int32_t* record);

    int32_t m_Status = 0;
    int32_t m_PermanentStatus = 0;
    int32_t m_SkillTargetID = -1;
    int32_t m_MRDomainID = -1;
    int32_t m_SkillGroupPeripheralNumber = -1;
    int32_t m_SkillGroupMemberConfigured = 0;
    int32_t m_DurationState = 0;
    int32_t m_State = agent_state::LOGOUT;
    int32_t m_ReasonCode = 0;
    int32_t m_SkillGroupNotRemoved = 0;
    int32_t m_PQSkillGroup = 0;
    int32_t m_NumTasksInProgress = 0;
    int32_t m_HasBeenUnconfigured = 0;
    int32_t m_HasBeenDeleted = 0;
    int32_t m_StateWhenMadeNotReady = agent_state::NOT_ACTIVE;
    int32_t m_StateWhenInterrupted = agent_state::NOT_ACTIVE;
    int32_t m_LastTaskDay = -1;
    int32_t m_LastTaskRouterCallKey = -1;
    int32_t m_LastTaskRouterCallKeySequenceNum = -1;
    int32_t m_EventThatCausedLastStateChange = -1;
    uint64_t m_LoginTime = 0;
    uint64_t m_StateInitTimeRaw = 0;
    uint64_t m_BeginNewDayTime = 0;
    uint64_t m_AvailTimeSession = 0;
    uint64_t m_NotReadyTimeSession = 0;
    uint64_t m_TalkInTimeSession = 0;
    uint64_t m_TalkOutTimeSession = 0;
    uint64_t m_TalkOtherTimeSession = 0;
    uint64_t m_WorkReadyTimeSession = 0;
    uint64_t m_WorkNotReadyTimeSession = 0;
    uint64_t m_BusyOtherSession = 0;
    uint64_t m_ReservedStateTimeSession = 0;
    uint64_t m_HoldTimeSession = 0;
    uint64_t m_InterruptedTimeSession = 0;
    uint64_t m_TalkAutoOutTimeSession = 0;
    uint64_t m_TalkReserveTimeSession = 0;
    uint64_t m_TalkPreviewTimeSession = 0;
    int32_t m_TalkingMode = talking_mode::kNone;
    Agent* m_Agent = nullptr;
    AgentGroupPerform* m_ActiveSkillGroup = nullptr;
    AgentSkillGroupWZUHHData* m_CurrentWZUHHData = nullptr;
    AgentSkillGroupWZUHHData* m_BaseWZUHHData = nullptr;
    int32_t m_RestoreAgentSkillGroupHHRecordSize = 0;
    void* m_RestoreAgentSkillGroupHHRecord = nullptr;
    int32_t m_SaveAgentSkillGroupHHRecordSize = 0;
    void* m_SaveAgentSkillGroupHHRecord = nullptr;
    int32_t m_RestoreAgentSkillGroupHistRecordSize = 0;
    void* m_RestoreAgentSkillGroupHistRecord = nullptr;
    int32_t m_SaveAgentSkillGroupHistRecordSize = 0;
    void* m_SaveAgentSkillGroupHistRecord = nullptr;
    int32_t m_RestoreDateTime = -1;
    int32_t m_SaveHHDateTime = -1;
    StdLongArray m_AttributeIDs;
    uint64_t m_QexChanges = 0;
    uint32_t m_CachedInterval = 0;
    IntervalStateTimes m_CachedTimes;
};
