/*
 * Keeps the record of one agent in one MRD: its state and mode, its tasks and their counts and
 * limits, its skill group memberships and the values shown to Qex. A task enters through AddTask
 * and leaves through RemoveTask, which take and return a numbered slot of the embedded pool, and
 * the limit setters resize that pool. Setters of Qex values compare before they store and mark a
 * change bit if the value differs, so direct assignments bypass the marking. State changes run
 * through SetAgentState, which also remembers the state a voice call started from. The ending of
 * tasks, call lookups and queue counts are left to providers reached through getter functions.
 */
#include "model/agent/mrd_list_entry.h"

#include <algorithm>
#include <cstring>

#include "controller/global_information.h"
#include "controller/global_object.h"
#include "controller/peripheral_base/peripheral_base.h"
#include "controller/time/time_helpers.h"
#include "foundation/ctrl_trace/ctrl_trace.h"
#include "foundation/lnq/lnq_trace.h"
#include "model/agent/agent.h"
#include "model/agent/agent_environment.h"
#include "model/agent/agent_line.h"
#include "model/agent/agent_skill_group.h"
#include "model/agent/seams/agent_calls.h"
#include "model/agent/seams/agent_group_statistics.h"
#include "model/agent/seams/agent_peripheral_tables.h"
#include "model/agent/seams/agent_state_records.h"
#include "model/agent/seams/agent_task_actions.h"
#include "model/agent/task_record/task_record.h"
#include "platform/byte_order.h"

IMPLEMENT_STD_CLASS(MRDListEntry, StdObject)

namespace {

using agent_env::DisplayAgentChanges;
using agent_env::Now;
using agent_env::TraceTaskEvents;

// The list holds StdObjectBase pointers, and reinterpret_cast changes the type without adjusting
// the address. This works only while the StdObjectBase part lies at the very start of a
// TaskRecord, so the base order of TaskRecord must not change without this pair of helpers.
TaskRecord* TaskOf(StdObjectBase* object) {
    return reinterpret_cast<TaskRecord*>(object);
}

// Inverse of TaskOf under the same layout condition; a task put into the list through this cast
// comes back out as the same address.
StdObjectBase* ObjectOf(TaskRecord* task) {
    return reinterpret_cast<StdObjectBase*>(task);
}

}  // namespace

// ---- event context ----

void MRDEventContext::CopyTo(uint8_t* destination) const {
    // The destination must have room for kSize bytes. Clearing it first supplies the padding and
    // the end of short texts, since the copies below write no terminator of their own.
    std::memset(destination, 0, kSize);
    // The casts keep the bit pattern, so an unset value of -1 is stored as 0xFFFFFFFF.
    platform::StoreU32(destination + 0, static_cast<uint32_t>(routerCallKeyDay));
    platform::StoreU32(destination + 4, static_cast<uint32_t>(routerCallKey));
    platform::StoreU32(destination + 8, static_cast<uint32_t>(sequenceNumber));
    platform::StoreU32(destination + 12, static_cast<uint32_t>(callID));
    platform::StoreU32(destination + 16, static_cast<uint32_t>(routedSkillGroup));
    platform::StoreU32(destination + 20, static_cast<uint32_t>(lineNumber));
    // At most 31 bytes go in from offset 24, which ends at byte 54 at the latest, so bytes 55 and
    // 56 stay zero before the wrap-up text starts at 57. That text takes at most 39 bytes and ends
    // at byte 95 at the latest.
    std::memcpy(destination + 24, dnis.data(), std::min<size_t>(dnis.size(), 31));
    std::memcpy(destination + 57, wrapupData.data(), std::min<size_t>(wrapupData.size(), 39));
}

// ---- construction ----

MRDListEntry::MRDListEntry() {
    Initialize();
}

// Initialize sets m_agentSTID to -1, so the ids have to be stored after it.
MRDListEntry::MRDListEntry(int32_t mrdID, int32_t agentSkillTargetID) {
    Initialize();
    m_mrd_id = mrdID;
    m_agentSTID = agentSkillTargetID;
    m_max_task_limit = 0;
    m_max_task_beyond_limit = 0;
    m_TalkingMode = talking_mode::kNone;
    m_oldTalkingMode = talking_mode::kNone;
    // Talk-other time is counted from 0 in the voice MRD, while -1 marks it as not kept in any
    // other. Initialize preserves whatever this element holds, so the mark has to be set here;
    // ResetSession sets it again after clearing the interval.
    m_Half[kHalfTalkOther] = mrdID == kVoiceMRD ? 0 : -1;
    m_slotPool.SetOwner(agentSkillTargetID, mrdID);
}

// Members are destroyed after this body has run, so the slots come back while m_slotPool still
// exists, and the pool's own destructor then destroys them. A task without a slot passes through
// harmlessly because ReturnSlot ignores null.
MRDListEntry::~MRDListEntry() {
    // The tasks still listed are not the entry's (they go back to their peripheral's pool or go with it),
    // but they keep no link into the entry: each leaves the list and gives back the slot it holds, which
    // goes with the entry's slot pool.
    if (m_task_list.linkOffset >= 0) {
        while (StdObjectBase* o = m_task_list.RemoveHead()) {
            m_slotPool.ReturnSlot(TaskOf(o)->GetSlot());
            TaskOf(o)->SetSlot(nullptr);
        }
    }
    for (void* block : {m_RestoreAgentHHRecord_p, m_SaveAgentHHRecord_p, m_RestoreAgentHistRecord_p,
                        m_SaveAgentHistRecord_p})
        FreeFieldBlock(block);
    FreeFieldBlock(m_agent_info_p);
    // Unlike the tasks, the memberships belong to the entry and end with it, so a pointer to one
    // must not be kept beyond the entry's life.
    for (int32_t i = 0; i < m_skill_groups.GetSize(); ++i) DestroyObject(m_skill_groups.GetAt(i));
}

void MRDListEntry::Initialize() {
    m_PermanentStatus = m_HasBeenDeleted = 0;
    m_num_tasks_in_progress = m_num_tasks_pending = 0;
    m_old_num_tasks_in_progress = m_old_num_tasks_pending = m_old_max_task_limit =
        m_old_max_task_beyond_limit = 0;
    m_max_task_limit = m_max_task_beyond_limit = 0;
    m_IsTempNotRoutable = 0;
    SetMode(0);
    m_ModeInitTime = m_TaskLevelInitTime = 0;
    m_login_count = m_not_ready_reason_code = 0;
    ClearPendingRequests();
    m_LoginTime = m_LoginTimeForTrace = m_StateInitTime = 0;
    m_DurationState = 0;
    m_RoutableInitTime = m_HZXAvailableInitTime = 0;
    m_AgentStateTraceDBCount = 0;
    m_AgentStateTraceDBTime = 0;
    m_MustBeInitialized = m_Initialized = m_LastHalfHourDataRestored = m_IsInterrupted = 0;
    m_ReasonCode = 0;
    m_AccumulatedNotReadyTime = 0;
    m_OnHoldStatusForQex = false;
    m_DirectionForQex = 0;
    m_modeWhenDisconnected = m_Interruptible = 0;
    m_PickRequests = m_PullRequests = m_PickErrors = m_PullErrors = 0;
    // This value is saved ahead of the clearing calls and written back after them, so a -1 mark
    // for an MRD without talk-other time is not lost.
    const int64_t talkOtherHalf = m_Half[kHalfTalkOther];
    ClearIntervalMembers();
    ClearSessionMembers();
    ClearTodayMembers();
    m_Half[kHalfTalkOther] = talkOtherHalf;
    m_LastAgentHH = -1;
    m_RestoreDateTime = m_SaveHHDateTime = -1;
    m_InterruptingMRDID = m_InterruptingInvokeID = -1;
    m_agentSTID = -1;
    m_AgentAvailabilityStatusForQex = -1;
    m_ActiveSkillGroupSTIDForQex = m_ActivePQIDForQex = m_ActiveCampaignIDForQex = m_ActiveQueryRuleIDForQex =
        -1;
    m_prevCampaignID = m_prevQueryRuleID = -1;
    m_prevCustomerPhoneNumber.clear();
    m_prevCustomerAccountNumber.clear();
    m_InterruptState = 1;
    m_prevAgentState = agent_state::UNKNOWN;
    m_StateBeforeCall = agent_state::UNKNOWN;
    // The member is put to UNKNOWN directly so that the next call sees a real change.
    // SetAgentState returns at once when the state is equal, and an entry already at LOGOUT would
    // then get no state mark.
    m_State = agent_state::UNKNOWN;
    SetAgentState(agent_state::LOGOUT);
    m_EventContext.Clear();
}

// Flags, ids and instance texts are cleared together, so that a flag of 0 goes with ids of -1 and
// empty texts. The override of the task limit has no flag here, just a client id and an instance
// text.
void MRDListEntry::ClearPendingRequests() {
    m_make_not_routable_req_pending = m_make_not_routable_resp_pending = 0;
    m_make_not_ready_req_pending = m_change_max_task_limit_req_pending = 0;
    m_pending_make_not_routable_invoke_id = m_pending_make_not_ready_invoke_id =
        m_pending_change_max_task_limit_invoke_id = -1;
    m_pending_make_not_routable_client_invoke_id = m_pending_make_not_ready_client_invoke_id =
        m_pending_change_max_task_limit_client_invoke_id = m_pending_override_task_limit_client_invoke_id =
            -1;
    m_pending_make_not_routable_unique_instance_id.clear();
    m_pending_make_not_ready_unique_instance_id.clear();
    m_pending_change_max_task_limit_unique_instance_id.clear();
    m_pending_override_task_limit_unique_instance_id.clear();
}

// The set of fields depends on Agent::HasTDMMembers at run time, so a new member needs a decision
// for both shapes. m_EventContext is not registered and therefore does not travel with the entry.
void MRDListEntry::DefineFields(int16_t version, int32_t withStatics) {
    StdObject::DefineFields(version, 0);
    if (version <= 0) return;
    // qvo-tdm's entry has no task limit beyond the limit, no client-side ids of pending KVQ requests, no
    // deleted mark, no precision queue, no interruptible flag, no pick and pull counts, no daily non-ACD
    // call counts, no slot pool, no owner id of its own (its agent's id is used) and no state before a
    // call. It keeps the mode when disconnected: an application path going down suspends the agents of
    // its MRDs and the next task request re-initialises them with that mode, on either side.
    const bool tdm = Agent::HasTDMMembers();
    (void)withStatics;
    STD_FIELD(m_PermanentStatus, FT_LONG);
    STD_FIELD(m_mrd_id, FT_LONG);
    STD_FIELD(m_task_list, FT_OBJECT_LIST);
    STD_FIELD(m_num_tasks_in_progress, FT_LONG);
    STD_FIELD(m_num_tasks_pending, FT_LONG);
    STD_FIELD(m_max_task_limit, FT_LONG);
    if (!tdm) STD_FIELD(m_max_task_beyond_limit, FT_LONG);
    STD_FIELD(m_old_num_tasks_in_progress, FT_LONG);
    STD_FIELD(m_old_num_tasks_pending, FT_LONG);
    STD_FIELD(m_old_max_task_limit, FT_LONG);
    if (!tdm) STD_FIELD(m_old_max_task_beyond_limit, FT_LONG);
    STD_FIELD(m_IsTempNotRoutable, FT_LONG);
    STD_FIELD(m_mode, FT_LONG);
    STD_FIELD(m_ModeInitTime, FT_TIME);
    STD_FIELD(m_TaskLevelInitTime, FT_TIME);
    STD_FIELD(m_agent_info_p, FT_C_STRING);
    STD_FIELD(m_login_count, FT_LONG);
    STD_FIELD(m_not_ready_reason_code, FT_LONG);
    STD_FIELD(m_make_not_routable_req_pending, FT_BOOL);
    STD_FIELD(m_make_not_routable_resp_pending, FT_BOOL);
    STD_FIELD(m_make_not_ready_req_pending, FT_BOOL);
    STD_FIELD(m_change_max_task_limit_req_pending, FT_BOOL);
    STD_FIELD(m_pending_make_not_routable_invoke_id, FT_LONG);
    STD_FIELD(m_pending_make_not_ready_invoke_id, FT_LONG);
    STD_FIELD(m_pending_change_max_task_limit_invoke_id, FT_LONG);
    if (!tdm) {
        STD_FIELD(m_pending_make_not_routable_client_invoke_id, FT_LONG);
        STD_FIELD(m_pending_make_not_ready_client_invoke_id, FT_LONG);
        STD_FIELD(m_pending_change_max_task_limit_client_invoke_id, FT_LONG);
        STD_FIELD(m_pending_override_task_limit_client_invoke_id, FT_LONG);
        STD_FIELD(m_pending_make_not_routable_unique_instance_id, FT_STD_STRING);
        STD_FIELD(m_pending_make_not_ready_unique_instance_id, FT_STD_STRING);
        STD_FIELD(m_pending_change_max_task_limit_unique_instance_id, FT_STD_STRING);
        STD_FIELD(m_pending_override_task_limit_unique_instance_id, FT_STD_STRING);
    }
    STD_FIELD(m_LoginTime, FT_TIME);
    STD_FIELD(m_LoginTimeForTrace, FT_TIME);
    STD_FIELD(m_State, FT_LONG);
    STD_FIELD(m_StateInitTime, FT_TIME);
    STD_FIELD(m_DurationState, FT_LONG);
    STD_FIELD(m_RoutableInitTime, FT_TIME);
    STD_FIELD(m_HZXAvailableInitTime, FT_TIME);
    STD_FIELD(m_LastAgentHH, FT_LONG);
    STD_FIELD(m_TalkingMode, FT_LONG);
    STD_FIELD(m_oldTalkingMode, FT_LONG);
    STD_FIELD(m_InterruptState, FT_LONG);
    // The names go by position: element i names m_Session[i] and m_ToInt[i], so this order must
    // follow the indexes of those arrays. A kind added in the middle of one without the other
    // would file times under the wrong names.
    static const char* const kKinds[kMRDTimeCount] = {
        "Login",       "Avail",        "NotReady",    "TalkIn",        "TalkOut",      "TalkOther",
        "WorkReady",   "WorkNotReady", "BusyOther",   "ReservedState", "Hold",         "Interrupted",
        "TalkAutoOut", "TalkReserve",  "TalkPreview", "HZXAvailInMRD", "RoutableInMRD"};
    // Same rule for m_Half and m_Today, which hold a shorter selection of kinds with indexes of
    // their own; index 3 is TalkOther here but 5 in the list above.
    static const char* const kHalfKinds[kHalfCount] = {"Login",     "Avail",         "NotReady",
                                                       "TalkOther", "HZXAvailInMRD", "RoutableInMRD"};
    // Builds the field name from its parts: kind "Avail" with family "Half" gives m_AvailTimeHalf.
    // The 8 is the size in bytes of one int64_t element.
    auto add = [this](int64_t* slot, const char* kind, const char* family) {
        AddField(slot, FT_TIME, 8, (std::string("m_") + kind + "Time" + family).c_str());
    };
    for (int i = 0; i < kHalfCount; ++i) add(&m_Half[i], kHalfKinds[i], "Half");
    for (int i = 0; i < kMRDTimeCount; ++i) add(&m_Session[i], kKinds[i], "Session");
    for (int i = 0; i < kMRDTimeCount; ++i) add(&m_ToInt[i], kKinds[i], "ToInt");
    for (int i = 0; i < kHalfCount; ++i) add(&m_Today[i], kHalfKinds[i], "Today");
    STD_FIELD(m_RestoreAgentHHRecordSize, FT_DATA_LENGTH);
    STD_FIELD(m_RestoreAgentHHRecord_p, FT_DATA_BLOCK);
    STD_FIELD(m_SaveAgentHHRecordSize, FT_DATA_LENGTH);
    STD_FIELD(m_SaveAgentHHRecord_p, FT_DATA_BLOCK);
    STD_FIELD(m_RestoreDateTime, FT_LONG);
    STD_FIELD(m_SaveHHDateTime, FT_LONG);
    STD_FIELD(m_RestoreAgentHistRecordSize, FT_DATA_LENGTH);
    STD_FIELD(m_RestoreAgentHistRecord_p, FT_DATA_BLOCK);
    STD_FIELD(m_SaveAgentHistRecordSize, FT_DATA_LENGTH);
    STD_FIELD(m_SaveAgentHistRecord_p, FT_DATA_BLOCK);
    // The array is a member and not a pointer, so it is registered as an embedded object with its
    // own size; m_slotPool below is handled likewise.
    AddField(&m_skill_groups, FT_EMBEDDED, static_cast<int32_t>(sizeof(m_skill_groups)), "m_skill_groups");
    STD_FIELD(m_AgentStateTraceDBCount, FT_LONG);
    STD_FIELD(m_AgentStateTraceDBTime, FT_TIME);
    STD_FIELD(m_MustBeInitialized, FT_BOOL);
    STD_FIELD(m_Initialized, FT_BOOL);
    STD_FIELD(m_LastHalfHourDataRestored, FT_BOOL);
    STD_FIELD(m_IsInterrupted, FT_BOOL);
    STD_FIELD(m_InterruptingMRDID, FT_LONG);
    STD_FIELD(m_InterruptingInvokeID, FT_LONG);
    STD_FIELD(m_ReasonCode, FT_LONG);
    if (!tdm) STD_FIELD(m_HasBeenDeleted, FT_BOOL);
    STD_FIELD(m_NonAcdCallInTimeHalf, FT_LONG);
    STD_FIELD(m_NonAcdCallOutTimeHalf, FT_LONG);
    STD_FIELD(m_NonAcdCallInCountHalf, FT_LONG);
    STD_FIELD(m_NonAcdCallOutCountHalf, FT_LONG);
    STD_FIELD(m_AccumulatedNotReadyTime, FT_LONG);
    STD_FIELD(m_prevAgentState, FT_LONG);
    STD_FIELD(m_AgentAvailabilityStatusForQex, FT_LONG);
    STD_FIELD(m_OnHoldStatusForQex, FT_ONE_BYTE_BOOL);
    STD_FIELD(m_DirectionForQex, FT_LONG);
    STD_FIELD(m_ActiveSkillGroupSTIDForQex, FT_LONG);
    if (!tdm) STD_FIELD(m_ActivePQIDForQex, FT_LONG);
    STD_FIELD(m_ActiveCampaignIDForQex, FT_LONG);
    STD_FIELD(m_ActiveQueryRuleIDForQex, FT_LONG);
    STD_FIELD(m_ActiveCustomerPhoneNumber, FT_STD_STRING);
    STD_FIELD(m_ActiveCustomerAccountNumber, FT_STD_STRING);
    STD_FIELD(m_prevCampaignID, FT_LONG);
    STD_FIELD(m_prevQueryRuleID, FT_LONG);
    STD_FIELD(m_prevCustomerPhoneNumber, FT_STD_STRING);
    STD_FIELD(m_prevCustomerAccountNumber, FT_STD_STRING);
    STD_FIELD(m_modeWhenDisconnected, FT_LONG);
    // Registration for qvo-tdm ends here. A field that both shapes carry has to be registered
    // above this line.
    if (tdm) return;
    STD_FIELD(m_Interruptible, FT_BOOL);
    STD_FIELD(m_PickRequests, FT_LONG);
    STD_FIELD(m_PullRequests, FT_LONG);
    STD_FIELD(m_PickErrors, FT_LONG);
    STD_FIELD(m_PullErrors, FT_LONG);
    STD_FIELD(m_NonAcdCallInTimeToday, FT_TIME);
    STD_FIELD(m_NonAcdCallInCountToday, FT_LONG);
    STD_FIELD(m_NonAcdCallOutTimeToday, FT_TIME);
    STD_FIELD(m_NonAcdCallOutCountToday, FT_LONG);
    STD_FIELD(m_agentSTID, FT_LONG);
    AddField(&m_slotPool, FT_EMBEDDED, static_cast<int32_t>(sizeof(m_slotPool)), "m_slotPool");
    STD_FIELD(m_StateBeforeCall, FT_LONG);
}

// ---- state and login ----

void MRDListEntry::SetAgentStateBeforeCall(const char* caller, int32_t newState, int32_t oldState) {
    using namespace agent_state;
    // The state before a call is followed for the voice MRD alone; in other MRDs and in qvo-tdm
    // the member stays as Initialize left it.
    if (m_mrd_id != kVoiceMRD || Agent::HasTDMMembers()) return;
    const int32_t before = m_StateBeforeCall;
    // The state is captured on the first step into a call and then held. For READY, RESERVED,
    // TALKING the step to RESERVED stores READY, and the step to TALKING finds the member no
    // longer UNKNOWN and leaves it. Work states after the call keep it too.
    if ((newState == RESERVED || newState == TALKING) && m_StateBeforeCall == UNKNOWN) {
        // An agent who was NOT_READY for the reason kReasonReturnsReady is remembered as READY.
        // The reason code is read at this moment, so a caller changing both state and reason must
        // mind which it sets first.
        m_StateBeforeCall = oldState == NOT_READY && m_ReasonCode == kReasonReturnsReady ? READY : oldState;
        if (DisplayAgentChanges()) {
            LNQTraceMessage(
                "MRDListEntry::SetAgentStateBeforeCall(%s) - oldOverAgentState %ld, newOverallAgentState "
                "%ld, "
                "StateBeforeCall %ld",
                caller, static_cast<long>(oldState), static_cast<long>(newState), static_cast<long>(before));
        }
    } else if (newState == NOT_READY || newState == READY) {
        // Reaching READY or NOT_READY ends the episode, and UNKNOWN lets the next call capture a
        // fresh state.
        m_StateBeforeCall = UNKNOWN;
        if (DisplayAgentChanges()) {
            LNQTraceMessage(
                "MRDListEntry::SetAgentStateBeforeCall(Reset %s) - oldOverAgentState %ld, "
                "newOverallAgentState "
                "%ld, StateBeforeCall %ld",
                caller, static_cast<long>(oldState), static_cast<long>(newState), static_cast<long>(before));
        }
    }
    // If a call begins during wrap-up, the state that the wrap-up leads to is kept instead:
    // WORK_NOT_READY becomes NOT_READY and WORK_READY becomes READY.
    if (m_StateBeforeCall == WORK_NOT_READY) m_StateBeforeCall = NOT_READY;
    if (m_StateBeforeCall == WORK_READY) m_StateBeforeCall = READY;
}

void MRDListEntry::SetAgentState(int32_t state) {
    // An unchanged state marks nothing and does not touch the state before the call.
    if (state == m_State) return;
    const int32_t old = m_State;
    SetAgentStateBeforeCall("MRDListEntry::SetAgentState", state, old);
    // Leaving LOGOUT marks the whole set of Qex values, whether or not they differ, so values
    // written directly while logged out are covered as well. The test needs the old state and
    // other transitions mark just the state bit.
    if (old == agent_state::LOGOUT) MarkAllQexChanged();
    m_State = state;
    MarkQexChanged(kBitState);
}

// The start time restarts even if the state is the same as before, because the early return of
// SetAgentState does not reach this method. Setting the same state again therefore brings the
// reported duration back to 0.
void MRDListEntry::SetStateAndInitTime(int32_t state) {
    SetAgentState(state);
    m_StateInitTime = Now();
    if (state == agent_state::LOGOUT && m_LoginTime == 0) Login();
}

void MRDListEntry::SetApplicationState(int32_t state, int32_t duration) {
    SetStateAndInitTime(state);
    m_DurationState = duration;
}

void MRDListEntry::Login() {
    m_LoginTime = Now();
    m_LoginTimeForTrace = MakeTraceStamp();
}

// Gives stamps that differ within one second by adding a running count to the start of the second:
// the first gets +0, the second +50000, the third +100000. A time of 0 stands for now. The stamps
// stay inside their second as long as the count times 50000 is below kTimeUnitsPerSecond.
uint64_t MRDListEntry::MakeTraceStamp(uint64_t time) {
    if (time == 0) time = Now();
    const uint64_t second = time / kTimeUnitsPerSecond * kTimeUnitsPerSecond;
    // The count belongs to the last second seen, so a time from any other second, even an earlier
    // one, starts again at +0. Both members are transferred, which lets the numbering go on after
    // a state transfer.
    if (second != m_AgentStateTraceDBTime) {
        m_AgentStateTraceDBCount = 0;
        m_AgentStateTraceDBTime = second;
    }
    return second + static_cast<uint64_t>(m_AgentStateTraceDBCount++) * 50000;
}

void MRDListEntry::SetReasonCode(int32_t reason) {
    if (reason != m_ReasonCode) MarkQexChanged(kBitReasonCode);
    m_ReasonCode = reason;
}

void MRDListEntry::RestartModeAndStateTimes() {
    m_ModeInitTime = m_StateInitTime = Now();
}

// A start of 0 means not set and gives 0. A start at or after the present also gives 0; the times
// are unsigned, and the subtraction would otherwise wrap to a huge duration.
int32_t MRDListEntry::SecondsSince(uint64_t start) const {
    if (start == 0) return 0;
    const uint64_t now = Now();
    return start >= now ? 0 : static_cast<int32_t>(TimeToSeconds(now - start));
}

int32_t MRDListEntry::GetDurationCurrentState() const {
    if (m_State == agent_state::LOGOUT) return 0;
    return SecondsSince(m_StateInitTime);
}

// ---- availability ----

bool MRDListEntry::IsAvailable() const {
    using namespace agent_state;
    // The limit itself is already full: with a limit of 3, two tasks leave room and three do not.
    // WORK_NOT_READY is not among the excluded states, so an agent in it counts as available while
    // there is room.
    return GetNumTasks() < m_max_task_limit && m_IsTempNotRoutable == 0 && m_State != LOGIN &&
           m_State != LOGOUT && m_State != NOT_READY;
}

int32_t MRDListEntry::GetAvailabilityStatus() const {
    if (!IsAvailable()) return 0;
    // Mode 1 gives status 1 and any other mode gives 2; AvailabilityText names these values, so
    // the two must change together.
    return m_mode == 1 ? 1 : 2;
}

const char* MRDListEntry::AvailabilityText(int32_t status) {
    switch (status) {
        case 1:
            return "HZXAvailable";
        case 2:
            return "AppAvailable";
        default:
            return "NotAvailable";
    }
}

bool MRDListEntry::IsBusyState() const {
    using namespace agent_state;
    // WORK_READY counts as busy but WORK_NOT_READY does not, whereas IsCallWorkState accepts both.
    return m_State == TALKING || m_State == WORK_READY || m_State == RESERVED || m_State == HOLD ||
           m_State == ACTIVE || m_State == PAUSED;
}

bool MRDListEntry::IsTaskWorkState() const {
    using namespace agent_state;
    // INTERRUPTED is task work here although IsBusyState leaves it out, so the two tests cannot
    // replace each other.
    return m_State == ACTIVE || m_State == PAUSED || m_State == INTERRUPTED;
}

bool MRDListEntry::IsCallWorkState() const {
    using namespace agent_state;
    return m_State == TALKING || m_State == WORK_NOT_READY || m_State == WORK_READY || m_State == HOLD;
}

// ---- mode ----

void MRDListEntry::SetMode(int32_t mode) {
    if (mode != m_mode) MarkQexChanged(kBitMode);
    m_mode = mode;
}

void MRDListEntry::SetInterruptible(int32_t interruptible) {
    // The flag is forced to 0 in qvo-tdm, where it is not among the registered fields either.
    m_Interruptible = Agent::HasTDMMembers() ? 0 : interruptible;
}

void MRDListEntry::RememberModeWhenDisconnected() {
    // In any other state the mode remembered earlier is kept, so a second call after the state has
    // moved on does not overwrite it.
    if (m_State == agent_state::WORK_NOT_READY) m_modeWhenDisconnected = m_mode;
}

// ---- tasks ----

void MRDListEntry::EnsureTaskList() {
    // A negative offset means that the list does not yet know where the link lies inside a
    // TaskRecord. Methods that walk the list test for this first and treat it as an empty list.
    if (m_task_list.linkOffset < 0) m_task_list.linkOffset = TaskListLinkOffset();
}

// Lists the task and gives it a slot, but leaves the task counts alone; those are kept through the
// increment and decrement methods. The task must not be listed already, since its old slot pointer
// is overwritten here.
void MRDListEntry::AddTask(TaskRecord* task) {
    if (task == nullptr) return;
    EnsureTaskList();
    // TaskListLinkOffset may have no offset to give. The task is then neither listed nor given a
    // slot, so nothing has to be undone.
    if (m_task_list.linkOffset < 0) return;
    // qvo-tdm's entry holds no media-login slots.
    task->SetSlot(Agent::HasTDMMembers() ? nullptr : m_slotPool.GetAvailableSlot());
    m_task_list.AddTail(ObjectOf(task));
}

void MRDListEntry::RemoveTask(TaskRecord* task) {
    if (task == nullptr || m_task_list.linkOffset < 0) return;
    // A task counts as listed if its link says so or if it is the head; the second test covers a
    // task that stands alone in the list and has no neighbours. Anything else must not be
    // unlinked.
    if (m_task_list.LinkOf(ObjectOf(task)).IsLinked() || m_task_list.first == ObjectOf(task))
        m_task_list.Unlink(ObjectOf(task));
    // The slot goes back even if the task was not found in the list. Clearing the pointer
    // afterwards keeps a repeated call from returning the same slot twice, as ReturnSlot ignores
    // null.
    m_slotPool.ReturnSlot(task->GetSlot());
    task->SetSlot(nullptr);
}

// All three parts of the id must match, because tasks may share a day and router call key and
// differ in the sequence number alone.
TaskRecord* MRDListEntry::FindTask(int32_t day, int32_t routerCallKey, int32_t sequenceNumber) const {
    if (m_task_list.linkOffset < 0) return nullptr;
    for (StdObjectBase* o = m_task_list.first; o != nullptr; o = m_task_list.Next(o)) {
        const TaskID id = TaskOf(o)->GetTaskID();
        if (id.day == day && id.routerCallKey == routerCallKey && id.sequenceNumber == sequenceNumber)
            return TaskOf(o);
    }
    return nullptr;
}

bool MRDListEntry::HasActiveOrPausedTaskForService(int32_t serviceSkillTargetID) const {
    if (m_task_list.linkOffset < 0) return false;
    for (StdObjectBase* o = m_task_list.first; o != nullptr; o = m_task_list.Next(o)) {
        const TaskRecord& task = *TaskOf(o);
        const int32_t state = task.GetState();
        if ((state == task_state::TS_ACTIVE || state == task_state::TS_PAUSED) &&
            task.GetServiceSkillTargetID() == serviceSkillTargetID)
            return true;
    }
    return false;
}

bool MRDListEntry::HasPausedTask() const {
    if (m_task_list.linkOffset < 0) return false;
    for (StdObjectBase* o = m_task_list.first; o != nullptr; o = m_task_list.Next(o))
        if (TaskOf(o)->GetState() == task_state::TS_PAUSED) return true;
    return false;
}

// The result is a snapshot, so a caller can add or remove tasks while going through it. It does
// not keep the tasks alive.
std::vector<TaskRecord*> MRDListEntry::ListTasks() const {
    std::vector<TaskRecord*> tasks;
    if (m_task_list.linkOffset < 0) return tasks;
    for (StdObjectBase* o = m_task_list.first; o != nullptr; o = m_task_list.Next(o))
        tasks.push_back(TaskOf(o));
    return tasks;
}

// Matches are appended and the vector is not cleared first, so the total traced at the end
// includes whatever the caller had in it. A null vector or an id of 0 or below adds nothing.
void MRDListEntry::FindTaskObjByAgentSTID(std::vector<TaskRecord*>* found, int32_t agentSkillTargetID) const {
    if (found == nullptr || agentSkillTargetID <= 0) {
        if (TraceTaskEvents()) {
            LNQTraceMessage(
                "MRDListEntry::FindTaskObjByAgentSTID - Invalid AgentSTID   %ld / Invalid Memory pointer "
                "0x%x",
                static_cast<long>(agentSkillTargetID), found != nullptr ? 1u : 0u);
        }
        return;
    }
    if (m_task_list.linkOffset >= 0) {
        for (StdObjectBase* o = m_task_list.first; o != nullptr; o = m_task_list.Next(o))
            if (TaskOf(o)->GetAgentSkillTargetID() == agentSkillTargetID) found->push_back(TaskOf(o));
    }
    if (TraceTaskEvents()) {
        LNQTraceMessage(
            "MRDListEntry::FindTaskObjByAgentSTID - Total task for the agent %ld in the MRD %ld : %ld ",
            static_cast<long>(agentSkillTargetID), static_cast<long>(m_mrd_id),
            static_cast<long>(found->size()));
    }
}

void MRDListEntry::EndAllTasks(int32_t disposition) {
    if (m_task_list.linkOffset < 0) return;
    PeripheralAgentTables& tables = GetPeripheralAgentTables();
    Agent* agent = nullptr;
    for (StdObjectBase* o = m_task_list.first; o != nullptr;) {
        // Ending a task may take it out of this list, so the successor is read before the task is
        // handed over. The other loops that end tasks do the same.
        StdObjectBase* next = m_task_list.Next(o);
        TaskRecord& task = *TaskOf(o);
        // The disposition is set ahead of the ending call so that the code ending the task finds
        // it in the record.
        task.SetHZXDisposition(disposition);
        const int32_t id = task.GetAgentSkillTargetID();
        // The agent is looked up again only when the id changes or the last lookup failed, so a
        // run of tasks of one agent costs a single lookup.
        if (agent == nullptr || agent->GetSkillTargetID() != id) agent = tables.FindAgent(id);
        // Without an agent, or without a peripheral of that agent, the task is not ended here; it
        // has its new disposition but stays listed.
        if (agent == nullptr) {
            QVOTraceMessage(FAIL_AGENT, "MRDListEntry::EndAllTasks - Agent:%d not found!", id);
        } else if (agent->GetPeripheral() != nullptr) {
            GetAgentTaskEnding().TerminateAgentTask(*agent->GetPeripheral(), *agent, *this, task);
        }
        o = next;
    }
}

// Ends just the tasks still waiting for their init and returns how many there were. Without a
// peripheral nothing is ended and the result is 0.
int32_t MRDListEntry::EndStaleTasks(Agent& agent) {
    constexpr int32_t kStaleTaskDisposition = 51;
    PeripheralBase* peripheral = agent.GetPeripheral();
    if (peripheral == nullptr || m_task_list.linkOffset < 0) return 0;
    int32_t ended = 0;
    for (StdObjectBase* o = m_task_list.first; o != nullptr;) {
        StdObjectBase* next = m_task_list.Next(o);
        TaskRecord& task = *TaskOf(o);
        if (task.IsAwaitingTaskInit()) {
            task.SetHZXDisposition(kStaleTaskDisposition);
            GetAgentTaskEnding().TerminateAgentTask(*peripheral, agent, *this, task);
            ++ended;
        }
        o = next;
    }
    return ended;
}

// Matching tasks go through EndTask, which needs no agent, so agent may be null; it serves just
// for closing the state record.
void MRDListEntry::EndTasksForService(int32_t serviceSkillTargetID, Agent* agent, PeripheralBase* peripheral,
                                      int32_t disposition, bool closeRecord) {
    if (peripheral == nullptr || m_task_list.linkOffset < 0) return;
    for (StdObjectBase* o = m_task_list.first; o != nullptr;) {
        StdObjectBase* next = m_task_list.Next(o);
        if (TaskOf(o)->GetServiceSkillTargetID() == serviceSkillTargetID) {
            TaskOf(o)->SetHZXDisposition(disposition);
            GetAgentTaskEnding().EndTask(*peripheral, *TaskOf(o));
        }
        o = next;
    }
    // The record is closed once, after the loop, and also when no task matched. The early return
    // above skips it if there is no peripheral or the list was never set up.
    if (closeRecord && agent != nullptr) GetAgentStateRecords().CloseAgentStateRecord(*peripheral, *agent);
}

// Works as EndTasksForService does but selects by skill group; a change to the walk or to closing
// the record belongs in both.
void MRDListEntry::EndTasksForSkillGroup(int32_t skillGroupSkillTargetID, Agent* agent,
                                         PeripheralBase* peripheral, int32_t disposition, bool closeRecord) {
    if (peripheral == nullptr || m_task_list.linkOffset < 0) return;
    for (StdObjectBase* o = m_task_list.first; o != nullptr;) {
        StdObjectBase* next = m_task_list.Next(o);
        if (TaskOf(o)->GetSkillGroupSkillTargetID() == skillGroupSkillTargetID) {
            TaskOf(o)->SetHZXDisposition(disposition);
            GetAgentTaskEnding().EndTask(*peripheral, *TaskOf(o));
        }
        o = next;
    }
    if (closeRecord && agent != nullptr) GetAgentStateRecords().CloseAgentStateRecord(*peripheral, *agent);
}

// Reduces the tasks of one skill group to a single state by rank: ACTIVE, WORK_READY, PAUSED,
// RESERVED, INTERRUPTED, then NOT_ACTIVE if nothing applies. With one paused, one offered and one
// wrap-up task the result is WORK_READY. A null membership gives LOGOUT.
int32_t MRDListEntry::GetSkillGroupStateFromTasks(const AgentSkillGroup* membership) const {
    using namespace agent_state;
    if (membership == nullptr) return LOGOUT;
    int32_t result = NOT_ACTIVE;
    if (m_task_list.linkOffset < 0) return result;
    for (StdObjectBase* o = m_task_list.first; o != nullptr; o = m_task_list.Next(o)) {
        const TaskRecord& task = *TaskOf(o);
        if (task.GetSkillGroupSkillTargetID() != membership->GetSkillTargetID()) continue;
        switch (task.GetState()) {
            case task_state::TS_ACTIVE:
                // Nothing ranks above ACTIVE, so the remaining tasks need not be looked at.
                return ACTIVE;
            case task_state::TS_WRAPUP:
                result = WORK_READY;
                break;
            case task_state::TS_PAUSED:
                // Each lower rank checks that no higher one has been found, which makes the result
                // independent of the order of the tasks in the list.
                if (result != WORK_READY) result = PAUSED;
                break;
            // A task whose state is still 0 is treated like an offered one and reserves the agent.
            case 0:
            case task_state::TS_OFFERED:
                if (result != WORK_READY && result != PAUSED) result = RESERVED;
                break;
            case task_state::TS_INTERRUPTED:
                if (result != WORK_READY && result != PAUSED && result != RESERVED) result = INTERRUPTED;
                break;
            default:
                // TS_NOT_READY and the states above it give no state of their own.
                break;
        }
    }
    return result;
}

void MRDListEntry::SetNumTasksInProgress(int32_t n) {
    // The old count is the value one call back, not the value at the last CheckTaskLevelChange:
    // going 0, 1, 2 leaves 1 here. The count must be saved before the new one is stored.
    m_old_num_tasks_in_progress = m_num_tasks_in_progress;
    if (n != m_num_tasks_in_progress) MarkQexChanged(kBitTasksInProgress);
    m_num_tasks_in_progress = n;
}

void MRDListEntry::SetNumTasksPending(int32_t n) {
    // Same one-step history as for tasks in progress, but no Qex bit is marked for pending tasks.
    m_old_num_tasks_pending = m_num_tasks_pending;
    m_num_tasks_pending = n;
}

// The entry and the membership count the same task separately, so both have to move together. A
// null membership changes the entry's count alone.
void MRDListEntry::IncrementNumTasksInProgress(AgentSkillGroup* membership) {
    SetNumTasksInProgress(m_num_tasks_in_progress + 1);
    if (membership != nullptr) membership->IncrementNumTasksInProgress();
}

void MRDListEntry::DecrementNumTasksInProgress(AgentSkillGroup* membership) {
    // The count is held at zero or above: a decrement at 0 is traced and stores 0. The membership
    // is still told to decrement, since it keeps a count of its own.
    if (m_num_tasks_in_progress <= 0) {
        QVOTraceMessage(
            FAIL_AGENT,
            "MRDListEntry::DecrementNumTasksInProgress -- NumTasksInProgress=%d. Cannot decrement it.  "
            "Will set to zero",
            m_num_tasks_in_progress);
        SetNumTasksInProgress(0);
    } else {
        SetNumTasksInProgress(m_num_tasks_in_progress - 1);
    }
    if (membership != nullptr) membership->DecrementNumTasksInProgress();
}

// Sets the count to 1 whatever it was before, in the entry and, if given, in the membership.
void MRDListEntry::SetOneTaskInProgress(AgentSkillGroup* membership) {
    SetNumTasksInProgress(1);
    if (membership != nullptr) membership->SetOneTaskInProgress();
}

void MRDListEntry::ClearTasksInProgress(AgentSkillGroup* membership) {
    SetNumTasksInProgress(0);
    if (membership != nullptr) membership->ClearTasksInProgress();
}

void MRDListEntry::IncrementNumTasksPending() {
    SetNumTasksPending(m_num_tasks_pending + 1);
}

void MRDListEntry::DecrementNumTasksPending() {
    // Pending tasks have the same floor at zero, with no membership to keep in step.
    if (m_num_tasks_pending <= 0) {
        QVOTraceMessage(
            FAIL_AGENT,
            "DecrementNumTasksPending -- NumTasksPending=%d. Cannot decrement it. Will set to zero",
            m_num_tasks_pending);
        SetNumTasksPending(0);
        return;
    }
    SetNumTasksPending(m_num_tasks_pending - 1);
}

void MRDListEntry::ResizeSlotPool() {
    if (Agent::HasTDMMembers()) return;
    // With a limit of 3 and 2 beyond it the pool limit is 5: slots 1 to 5 return to the free list,
    // while a slot 6 is set aside and later deleted. Both limits must be stored before this is
    // called.
    m_slotPool.SetLimit(m_max_task_limit + m_max_task_beyond_limit);
}

void MRDListEntry::SetMaxTaskLimit(int32_t n) {
    if (n == m_max_task_limit) return;
    m_old_max_task_limit = m_max_task_limit;
    // A negative limit becomes 0. The early return compares the raw value, so -1 against a limit
    // of 0 passes it, but the second comparison then marks no change.
    const int32_t limit = std::max(n, 0);
    if (limit != m_max_task_limit) MarkQexChanged(kBitMaxTaskLimit);
    m_max_task_limit = limit;
    ResizeSlotPool();
}

void MRDListEntry::SetMaxTaskBeyondLimit(int32_t n) {
    // qvo-tdm has no limit beyond the task limit: it stays 0.
    if (n == m_max_task_beyond_limit || Agent::HasTDMMembers()) return;
    m_old_max_task_beyond_limit = m_max_task_beyond_limit;
    m_max_task_beyond_limit = std::max(n, 0);
    ResizeSlotPool();
}

// Reports a change of the task count or limit once: it restarts the task level time, takes the
// present values as the old ones and returns 1. The next call returns 0 until something changes
// again. The limit beyond the task limit is not compared.
int MRDListEntry::CheckTaskLevelChange() {
    if (GetNumTasks() == GetOldNumTasks() && m_max_task_limit == m_old_max_task_limit) return 0;
    m_TaskLevelInitTime = Now();
    m_old_num_tasks_pending = m_num_tasks_pending;
    m_old_num_tasks_in_progress = m_num_tasks_in_progress;
    m_old_max_task_limit = m_max_task_limit;
    return 1;
}

// ---- memberships ----

void MRDListEntry::AddSkillGroup(AgentSkillGroup* membership) {
    // The entry takes ownership, as its destructor destroys the memberships in this array.
    m_skill_groups.Add(membership);
}

void MRDListEntry::SetSkillGroup(int32_t index, AgentSkillGroup* membership) {
    // A membership already at this index is replaced without being destroyed here, so the caller
    // must still deal with it.
    m_skill_groups.SetAtGrow(index, membership);
}

// An index outside the array gives null, which the two lookups below turn into -1.
AgentSkillGroup* MRDListEntry::GetSkillGroup(int32_t index) const {
    if (index < 0 || index >= m_skill_groups.GetSize()) return nullptr;
    return m_skill_groups.GetAt(index);
}

int32_t MRDListEntry::GetSkillGroupSkillTargetID(int32_t index) const {
    const AgentSkillGroup* membership = GetSkillGroup(index);
    return membership != nullptr ? membership->GetSkillTargetID() : -1;
}

int32_t MRDListEntry::GetSkillGroupPeripheralNumber(int32_t index) const {
    AgentSkillGroup* membership = GetSkillGroup(index);
    return membership != nullptr ? membership->GetSkillGroupPeripheralNumber() : -1;
}

// The first match in array order wins, so the order in which memberships were added decides
// between several active ones.
int32_t MRDListEntry::GetFirstActiveSkillGroup() const {
    for (int32_t i = 0; i < m_skill_groups.GetSize(); ++i) {
        const AgentSkillGroup* membership = m_skill_groups.GetAt(i);
        if (membership != nullptr && membership->IsActive()) return membership->GetSkillTargetID();
    }
    return -1;
}

bool MRDListEntry::AnySkillGroupWithCallsQueued() const {
    for (int32_t i = 0; i < m_skill_groups.GetSize(); ++i) {
        const AgentSkillGroup* membership = m_skill_groups.GetAt(i);
        // Groups the agent is logged out of are passed over, so their queued calls do not count
        // for this agent.
        if (membership == nullptr || membership->GetState() == agent_state::LOGOUT) continue;
        AgentGroupPerform* group = membership->GetActiveSkillGroup();
        if (group != nullptr && GetAgentGroupStatistics().QueuedCallCount(*group) > 0) return true;
    }
    return false;
}

// ---- event context ----

void MRDListEntry::SetEventContextFromCall(const Call* call) {
    if (call == nullptr) return;
    const AgentCalls::EventContextValues v = GetAgentCalls().GetEventContextValues(*call);
    m_EventContext.callID = v.callID;
    // A day of 0 or -1 means that the call has no router call key. The earlier pair is then kept,
    // and day and key are written together so that they cannot come from different calls.
    if (v.routerCallKeyDay != -1 && v.routerCallKeyDay != 0) {
        m_EventContext.routerCallKeyDay = v.routerCallKeyDay;
        m_EventContext.routerCallKey = v.routerCallKey;
    }
    m_EventContext.sequenceNumber = v.sequenceNumber;
    m_EventContext.routedSkillGroup = v.routedSkillGroupSkillTargetID;
    // Both texts are cut to the lengths that CopyTo can place, 31 and 39 bytes.
    m_EventContext.dnis = v.dnis.substr(0, 31);
    m_EventContext.wrapupData = v.wrapupData.substr(0, 39);
    m_EventContext.lineNumber = v.alertingLineHandle + 1;
}

void MRDListEntry::SetEventContextFromLine(int32_t lineIndex, const AgentInstrument* instrument,
                                           const std::string& deviceText, PeripheralBase* peripheral) {
    if (lineIndex == -1 || instrument == nullptr || peripheral == nullptr) return;
    const AgentLine* line = instrument->GetLineByIndex(lineIndex);
    // An idle or unknown line carries no call, and the context keeps describing the previous
    // event.
    if (line == nullptr || line->GetLineState() == line_state::LS_IDLE ||
        line->GetLineState() == line_state::LS_UNKNOWN)
        return;
    // Values the line lacks do not overwrite the context: a call id of -1 is skipped here, and a
    // missing router call key below.
    if (line->GetConnection().m_CallID != -1) m_EventContext.callID = line->GetConnection().m_CallID;
    if (line->GetRouterCallKeyDay() != -1 && line->GetRouterCallKeyDay() != 0) {
        m_EventContext.routerCallKeyDay = line->GetRouterCallKeyDay();
        m_EventContext.routerCallKey = line->GetRouterCallKey();
    }
    // If no call is found for the line, the sequence number, skill group and texts keep their
    // earlier values, while the line number is still updated.
    if (Call* call = GetAgentCalls().FindCallOfLine(*peripheral, line->GetConnection(), deviceText)) {
        const AgentCalls::EventContextValues v = GetAgentCalls().GetEventContextValues(*call);
        m_EventContext.sequenceNumber = v.sequenceNumber;
        m_EventContext.routedSkillGroup = v.routedSkillGroupSkillTargetID;
        m_EventContext.dnis = v.dnis.substr(0, 31);
        m_EventContext.wrapupData = v.wrapupData.substr(0, 39);
    }
    m_EventContext.lineNumber = lineIndex + 1;
}

void MRDListEntry::SetEventContextFromTask(const TaskRecord* task) {
    if (task == nullptr) return;
    const TaskID id = task->GetTaskID();
    // A task has no call id, so one left over from an earlier call is removed. The router call key
    // is taken over without the test for 0 or -1 that calls go through.
    m_EventContext.callID = -1;
    m_EventContext.routerCallKeyDay = id.day;
    m_EventContext.routerCallKey = id.routerCallKey;
    m_EventContext.sequenceNumber = id.sequenceNumber;
    m_EventContext.routedSkillGroup = task->GetSkillGroupSkillTargetID();
    m_EventContext.dnis = task->GetScriptSelector().substr(0, 31);
    m_EventContext.wrapupData = task->GetWrapupData().substr(0, 39);
    const SlotObj* slot = task->GetSlot();
    // The slot index, 1 upward, takes the place of a line number. In qvo-tdm a listed task has no
    // slot and gets -1.
    m_EventContext.lineNumber = slot != nullptr ? slot->GetIndex() : -1;
}

// ---- Zelvo values ----

int32_t MRDListEntry::UpdateAvailabilityStatusForQex() {
    // The status is derived from state, limit and task count, but their setters do not refresh it,
    // so this has to be called after they change.
    const int32_t status = GetAvailabilityStatus();
    if (status != m_AgentAvailabilityStatusForQex) MarkQexChanged(kBitAvailability);
    m_AgentAvailabilityStatusForQex = status;
    return status;
}

void MRDListEntry::SetActiveSkillGroupAndPQ(int32_t skillGroupSkillTargetID, int32_t pqID) {
    // qvo-tdm keeps no precision queue: its member stays -1.
    if (!Agent::HasTDMMembers()) {
        if (pqID != m_ActivePQIDForQex) MarkQexChanged(kBitActivePQ);
        m_ActivePQIDForQex = pqID;
    }
    // The skill group is replaced only when no precision queue is given. Group 5001 with queue 0
    // stores 5001; group 5002 with queue 7 then stores the queue and leaves 5001 in place.
    if (pqID != 0) return;
    if (skillGroupSkillTargetID != m_ActiveSkillGroupSTIDForQex) MarkQexChanged(kBitActiveSkillGroup);
    m_ActiveSkillGroupSTIDForQex = skillGroupSkillTargetID;
}

void MRDListEntry::SetActiveCampaignIDForQex(int32_t id) {
    if (id != m_ActiveCampaignIDForQex) MarkQexChanged(kBitCampaign);
    m_ActiveCampaignIDForQex = id;
}

void MRDListEntry::SetActiveQueryRuleIDForQex(int32_t id) {
    if (id != m_ActiveQueryRuleIDForQex) MarkQexChanged(kBitQueryRule);
    m_ActiveQueryRuleIDForQex = id;
}

void MRDListEntry::SetActiveCustomerPhoneNumber(const std::string& text) {
    if (text != m_ActiveCustomerPhoneNumber) MarkQexChanged(kBitCustomerPhone);
    m_ActiveCustomerPhoneNumber = text;
}

void MRDListEntry::SetActiveCustomerAccountNumber(const std::string& text) {
    if (text != m_ActiveCustomerAccountNumber) MarkQexChanged(kBitCustomerAccount);
    m_ActiveCustomerAccountNumber = text;
}

void MRDListEntry::SetOnHoldStatusForQex(bool on) {
    if (on != m_OnHoldStatusForQex) MarkQexChanged(kBitOnHold);
    m_OnHoldStatusForQex = on;
}

void MRDListEntry::SetDirectionForQex(int32_t direction) {
    if (direction != m_DirectionForQex) MarkQexChanged(kBitDirection);
    m_DirectionForQex = direction;
}

// ---- other ----

void MRDListEntry::CountPickPull(int32_t kind, bool granted) {
    if (Agent::HasTDMMembers()) return;  // qvo-tdm counts no picks and pulls
    // Kind 44 is a pick and 45 a pull; other kinds are not counted. A refused request raises the
    // error count alone, so the total asked for is requests plus errors.
    if (kind == 44) {
        ++(granted ? m_PickRequests : m_PickErrors);
    } else if (kind == 45) {
        ++(granted ? m_PullRequests : m_PullErrors);
    }
}

void MRDListEntry::SetAgentInfo(const char* text) {
    // The old text is freed before the new one is copied, so text must not point into the entry's
    // own agent info.
    FreeFieldBlock(m_agent_info_p);
    m_agent_info_p = CopyFieldText(text);
}

// Clears the login, counts, limits and mode but keeps the session times and pending requests,
// which ResetSession clears. Counts, limits and mode are assigned without marking Qex bits; the
// next step out of LOGOUT marks the whole set.
void MRDListEntry::ResetToLoggedOut() {
    SetAgentState(agent_state::LOGOUT);
    m_num_tasks_in_progress = m_num_tasks_pending = 0;
    m_max_task_limit = m_max_task_beyond_limit = 0;
    m_old_num_tasks_in_progress = m_old_num_tasks_pending = m_old_max_task_limit = 0;
    m_mode = 0;
    m_ModeInitTime = Now();
    FreeFieldBlock(m_agent_info_p);
    // The pointer must not outlive its block, because SetAgentInfo and the destructor free
    // whatever it holds.
    m_agent_info_p = nullptr;
    ClearLoginTime();
    m_StateInitTime = Now();
    m_DurationState = 0;
    m_RoutableInitTime = 0;
    m_login_count = 0;
    // Both limits are 0 now, so the pool limit is 0 as well. Slots still held by tasks have an
    // index of at least 1 and go to the pool's removed list when they return.
    ResizeSlotPool();
}

// Clears the session but does not change m_State or end any task; tasks still listed stay listed
// although the counts go to 0. Interval and daily times survive unless withInterval is set.
void MRDListEntry::ResetSession(bool withInterval) {
    m_num_tasks_in_progress = m_num_tasks_pending = 0;
    m_old_num_tasks_in_progress = m_old_num_tasks_pending = m_old_max_task_limit =
        m_old_max_task_beyond_limit = 0;
    m_IsTempNotRoutable = 0;
    m_max_task_limit = m_max_task_beyond_limit = 0;
    m_mode = 0;
    FreeFieldBlock(m_agent_info_p);
    m_agent_info_p = nullptr;
    ClearPendingRequests();
    m_login_count = m_not_ready_reason_code = 0;
    m_LastAgentHH = -1;
    m_TalkingMode = m_oldTalkingMode = talking_mode::kNone;
    m_AgentStateTraceDBCount = 0;
    m_AgentStateTraceDBTime = 0;
    ClearSessionMembers();
    if (withInterval) {
        for (int64_t& t : m_ToInt) t = 0;
        for (int64_t& t : m_Half) t = 0;
        for (int kind :
             {kHalfLogin, kHalfAvail, kHalfNotReady, kHalfTalkOther, kHalfHZXAvailInMRD, kHalfRoutable})
            m_Today[kind] = 0;
        // The loop above has also zeroed the -1 mark, so it is restored for MRDs other than voice.
        m_Half[kHalfTalkOther] = m_mrd_id == kVoiceMRD ? 0 : -1;
        m_PickRequests = m_PullRequests = m_PickErrors = m_PullErrors = 0;
    }
    // The non-ACD call figures, daily ones included, are cleared even when the interval is kept.
    m_NonAcdCallInTimeHalf = m_NonAcdCallOutTimeHalf = m_NonAcdCallInCountHalf = m_NonAcdCallOutCountHalf = 0;
    m_NonAcdCallInTimeToday = m_NonAcdCallOutTimeToday = 0;
    m_NonAcdCallInCountToday = m_NonAcdCallOutCountToday = 0;
    // This goes through the setter so that a reason code other than 0 is marked as changed; the
    // Qex values after it are assigned directly.
    SetReasonCode(0);
    m_AgentAvailabilityStatusForQex = -1;
    m_OnHoldStatusForQex = false;
    m_DirectionForQex = 0;
    m_ActiveSkillGroupSTIDForQex = m_ActivePQIDForQex = -1;
    m_modeWhenDisconnected = m_Interruptible = 0;
    m_EventContext.Clear();
    // This has to follow the clearing of both limits, from which the new pool limit is computed.
    ResizeSlotPool();
}
