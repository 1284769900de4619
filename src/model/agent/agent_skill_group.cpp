/*
 * Keeps one agent's membership in a skill group: its state, reason, task count, times and
 * statistics counters. Counts enter through AddToElement, which adds to the current half-hour
 * object, passes the amount to the linked skill group's statistics and marks the change at the
 * agent's MRD entry. Two half-hour objects, current and base, are made on first use and shared by
 * the day, session and logout methods. Setters of real-time values mark a change bit when the
 * value differs, and IsQexRTAnyDataChanged tests those bits. The record methods add the current
 * object's counters into a caller's array of numbered fields.
 */
#include "model/agent/agent_skill_group.h"

#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstring>
#include <string>

#include "controller/time/time_helpers.h"
#include "foundation/ctrl_trace/ctrl_trace.h"
#include "foundation/lnq/lnq_state.h"
#include "foundation/lnq/lnq_trace.h"
#include "messages/peripheral/texts/agent_names.h"
#include "model/agent/agent.h"
#include "model/agent/agent_environment.h"
#include "model/agent/agent_skill_group_tables.h"
#include "model/agent/agent_state_times.h"
#include "model/agent/mrd_list_entry.h"
#include "model/agent/seams/agent_group_statistics.h"
#include "model/agent/seams/agent_peripheral_settings.h"
#include "model/agent/seams/agent_peripheral_tables.h"

using namespace agent_skill_group_tables;

IMPLEMENT_STD_CLASS(AgentSkillGroup, StdObject)

// ---- life ----

AgentSkillGroup::AgentSkillGroup() {
    // The array gets its full size here because SetAttributeIDs and ClearAttributeIDs index every
    // slot without checking or growing it.
    m_AttributeIDs.SetSize(kAttributeCount);
    for (int i = 0; i < kAttributeCount; ++i) m_AttributeIDs[i] = 0;
}

// Delegates to the default constructor so that the attribute array is sized. The agent pointer is
// only stored; the membership does not own it.
AgentSkillGroup::AgentSkillGroup(Agent* agent, int32_t skillTargetID, int32_t mrdID,
                                 int32_t skillGroupPeripheralNumber)
    : AgentSkillGroup() {
    m_Agent = agent;
    m_SkillTargetID = skillTargetID;
    m_MRDomainID = mrdID;
    m_SkillGroupPeripheralNumber = skillGroupPeripheralNumber;
}

// Releases what the membership owns: both half-hour objects and the four record blocks. The agent
// and the active skill group are only referenced and stay alive.
AgentSkillGroup::~AgentSkillGroup() {
    DestroyObject(m_CurrentWZUHHData);
    DestroyObject(m_BaseWZUHHData);
    for (void* block : {m_RestoreAgentSkillGroupHHRecord, m_SaveAgentSkillGroupHHRecord,
                        m_RestoreAgentSkillGroupHistRecord, m_SaveAgentSkillGroupHistRecord})
        FreeFieldBlock(block);
}

// Registers the members with the base class by name and type. A version of 0 or less registers the
// base fields only. Each FT_DATA_LENGTH field stands directly before the FT_DATA_BLOCK it
// measures, so keep these pairs together when adding fields.
void AgentSkillGroup::DefineFields(int16_t version, int32_t withStatics) {
    StdObject::DefineFields(version, 0);
    if (version <= 0) return;
    STD_FIELD(m_Status, FT_LONG);
    STD_FIELD(m_PermanentStatus, FT_LONG);
    STD_FIELD(m_SkillTargetID, FT_LONG);
    STD_FIELD(m_MRDomainID, FT_LONG);
    STD_FIELD(m_SkillGroupPeripheralNumber, FT_LONG);
    STD_FIELD(m_SkillGroupMemberConfigured, FT_BOOL);
    STD_FIELD(m_DurationState, FT_LONG);
    STD_FIELD(m_State, FT_LONG);
    STD_FIELD(m_ReasonCode, FT_LONG);
    STD_FIELD(m_SkillGroupNotRemoved, FT_BOOL);
    STD_FIELD(m_PQSkillGroup, FT_LONG);
    STD_FIELD(m_NumTasksInProgress, FT_LONG);
    STD_FIELD(m_HasBeenUnconfigured, FT_BOOL);
    STD_FIELD(m_HasBeenDeleted, FT_BOOL);
    STD_FIELD(m_StateWhenMadeNotReady, FT_LONG);
    STD_FIELD(m_StateWhenInterrupted, FT_LONG);
    STD_FIELD(m_LastTaskDay, FT_LONG);
    STD_FIELD(m_LastTaskRouterCallKey, FT_LONG);
    STD_FIELD(m_LastTaskRouterCallKeySequenceNum, FT_LONG);
    STD_FIELD(m_EventThatCausedLastStateChange, FT_LONG);
    STD_FIELD(m_LoginTime, FT_TIME);
    STD_FIELD(m_StateInitTimeRaw, FT_TIME);
    STD_FIELD(m_BeginNewDayTime, FT_TIME);
    STD_FIELD(m_AvailTimeSession, FT_TIME);
    STD_FIELD(m_NotReadyTimeSession, FT_TIME);
    STD_FIELD(m_TalkInTimeSession, FT_TIME);
    STD_FIELD(m_TalkOutTimeSession, FT_TIME);
    STD_FIELD(m_TalkOtherTimeSession, FT_TIME);
    STD_FIELD(m_WorkReadyTimeSession, FT_TIME);
    STD_FIELD(m_WorkNotReadyTimeSession, FT_TIME);
    STD_FIELD(m_BusyOtherSession, FT_TIME);
    STD_FIELD(m_ReservedStateTimeSession, FT_TIME);
    STD_FIELD(m_HoldTimeSession, FT_TIME);
    STD_FIELD(m_InterruptedTimeSession, FT_TIME);
    STD_FIELD(m_TalkAutoOutTimeSession, FT_TIME);
    STD_FIELD(m_TalkReserveTimeSession, FT_TIME);
    STD_FIELD(m_TalkPreviewTimeSession, FT_TIME);
    STD_FIELD(m_TalkingMode, FT_LONG);
    STD_FIELD(m_Agent, FT_OBJECT_REF);
    STD_FIELD(m_ActiveSkillGroup, FT_OBJECT_REF);
    STD_FIELD(m_CurrentWZUHHData, FT_OBJECT_REF);
    STD_FIELD(m_BaseWZUHHData, FT_OBJECT_REF);
    STD_FIELD(m_RestoreAgentSkillGroupHHRecordSize, FT_DATA_LENGTH);
    STD_FIELD(m_RestoreAgentSkillGroupHHRecord, FT_DATA_BLOCK);
    STD_FIELD(m_SaveAgentSkillGroupHHRecordSize, FT_DATA_LENGTH);
    STD_FIELD(m_SaveAgentSkillGroupHHRecord, FT_DATA_BLOCK);
    STD_FIELD(m_RestoreAgentSkillGroupHistRecordSize, FT_DATA_LENGTH);
    STD_FIELD(m_RestoreAgentSkillGroupHistRecord, FT_DATA_BLOCK);
    STD_FIELD(m_SaveAgentSkillGroupHistRecordSize, FT_DATA_LENGTH);
    STD_FIELD(m_SaveAgentSkillGroupHistRecord, FT_DATA_BLOCK);
    STD_FIELD(m_RestoreDateTime, FT_LONG);
    STD_FIELD(m_SaveHHDateTime, FT_LONG);
    // The array is an embedded object, so its address and size are passed explicitly.
    AddField(&m_AttributeIDs, FT_EMBEDDED, static_cast<int32_t>(sizeof(m_AttributeIDs)), "m_AttributeIDs");
    STD_FIELD(m_ActiveSkillGroupList, FT_OBJECT_LINK);
    (void)withStatics;
}

uint64_t AgentSkillGroup::Now() const {
    return agent_env::Now();
}

// Maps an interval state index to the raw session time it stands for. The order of the table must
// follow the indices of IntervalStateTimes: index 0 is not ready, index 3 is available. The index
// must lie in 0 to kCount - 1.
uint64_t* AgentSkillGroup::SessionTimeSlot(int index) {
    uint64_t* slots[IntervalStateTimes::kCount] = {
        &m_NotReadyTimeSession,    &m_WorkReadyTimeSession,   &m_WorkNotReadyTimeSession,
        &m_AvailTimeSession,       &m_TalkInTimeSession,      &m_TalkOutTimeSession,
        &m_TalkOtherTimeSession,   &m_BusyOtherSession,       &m_ReservedStateTimeSession,
        &m_HoldTimeSession,        &m_TalkAutoOutTimeSession, &m_TalkPreviewTimeSession,
        &m_TalkReserveTimeSession, &m_InterruptedTimeSession,
    };
    return slots[index];
}

void AgentSkillGroup::SetSessionTime(int index, uint64_t time) {
    *SessionTimeSlot(index) = time;
}

// Creates the object on the first call, with the MRD id held at that moment, and returns the same
// one afterwards. Code that must not create it reads m_CurrentWZUHHData directly and tests for
// null, as ClearSessionTimes does.
AgentSkillGroupWZUHHData* AgentSkillGroup::GetCurrentWZUHHData() {
    if (m_CurrentWZUHHData == nullptr) {
        m_CurrentWZUHHData = new AgentSkillGroupWZUHHData(m_MRDomainID);
        m_CurrentWZUHHData->Register();
    }
    return m_CurrentWZUHHData;
}

AgentSkillGroupWZUHHData* AgentSkillGroup::GetBaseWZUHHData() {
    if (m_BaseWZUHHData == nullptr) {
        m_BaseWZUHHData = new AgentSkillGroupWZUHHData(m_MRDomainID);
        m_BaseWZUHHData->Register();
    }
    return m_BaseWZUHHData;
}

// Starts the day's accounting afresh. The stored time also becomes the earliest start that
// GetStateStartTime reports, so a state running across the day change counts only from here.
void AgentSkillGroup::BeginNewDay() {
    m_BeginNewDayTime = Now();
    for (int i = 0; i < IntervalStateTimes::kCount; ++i) SetSessionTime(i, 0);
    GetCurrentWZUHHData()->ResetDay();
    AgentSkillGroupWZUHHData* base = GetBaseWZUHHData();
    if (Agent::HasTDMMembers()) {
        // qvo-tdm's membership begins the day with both half-hour objects reset whole.
        base->ResetDay();
        return;
    }
    // The base object's logged-on session, in seconds and milliseconds, must outlive the day
    // change. Both values are read before ResetDay and put back after it.
    const int32_t loggedOn = base->GetLoggedOnTimeSession();
    const int32_t loggedOnMS = base->GetLoggedOnMSTimeSession();
    base->ResetDay();
    base->SetLoggedOnTimeSession(loggedOn);
    base->SetLoggedOnMSTimeSession(loggedOnMS);
}

// Returns the membership to its logged-out start values but keeps its identity: agent, skill
// target, MRD and active skill group stay. The members are assigned directly, so the change marks
// of SetState and the other setters are bypassed here.
void AgentSkillGroup::Reset() {
    m_State = agent_state::LOGOUT;
    m_StateWhenMadeNotReady = agent_state::NOT_ACTIVE;
    m_StateWhenInterrupted = agent_state::NOT_ACTIVE;
    m_DurationState = m_ReasonCode = m_NumTasksInProgress = 0;
    m_HasBeenUnconfigured = m_HasBeenDeleted = 0;
    // -1 means no last task, since 0 could be a real key.
    m_LastTaskDay = m_LastTaskRouterCallKey = m_LastTaskRouterCallKeySequenceNum = -1;
    m_EventThatCausedLastStateChange = -1;
    m_LoginTime = m_StateInitTimeRaw = 0;
    BeginNewDay();
}

// Clears the raw session times and the session times inside the half-hour objects. An object that
// does not exist yet is skipped rather than created, as it has nothing to clear.
void AgentSkillGroup::ClearSessionTimes() {
    for (int i = 0; i < IntervalStateTimes::kCount; ++i) SetSessionTime(i, 0);
    for (AgentSkillGroupWZUHHData* data : {m_CurrentWZUHHData, m_BaseWZUHHData}) {
        if (data == nullptr) continue;
        data->*kLoggedOnField.msSession = 0;
        data->*kLoggedOnField.secondsSession = 0;
        for (const StateField& field : kStateFields) {
            data->*field.msSession = 0;
            // The interrupted state is the exception: its milliseconds are cleared above, while
            // its seconds session keeps its value.
            if (field.secondsSession != &D::m_InterruptedTimeSession) data->*field.secondsSession = 0;
        }
    }
}

void AgentSkillGroup::ClearSessionCounters() {
    for (AgentSkillGroupWZUHHData* data : {m_CurrentWZUHHData, m_BaseWZUHHData})
        if (data != nullptr) data->ClearSession();
}

// ---- counting ----

void AgentSkillGroup::AddToElement(int32_t elementType, int32_t delta) {
    // The type indexes kElements directly, so anything outside 0 to kLastElement is traced and
    // dropped before the lookup.
    if (elementType < 0 || elementType > kLastElement) {
        QVOTraceMessage(FAIL_AGENT, "AgentSkillGroup::AddToElement - Invalid elementType specified %d",
                        elementType);
        return;
    }
    const Element& element = kElements[elementType];
    AgentSkillGroupWZUHHData* data = GetCurrentWZUHHData();
    // The plain counter wraps on overflow, unlike the session counter below.
    data->*element.counter = WrappingAdd(data->*element.counter, delta);
    if (element.session != nullptr) {
        int32_t& session = data->*element.session;
        // A positive delta stops at the maximum: with a session of 2147483600 and a delta of 100,
        // the limit is 2147483547, so the session becomes 2147483647. The test subtracts instead
        // of adding, so it cannot overflow itself. Negative deltas take the wrapping path.
        session = delta > 0 && session > INT32_MAX - delta ? INT32_MAX : WrappingAdd(session, delta);
    }
    // The membership's own counters are already updated here. Without an active skill group, or
    // for an element with no skill-group counterpart, the count stays local and no change is
    // marked.
    if (m_ActiveSkillGroup == nullptr || element.skillGroupElement < 0) return;
    GetAgentGroupStatistics().AddToElement(*m_ActiveSkillGroup, element.skillGroupElement, delta);
    if (element.bit1 < 0 || m_Agent == nullptr) return;
    // These change bits belong to the MRD entry, not to this membership, so the entry is looked up
    // by MRD id. An element may touch a second bit.
    MRDListEntry* entry = m_Agent->FindMRDListEntry(m_MRDomainID);
    if (entry == nullptr) return;
    entry->MarkQexChanged(element.bit1);
    if (element.bit2 >= 0) entry->MarkQexChanged(element.bit2);
}

// Books the times of a logout. The input must be in the order of kLogoutSeconds, because entry i
// names the element that seconds[i] is added to; negative times count as 0.
void AgentSkillGroup::AddStateTimesOnLogout(const int32_t seconds[14]) {
    for (int i = 0; i < 14; ++i) AddToElement(kLogoutSeconds[i].element, std::max(seconds[i], 0));
    AgentSkillGroupWZUHHData* base = GetBaseWZUHHData();
    // The base object's sessions are added to its today totals and are not cleared here, so a
    // second call for the same logout would add them twice.
    for (const LogoutTime& time : kLogoutSeconds)
        base->*time.today = WrappingAdd(base->*time.today, base->*time.session);
}

// The millisecond counterpart of AddStateTimesOnLogout, with its own table and the same rules for
// order, negative values and repeated calls.
void AgentSkillGroup::AddMSStateTimesOnLogout(const int32_t milliseconds[14]) {
    for (int i = 0; i < 14; ++i) AddToElement(kLogoutMilliseconds[i].element, std::max(milliseconds[i], 0));
    AgentSkillGroupWZUHHData* base = GetBaseWZUHHData();
    for (const LogoutTime& time : kLogoutMilliseconds)
        base->*time.today = WrappingAdd(base->*time.today, base->*time.session);
}

// record[field - 1]: a field of -1 takes the value; a sum beyond 2147483647 stays there.
void AgentSkillGroup::AddSaturating(int32_t* record, int field, int32_t value, bool skipNotSet) {
    // With skipNotSet, a value of -1 means not set and leaves the field as it was.
    if (skipNotSet && value == -1) return;
    int32_t& slot = record[field - 1];
    if (slot == -1) {
        slot = value;
        return;
    }
    // The sum is formed in 64 bits so that it can be clamped afterwards: 2147483000 + 1000 gives
    // 2147483647 and not a negative number.
    const int64_t sum = int64_t{slot} + value;
    slot = sum > INT32_MAX ? INT32_MAX : static_cast<int32_t>(std::max<int64_t>(sum, INT32_MIN));
}

// Derives field 13 from other fields of the record, so it must run after they are filled. Indices
// are one below field numbers: field 13 is field 14 less fields 16 and 12. With 100, 20 and 10 it
// becomes 70.
void AgentSkillGroup::RecomputeFieldThirteen(int32_t* record) {
    int64_t talk = int64_t{record[13]} - record[15] - record[11];
    PeripheralBase* peripheral = m_Agent != nullptr ? m_Agent->GetPeripheral() : nullptr;
    // When the peripheral's setting is on, field 10 is taken off as well: 70 less 30 gives 40.
    // Without an agent or peripheral the setting counts as off.
    if (peripheral != nullptr &&
        GetAgentPeripheralSettings().GetCountOutboundAgentCallsHandled(*peripheral) != 0)
        talk -= record[9];
    // A negative result is stored as 0.
    record[12] = talk < 0 ? 0 : static_cast<int32_t>(std::min<int64_t>(talk, INT32_MAX));
}

// Adds the current object's session counters to the record. Table entry i belongs to field
// kFirstStatisticsField + i, and a null entry leaves its field untouched.
void AgentSkillGroup::AddSessionStatistics(int32_t* record) {
    AgentSkillGroupWZUHHData* data = GetCurrentWZUHHData();
    for (int i = 0; i < 38; ++i)
        if (kSessionStatistics[i] != nullptr)
            AddSaturating(record, kFirstStatisticsField + i, data->*kSessionStatistics[i], false);
    RecomputeFieldThirteen(record);
}

// Works like AddSessionStatistics on the today counters, except that a counter of -1 is skipped
// instead of added.
void AgentSkillGroup::AddTodayStatistics(int32_t* record) {
    AgentSkillGroupWZUHHData* data = GetCurrentWZUHHData();
    for (int i = 0; i < 38; ++i)
        if (kTodayStatistics[i] != nullptr)
            AddSaturating(record, kFirstStatisticsField + i, data->*kTodayStatistics[i], true);
    RecomputeFieldThirteen(record);
}

// ---- states and times ----

void AgentSkillGroup::SetState(int32_t state) {
    // The comparison needs the old state, so it comes before the assignment. A repeated value
    // marks nothing; the setters below work the same way.
    if (state != m_State) MarkQexRTChanged(kBitState);
    m_State = state;
}

void AgentSkillGroup::SetReasonCode(int32_t reason) {
    if (reason != m_ReasonCode) MarkQexRTChanged(kBitReasonCode);
    m_ReasonCode = reason;
}

void AgentSkillGroup::SetLoginTime(uint64_t time) {
    if (time != m_LoginTime) MarkQexRTChanged(kBitLoginTime);
    m_LoginTime = time;
}

void AgentSkillGroup::SetStateInitTime(uint64_t time) {
    if (time != m_StateInitTimeRaw) MarkQexRTChanged(kBitStateInitTime);
    m_StateInitTimeRaw = time;
}

void AgentSkillGroup::SetLastTask(int32_t day, int32_t routerCallKey, int32_t sequenceNumber) {
    m_LastTaskDay = day;
    m_LastTaskRouterCallKey = routerCallKey;
    m_LastTaskRouterCallKeySequenceNum = sequenceNumber;
}

// Remembers the state that the membership had, or would have had, apart from being made not ready.
void AgentSkillGroup::SaveStateWhenMadeNotReady(int32_t mrdState, int32_t newState) {
    LNQTraceMessage(
        " AgentSkillGroup::SaveStateWhenMadeNotReady - MRD Agent State = %s, Changed State = %s, Current "
        "State "
        "= %s ",
        AgentStateName(mrdState), AgentStateName(newState), AgentStateName(m_State));
    // While the MRD is not yet NOT_READY, the current state is the one to keep. Once it is, a
    // change to another state replaces the kept one; a change to NOT_READY leaves it alone.
    if (mrdState != agent_state::NOT_READY) {
        m_StateWhenMadeNotReady = m_State;
    } else if (newState != agent_state::NOT_READY) {
        m_StateWhenMadeNotReady = newState;
    }
}

// Takes the later of the state's start and the day's start. For a state begun at 23:50 and a day
// begun at 00:00, the result is 00:00, and at 00:05 GetSecondsInState gives 300.
uint64_t AgentSkillGroup::GetStateStartTime() const {
    return std::max(m_StateInitTimeRaw, m_BeginNewDayTime);
}

int32_t AgentSkillGroup::GetSecondsInState() const {
    const uint64_t start = GetStateStartTime();
    if (start == 0 || m_State == agent_state::LOGOUT) return 0;
    const uint64_t now = Now();
    // The times are unsigned, so a start later than now would turn the difference into a huge
    // number.
    if (start >= now) return 0;
    return static_cast<int32_t>(TimeToSeconds(now - start));
}

// Tells whether the state is one of the six listed; any other, such as NOT_READY or LOGOUT, gives
// false.
bool AgentSkillGroup::IsInTaskState() const {
    using namespace agent_state;
    switch (m_State) {
        case TALKING:
        case WORK_READY:
        case RESERVED:
        case HOLD:
        case ACTIVE:
        case PAUSED:
            return true;
        default:
            return false;
    }
}

// ---- membership flags ----

void AgentSkillGroup::UpdateStatus(int32_t operation, int32_t bits) {
    if (operation == 1) {
        m_Status |= bits;
    } else if (operation == 2) {
        m_Status &= ~bits;
    } else {
        m_Status = bits;
    }
}

// Only a cachedOnly of exactly 1 returns the stored number unrefreshed. Otherwise the number is
// read from the active skill group, or from one found by skill target id, and stored. When no
// group is found, the last known number is returned.
int32_t AgentSkillGroup::GetSkillGroupPeripheralNumber(int cachedOnly) {
    if (cachedOnly == 1) return m_SkillGroupPeripheralNumber;
    AgentGroupPerform* group = m_ActiveSkillGroup;
    // The group found here serves this call only; m_ActiveSkillGroup stays unset.
    if (group == nullptr && m_SkillTargetID != -1 && m_Agent != nullptr &&
        m_Agent->GetPeripheral() != nullptr)
        group = GetPeripheralAgentTables().FindAgentGroupPerformBySkillTargetID(*m_Agent->GetPeripheral(),
                                                                                m_SkillTargetID);
    if (group != nullptr)
        m_SkillGroupPeripheralNumber = GetAgentGroupStatistics().GetPeripheralNumber(*group);
    return m_SkillGroupPeripheralNumber;
}

int32_t AgentSkillGroup::IsSkillGroupTraced() const {
    return m_ActiveSkillGroup != nullptr ? GetAgentGroupStatistics().IsTraced(*m_ActiveSkillGroup) : 0;
}

// ---- tasks ----

void AgentSkillGroup::IncrementNumTasksInProgress() {
    ++m_NumTasksInProgress;
    MarkQexRTChanged(kBitTasksInProgress);
}

void AgentSkillGroup::DecrementNumTasksInProgress() {
    // The count never goes below zero here: a decrement at 0 or less is traced and leaves 0.
    if (m_NumTasksInProgress <= 0) {
        QVOTraceMessage(
            FAIL_AGENT,
            "AgentSkillGroup::DecrementNumTasksInProgress -- NumTasksInProgress=%d. Cannot decrement "
            "it. Will set to zero",
            m_NumTasksInProgress);
        m_NumTasksInProgress = 0;
    } else {
        --m_NumTasksInProgress;
    }
    MarkQexRTChanged(kBitTasksInProgress);
}

void AgentSkillGroup::SetOneTaskInProgress() {
    if (m_NumTasksInProgress == 1) return;
    m_NumTasksInProgress = 1;
    MarkQexRTChanged(kBitTasksInProgress);
}

// Returns 1 when there was a count to clear and 0 when it was already zero, in which case no
// change is marked.
int AgentSkillGroup::ClearTasksInProgress() {
    if (m_NumTasksInProgress == 0) return 0;
    m_NumTasksInProgress = 0;
    MarkQexRTChanged(kBitTasksInProgress);
    return 1;
}

// ---- precision queue and attributes ----

void AgentSkillGroup::SetPQSkillGroup(int32_t id) {
    if (id != m_PQSkillGroup) MarkQexRTChanged(kBitPQSkillGroup);
    m_PQSkillGroup = id;
}

// Copies all slots, but marks the attribute bit only if a slot differs, so storing the same ids
// again causes no update.
void AgentSkillGroup::SetAttributeIDs(const int32_t ids[kAttributeCount]) {
    for (int i = 0; i < kAttributeCount; ++i) {
        if (m_AttributeIDs[i] == ids[i]) continue;
        m_AttributeIDs[i] = ids[i];
        MarkQexRTChanged(kBitAttributes);
    }
}

void AgentSkillGroup::ClearAttributeIDs() {
    for (int i = 0; i < kAttributeCount; ++i) {
        if (m_AttributeIDs[i] == 0) continue;
        m_AttributeIDs[i] = 0;
        MarkQexRTChanged(kBitAttributes);
    }
}

// Marks the attributes as changed without altering them, provided that at least one slot is in
// use. One mark covers the whole array, so the first nonzero id ends the search.
void AgentSkillGroup::MarkAttributesChanged() {
    for (int i = 0; i < kAttributeCount; ++i)
        if (m_AttributeIDs[i] != 0) {
            MarkQexRTChanged(kBitAttributes);
            return;
        }
}

void AgentSkillGroup::GetAttributeIDs(int32_t ids[kAttributeCount]) const {
    // Slots beyond the array's present size read as 0, so the caller's array is filled completely.
    for (int i = 0; i < kAttributeCount; ++i) ids[i] = i < m_AttributeIDs.GetSize() ? m_AttributeIDs[i] : 0;
}

// Packs the nonzero ids together in slot order: slots 0, 7, 0, 9 give 7, 9 and a count of 2.
// Entries of ids from the count onward are not written.
int AgentSkillGroup::ListAttributeIDs(int32_t ids[kAttributeCount]) const {
    int count = 0;
    for (int i = 0; i < m_AttributeIDs.GetSize() && i < kAttributeCount; ++i)
        if (m_AttributeIDs[i] != 0) ids[count++] = m_AttributeIDs[i];
    return count;
}

// Reports whether a change bit is set and leaves the bits as they are. The bit text is built only
// when trace mask bit 0x80 is on and there is an agent to name.
bool AgentSkillGroup::IsQexRTAnyDataChanged() const {
    if (m_QexChanges == 0) return false;
    if (m_Agent != nullptr && (LNQGetTraceMask() & 0x80) != 0) {
        char bits[kQexChangeBits + 1];
        // The highest bit is written first, so the text reads like a binary number with bit 0 at
        // the right.
        for (int i = 0; i < kQexChangeBits; ++i)
            bits[i] = IsQexRTDataChanged(kQexChangeBits - 1 - i) ? '1' : '0';
        bits[kQexChangeBits] = '\0';
        LNQTraceMessage("AgentSkillGroup::IsQexRTAnyDataChanged: AgSTID=%d QEX BitSet %s",
                        m_Agent->GetSkillTargetID(), bits);
    }
    return true;
}
