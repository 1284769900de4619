// MRDListEntry: an agent's state in one media routing domain (MRD 1 is voice). It holds the MRD state (as
// the agent state computation derives it from the memberships), the routable mode, the multichannel task
// counts and limits with the task slot pool, the KVQ requests waiting for an answer, the interrupt
// bookkeeping, the values the Zelvo publisher reads with their change bits, the context of the current
// call or task for agent event detail records, and the time accumulators of the agent interval record. It
// owns the agent's memberships of the MRD (m_skill_groups) and its slot pool; it lists the agent's tasks
// of the MRD (m_task_list) without owning them. Owned by its Agent; main thread only.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "foundation/object/object_array.h"
#include "foundation/object/object_list.h"
#include "foundation/object/std_object.h"
#include "model/agent/data/agent_codes.h"
#include "model/agent/data/slot_pool.h"

class Agent;
class AgentInstrument;
class AgentSkillGroup;
class PeripheralBase;
class Call;
class TaskRecord;

// The context of the current call or task, copied as one 100-byte block into agent event detail records.
// Layout (little-endian): 0 router call key day, 4 router call key, 8 sequence number, 12 call id, 16
// routed skill group skill target id, 20 line or slot number plus one, 24 DNIS (33 bytes, at most 31
// characters and a NUL), 57 wrap-up data (40 bytes, at most 39 characters and a NUL), 97 three spare bytes.
struct MRDEventContext {
    static constexpr int32_t kSize = 100;
    int32_t routerCallKeyDay = -1;
    int32_t routerCallKey = -1;
    int32_t sequenceNumber = -1;
    int32_t callID = -1;
    int32_t routedSkillGroup = 0;
    int32_t lineNumber = -1;
    std::string dnis;        // at most 31 characters
    std::string wrapupData;  // at most 39 characters

    void Clear() { *this = MRDEventContext(); }
    // Writes the 100-byte block.
    void CopyTo(uint8_t* destination) const;
};

// Byte layout of the AGENT_INTERVAL_TABLE record (table 24): 132 bytes, little-endian signed 32-bit fields;
// bytes 0-7 are not written by the entry.
namespace agent_record {
inline constexpr int32_t kSize = 132;
inline constexpr int32_t kAgentSkillTargetID = 8;
inline constexpr int32_t kReportingHalfHour = 12;
inline constexpr int32_t kReportingInterval = 16;
inline constexpr int32_t kLoggedOnTime = 20;
inline constexpr int32_t kAvailTime = 24;
inline constexpr int32_t kNotReadyTime = 28;
inline constexpr int32_t kTalkOtherTime = 32;
inline constexpr int32_t kMRDomainID = 36;
inline constexpr int32_t kAvailableInMRDTime = 40;
inline constexpr int32_t kRoutableInMRDTime = 44;
inline constexpr int32_t kNonACDLineCallsInCount = 48;
inline constexpr int32_t kNonACDLineCallsOutCount = 52;
inline constexpr int32_t kNonACDLineCallsInTime = 56;
inline constexpr int32_t kNonACDLineCallsOutTime = 60;
inline constexpr int32_t kExtension = 64;  // 32 bytes, at most 31 characters, zero-filled
inline constexpr int32_t kPickRequests = 96;
inline constexpr int32_t kPullRequests = 100;
inline constexpr int32_t kPickErrors = 104;
inline constexpr int32_t kPullErrors = 108;
inline constexpr int32_t kFirstReserved = 112;  // five fields of -1
}  // namespace agent_record

// The time accumulators of an MRD entry, by kind (the seventeen of the to-interval and session families).
enum MRDTime : int {
    kTimeLogin = 0,
    kTimeAvail,
    kTimeNotReady,
    kTimeTalkIn,
    kTimeTalkOut,
    kTimeTalkOther,
    kTimeWorkReady,
    kTimeWorkNotReady,
    kTimeBusyOther,
    kTimeReservedState,
    kTimeHold,
    kTimeInterrupted,
    kTimeTalkAutoOut,
    kTimeTalkReserve,
    kTimeTalkPreview,
    kTimeHZXAvailInMRD,
    kTimeRoutableInMRD,
    kMRDTimeCount
};
// The six kinds of the interval and today families, and the six values of the interval trace.
enum MRDHalfTime : int {
    kHalfLogin = 0,
    kHalfAvail,
    kHalfNotReady,
    kHalfTalkOther,
    kHalfHZXAvailInMRD,
    kHalfRoutable,
    kHalfCount
};

class MRDListEntry : public StdObject {
    DECLARE_STD_CLASS(MRDListEntry)
  public:
    // Zelvo change bits of an MRD entry.
    static constexpr int kBitState = 0;
    static constexpr int kBitAvailability = 1;
    static constexpr int kBitMaxTaskLimit = 3;
    static constexpr int kBitOnHold = 5;
    static constexpr int kBitPhoneType = 6;
    static constexpr int kBitReasonCode = 7;
    static constexpr int kBitMode = 9;
    static constexpr int kBitTasksInProgress = 10;
    static constexpr int kBitDirection = 12;
    static constexpr int kBitActiveSkillGroup = 14;
    static constexpr int kBitActivePQ = 15;
    static constexpr int kBitCampaign = 16;
    static constexpr int kBitQueryRule = 17;
    static constexpr int kBitCustomerPhone = 18;
    static constexpr int kBitCustomerAccount = 19;
    // Reason code of a not-ready state that returns to READY after a call.
    static constexpr int32_t kReasonReturnsReady = 50006;

    MRDListEntry();
    MRDListEntry(int32_t mrdID, int32_t agentSkillTargetID);
    ~MRDListEntry() override;
    void DefineFields(int16_t version, int32_t withStatics) override;

    int32_t GetMRDomainID() const { return m_mrd_id; }
    int32_t GetAgentSkillTargetID() const { return m_agentSTID; }

    // ---- state and login ----
    int32_t GetState() const { return m_State; }
    // Stores a new MRD state (nothing when unchanged): state before call, all change bits when leaving
    // LOGOUT, then bit 0.
    void SetAgentState(int32_t state);
    void SetStateAndInitTime(int32_t state);
    // As SetStateAndInitTime, keeping the duration the application gave (its skill-group login).
    void SetApplicationState(int32_t state, int32_t duration);
    int32_t GetDurationState() const { return m_DurationState; }
    uint64_t GetStateInitTime() const { return m_StateInitTime; }
    int32_t GetStateBeforeCall() const { return m_StateBeforeCall; }
    // Voice only: remembers the state the agent returns to after a call (caller names the trace).
    void SetAgentStateBeforeCall(const char* caller, int32_t newState, int32_t oldState);
    void Login();
    void ClearLoginTime() { m_LoginTime = m_LoginTimeForTrace = 0; }
    void AddLogins(int32_t n) { m_login_count += n; }
    int32_t GetLoginCount() const { return m_login_count; }
    void SetTaskLevelInitTime(uint64_t time) { m_TaskLevelInitTime = time; }
    uint64_t GetLoginTime() const { return m_LoginTime; }
    uint64_t GetModeInitTime() const { return m_ModeInitTime; }
    uint64_t GetTaskLevelInitTime() const { return m_TaskLevelInitTime; }
    uint64_t GetLoginTimeForTrace() const { return m_LoginTimeForTrace; }
    // A login time unique within the entry: the second of `time` (0: now) plus 5 ms per stamp already
    // handed out in that second.
    uint64_t MakeTraceStamp(uint64_t time = 0);
    int32_t GetReasonCode() const { return m_ReasonCode; }
    void SetReasonCode(int32_t reason);
    int32_t GetPermanentStatus() const { return m_PermanentStatus; }
    void SetPermanentStatus(int32_t status) { m_PermanentStatus = status; }
    void RestartModeAndStateTimes();
    // Seconds in the current state (0 when logged out or without a start), never negative.
    int32_t GetDurationCurrentState() const;
    // Seconds since the login (0 without one).
    int32_t GetDurationLogin() const { return SecondsSince(m_LoginTime); }
    int32_t GetDurationCurrentMode() const { return SecondsSince(m_ModeInitTime); }
    int32_t GetDurationCurrentTaskLevel() const { return SecondsSince(m_TaskLevelInitTime); }

    // ---- availability ----
    bool IsAvailable() const;
    // 0 "NotAvailable", 1 "HZXAvailable" (available and routable), 2 "AppAvailable".
    int32_t GetAvailabilityStatus() const;
    static const char* AvailabilityText(int32_t status);
    bool IsHZXAvailable() const { return GetAvailabilityStatus() == 1; }
    bool IsRoutable() const { return m_mode == 1; }
    bool IsTempNotRoutable() const { return m_IsTempNotRoutable != 0; }
    void SetTempNotRoutable(bool on) { m_IsTempNotRoutable = on ? 1 : 0; }
    bool IsBusyState() const;
    bool IsTaskWorkState() const;
    bool IsCallWorkState() const;

    // ---- mode ----
    int32_t GetMode() const { return m_mode; }
    void SetMode(int32_t mode);
    void RememberModeWhenDisconnected();
    int32_t GetModeWhenDisconnected() const { return m_modeWhenDisconnected; }

    // ---- interruptibility ----
    // The MRD's interruptible flag, copied at media login and agent init. qvo-tdm's entry keeps no such
    // flag: its media login and agent init copy nothing, so an entry there is never interruptible (a
    // configured MRD with tasks interrupts the agent's other MRDs) and the setter changes nothing.
    bool IsInterruptible() const { return m_Interruptible != 0; }
    void SetInterruptible(int32_t interruptible);

    // ---- tasks, counts and limits ----
    // Gives the task a slot of the pool and appends it to the task list.
    void AddTask(TaskRecord* task);
    // Unlinks the task and returns its slot.
    void RemoveTask(TaskRecord* task);
    TaskRecord* FindTask(int32_t day, int32_t routerCallKey, int32_t sequenceNumber) const;
    int32_t GetNumTasksListed() const { return m_task_list.count; }
    bool HasActiveOrPausedTaskForService(int32_t serviceSkillTargetID) const;
    bool HasPausedTask() const;
    // Every listed task, in list order (none while the list has no link offset).
    std::vector<TaskRecord*> ListTasks() const;
    // Appends every listed task of that agent (none for no array or an id of 0 or below).
    void FindTaskObjByAgentSTID(std::vector<TaskRecord*>* tasks, int32_t agentSkillTargetID) const;
    // Ends every listed task with the disposition, each for its own agent (the controller's agent table).
    void EndAllTasks(int32_t disposition);
    // Ends every stale task of the entry through the agent's peripheral (HZX disposition 51) → how many.
    int32_t EndStaleTasks(Agent& agent);
    // End, through the peripheral, every task of the service (its skill target id) or skill group; with
    // closeRecord the agent's state record is closed after.
    void EndTasksForService(int32_t serviceSkillTargetID, Agent* agent, PeripheralBase* peripheral,
                            int32_t disposition, bool closeRecord);
    void EndTasksForSkillGroup(int32_t skillGroupSkillTargetID, Agent* agent, PeripheralBase* peripheral,
                               int32_t disposition, bool closeRecord);
    // The state a membership's tasks give it.
    int32_t GetSkillGroupStateFromTasks(const AgentSkillGroup* membership) const;
    int32_t GetNumTasksInProgress() const { return m_num_tasks_in_progress; }
    int32_t GetNumTasksPending() const { return m_num_tasks_pending; }
    void SetNumTasksInProgress(int32_t n);
    void SetNumTasksPending(int32_t n);
    void IncrementNumTasksInProgress(AgentSkillGroup* membership);
    void DecrementNumTasksInProgress(AgentSkillGroup* membership);
    void SetOneTaskInProgress(AgentSkillGroup* membership);
    void ClearTasksInProgress(AgentSkillGroup* membership);
    void IncrementNumTasksPending();
    void DecrementNumTasksPending();
    void SetOneTaskPending() { SetNumTasksPending(1); }
    void ClearTasksPending() { SetNumTasksPending(0); }
    int32_t GetMaxTaskLimit() const { return m_max_task_limit; }
    int32_t GetMaxTaskBeyondLimit() const { return m_max_task_beyond_limit; }
    void SetMaxTaskLimit(int32_t n);
    void SetMaxTaskBeyondLimit(int32_t n);
    int32_t GetNumTasks() const { return m_num_tasks_in_progress + m_num_tasks_pending; }
    int32_t GetOldNumTasks() const { return m_old_num_tasks_in_progress + m_old_num_tasks_pending; }
    int CheckTaskLevelChange();
    const SlotPool& GetSlotPool() const { return m_slotPool; }

    // ---- memberships ----
    void AddSkillGroup(AgentSkillGroup* membership);
    void SetSkillGroup(int32_t index, AgentSkillGroup* membership);
    AgentSkillGroup* GetSkillGroup(int32_t index) const;
    int32_t GetNumSkillGroups() const { return m_skill_groups.GetSize(); }
    int32_t GetSkillGroupSkillTargetID(int32_t index) const;
    int32_t GetSkillGroupPeripheralNumber(int32_t index) const;
    int32_t GetFirstActiveSkillGroup() const;
    bool AnySkillGroupWithCallsQueued() const;

    // ---- event context ----
    // Set from a call's or a task's values. A call alerting at the agent sets the voice entry's context
    // when the call does not take the agent's line. The MRD availability sets it from a task's state
    // changes from the task's record.
    void SetEventContextFromCall(const Call* call);
    void SetEventContextFromTask(const TaskRecord* task);
    // The context of the call on a line of the instrument (nothing for an idle or unknown line).
    void SetEventContextFromLine(int32_t lineIndex, const AgentInstrument* instrument,
                                 const std::string& deviceText, PeripheralBase* peripheral);
    void ClearEventContext() { m_EventContext.Clear(); }
    void CopyEventContext(uint8_t* destination) const { m_EventContext.CopyTo(destination); }
    const MRDEventContext& GetEventContext() const { return m_EventContext; }

    // ---- Zelvo values ----
    int32_t UpdateAvailabilityStatusForQex();
    void SetActiveSkillGroupAndPQ(int32_t skillGroupSkillTargetID, int32_t pqID);
    void SetActiveCampaignIDForQex(int32_t id);
    void SetActiveQueryRuleIDForQex(int32_t id);
    void SetActiveCustomerPhoneNumber(const std::string& text);
    void SetActiveCustomerAccountNumber(const std::string& text);
    void SetOnHoldStatusForQex(bool on);
    void SetDirectionForQex(int32_t direction);
    bool GetOnHoldStatusForQex() const { return m_OnHoldStatusForQex; }
    int32_t GetDirectionForQex() const { return m_DirectionForQex; }
    int32_t GetActiveSkillGroupSTIDForQex() const { return m_ActiveSkillGroupSTIDForQex; }
    int32_t GetActivePQIDForQex() const { return m_ActivePQIDForQex; }
    int32_t GetActiveCampaignIDForQex() const { return m_ActiveCampaignIDForQex; }
    int32_t GetActiveQueryRuleIDForQex() const { return m_ActiveQueryRuleIDForQex; }
    const std::string& GetActiveCustomerPhoneNumber() const { return m_ActiveCustomerPhoneNumber; }
    const std::string& GetActiveCustomerAccountNumber() const { return m_ActiveCustomerAccountNumber; }
    bool IsQexChanged(int bit) const { return (m_QexChanges >> bit) & 1; }
    void ClearQexChange(int bit) { m_QexChanges &= ~(uint64_t{1} << bit); }
    void MarkQexChanged(int bit) { m_QexChanges |= uint64_t{1} << bit; }
    void MarkAllQexChanged() { m_QexChanges = kAllQexChanges; }
    void ClearAllQexChanges() { m_QexChanges = 0; }
    uint64_t GetQexChanges() const { return m_QexChanges; }

    // ---- other ----
    // kind 44 a pick, 45 a pull; other kinds count nothing.
    void CountPickPull(int32_t kind, bool granted);
    int32_t GetPickRequests() const { return m_PickRequests; }
    int32_t GetPullRequests() const { return m_PullRequests; }
    int32_t GetPickErrors() const { return m_PickErrors; }
    int32_t GetPullErrors() const { return m_PullErrors; }
    void SetMustBeInitialized() { m_MustBeInitialized = 1; }
    void SetInitialized() {
        m_MustBeInitialized = 0;
        m_Initialized = 1;
    }
    bool IsInitialized() const { return m_Initialized != 0; }
    bool MustBeInitialized() const { return m_MustBeInitialized != 0; }
    void SetAgentInfo(const char* text);
    const char* GetAgentInfo() const { return m_agent_info_p; }
    void ResetToLoggedOut();
    void ResetSession(bool withInterval);

    // ---- time accumulation and the agent interval record (B: the peripheral's interval start) ----
    // Closes the current state's time into its accumulators → the state's session seconds.
    int32_t AccumulateStateTime(uint64_t intervalStart);
    void UpdateAvailabilityTime(int32_t oldStatus, int32_t newStatus, uint64_t intervalStart);
    void ChangeMode(int32_t mode, uint64_t intervalStart);
    // Folds the login period into the accumulators → seconds logged on.
    int32_t FoldLoginTime(uint64_t intervalStart, uint64_t now);
    // Line type 10 (non-ACD in) or 11 (non-ACD out) with its duration.
    void AddNonACDCall(int32_t lineType, int32_t duration);
    // The seventeen values of the interval (session) so far in milliseconds, by MRDTime.
    void GetIntervalTimes(uint64_t intervalStart, int64_t out[kMRDTimeCount]) const;
    void GetSessionTimes(int64_t out[kMRDTimeCount]) const;
    // The six interval values (by MRDHalfTime) of interval `dateTime`, rounded; values[kHalfLogin] in is
    // the largest logged-on time of the memberships. Computed once per non-zero date-time.
    void TraceAgentHHData(uint64_t intervalStart, uint32_t dateTime, int traceFlag,
                          int32_t values[kHalfCount]);
    // Builds the 132-byte record (bytes 8 to 131).
    void ConstructWZUHHData(uint32_t dateTime, uint8_t* record, const Agent* agent, int32_t reportingInterval,
                            int32_t reportingHalfHour, int traceFlag);
    void NewHalfHour(int32_t peripheralHalfHour, int32_t absoluteHalfHour, uint64_t intervalStart);
    // 1 when the record went to the disk writer, 0 without agent.
    int ConstructRTDeltaRecord(uint32_t dateTime, int32_t file, const Agent* agent, int32_t argument,
                               int32_t reportingHalfHour, int32_t reportingInterval);
    void RestoreIntTmpData(uint32_t recordDateTime, const uint8_t* record, const Agent* agent,
                           int32_t intervalMinutes);
    bool HasRestoreRecord() const { return m_RestoreAgentHistRecord_p != nullptr; }
    void SaveHHRecord(uint32_t dateTime, const uint8_t* record);
    uint32_t GetPastRecordInterval() const;
    int TakePastRecord(uint8_t* destination);
    void AddRestoreRecord(uint8_t* record, const uint8_t* restored) const;
    bool IsReportedInInterval() const { return (m_PermanentStatus & 1) != 0; }
    void SetReportedInInterval() { m_PermanentStatus |= 1; }
    void ClearReportedInInterval() { m_PermanentStatus &= ~1; }
    // The application re-initialised the agent with these session durations (seconds): the login time is
    // set back, and the routable, available-in-MRD and not-ready session, interval and today members are
    // brought to the durations. fileTime: the agent interval temporary file's time.
    void ResyncSessionTimes(int32_t logon, int32_t routable, int32_t available, int32_t notReady,
                            uint64_t intervalStart, uint32_t fileTime, int32_t intervalMinutes);
    // Five values in seconds: available, logged on, not ready, available in MRD, routable; then the
    // memberships add their statistics (record[5] on).
    void GetCTISessionTimes(int32_t* record) const;
    void GetCTITodayTimes(int32_t* record, uint64_t intervalStart) const;
    // Incoming time, incoming count, outgoing time, outgoing count (today plus interval).
    void GetCTITodayNonACDCounts(int32_t record[4]) const;
    int32_t GetNotReadySessionSeconds() const;
    int32_t GetAvailInMRDSessionSeconds() const;
    int32_t GetRoutableSessionSeconds() const;
    void ClearSessionTimes();
    void SetAccumulatedNotReadyTime(int32_t milliseconds) { m_AccumulatedNotReadyTime = milliseconds; }
    // The application's not-ready seconds as the accumulated time (milliseconds), at most the largest
    // 32-bit count: a duration given by a peer may be any 32-bit number.
    void SetAccumulatedNotReadySeconds(int32_t seconds) {
        const int64_t milliseconds = int64_t{seconds} * 1000;
        m_AccumulatedNotReadyTime = static_cast<int32_t>(milliseconds > INT32_MAX   ? INT32_MAX
                                                         : milliseconds < INT32_MIN ? INT32_MIN
                                                                                    : milliseconds);
    }
    int32_t GetAccumulatedNotReadyTime() const { return m_AccumulatedNotReadyTime; }
    int64_t GetToIntervalTime(int kind) const { return m_ToInt[kind]; }
    int64_t GetSessionTime(int kind) const { return m_Session[kind]; }
    int64_t GetHalfTime(int kind) const { return m_Half[kind]; }
    int64_t GetTodayTime(int kind) const { return m_Today[kind]; }
    int32_t GetLastAgentHH() const { return m_LastAgentHH; }
    uint64_t GetHZXAvailableInitTime() const { return m_HZXAvailableInitTime; }
    uint64_t GetRoutableInitTime() const { return m_RoutableInitTime; }
    void SetLoginTime(uint64_t time) { m_LoginTime = time; }
    void SetStateInitTime(uint64_t time) { m_StateInitTime = time; }

    // ---- state changes of the agent ----
    // Completes a transition of the MRD state (right after AccumulateStateTime): the state, the not-ready
    // agent event detail, at LOGOUT the logout records and the session clean-up; the event context is
    // cleared.
    void ChangeState(Agent* agent, int32_t newState, int32_t secondsInOldState, int32_t oldReasonCode);
    // Appends the entry's dump (seconds in state given).
    void Dump(std::string& text, int32_t secondsInState) const;

    // ---- pending KVQ requests (plain values set by the peripheral) ----
    int32_t m_make_not_routable_req_pending = 0;
    int32_t m_make_not_routable_resp_pending = 0;
    int32_t m_make_not_ready_req_pending = 0;
    int32_t m_change_max_task_limit_req_pending = 0;
    int32_t m_pending_make_not_routable_invoke_id = -1;
    int32_t m_pending_make_not_ready_invoke_id = -1;
    int32_t m_pending_change_max_task_limit_invoke_id = -1;
    int32_t m_pending_make_not_routable_client_invoke_id = -1;
    int32_t m_pending_make_not_ready_client_invoke_id = -1;
    int32_t m_pending_change_max_task_limit_client_invoke_id = -1;
    int32_t m_pending_override_task_limit_client_invoke_id = -1;
    std::string m_pending_make_not_routable_unique_instance_id;
    std::string m_pending_make_not_ready_unique_instance_id;
    std::string m_pending_change_max_task_limit_unique_instance_id;
    std::string m_pending_override_task_limit_unique_instance_id;
    // Interrupt bookkeeping (set by the agent's and the peripheral's interrupt handling).
    int32_t m_InterruptState = 1;
    int32_t m_IsInterrupted = 0;
    int32_t m_InterruptingMRDID = -1;
    int32_t m_InterruptingInvokeID = -1;
    int32_t m_Interruptible = 0;
    int32_t m_HasBeenDeleted = 0;
    int32_t m_not_ready_reason_code = 0;
    int32_t m_DurationState = 0;
    int32_t m_TalkingMode = talking_mode::kNone;
    int32_t m_oldTalkingMode = talking_mode::kNone;
    int32_t m_prevAgentState = agent_state::UNKNOWN;
    int32_t m_prevCampaignID = -1;
    int32_t m_prevQueryRuleID = -1;
    std::string m_prevCustomerPhoneNumber;
    std::string m_prevCustomerAccountNumber;

  private:
    void Initialize();
    void ClearPendingRequests();
    void ResizeSlotPool();
    int32_t SecondsSince(uint64_t start) const;
    int32_t OpenStateAccumulator(bool forOpenPart) const;
    void ClearIntervalMembers();
    void ClearTodayMembers();
    void ClearSessionMembers();
    void EnsureTaskList();
    // The membership at `index` when the CTI statistics add it up, else none.
    AgentSkillGroup* CountedInCTIStatistics(int32_t index) const;

    StdArray<AgentSkillGroup> m_skill_groups;
    ObjectList m_task_list;
    int32_t m_mrd_id = 0;
    int32_t m_num_tasks_in_progress = 0;
    int32_t m_num_tasks_pending = 0;
    int32_t m_max_task_limit = 0;
    int32_t m_max_task_beyond_limit = 0;
    int32_t m_old_num_tasks_in_progress = 0;
    int32_t m_old_num_tasks_pending = 0;
    int32_t m_old_max_task_limit = 0;
    int32_t m_old_max_task_beyond_limit = 0;
    int32_t m_mode = 0;
    int32_t m_modeWhenDisconnected = 0;
    int32_t m_IsTempNotRoutable = 0;
    uint64_t m_ModeInitTime = 0;
    uint64_t m_TaskLevelInitTime = 0;
    char* m_agent_info_p = nullptr;
    int32_t m_PermanentStatus = 0;
    int32_t m_login_count = 0;
    uint64_t m_LoginTime = 0;
    uint64_t m_LoginTimeForTrace = 0;
    int32_t m_State = agent_state::UNKNOWN;
    uint64_t m_StateInitTime = 0;
    uint64_t m_RoutableInitTime = 0;
    uint64_t m_HZXAvailableInitTime = 0;
    int32_t m_LastAgentHH = -1;
    // Accumulators (100 ns units): interval, to-interval, session and today families.
    int64_t m_Half[kHalfCount] = {};
    int64_t m_ToInt[kMRDTimeCount] = {};
    int64_t m_Session[kMRDTimeCount] = {};
    int64_t m_Today[kHalfCount] = {};
    int32_t m_NonAcdCallInTimeHalf = 0;
    int32_t m_NonAcdCallOutTimeHalf = 0;
    int32_t m_NonAcdCallInCountHalf = 0;
    int32_t m_NonAcdCallOutCountHalf = 0;
    int64_t m_NonAcdCallInTimeToday = 0;
    int32_t m_NonAcdCallInCountToday = 0;
    int64_t m_NonAcdCallOutTimeToday = 0;
    int32_t m_NonAcdCallOutCountToday = 0;
    // The interval-values cache (not transferred).
    uint32_t m_CachedDateTime = 0;
    int32_t m_CachedValues[kHalfCount] = {};
    uint64_t m_QexChanges = 0;
    int32_t m_AgentAvailabilityStatusForQex = -1;
    bool m_OnHoldStatusForQex = false;
    int32_t m_DirectionForQex = 0;
    int32_t m_ActiveSkillGroupSTIDForQex = -1;
    int32_t m_ActivePQIDForQex = -1;
    int32_t m_ActiveCampaignIDForQex = -1;
    int32_t m_ActiveQueryRuleIDForQex = -1;
    std::string m_ActiveCustomerPhoneNumber;
    std::string m_ActiveCustomerAccountNumber;
    int32_t m_RestoreAgentHHRecordSize = 0;
    void* m_RestoreAgentHHRecord_p = nullptr;
    int32_t m_SaveAgentHHRecordSize = 0;
    void* m_SaveAgentHHRecord_p = nullptr;
    int32_t m_RestoreAgentHistRecordSize = 0;
    void* m_RestoreAgentHistRecord_p = nullptr;
    int32_t m_SaveAgentHistRecordSize = 0;
    void* m_SaveAgentHistRecord_p = nullptr;
    int32_t m_RestoreDateTime = -1;
    int32_t m_SaveHHDateTime = -1;
    int32_t m_AgentStateTraceDBCount = 0;
    uint64_t m_AgentStateTraceDBTime = 0;
    int32_t m_MustBeInitialized = 0;
    int32_t m_Initialized = 0;
    int32_t m_LastHalfHourDataRestored = 0;
    int32_t m_ReasonCode = 0;
    int32_t m_PickRequests = 0;
    int32_t m_PullRequests = 0;
    int32_t m_PickErrors = 0;
    int32_t m_PullErrors = 0;
    int32_t m_AccumulatedNotReadyTime = 0;
    int32_t m_agentSTID = -1;
    SlotPool m_slotPool;
    int32_t m_StateBeforeCall = agent_state::UNKNOWN;
    MRDEventContext m_EventContext;
};
