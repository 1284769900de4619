/*
 * Carries a task from its allocation to its return to the free list: its ids, its time in each
 * state, its service-level timer and its call context. Reset stamps a pooled task, an Init method
 * fills it from a message, a record or a pre-routed call, SetState books the elapsed time at each
 * change, and Clear puts the initial values back. Three marks tell these methods what may have
 * been written since the last reset, so code that writes a text or a variable has to raise the
 * matching one. The field lists name the members for transfer, and TransferComplete rebuilds what
 * they leave out.
 */
#include "model/tasks/task_obj.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "controller/global_information.h"
#include "controller/global_object.h"
#include "controller/pre_routed/pre_routed_call.h"
#include "foundation/ctrl_trace/ctrl_trace.h"
#include "foundation/lnq/lnq.h"
#include "foundation/lnq/lnq_event.h"
#include "messages/central/ecc/expanded_call_context.h"
#include "messages/peripheral/kvq/kvq_msg.h"
#include "messages/peripheral/kvq/kvq_task_init.h"
#include "model/agent/agent.h"
#include "model/agent/data/slot_pool.h"
#include "model/agent/mrd_list_entry.h"
#include "model/agent/seams/agent_peripheral_tables.h"
#include "model/call/seams/call_services.h"
#include "model/call/seams/call_statistics.h"
#include "model/multichannel/mrd_performance.h"
#include "model/multichannel/task_table.h"
#include "model/peripheral/peripheral.h"
#include "model/peripheral/tables/peripheral_tables.h"
#include "model/peripheral/tables/route_periph.h"
#include "model/peripheral/tables/service_perform.h"
#include "model/peripheral_agents/peripheral_agents.h"

IMPLEMENT_STD_CLASS(TaskTimer, Timer)
IMPLEMENT_STD_CLASS(TaskObj, StdObject)

using namespace task_states;

namespace {

inline uint64_t Now() {
    // The model's clock read in place; without the global object the full form reports the failure.
    GlobalInformation* info = GetGlobalInformation();
    if (const GlobalObject* global = info->PeekGlobalObject()) return global->GetCurrentTime();
    return info->GetCurrentTime();
}

// Empties a text; one that is empty already is only read (most of a task's texts are never set).
void EmptyText(std::string& text) {
    if (!text.empty()) text.clear();
}

}  // namespace

// ---- TaskTimer ----

void TaskTimer::DefineFields(int16_t version, int32_t withStatics) {
    Timer::DefineFields(version, 0);
    // A version of 0 or less adds nothing beyond the base's own fields; TaskObj::DefineFields
    // keeps the same rule.
    if (version <= 0) return;
    STD_FIELD(m_TaskObj_p, FT_OBJECT_REF);
    STD_FIELD(m_Type, FT_LONG);
    STD_FIELD(m_Pending, FT_LONG);
    (void)withStatics;
}

void TaskTimer::SetSeconds(uint32_t seconds) {
    // m_Pending is the timer's own mark that an expiry is awaited, kept beside the base's
    // m_Scheduled. Setting the timer raises it; Cancel and Execute lower it.
    m_Pending = 1;
    Timer::SetSeconds(seconds);
}

void TaskTimer::Cancel() {
    // The mark drops even when the timer is not queued, so a repeated Cancel, or one on a timer
    // never set, just leaves it at 0.
    m_Pending = 0;
    // Task timers are set and run on the main thread only: one that is not queued has nothing to unlink.
    if (m_Scheduled == 0) return;
    Timer::Cancel();
}

void TaskTimer::Execute() {
    // Lowered before the task is told, so that code reached from ServiceLevelTimeout already sees
    // a timer that is no longer pending.
    m_Pending = 0;
    if (m_Type == kServiceLevel) {
        if (m_TaskObj_p != nullptr) m_TaskObj_p->ServiceLevelTimeout();
        return;
    }
    // A type other than kServiceLevel reaches no task: the expiry is only reported as an event
    // with the type's number.
    LNQEventI1(kEventUnknownTaskTimer, 0, 0, m_Type);
}

void TaskTimer::WriteName(char* buffer, size_t bufferSize) {
    std::snprintf(buffer, bufferSize, "%s",
                  m_Type == kServiceLevel ? "TaskTimer - TaskServiceLevelTimer" : "QVOTaskTimer - Unknown");
}

// ---- TaskObj: life ----

TaskObj::TaskObj() {
    Reset(true);
}

TaskObj::TaskObj(Peripheral* peripheral) {
    Reset(true);
    // Set after Reset, because a constructing Reset puts the peripheral to null.
    m_Peripheral_p = peripheral;
}

TaskObj::~TaskObj() {
    // Clear cancels the timer and frees the context block, both owned by the task; only then is
    // the timer object itself deleted. A task that was constructed but never allocated has no
    // timer yet.
    Clear();
    if (m_ServiceLevelTimerForService_p != nullptr) m_ServiceLevelTimerForService_p->Delete();
    m_ServiceLevelTimerForService_p = nullptr;
}

namespace {

// The member list of the program (process-wide, set before any task is made or received).
bool g_TDMMembers = false;

// Registers a text under a name given apart from the member's: m_WrapupData, for example, is
// listed as "m_WrapupData_p".
void AddText(StdObjectBase& task, std::string* text, const char* name) {
    task.AddField(text, FT_STD_STRING, static_cast<int32_t>(sizeof(std::string)), name);
}

}  // namespace

void TaskObj::SetTDMMembers(bool tdm) {
    // The choice decides which member list DefineFields builds. Tables already filled for the
    // other form must not outlive the switch, so the members, the statics and the version are put
    // back together with it.
    g_TDMMembers = tdm;
    ClassInfo& info = StaticClassInfo();
    info.members = FieldTable();
    info.statics = FieldTable();
    info.version = -1;
}

bool TaskObj::HasTDMMembers() {
    return g_TDMMembers;
}

void TaskObj::DefineTDMFields() {
    // This list differs from the one in DefineFields in content and in order. The status comes
    // before the priority, the call type and invoke id come earlier, and there are no routed
    // targets, client invoke id, unique instance id, script selector, payload id, UTC times or
    // slot. A member added to one list is not added to the other by itself.
    STD_FIELD(m_FreeList, FT_OBJECT_LINK);
    STD_FIELD(m_MRDTaskList, FT_OBJECT_LINK);
    STD_FIELD(m_TasksWithNoIDThread, FT_OBJECT_LINK);
    STD_FIELD(m_TaskDay, FT_LONG);
    STD_FIELD(m_TaskRouterCallKey, FT_LONG);
    STD_FIELD(m_TaskRouterCallKeySequenceNum, FT_LONG);
    STD_FIELD(m_State, FT_LONG);
    STD_FIELD(m_StateWhenTaskWasTerminated, FT_LONG);
    STD_FIELD(m_StateWhenTaskWasPaused, FT_LONG);
    STD_FIELD(m_Status, FT_LONG);
    STD_FIELD(m_Priority, FT_LONG);
    STD_FIELD(m_Peripheral_p, FT_OBJECT_REF);
    STD_FIELD(m_ServicePerfObj_p, FT_OBJECT_REF);
    STD_FIELD(m_OldServicePerfObj_p, FT_OBJECT_REF);
    STD_FIELD(m_MRDomainID, FT_LONG);
    STD_FIELD(m_AgentSTID, FT_LONG);
    STD_FIELD(m_SkillGroupSTID, FT_LONG);
    STD_FIELD(m_ServiceSTID, FT_LONG);
    STD_FIELD(m_RouteID, FT_LONG);
    STD_FIELD(m_ReceivedPreCall, FT_BOOL);
    STD_FIELD(m_HZXDisposition, FT_LONG);
    STD_FIELD(m_ApplicationDisposition, FT_LONG);
    STD_FIELD(m_CallTypeID, FT_LONG);
    STD_FIELD(m_InvokeID, FT_LONG);
    STD_FIELD(m_HaveDecrementedAgentsTalkingNow, FT_BOOL);
    STD_FIELD(m_ServiceLevelTimerForService_p, FT_OBJECT_REF);
    STD_FIELD(m_AnsweredWithinServiceLevel, FT_BYTE);
    STD_FIELD(m_InvokeIDForReturningTaskID, FT_LONG);
    STD_FIELD(m_TypeOfRequestNeedingTaskID, FT_LONG);
    STD_FIELD(m_LastTaskControlMsg, FT_LONG);
    STD_FIELD(m_PeripheralCallType, FT_LONG);
    // The names are written out by hand, ten of them. A larger kTaskVariableCount without more
    // names would leave null entries here and in the same table of DefineFields.
    static const char* const kVariableNames[kTaskVariableCount] = {
        "m_PeripheralVar[0]", "m_PeripheralVar[1]", "m_PeripheralVar[2]", "m_PeripheralVar[3]",
        "m_PeripheralVar[4]", "m_PeripheralVar[5]", "m_PeripheralVar[6]", "m_PeripheralVar[7]",
        "m_PeripheralVar[8]", "m_PeripheralVar[9]"};
    for (int32_t i = 0; i < kTaskVariableCount; ++i) AddText(*this, &m_PeripheralVar[i], kVariableNames[i]);
    STD_FIELD(m_PeripheralVarSource, FT_OPAQUE);
    STD_FIELD(m_ExpandedCallContextDataSize, FT_DATA_LENGTH);
    STD_FIELD(m_ExpandedCallContextData_p, FT_DATA_BLOCK);
    AddText(*this, &m_ApplicationString1, "m_ApplicationString1_p");
    AddText(*this, &m_ApplicationString2, "m_ApplicationString2_p");
    AddText(*this, &m_WrapupData, "m_WrapupData_p");
    AddText(*this, &m_ApplicationData, "m_ApplicationData_p");
    STD_FIELD(m_TaskInitTime, FT_TIME);
    STD_FIELD(m_CurrentStateInitTime, FT_TIME);
    STD_FIELD(m_DelayTime, FT_EIGHT_BYTES);
    STD_FIELD(m_NetworkQTime, FT_LONG);
    STD_FIELD(m_CallQueuedByRouter, FT_BYTE);
    STD_FIELD(m_NetworkTime, FT_LONG);
    STD_FIELD(m_OfferTime, FT_TIME);
    STD_FIELD(m_ActiveTime, FT_TIME);
    STD_FIELD(m_WrapupTime, FT_TIME);
    STD_FIELD(m_PausedTime, FT_TIME);
    STD_FIELD(m_InterruptedTime, FT_TIME);
    STD_FIELD(m_DurationTime, FT_LONG);
    STD_FIELD(m_KWVCallKey, FT_LONG);
    STD_FIELD(m_LinkKWVCallKeyParent, FT_LONG);
    STD_FIELD(m_LinkKWVCallKeyChild, FT_LONG);
    STD_FIELD(m_StateWhenInterrupted, FT_LONG);
    STD_FIELD(m_ServiceRequested, FT_LONG);
}

void TaskObj::DefineFields(int16_t version, int32_t withStatics) {
    StdObject::DefineFields(version, 0);
    if (version <= 0) return;
    // The form picks one whole list or the other, never a mixture, and the tdm list ends the
    // method here.
    if (g_TDMMembers) {
        DefineTDMFields();
        return;
    }
    STD_FIELD(m_FreeList, FT_OBJECT_LINK);
    STD_FIELD(m_MRDTaskList, FT_OBJECT_LINK);
    STD_FIELD(m_TasksWithNoIDThread, FT_OBJECT_LINK);
    STD_FIELD(m_TaskDay, FT_LONG);
    STD_FIELD(m_TaskRouterCallKey, FT_LONG);
    STD_FIELD(m_TaskRouterCallKeySequenceNum, FT_LONG);
    STD_FIELD(m_State, FT_LONG);
    STD_FIELD(m_StateWhenTaskWasTerminated, FT_LONG);
    STD_FIELD(m_StateWhenTaskWasPaused, FT_LONG);
    STD_FIELD(m_Priority, FT_LONG);
    STD_FIELD(m_Status, FT_LONG);
    STD_FIELD(m_Peripheral_p, FT_OBJECT_REF);
    STD_FIELD(m_ServicePerfObj_p, FT_OBJECT_REF);
    STD_FIELD(m_OldServicePerfObj_p, FT_OBJECT_REF);
    STD_FIELD(m_MRDomainID, FT_LONG);
    STD_FIELD(m_AgentSTID, FT_LONG);
    STD_FIELD(m_SkillGroupSTID, FT_LONG);
    STD_FIELD(m_ServiceSTID, FT_LONG);
    STD_FIELD(m_RouteID, FT_LONG);
    STD_FIELD(m_RoutedAgentSTID, FT_LONG);
    STD_FIELD(m_RoutedSkillGroupSTID, FT_LONG);
    STD_FIELD(m_RoutedServiceSTID, FT_LONG);
    STD_FIELD(m_ReceivedPreCall, FT_BOOL);
    STD_FIELD(m_HZXDisposition, FT_LONG);
    STD_FIELD(m_ApplicationDisposition, FT_LONG);
    STD_FIELD(m_ServiceLevelTimerForService_p, FT_OBJECT_REF);
    STD_FIELD(m_AnsweredWithinServiceLevel, FT_BYTE);
    STD_FIELD(m_InvokeIDForReturningTaskID, FT_LONG);
    STD_FIELD(m_ClientInvokeIDForReturningTaskID, FT_LONG);
    STD_FIELD(m_UniqueInstanceIDForReturningTaskID, FT_STD_STRING);
    STD_FIELD(m_TypeOfRequestNeedingTaskID, FT_LONG);
    STD_FIELD(m_LastTaskControlMsg, FT_LONG);
    STD_FIELD(m_PeripheralCallType, FT_LONG);
    static const char* const kVariableNames[kTaskVariableCount] = {
        "m_PeripheralVar[0]", "m_PeripheralVar[1]", "m_PeripheralVar[2]", "m_PeripheralVar[3]",
        "m_PeripheralVar[4]", "m_PeripheralVar[5]", "m_PeripheralVar[6]", "m_PeripheralVar[7]",
        "m_PeripheralVar[8]", "m_PeripheralVar[9]"};
    for (int32_t i = 0; i < kTaskVariableCount; ++i)
        AddField(&m_PeripheralVar[i], FT_STD_STRING, static_cast<int32_t>(sizeof(std::string)),
                 kVariableNames[i]);
    STD_FIELD(m_PeripheralVarSource, FT_OPAQUE);
    STD_FIELD(m_ExpandedCallContextDataSize, FT_DATA_LENGTH);
    STD_FIELD(m_ExpandedCallContextData_p, FT_DATA_BLOCK);
    STD_FIELD(m_CallTypeID, FT_LONG);
    STD_FIELD(m_InvokeID, FT_LONG);
    STD_FIELD(m_HaveDecrementedAgentsTalkingNow, FT_BOOL);
    STD_FIELD(m_TaskInitTime, FT_TIME);
    STD_FIELD(m_CurrentStateInitTime, FT_TIME);
    STD_FIELD(m_DelayTime, FT_EIGHT_BYTES);
    STD_FIELD(m_NetworkQTime, FT_LONG);
    STD_FIELD(m_CallQueuedByRouter, FT_BYTE);
    STD_FIELD(m_NetworkTime, FT_LONG);
    STD_FIELD(m_OfferTime, FT_TIME);
    STD_FIELD(m_ActiveTime, FT_TIME);
    STD_FIELD(m_WrapupTime, FT_TIME);
    STD_FIELD(m_PausedTime, FT_TIME);
    STD_FIELD(m_InterruptedTime, FT_TIME);
    STD_FIELD(m_DurationTime, FT_LONG);
    AddText(*this, &m_ScriptSelector, "m_ScriptSelector_p");
    AddText(*this, &m_ApplicationString1, "m_ApplicationString1_p");
    AddText(*this, &m_ApplicationString2, "m_ApplicationString2_p");
    AddText(*this, &m_WrapupData, "m_WrapupData_p");
    AddText(*this, &m_ApplicationData, "m_ApplicationData_p");
    STD_FIELD(m_KWVCallKey, FT_LONG);
    STD_FIELD(m_LinkKWVCallKeyParent, FT_LONG);
    STD_FIELD(m_LinkKWVCallKeyChild, FT_LONG);
    STD_FIELD(m_StateWhenInterrupted, FT_LONG);
    STD_FIELD(m_TaskHandledForZelvo, FT_BOOL);
    STD_FIELD(m_ServiceRequested, FT_LONG);
    STD_FIELD(m_ECCPayloadID, FT_LONG);
    STD_FIELD(m_AllowTaskEndWhenInterrupted, FT_BOOL);
    STD_FIELD(m_activeStartTimeUTC, FT_TIME);
    STD_FIELD(m_wrapupStartTimeUTC, FT_TIME);
    STD_FIELD(m_transferredDateTimeUTC, FT_TIME);
    STD_FIELD(m_taskTerminatedDateTimeUTC, FT_TIME);
    STD_FIELD(m_slot, FT_OBJECT_REF);
    (void)withStatics;
}

void TaskObj::TransferComplete(int16_t /*version*/) {
    // The received values are not known to be the initial ones.
    m_HoldsInitialValues = false;
    // Both marks go up so that the next ResetValues really empties the variables and texts that
    // came with the transfer; it skips them while the marks are down.
    m_VariablesMayBeSet = true;
    m_TextsMayBeSet = true;
    const TaskID id = GetTaskID();
    // The bucket index is not in either field list, so it is worked out again from the id; -1
    // stands for a task in no bucket.
    m_HashIndex = IsTaskIDUnset(id) ? -1 : TaskBucketOf(id);
    // Tasks on the free list and tasks still waiting for an id are not in the table.
    if (IsTaskIDUnset(id) || m_Peripheral_p == nullptr || IsWaitingForTaskID()) return;
    PeripheralTasks(PeripheralAgents::Of(*m_Peripheral_p)).AddTaskObj(this);
}

void TaskObj::Reset(bool constructing) {
    if (constructing) {
        // An all-ones time is later than any moment of the clock. SetState compares it with the
        // current time, finds it not earlier and books an elapsed time of 0.
        m_TaskInitTime = m_CurrentStateInitTime = ~uint64_t{0};
        m_ServiceLevelTimerForService_p = nullptr;
        m_Peripheral_p = nullptr;
        m_KWVCallKey = -1;
    } else {
        m_TaskInitTime = m_CurrentStateInitTime = Now();
        // The timer stays with the task object from its first allocation on (cancelled whenever the task
        // returns to the pool): a task taken from the pool allocates nothing.
        if (m_ServiceLevelTimerForService_p == nullptr) {
            m_ServiceLevelTimerForService_p = new TaskTimer(this, TaskTimer::kServiceLevel);
            m_ServiceLevelTimerForService_p->Register();
        }
        // ResetValues leaves the call key alone, so each allocation has to take a new one here.
        // Otherwise the task would go on under the key of its previous use.
        m_KWVCallKey = GetCallKeySource().NextCallCounter();
    }
    // A task from the free list holds its initial values already (Clear put them there): only a task that
    // may have been used since is reset again.
    if (constructing || !m_HoldsInitialValues) ResetValues();
    // From here on the task may be used. The mark has to drop even if ResetValues raised it just
    // above, or a later Reset would skip the values written in between.
    if (!constructing) m_HoldsInitialValues = false;
    // Zeroed here as well because Clear may have left the kTerminated bit on a free task, and the
    // reset of the values is skipped for a task that still holds its initial ones.
    m_Status = 0;
}

void TaskObj::ResetValues() {
    // Puts back the values that belong to one use of the task. The two start times, the call key,
    // the peripheral and the timer are not touched: Reset and Clear handle those that change. A
    // new member needs its initial value here, or a task taken from the free list shows what the
    // previous one left in it.
    m_TaskDay = m_TaskRouterCallKey = m_TaskRouterCallKeySequenceNum = -1;
    m_State = m_StateWhenTaskWasTerminated = m_StateWhenTaskWasPaused = TS_LOGGED_OUT;
    m_Status = 0;
    m_Priority = 0;
    m_ServicePerfObj_p = m_OldServicePerfObj_p = nullptr;
    m_MRDomainID = m_AgentSTID = m_SkillGroupSTID = m_ServiceSTID = m_RouteID = -1;
    m_RoutedAgentSTID = m_RoutedSkillGroupSTID = m_RoutedServiceSTID = -1;
    m_ReceivedPreCall = 0;
    m_HZXDisposition = m_ApplicationDisposition = -1;
    m_CallTypeID = m_InvokeID = -1;
    m_HaveDecrementedAgentsTalkingNow = 0;
    // ServiceLevelAnswered turns this to 'Y' when the answer comes while the timer is still
    // pending.
    m_AnsweredWithinServiceLevel = 'N';
    m_InvokeIDForReturningTaskID = m_ClientInvokeIDForReturningTaskID = 0;
    m_TypeOfRequestNeedingTaskID = 0;
    m_LastTaskControlMsg = m_PeripheralCallType = -1;
    // SetPeripheralVariables and TransferComplete raise this mark. While it is down, the ten texts
    // and their sources are known to be empty and are not visited.
    if (m_VariablesMayBeSet) {
        for (int32_t i = 0; i < kTaskVariableCount; ++i) {
            EmptyText(m_PeripheralVar[i]);
            m_PeripheralVarSource[i] = 0;
        }
        m_VariablesMayBeSet = false;
    }
    // The context has no mark of its own: its pointer and size tell whether there is a block to
    // free.
    if (m_ExpandedCallContextData_p != nullptr || m_ExpandedCallContextDataSize != 0) SetECCData(0, nullptr);
    // Each direct write of one of these six texts needs m_TextsMayBeSet raised with it. If it is
    // forgotten, the text survives into the next use of the task object.
    if (m_TextsMayBeSet) {
        EmptyText(m_UniqueInstanceIDForReturningTaskID);
        EmptyText(m_ScriptSelector);
        EmptyText(m_ApplicationString1);
        EmptyText(m_ApplicationString2);
        EmptyText(m_WrapupData);
        EmptyText(m_ApplicationData);
        m_TextsMayBeSet = false;
    }
    m_DelayTime = 0;
    m_NetworkQTime = 0;
    m_CallQueuedByRouter = 255;
    m_NetworkTime = 0;
    m_OfferTime = m_ActiveTime = m_WrapupTime = m_PausedTime = m_InterruptedTime = 0;
    m_DurationTime = 0;
    m_LinkKWVCallKeyParent = m_LinkKWVCallKeyChild = -1;
    m_HashIndex = -1;
    m_StateWhenInterrupted = TS_LOGGED_OUT;
    m_TaskHandledForZelvo = m_ServiceRequested = m_ECCPayloadID = m_AllowTaskEndWhenInterrupted = 0;
    m_activeStartTimeUTC = m_wrapupStartTimeUTC = m_transferredDateTimeUTC = m_taskTerminatedDateTimeUTC = 0;
    m_slot = nullptr;
    // Raised last, once every value is in place; Reset relies on it to skip this whole method on
    // the next allocation.
    m_HoldsInitialValues = true;
}

void TaskObj::Clear() {
    // Cancelled first: an expiry still queued would otherwise be counted against a task that is
    // already free, or against the next one to use this object.
    if (m_ServiceLevelTimerForService_p != nullptr) m_ServiceLevelTimerForService_p->Cancel();
    // Back on the free list with every value but its times and call key at its initial value, so that its
    // next allocation only stamps it. A terminated task stays marked until then: a second termination of it
    // does nothing.
    const int32_t terminated = m_Status & kTerminated;
    ResetValues();
    // ResetValues has zeroed the status, so the one bit saved before it is written back. The other
    // bits, kAnsweredWithinServiceLevel among them, are gone.
    m_Status = terminated;
    // qvo-tdm's free tasks hold no times and no call key (the next allocation stamps them again).
    if (g_TDMMembers) {
        m_TaskInitTime = m_CurrentStateInitTime = ~uint64_t{0};
        m_KWVCallKey = -1;
    }
}

namespace {

TaskID IDOf(const KVQTaskID& id) {
    return {id.TaskDay, id.TaskRouterCallKey, id.TaskRouterCallKeySequenceNum};
}

}  // namespace

void TaskObj::InitFromOfferTask(const KVQMsg& message) {
    // Takes only the ids from the message and leaves the state and its start time as they are,
    // unlike Initialize, which sets both. InitFromStartTask builds on this method.
    SetTaskID(IDOf(message.GetTaskID(KVQField::TaskID)));
    m_MRDomainID = message.GetInt(KVQField::MRDID);
    m_AgentSTID = message.GetInt(KVQField::HZXAgentID);
    m_SkillGroupSTID = message.GetInt(KVQField::SkillGroupID);
    m_ServiceSTID = message.GetInt(KVQField::ServiceID);
    m_RouteID = -1;
    m_ReceivedPreCall = 0;
    m_LastTaskControlMsg = task_messages::kOfferTask;
    m_PeripheralCallType = task_routed_by::kRoutedByHZX;
}

void TaskObj::InitFromStartTask(const KVQMsg& message) {
    InitFromOfferTask(message);
    // A start carries the same ids as an offer, so only the last control message differs; it has
    // to be written after the offer's initialisation, which sets its own.
    m_LastTaskControlMsg = task_messages::kStartTask;
}

void TaskObj::InitFromOfferApplicationTask(const KVQMsg& message, const TaskID& id) {
    SetTaskID(id);
    // A task that comes without an id belongs to no bucket yet. It keeps the invoke ids and the
    // instance id of the request instead, so that the id can later be matched to the one who
    // asked.
    if (IsTaskIDUnset(id)) {
        m_HashIndex = -1;
        m_InvokeIDForReturningTaskID = message.GetInt(KVQField::InvokeID);
        m_ClientInvokeIDForReturningTaskID = message.GetInt(KVQField::ClientInvokeID);
        m_TextsMayBeSet = true;
        m_UniqueInstanceIDForReturningTaskID = message.GetUniqueInstanceID();
        // The number tells which request came without an id: 1 an offer, 2 a start
        // (InitFromStartApplicationTask) and 3 a task init (Initialize).
        m_TypeOfRequestNeedingTaskID = 1;
    }
    m_MRDomainID = message.GetInt(KVQField::MRDID);
    m_AgentSTID = message.GetInt(KVQField::HZXAgentID);
    m_SkillGroupSTID = message.GetInt(KVQField::SkillGroupID);
    m_ServiceSTID = message.GetInt(KVQField::ServiceID);
    m_RouteID = -1;
    m_ReceivedPreCall = 0;
    m_LastTaskControlMsg = task_messages::kOfferApplicationTask;
    m_PeripheralCallType = task_routed_by::kRoutedByApplication;
}

void TaskObj::InitFromStartApplicationTask(const KVQMsg& message, const TaskID& id) {
    InitFromOfferApplicationTask(message, id);
    // Replaces the 1 that the offer's initialisation has just stored.
    if (IsTaskIDUnset(id)) m_TypeOfRequestNeedingTaskID = 2;
    m_LastTaskControlMsg = task_messages::kStartApplicationTask;
}

namespace {

// Seconds of a record as a 100 ns count; a negative count is 0.
uint64_t Ticks(int32_t seconds) {
    // The cast comes before the multiplication, which is therefore done in 64 bits: 600 seconds
    // become 6,000,000,000 ticks, more than 32 bits can hold.
    return seconds > 0 ? static_cast<uint64_t>(seconds) * kTicksPerSecond : 0;
}

// The moment `seconds` before now (never before the clock's start).
uint64_t Before(uint64_t now, int32_t seconds) {
    const uint64_t ticks = Ticks(seconds);
    // The subtraction is unsigned, so without the test a duration longer than the clock's reading
    // would wrap to a moment far in the future.
    return ticks < now ? now - ticks : 0;
}

}  // namespace

int32_t TaskObj::Initialize(const KVQTaskInitRecord& record, bool full) {
    const uint64_t now = Now();
    // A full initialisation also takes the id, who routed the task and fresh delay values;
    // otherwise the task keeps what it has of these. The result is that of storing the record's
    // context.
    if (full) {
        const TaskID id{record.taskID.day, record.taskID.routerCallKey, record.taskID.sequenceNumber};
        SetTaskID(id);
        if (IsTaskIDUnset(id)) {
            m_HashIndex = -1;
            m_InvokeIDForReturningTaskID = record.invokeID;
            m_ClientInvokeIDForReturningTaskID = record.clientInvokeID;
            m_TextsMayBeSet = true;
            m_UniqueInstanceIDForReturningTaskID = record.uniqueInstanceID;
            m_TypeOfRequestNeedingTaskID = 3;
        }
    }
    m_MRDomainID = record.mrdID;
    m_AgentSTID = record.agentID;
    m_SkillGroupSTID = record.skillGroupID;
    m_ServiceSTID = record.serviceID;
    const bool paused = record.paused != 0;
    if (paused) {
        // The state is written directly. SetState would book the time since the allocation to the
        // old state and could lower the service's count of talking agents.
        m_State = TS_PAUSED;
        m_LastTaskControlMsg = task_messages::kPauseTask;
        // The duration of the state the task is in becomes its start moment, and that state's
        // total stays 0, because SetState adds the whole elapsed time when the task leaves it.
        // With a pause of 20 seconds, a task that resumes 5 seconds from now books 25 seconds; a
        // total of 20 set here as well would make it 45.
        m_CurrentStateInitTime = Before(now, record.pauseDuration);
        m_PausedTime = 0;
        m_OfferTime = Ticks(record.offerDuration);
        m_ActiveTime = Ticks(record.beginDuration);
        m_InterruptedTime = Ticks(record.interruptDuration);
    }
    int32_t taskState = record.taskState;
    if (taskState != KVQTaskInitRecord::kOffered && taskState != KVQTaskInitRecord::kBegun &&
        taskState != KVQTaskInitRecord::kWrapup) {
        QVOTraceMessage(FAIL_MULTICHANNEL,
                        "TaskObj::Initialize (KVQTaskInitIndOrReq_t) - Unknown TaskState field '%d' in Task "
                        "Init message",
                        taskState);
        // An unknown state does not refuse the record: it is traced and the task goes on as
        // offered.
        taskState = KVQTaskInitRecord::kOffered;
    }
    if (taskState == KVQTaskInitRecord::kOffered) {
        // For a paused task the record's state only says what it was paused from. A begun task
        // with 60 seconds of activity and 20 of pause ends as TS_PAUSED with TS_ACTIVE remembered,
        // an active total of 60 seconds and a start 20 seconds ago.
        if (paused) {
            m_StateWhenTaskWasPaused = TS_OFFERED;
        } else {
            m_State = TS_OFFERED;
            m_LastTaskControlMsg = task_messages::kOfferTask;
            m_CurrentStateInitTime = Before(now, record.offerDuration);
            m_OfferTime = 0;
        }
    } else if (taskState == KVQTaskInitRecord::kBegun) {
        if (paused) {
            m_StateWhenTaskWasPaused = TS_ACTIVE;
        } else {
            m_State = TS_ACTIVE;
            m_LastTaskControlMsg = task_messages::kStartTask;
            m_CurrentStateInitTime = Before(now, record.beginDuration);
            m_ActiveTime = 0;
            m_OfferTime = Ticks(record.offerDuration);
            m_InterruptedTime = Ticks(record.interruptDuration);
            m_PausedTime = Ticks(record.pauseDuration);
        }
    } else {
        // Wrap-up outranks the paused flag: the state, the last message, the start moment and the
        // totals written for a paused task are all replaced here, and the pause becomes a finished
        // total.
        m_State = TS_WRAPUP;
        m_LastTaskControlMsg = task_messages::kWrapupTask;
        m_CurrentStateInitTime = Before(now, record.wrapupDuration);
        m_WrapupTime = 0;
        m_OfferTime = Ticks(record.offerDuration);
        m_ActiveTime = Ticks(record.beginDuration);
        m_InterruptedTime = Ticks(record.interruptDuration);
        m_PausedTime = Ticks(record.pauseDuration);
    }
    // A task that is not initialised in full keeps the delays and the call type it had, which the
    // service-level calculation and the dump go on using.
    if (full) {
        m_PeripheralCallType =
            record.request != 0 ? task_routed_by::kRoutedByApplication : task_routed_by::kRoutedByHZX;
        m_DelayTime = 0;
        m_NetworkQTime = 0;
        m_CallQueuedByRouter = 255;
        m_CallTypeID = m_InvokeID = -1;
    }
    m_TextsMayBeSet = true;
    m_ApplicationString1 = record.applicationString1;
    m_ApplicationString2 = record.applicationString2;
    return SetContextFromTaskInit(record);
}

// ---- state and timing ----

void TaskObj::CheckAgentsTalking(const char* from) {
    // Runs after m_State has been changed and lowers the service's talking count only if this
    // agent has no other active or paused task for the service in the domain. Without a service
    // object there is no count to lower; without the agent or its entry for the domain the count
    // stays and a trace is written.
    if (m_ServicePerfObj_p == nullptr) return;
    Agent* agent = GetPeripheralAgentTables().FindAgent(m_AgentSTID);
    MRDListEntry* entry = agent != nullptr ? agent->GetMRDListEntry(m_MRDomainID) : nullptr;
    if (entry == nullptr) {
        QVOTraceMessage(FAIL_MESSAGE, "TaskObj::%s - MRD %d not found!", from, m_MRDomainID);
        return;
    }
    // The task counts in its new state: a task that leaves active for paused keeps the agent talking.
    if (entry->HasActiveOrPausedTaskForService(m_ServiceSTID)) return;
    m_ServicePerfObj_p->AddToElement(task_service_elements::kAgentsTalkingNow, -1);
    // Remembered so that SetState does not lower the count again when the task leaves the paused
    // state later.
    m_HaveDecrementedAgentsTalkingNow = 1;
}

void TaskObj::SetState(int32_t newState) {
    const uint64_t now = Now();
    // A clock that has gone back, or a start time still all ones, gives 0 instead of a wrapped,
    // huge difference.
    const uint64_t elapsed = m_CurrentStateInitTime < now ? now - m_CurrentStateInitTime : 0;
    const int32_t oldState = m_State;
    bool known = true;
    // The elapsed time belongs to the state being left, not to the new one. A task that was active
    // for 90 seconds and goes to wrap-up adds 90 seconds to m_ActiveTime; m_WrapupTime grows only
    // when it leaves wrap-up.
    switch (oldState) {
        case TS_PRE_CALL:
            // Unlike the totals below, this one is stored in seconds and is set rather than added
            // to.
            m_NetworkTime = TaskTimeToSeconds(elapsed);
            break;
        case TS_ACTIVE:
            m_ActiveTime += elapsed;
            break;
        case TS_WRAPUP:
            m_WrapupTime += elapsed;
            break;
        case TS_PAUSED:
            m_PausedTime += elapsed;
            break;
        case TS_OFFERED:
            m_OfferTime += elapsed;
            break;
        case TS_INTERRUPTED:
            m_InterruptedTime += elapsed;
            break;
        // These two states keep no total, yet they are valid to leave, so the change goes on.
        case TS_NOT_READY:
        case TS_LOGGED_OUT:
            break;
        default:
            QVOTraceMessage(FAIL_MULTICHANNEL, "TaskObj::SetState - invalid task state %d", oldState);
            known = false;
    }
    // After an invalid old state the task keeps that state and its start time, and the talking
    // count is not looked at.
    if (known) {
        m_State = newState;
        m_CurrentStateInitTime = now;
        if (oldState == TS_ACTIVE) {
            CheckAgentsTalking("ChangeFromActiveState");
        } else if (oldState == TS_PAUSED && m_HaveDecrementedAgentsTalkingNow == 0) {
            CheckAgentsTalking("ChangeFromPausedState");
        }
    }
    // Only the first entry is stamped. A task that pauses and becomes active again keeps its first
    // active moment, because the value is no longer 0.
    if (newState == TS_ACTIVE && m_activeStartTimeUTC == 0) m_activeStartTimeUTC = now;
    if (newState == TS_WRAPUP && m_wrapupStartTimeUTC == 0) m_wrapupStartTimeUTC = now;
}

void TaskObj::StartServiceLevelTimer(int32_t extraSeconds) {
    // The service-level counts follow the service, so a task without a service object gets no
    // timer.
    if (m_ServicePerfObj_p == nullptr) return;
    // A service without a threshold of its own (-1) takes the peripheral's for its media routing domain.
    int32_t threshold = m_ServicePerfObj_p->GetServiceLevelThreshold();
    // Without a peripheral to ask, the threshold becomes 0 and the timeout below follows at once.
    if (threshold == -1)
        threshold = m_Peripheral_p != nullptr
                        ? GetMRDServiceLevelThreshold(m_Peripheral_p->GetTables(),
                                                      m_ServicePerfObj_p->GetMRDomainID())
                        : 0;
    // What the caller has already waited is taken off the threshold. With a threshold of 30, a
    // delay of 5, an age of 4, a queue time of 6 and nothing extra, the timer runs for 15 seconds;
    // with a threshold of 12 the result is -3. The first operand is 64 bits wide, so the whole sum
    // is done in that width.
    const int64_t remaining = static_cast<int64_t>(threshold) - TaskTimeToSeconds(m_DelayTime) -
                              GetTaskAge() - m_NetworkQTime - extraSeconds;
    // A spent threshold is counted at once instead of through a timer. A task that has no timer
    // object is treated the same way.
    if (remaining <= 0 || m_ServiceLevelTimerForService_p == nullptr) {
        ServiceLevelTimeout();
        return;
    }
    m_ServiceLevelTimerForService_p->SetSeconds(static_cast<uint32_t>(remaining));
}

void TaskObj::AddToServiceLevelCounts(bool answered) {
    // Every call counts as offered and an answered one counts twice over, as offered and as within
    // the level. The peripheral's counts and the service's are independent, so either may be
    // absent. The domain comes from m_MRDomainID, which ServiceLevelAnswered changes for the
    // length of this call.
    if (m_Peripheral_p != nullptr) {
        if (answered) GetCallStatistics().AddToServiceLevelCallsToday(*m_Peripheral_p, 1, m_MRDomainID);
        GetCallStatistics().AddToServiceLevelCallsOfferedToday(*m_Peripheral_p, 1, m_MRDomainID);
    }
    if (m_ServicePerfObj_p == nullptr) return;
    if (answered) m_ServicePerfObj_p->AddToElement(task_service_elements::kServiceLevelCallsToday, 1);
    m_ServicePerfObj_p->AddToElement(task_service_elements::kServiceLevelCallsOfferedToday, 1);
}

void TaskObj::ServiceLevelTimeout() {
    // StartServiceLevelTimer also comes here directly, not only the timer. Cancelling leaves
    // nothing pending, so a later answer does not count the same call again.
    if (m_ServiceLevelTimerForService_p != nullptr) m_ServiceLevelTimerForService_p->Cancel();
    AddToServiceLevelCounts(false);
}

void TaskObj::ServiceLevelAnswered(int32_t mrdID) {
    // Only a pending timer lets the answer count. Once it has expired, the call has already been
    // counted as offered and must not be counted twice.
    if (m_ServiceLevelTimerForService_p != nullptr && m_ServiceLevelTimerForService_p->IsPending()) {
        m_ServiceLevelTimerForService_p->Cancel();
        m_Status |= kAnsweredWithinServiceLevel;
        // The counting reads the domain from the member, so the one the caller names is put in its
        // place and the task's own is restored right after.
        const int32_t saved = m_MRDomainID;
        m_MRDomainID = mrdID;
        AddToServiceLevelCounts(true);
        m_MRDomainID = saved;
        m_AnsweredWithinServiceLevel = 'Y';
    }
    // The agent gets the invoke id whether or not the answer was within the level.
    if (Agent* agent = GetPeripheralAgentTables().FindAgent(m_AgentSTID))
        agent->SetActiveCallInvokeID(m_InvokeID);
}

// ---- context ----

int32_t TaskObj::SetPeripheralVariables(const char (*values)[41], int32_t source) {
    m_VariablesMayBeSet = true;
    // The result has one bit for each variable that changed: new values for the first and the
    // fourth give 1 + 8 = 9. A null array empties all of them, marks them with the source and
    // still returns 0.
    int32_t changed = 0;
    for (int32_t i = 0; i < kTaskVariableCount; ++i) {
        if (values == nullptr) {
            m_PeripheralVar[i].clear();
            m_PeripheralVarSource[i] = source;
            continue;
        }
        // The length is bounded, so a slot filled to its end without a NUL is cut at
        // kTaskVariableLimit and not read further.
        const std::string text(values[i], strnlen(values[i], kTaskVariableLimit));
        // An empty text and a lone 0xff byte leave the variable as it is. In these cases, and for
        // an equal text, the earlier source stays too.
        if (text.empty() || text == "\xff" || text == m_PeripheralVar[i]) continue;
        m_PeripheralVar[i] = text;
        m_PeripheralVarSource[i] = source;
        changed |= 1 << i;
    }
    return changed;
}

int32_t TaskObj::SetECCData(int32_t size, const uint8_t* data) {
    // The task owns its block and keeps a copy of the data. No data means an empty context, which
    // is a success.
    if (size <= 0 || data == nullptr) {
        FreeFieldBlock(m_ExpandedCallContextData_p);
        m_ExpandedCallContextData_p = nullptr;
        m_ExpandedCallContextDataSize = 0;
        return 0;
    }
    // Too large a context is refused before anything is freed, so the task keeps the one it had.
    if (size > kTaskECCLimit) return -1;
    // The same bytes again keep the block and save an allocation.
    if (size == m_ExpandedCallContextDataSize && m_ExpandedCallContextData_p != nullptr &&
        std::memcmp(m_ExpandedCallContextData_p, data, static_cast<size_t>(size)) == 0)
        return 0;
    // The old block is freed before the copy is made, so the data must not lie inside it.
    FreeFieldBlock(m_ExpandedCallContextData_p);
    m_ExpandedCallContextData_p = static_cast<uint8_t*>(AllocateFieldBlock(static_cast<size_t>(size)));
    std::memcpy(m_ExpandedCallContextData_p, data, static_cast<size_t>(size));
    m_ExpandedCallContextDataSize = size;
    return 0;
}

// ---- dumps ----

namespace {

// Who routed the task, as the detailed dump names it. qvo-tdm names only the router and the application,
// with the number of any other type.
std::string RoutedByName(int32_t type, bool tdm) {
    switch (type) {
        case task_routed_by::kRoutedByHZX:
            return "HZX";
        case task_routed_by::kRoutedByApplication:
            return "Application";
        default:
            break;
    }
    if (tdm) return "UNKNOWN(" + std::to_string(type) + ")";
    switch (type) {
        case task_routed_by::kTransferIn:
            return "TransferIn";
        case task_routed_by::kPick:
            return "PICK";
        case task_routed_by::kPull:
            return "PULL";
        default:
            return "UNKNOWN";
    }
}

}  // namespace

void TaskObj::Dump(std::string& text, bool detailed) const {
    if (!detailed) {
        DumpLine(text);
        return;
    }
    // The dump is appended piece by piece because each piece has to fit this buffer; snprintf cuts
    // one that is longer.
    char line[768];
    const std::string id = FormatTaskID();
    // Only the low 32 bits are shown: an object at 0x7f0012345678 appears as 0x12345678.
    const unsigned address = static_cast<unsigned>(reinterpret_cast<uintptr_t>(this));
    const bool tvl = PeripheralAgents::IsTVLFlavour();
    std::snprintf(
        line, sizeof line,
        "\n     TaskID '%s' MRDomainID '%d' AgentID '%d' State '%s' Duration '%d'\n\n     SkillGroupID "
        "'%d' ServiceID '%d' ReceivedPreCall '%s' TaskObjPtr '0x%x'\n",
        id.c_str(), m_MRDomainID, m_AgentSTID, TaskStateName(m_State), GetTimeInCurrentState(),
        m_SkillGroupSTID, m_ServiceSTID, m_ReceivedPreCall ? "yes" : "no", address);
    text += line;
    text += "     Task Routed by " + RoutedByName(m_PeripheralCallType, !tvl) + "     ";
    std::snprintf(line, sizeof line,
                  "Last TaskControl Msg '%s' StatusFlags '0x%x' QByRouter '%d'\n"
                  "\n     Times: Delay '%d' Queue '%d' Network '%d' Offer '%d'\n            Active '%d' "
                  "Wrapup '%d' Paused '%d' Interrupted '%d'\n",
                  TaskControlMessageName(m_LastTaskControlMsg), static_cast<unsigned>(m_Status),
                  m_CallQueuedByRouter, TaskTimeToSeconds(m_DelayTime), m_NetworkQTime, m_NetworkTime,
                  TaskTimeToSeconds(m_OfferTime), TaskTimeToSeconds(m_ActiveTime),
                  TaskTimeToSeconds(m_WrapupTime), TaskTimeToSeconds(m_PausedTime),
                  TaskTimeToSeconds(m_InterruptedTime));
    text += line;
    // qvo-tdm's tasks have no script selector.
    if (tvl)
        text += "\n     ScriptSelector '" + m_ScriptSelector.substr(0, kTaskVariableLimit) + "' ";
    else
        text += "\n     ";
    text += "AppStr1 '" + m_ApplicationString1.substr(0, kTaskVariableLimit) + "'  AppStr2 '" +
            m_ApplicationString2.substr(0, kTaskVariableLimit) + "'\n";
    std::snprintf(
        line, sizeof line,
        "     SvcSLTimerPending '%s' AnsweredWithinServiceLevel '%c'\n     InvokeIDForReturningTaskID "
        "'%d' StateWhenPaused '%s' StateWhenTerminated '%s'\n",
        m_ServiceLevelTimerForService_p != nullptr && m_ServiceLevelTimerForService_p->IsPending() ? "TRUE"
                                                                                                   : "FALSE",
        m_AnsweredWithinServiceLevel, m_InvokeIDForReturningTaskID, TaskStateName(m_StateWhenTaskWasPaused),
        TaskStateName(m_StateWhenTaskWasTerminated));
    text += line;
    if (tvl) {
        std::snprintf(line, sizeof line, "     ECCPayloadID %d\n", m_ECCPayloadID);
        text += line;
    }
    const GlobalObject* global = GetGlobalInformation()->PeekGlobalObject();
    // The call variables and the context below may hold callers' data, so each appears only while
    // its own trace switch is on.
    if (global != nullptr && global->GetTracePeriphVars() != 0) {
        const std::string* v = m_PeripheralVar;
        // The ten variables are named one by one, so this text has to be changed by hand if their
        // number changes.
        std::snprintf(
            line, sizeof line,
            "\n     Var1 '%s' Var2 '%s' Var3 '%s' Var4 '%s' Var5 '%s'\n     Var6 '%s' Var7 '%s' Var8 "
            "'%s' Var9 '%s' Var10 '%s'\n",
            v[0].c_str(), v[1].c_str(), v[2].c_str(), v[3].c_str(), v[4].c_str(), v[5].c_str(), v[6].c_str(),
            v[7].c_str(), v[8].c_str(), v[9].c_str());
        text += line;
    }
    if (global != nullptr && global->GetTraceECCVars() != 0) {
        std::snprintf(line, sizeof line,
                      "\n     ExpandedCallContextDataSize '%d' ExpandedCallContextDataPtr '0x%x'\n",
                      m_ExpandedCallContextDataSize,
                      static_cast<unsigned>(reinterpret_cast<uintptr_t>(m_ExpandedCallContextData_p)));
        text += line;
        ecc::ExpandedCallContext context;
        // A context that cannot be read shows only its size and pointer.
        if (m_ExpandedCallContextDataSize > 0 && m_ExpandedCallContextData_p != nullptr &&
            context.SetECCBindata(m_ExpandedCallContextDataSize, m_ExpandedCallContextData_p) == 0)
            context.FormatVariables("     ", text);
    }
    // A task in no bucket has the index -1, which is printed as 0xffffffff.
    std::snprintf(
        line, sizeof line,
        "\n     HashIndex '0x%x' HaveDecrementedAgentsTalkingNow '%s' CallTypeID '%d' InvokeID '%d' "
        "Priority '%d' RouteID '%d'\n",
        static_cast<unsigned>(m_HashIndex), m_HaveDecrementedAgentsTalkingNow ? "TRUE" : "FALSE",
        m_CallTypeID, m_InvokeID, m_Priority, m_RouteID);
    text += line;
}

int32_t TaskObj::MergeECCData(int32_t size, const uint8_t* data, int32_t payloadID) {
    GlobalObject* global = GetGlobalInformation()->PeekGlobalObject();
    const bool traceTasks = global != nullptr && global->GetTraceTaskEvents() != 0;
    // qvo-tdm's tasks have no payload id: every context merges into the task's.
    if (g_TDMMembers) payloadID = 0;
    if (traceTasks && !g_TDMMembers)
        LNQTraceMessage("MergeECCData Task ID %d:%d:%d, Payload ID %d, New Payload %d", m_TaskDay,
                        m_TaskRouterCallKey, m_TaskRouterCallKeySequenceNum, m_ECCPayloadID, payloadID);
    // A new payload id other than 0 starts a new context: with 7 stored, an incoming 9 drops the
    // old values, while an incoming 0 merges into them. This comes before the size test, so an
    // empty context with a new payload id still empties the task's.
    if (payloadID != 0 && payloadID != m_ECCPayloadID) {
        SetECCData(0, nullptr);
        m_ECCPayloadID = payloadID;
    }
    if (size <= 0) return 0;
    // Outside data are stored only once the context has read them as a well-formed image.
    ecc::ExpandedCallContext incoming;
    if (const int32_t error = incoming.SetECCBindata(size, data)) {
        QVOTraceMessage(FAIL_MULTICHANNEL, "TaskObj::MergeECCData - newECC.SetECCBindata failed!");
        return error;
    }
    // With nothing stored there is nothing to merge, and the image is kept as received.
    if (m_ExpandedCallContextDataSize == 0) return SetECCData(size, data);
    ecc::ExpandedCallContext merged;
    if (const int32_t error =
            merged.SetECCBindata(m_ExpandedCallContextDataSize, m_ExpandedCallContextData_p)) {
        QVOTraceMessage(FAIL_MULTICHANNEL, "TaskObj::MergeECCData - oldECC.SetECCBindata failed!");
        return error;
    }
    // Incoming values are laid over the stored ones, variable by variable. If the task holds a
    // first variable of 1 and a second of 2, and a second of 3 arrives, it ends with 1 and 3.
    std::vector<ecc::IDValueStruct> values;
    incoming.GetListByID(values);
    const bool traceValues = global != nullptr && global->GetTraceECCVars() != 0;
    for (const ecc::IDValueStruct& value : values) {
        // Error traces would otherwise reveal the values while tracing of them is switched off.
        const std::string shown = traceValues ? value.value : "[Expanded Call Context tracing disabled]";
        if (value.array != 0) {
            // The work is done on a local copy, so an error in any value ends the merge with the
            // task's stored context unchanged.
            if (const int32_t error =
                    merged.SetArrayValue(value.ExpandedCallVariableID, value.index, value.value)) {
                LNQTraceMessage(
                    "TaskObj::MergeECCData - error %d setting expandedCallVariableID %d[%d] to \"%s\"", error,
                    value.ExpandedCallVariableID, value.index, shown.c_str());
                return error;
            }
        } else if (const int32_t error = merged.SetScalarValue(value.ExpandedCallVariableID, value.value)) {
            LNQTraceMessage("TaskObj::MergeECCData - error %d setting expandedCallVariableID %d to \"%s\"",
                            error, value.ExpandedCallVariableID, shown.c_str());
            return error;
        }
    }
    int32_t mergedSize = 0;
    const uint8_t* image = nullptr;
    if (const int32_t error = merged.GetECCBindata(mergedSize, image)) {
        QVOTraceMessage(FAIL_MULTICHANNEL, "TaskObj::MergeECCData - oldECC.GetECCBindata failed!");
        return error;
    }
    // SetECCData copies the image while the merged context it was obtained from is still alive. A
    // merged result above the size limit gives -1 and leaves the old context in place.
    return SetECCData(mergedSize, image);
}

int32_t TaskObj::SetCheckedECCData(int32_t size, const uint8_t* data) {
    // Replaces the context instead of merging into it. An image that cannot be read also empties
    // the old one, where MergeECCData would keep it; no data at all empties it without an error.
    if (size > 0 && data != nullptr) {
        ecc::ExpandedCallContext incoming;
        if (const int32_t error = incoming.SetECCBindata(size, data)) {
            SetECCData(0, nullptr);
            return error;
        }
    }
    return SetECCData(size, data);
}

int32_t TaskObj::SetECCFromOfferApplicationTask(const KVQMsg& message) {
    // SetPeripheralVariables goes through kTaskVariableCount slots of 41 characters, so the
    // message's array must have at least as many slots, of that very width.
    char variables[kKVQCallVariableCount][kKVQCallVariableSlot];
    message.GetCallVariables(variables);
    SetPeripheralVariables(variables, 1);
    int32_t length = 0;
    const uint8_t* data = message.GetECC(length);
    // The mask of changed variables is dropped; the result speaks only of the context.
    return SetCheckedECCData(length, data);
}

int32_t TaskObj::SetContextFromStartApplicationTask(const KVQMsg& message) {
    // A start brings three texts more than an offer; the variables and the context are then taken
    // in the same way for both.
    SetApplicationString1(message.GetText(KVQField::ApplicationString1));
    SetApplicationString2(message.GetText(KVQField::ApplicationString2));
    SetScriptSelector(message.GetText(KVQField::ScriptSelector));
    return SetECCFromOfferApplicationTask(message);
}

int32_t TaskObj::SetContextFromTaskInit(const KVQTaskInitRecord& record) {
    SetPeripheralVariables(record.callVariables, 1);
    return SetCheckedECCData(record.eccSize, record.ecc);
}

int32_t TaskObj::MergeContextFromPreCall(const QVOPreRoutedCall& preCall) {
    // The slots start zeroed, so one that the pre-routed call does not fill reads as empty and
    // leaves the task's variable alone.
    char values[kTaskVariableCount][41] = {};
    preCall.GetPeripheralVariables(values);
    // Source 2 marks variables from a pre-routed call; those from messages and task init records
    // carry 1.
    SetPeripheralVariables(values, 2);
    return MergeECCData(preCall.GetExpandedCallContextDataSize(), preCall.GetExpandedCallContextData(),
                        preCall.GetECCPayloadID());
}

void TaskObj::SetPeripheralCallTypeFromServiceRequested() {
    // Sorts the requested service into the types that the dump names. For example 7 gives
    // kTransferIn, 6 gives kPick and 9 gives kPull, while a number not listed, such as 3, counts
    // as routed by the router.
    switch (m_ServiceRequested) {
        case 2:
        case 7:
            m_PeripheralCallType = task_routed_by::kTransferIn;
            break;
        case 4:
        case 6:
        case 8:
            m_PeripheralCallType = task_routed_by::kPick;
            break;
        case 5:
        case 9:
            m_PeripheralCallType = task_routed_by::kPull;
            break;
        default:
            m_PeripheralCallType = task_routed_by::kRoutedByHZX;
    }
}

void TaskObj::InitFromPreCall(const QVOPreRoutedCall& preCall) {
    // The three parts start at -1, the same value ResetValues gives them.
    int32_t day = -1;
    int32_t key = -1;
    int32_t sequence = -1;
    preCall.GetRouterCallKey(&day, &key, &sequence);
    SetTaskID({day, key, sequence});
    m_MRDomainID = preCall.GetMRDomainID();
    m_AgentSTID = preCall.GetAgentSkillTargetID();
    m_SkillGroupSTID = preCall.GetSkillGroupSkillTargetID();
    m_RouteID = preCall.GetRouteID();
    // The routed targets are kept in members of their own, so a later change of the task's agent
    // or skill group does not lose where the call was sent.
    m_RoutedAgentSTID = preCall.GetAgentSkillTargetID();
    m_RoutedSkillGroupSTID = preCall.GetSkillGroupSkillTargetID();
    m_RoutedServiceSTID = preCall.GetRoutedServiceSkillTargetID();
    m_CallTypeID = preCall.GetCallTypeID();
    m_InvokeID = preCall.GetInvokeID();
    RoutePeriph* route =
        m_Peripheral_p != nullptr ? m_Peripheral_p->GetTables().FindRoute(m_RouteID) : nullptr;
    // The task's service comes from the route in the peripheral's tables, while the routed one
    // above comes from the call itself, so the two may differ. Without a peripheral or a known
    // route it is -1.
    m_ServiceSTID = route != nullptr ? route->GetServiceSkillTargetID() : -1;
    m_ReceivedPreCall = 1;
    m_LastTaskControlMsg = task_messages::kNoMessageYet;
    m_ServiceRequested = preCall.GetServiceRequested();
    // Reads m_ServiceRequested, so it has to follow the line that sets it.
    SetPeripheralCallTypeFromServiceRequested();
    m_DelayTime = static_cast<uint64_t>(static_cast<int64_t>(preCall.GetDelayTime()));
    m_NetworkQTime = preCall.GetDelayQTime();
    m_CallQueuedByRouter = preCall.GetCallQueuedByRouter();
    MergeContextFromPreCall(preCall);
}
