// TaskRecord: the values of one multichannel task (its id, targets, state and saved states, times,
// dispositions, strings, variables and context, status bits and media slot) with the links that thread it
// through its pool's free list, its agent's MRD entry and the control block's list of tasks waiting for an
// id. The agent model reads and files tasks through it; TaskRecord (model/tasks) builds the task's behaviour
// on it and describes its members for state transfer. Main thread only.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "foundation/object/object_list.h"
#include "foundation/object/std_object.h"

class Peripheral;
class ServicePerform;
class SlotObj;
class TaskTimer;

// Task states; 0 is a task made from the router's pre-call, 7 the state before the first and after the last
// message (and "nothing saved" for the state saved by an interrupt).
namespace task_states {
inline constexpr int32_t TS_PRE_CALL = 0;
inline constexpr int32_t TS_ACTIVE = 1;
inline constexpr int32_t TS_WRAPUP = 2;
inline constexpr int32_t TS_PAUSED = 3;
inline constexpr int32_t TS_OFFERED = 4;
inline constexpr int32_t TS_INTERRUPTED = 5;
inline constexpr int32_t TS_NOT_READY = 6;
inline constexpr int32_t TS_LOGGED_OUT = 7;
}  // namespace task_states

// The last task control message a task took (m_LastTaskControlMsg).
namespace task_messages {
inline constexpr int32_t kNoMessageYet = 0;
inline constexpr int32_t kOfferTask = 1;
inline constexpr int32_t kOfferApplicationTask = 2;
inline constexpr int32_t kStartTask = 3;
inline constexpr int32_t kStartApplicationTask = 4;
inline constexpr int32_t kPauseTask = 5;
inline constexpr int32_t kResumeTask = 6;
inline constexpr int32_t kWrapupTask = 7;
inline constexpr int32_t kEndTask = 8;
}  // namespace task_messages

// Routed-by types of a task (peripheral call types of its termination record).
namespace task_routed_by {
inline constexpr int32_t kTransferIn = 4;
inline constexpr int32_t kRoutedByHZX = 25;
inline constexpr int32_t kRoutedByApplication = 26;
inline constexpr int32_t kPick = 44;
inline constexpr int32_t kPull = 45;
}  // namespace task_routed_by

struct TaskID {
    int32_t day = -1;
    int32_t routerCallKey = -1;
    int32_t sequenceNumber = -1;
    bool operator==(const TaskID&) const = default;
};

// All three parts -1.
bool IsTaskIDUnset(const TaskID& id);
// Unset, or all three parts not negative.
bool IsTaskIDValid(const TaskID& id);
// "%d.%d.%d".
std::string FormatTaskID(const TaskID& id);
// The bucket of a task id in its peripheral's task table: the three parts added as unsigned 32-bit values,
// modulo 2039.
inline constexpr int32_t kTaskBuckets = 2039;
inline int32_t TaskBucketOf(const TaskID& id) {
    const uint32_t sum = static_cast<uint32_t>(id.day) + static_cast<uint32_t>(id.routerCallKey) +
                         static_cast<uint32_t>(id.sequenceNumber);
    return static_cast<int32_t>(sum % static_cast<uint32_t>(kTaskBuckets));
}
// The name of a last task control message ("START_TASK"); "<UNKNOWN MESSAGE TYPE>" for any other value.
const char* TaskControlMessageName(int32_t message);

inline constexpr int32_t kTaskVariableCount = 10;
inline constexpr size_t kTaskVariableLimit = 40;
inline constexpr int32_t kTaskECCLimit = 2000;
inline constexpr uint64_t kTicksPerSecond = 10'000'000;

// (t + 0.5 s) / 1 s in unsigned 64-bit arithmetic.
int32_t TaskTimeToSeconds(uint64_t t);

class TaskRecord : public StdObject {
  public:
    // Status bits (m_Status).
    static constexpr int32_t kTerminated = 0x1;
    static constexpr int32_t kAnsweredWithinServiceLevel = 0x2;
    static constexpr int32_t kWaitingForTaskID = 0x8;
    static constexpr int32_t kAwaitingTaskInit = 0x10;

    // ---- identity and targets ----
    TaskID GetTaskID() const { return {m_TaskDay, m_TaskRouterCallKey, m_TaskRouterCallKeySequenceNum}; }
    std::string FormatTaskID() const { return ::FormatTaskID(GetTaskID()); }
    // Also files the task under the id's bucket.
    void SetTaskID(const TaskID& id) {
        m_TaskDay = id.day;
        m_TaskRouterCallKey = id.routerCallKey;
        m_TaskRouterCallKeySequenceNum = id.sequenceNumber;
        m_HashIndex = TaskBucketOf(id);
    }
    int32_t GetHashIndex() const { return m_HashIndex; }
    int32_t GetState() const { return m_State; }
    int32_t GetMRDomainID() const { return m_MRDomainID; }
    int32_t GetAgentSkillTargetID() const { return m_AgentSTID; }
    int32_t GetSkillGroupSkillTargetID() const { return m_SkillGroupSTID; }
    int32_t GetServiceSkillTargetID() const { return m_ServiceSTID; }
    ServicePerform* GetServicePerfObj() const { return m_ServicePerfObj_p; }
    ServicePerform* GetOldServicePerfObj() const { return m_OldServicePerfObj_p; }
    Peripheral* GetPeripheral() const { return m_Peripheral_p; }
    int32_t GetPeripheralCallType() const { return m_PeripheralCallType; }
    int32_t GetHZXDisposition() const { return m_HZXDisposition; }
    int32_t GetApplicationDisposition() const { return m_ApplicationDisposition; }
    bool GetReceivedPreCall() const { return m_ReceivedPreCall != 0; }
    int32_t GetStateWhenPaused() const { return m_StateWhenTaskWasPaused; }
    int32_t GetStateWhenTerminated() const { return m_StateWhenTaskWasTerminated; }
    int32_t GetStateWhenInterrupted() const { return m_StateWhenInterrupted; }
    int32_t GetLastTaskControlMsg() const { return m_LastTaskControlMsg; }
    int32_t GetTypeOfRequestNeedingTaskID() const { return m_TypeOfRequestNeedingTaskID; }
    int32_t GetInvokeIDForReturningTaskID() const { return m_InvokeIDForReturningTaskID; }
    int32_t GetClientInvokeIDForReturningTaskID() const { return m_ClientInvokeIDForReturningTaskID; }
    const std::string& GetUniqueInstanceIDForReturningTaskID() const {
        return m_UniqueInstanceIDForReturningTaskID;
    }
    const std::string& GetScriptSelector() const { return m_ScriptSelector; }
    const std::string& GetApplicationString1() const { return m_ApplicationString1; }
    const std::string& GetApplicationString2() const { return m_ApplicationString2; }
    const std::string& GetWrapupData() const { return m_WrapupData; }
    const std::string& GetApplicationData() const { return m_ApplicationData; }
    const std::string& GetPeripheralVariable(int32_t index) const { return m_PeripheralVar[index]; }
    int32_t GetPeripheralVariableSource(int32_t index) const { return m_PeripheralVarSource[index]; }
    int32_t GetKWVCallKey() const { return m_KWVCallKey; }
    bool IsTransferIn() const { return m_PeripheralCallType == task_routed_by::kTransferIn; }
    char GetAnsweredWithinServiceLevel() const { return m_AnsweredWithinServiceLevel; }
    bool GetHaveDecrementedAgentsTalkingNow() const { return m_HaveDecrementedAgentsTalkingNow != 0; }
    bool GetAllowTaskEndWhenInterrupted() const { return m_AllowTaskEndWhenInterrupted != 0; }
    TaskTimer* GetServiceLevelTimer() const { return m_ServiceLevelTimerForService_p; }
    SlotObj* GetSlot() const { return m_slot; }
    void SetSlot(SlotObj* slot) { m_slot = slot; }
    // The number of the media slot the task holds, -1 without one.
    int32_t GetSlotNumber() const;
    int32_t GetRouteID() const { return m_RouteID; }
    int32_t GetRoutedAgentSTID() const { return m_RoutedAgentSTID; }
    int32_t GetRoutedSkillGroupSTID() const { return m_RoutedSkillGroupSTID; }
    int32_t GetRoutedServiceSTID() const { return m_RoutedServiceSTID; }
    int32_t GetCallTypeID() const { return m_CallTypeID; }
    int32_t GetInvokeID() const { return m_InvokeID; }
    int32_t GetPriority() const { return m_Priority; }
    int32_t GetServiceRequested() const { return m_ServiceRequested; }
    void SetServiceRequested(int32_t value) { m_ServiceRequested = value; }
    int32_t GetECCPayloadID() const { return m_ECCPayloadID; }
    uint8_t GetCallQueuedByRouter() const { return m_CallQueuedByRouter; }
    int32_t GetNetworkQTime() const { return m_NetworkQTime; }
    uint64_t GetDelayTime() const { return m_DelayTime; }
    int32_t GetDurationTime() const { return m_DurationTime; }
    int32_t GetLinkKWVCallKeyParent() const { return m_LinkKWVCallKeyParent; }
    int32_t GetLinkKWVCallKeyChild() const { return m_LinkKWVCallKeyChild; }
    uint64_t GetTransferredDateTimeUTC() const { return m_transferredDateTimeUTC; }
    uint64_t GetTaskTerminatedDateTimeUTC() const { return m_taskTerminatedDateTimeUTC; }

    void SetMRDomainID(int32_t id) { m_MRDomainID = id; }
    void SetAgentSkillTargetID(int32_t id) { m_AgentSTID = id; }
    void SetSkillGroupSTID(int32_t id) { m_SkillGroupSTID = id; }
    void SetServiceSTID(int32_t id) { m_ServiceSTID = id; }
    void SetServicePerfObj(ServicePerform* service) { m_ServicePerfObj_p = service; }
    void SetOldServicePerfObj(ServicePerform* service) { m_OldServicePerfObj_p = service; }
    void SetRouteID(int32_t id) { m_RouteID = id; }
    void SetRoutedAgentSTID(int32_t id) { m_RoutedAgentSTID = id; }
    void SetRoutedSkillGroupSTID(int32_t id) { m_RoutedSkillGroupSTID = id; }
    void SetRoutedServiceSTID(int32_t id) { m_RoutedServiceSTID = id; }
    void SetCallTypeID(int32_t id) { m_CallTypeID = id; }
    void SetInvokeID(int32_t id) { m_InvokeID = id; }
    void SetCallQueuedByRouter(uint8_t value) { m_CallQueuedByRouter = value; }
    void SetReceivedPreCall() { m_ReceivedPreCall = 1; }
    void SetHZXDisposition(int32_t value) { m_HZXDisposition = value; }
    void SetApplicationDisposition(int32_t value) { m_ApplicationDisposition = value; }
    void SetLastTaskControlMsg(int32_t value) { m_LastTaskControlMsg = value; }
    void SetPeripheralCallType(int32_t value) { m_PeripheralCallType = value; }
    void SetAllowTaskEndWhenInterrupted(bool allow) { m_AllowTaskEndWhenInterrupted = allow ? 1 : 0; }
    void SetDelayTime(int32_t high, int32_t low) {
        m_DelayTime = (static_cast<uint64_t>(static_cast<uint32_t>(high)) << 32) | static_cast<uint32_t>(low);
    }
    void SetNetworkQTime(int32_t seconds) { m_NetworkQTime = seconds; }
    void SaveStateWhenPaused() { m_StateWhenTaskWasPaused = m_State; }
    void SaveStateWhenTerminated() { m_StateWhenTaskWasTerminated = m_State; }
    // Strings: emptied, then the new text (none: stays empty); the script selector is cut to 40 characters.
    void SetScriptSelector(const std::string& text) {
        m_TextsMayBeSet = true;
        m_ScriptSelector = text.substr(0, kTaskVariableLimit);
    }
    void SetApplicationString1(const std::string& text) {
        m_TextsMayBeSet = true;
        m_ApplicationString1 = text;
    }
    void SetApplicationString2(const std::string& text) {
        m_TextsMayBeSet = true;
        m_ApplicationString2 = text;
    }
    void SetWrapupData(const std::string& text) {
        m_TextsMayBeSet = true;
        m_WrapupData = text;
    }
    void SetApplicationData(const std::string& text) {
        m_TextsMayBeSet = true;
        m_ApplicationData = text;
    }

    // ---- status bits ----
    void MarkTerminated() { m_Status |= kTerminated; }
    bool IsTerminated() const { return (m_Status & kTerminated) != 0; }
    void ClearTerminated() { m_Status &= ~kTerminated; }
    void MarkWaitingForTaskID() { m_Status |= kWaitingForTaskID; }
    bool IsWaitingForTaskID() const { return (m_Status & kWaitingForTaskID) != 0; }
    void ClearWaitingForTaskID() { m_Status &= ~kWaitingForTaskID; }
    void MarkAwaitingTaskInit() { m_Status |= kAwaitingTaskInit; }
    bool IsAwaitingTaskInit() const { return (m_Status & kAwaitingTaskInit) != 0; }
    void ClearAwaitingTaskInit() { m_Status &= ~kAwaitingTaskInit; }
    int32_t GetStatus() const { return m_Status; }

    // ---- the interrupt's saved state ----
    // Keeps the current state unless one is saved already (traced with the task event trace).
    void SaveStateWhenInterrupted();
    // Forgets the saved state; none saved is traced with the task event trace.
    void ResetTaskStateWhenInterrupted();

    // ---- times (100 ns counts; seconds rounded) ----
    uint64_t GetTaskInitTime() const { return m_TaskInitTime; }
    uint64_t GetCurrentStateInitTime() const { return m_CurrentStateInitTime; }
    uint64_t GetActiveStartTimeUTC() const { return m_activeStartTimeUTC; }
    uint64_t GetWrapupStartTimeUTC() const { return m_wrapupStartTimeUTC; }
    int32_t GetNetworkTime() const { return m_NetworkTime; }
    // Seconds of each state's total; the state the task is in counts until now.
    int32_t GetOfferDuration() const;
    int32_t GetActiveDuration() const;
    int32_t GetPausedDuration() const;
    int32_t GetInterruptedDuration() const;
    int32_t GetWrapupDuration() const;
    int32_t GetTimeInCurrentState() const;
    int32_t GetTaskAge() const;
    // Network time + offer + delay + network queue time, in seconds.
    int32_t GetAnswerWaitTime() const;

    // ---- context ----
    int32_t GetECCDataSize() const { return m_ExpandedCallContextDataSize; }
    const uint8_t* GetECCData() const { return m_ExpandedCallContextData_p; }

    // ---- Zelvo ----
    // The task's end counts for Zelvo publishing (traced with trace mask bit 0x40).
    void SetTaskHandledForZelvo();
    void ClearTaskHandledForZelvo();
    bool TaskHandledForZelvo() const;

    // ---- dumps ----
    static void DumpHeader(std::string& text);
    // The task's line of a task list.
    void DumpLine(std::string& text) const;

    // Links: the pool's free list, the MRD entry's task list, the control block's list of tasks waiting
    // for an id.
    ObjectLink m_FreeList;
    ObjectLink m_MRDTaskList;
    ObjectLink m_TasksWithNoIDThread;

  protected:
    TaskRecord() = default;
    ~TaskRecord() override = default;

    // Members the life of a task touches (its id, state, times, links to its targets and the flags of its
    // reset) come first, so that a task taken from and given back to its pool stays in a few cache lines;
    // its texts follow at the end. The order here is the memory layout only: state transfer follows the
    // member list.
    int32_t m_TaskDay = -1;
    int32_t m_TaskRouterCallKey = -1;
    int32_t m_TaskRouterCallKeySequenceNum = -1;
    int32_t m_State = task_states::TS_LOGGED_OUT;
    int32_t m_StateWhenTaskWasTerminated = task_states::TS_LOGGED_OUT;
    int32_t m_StateWhenTaskWasPaused = task_states::TS_LOGGED_OUT;
    int32_t m_Priority = 0;
    int32_t m_Status = 0;
    Peripheral* m_Peripheral_p = nullptr;
    ServicePerform* m_ServicePerfObj_p = nullptr;
    ServicePerform* m_OldServicePerfObj_p = nullptr;
    TaskTimer* m_ServiceLevelTimerForService_p = nullptr;
    SlotObj* m_slot = nullptr;
    int32_t m_MRDomainID = -1;
    int32_t m_AgentSTID = -1;
    int32_t m_SkillGroupSTID = -1;
    int32_t m_ServiceSTID = -1;
    int32_t m_RouteID = -1;
    int32_t m_RoutedAgentSTID = -1;
    int32_t m_RoutedSkillGroupSTID = -1;
    int32_t m_RoutedServiceSTID = -1;
    int32_t m_ReceivedPreCall = 0;
    int32_t m_HZXDisposition = -1;
    int32_t m_ApplicationDisposition = -1;
    int32_t m_InvokeIDForReturningTaskID = 0;
    int32_t m_ClientInvokeIDForReturningTaskID = 0;
    int32_t m_TypeOfRequestNeedingTaskID = 0;
    int32_t m_LastTaskControlMsg = -1;
    int32_t m_PeripheralCallType = -1;
    int32_t m_HashIndex = -1;
    int32_t m_CallTypeID = -1;
    int32_t m_InvokeID = -1;
    int32_t m_HaveDecrementedAgentsTalkingNow = 0;
    char m_AnsweredWithinServiceLevel = 'N';
    uint8_t m_CallQueuedByRouter = 255;
    // Kept by the task's behaviour (TaskObj), not transferred: every value but the times and the call key
    // is at its initial value; the variables, and the texts, may hold something since they were last
    // emptied.
    bool m_HoldsInitialValues = false;
    bool m_VariablesMayBeSet = true;
    bool m_TextsMayBeSet = true;
    uint64_t m_TaskInitTime = 0;
    uint64_t m_CurrentStateInitTime = 0;
    uint64_t m_DelayTime = 0;
    int32_t m_NetworkQTime = 0;
    int32_t m_NetworkTime = 0;
    uint64_t m_OfferTime = 0;
    uint64_t m_ActiveTime = 0;
    uint64_t m_WrapupTime = 0;
    uint64_t m_PausedTime = 0;
    uint64_t m_InterruptedTime = 0;
    int32_t m_DurationTime = 0;
    int32_t m_KWVCallKey = -1;
    int32_t m_LinkKWVCallKeyParent = -1;
    int32_t m_LinkKWVCallKeyChild = -1;
    int32_t m_StateWhenInterrupted = task_states::TS_LOGGED_OUT;
    int32_t m_TaskHandledForZelvo = 0;
    int32_t m_ServiceRequested = 0;
    int32_t m_ECCPayloadID = 0;
    int32_t m_AllowTaskEndWhenInterrupted = 0;
    int32_t m_ExpandedCallContextDataSize = 0;
    uint64_t m_activeStartTimeUTC = 0;
    uint64_t m_wrapupStartTimeUTC = 0;
    uint64_t m_transferredDateTimeUTC = 0;
    uint64_t m_taskTerminatedDateTimeUTC = 0;
    uint8_t* m_ExpandedCallContextData_p = nullptr;
    int32_t m_PeripheralVarSource[kTaskVariableCount] = {};
    std::string m_UniqueInstanceIDForReturningTaskID;
    std::string m_ScriptSelector;
    std::string m_ApplicationString1;
    std::string m_ApplicationString2;
    std::string m_WrapupData;
    std::string m_ApplicationData;
    std::string m_PeripheralVar[kTaskVariableCount];
};

// The MRD entry's task list threads its tasks through this link.
inline int32_t TaskListLinkOffset() {
    return MemberOffsetOf(&TaskRecord::m_MRDTaskList);
}
