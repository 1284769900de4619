/*
 * Fills the payload elements for an agent's media routing domains and skill-group memberships, and
 * describes their JSON members. Populate copies the identifying members, then the optional ones
 * whose change bits are set, lets the installed AgentPayloadForm adjust the element, and clears
 * the bits, so each change is consumed by the first fill that sees it. The writers' side is
 * GetFieldList, which builds one list per concrete class on first use. The counter table drives
 * both sides by row number, which keeps each name with its value.
 */
#include "kqwide/qex_controller/agent_payloads.h"

#include <array>
#include <utility>

#include "kqwide/qex_controller/agent_payload_form.h"
#include "kqwide/qex_controller/agent_qex_values.h"
#include "model/agent/agent.h"
#include "model/agent/agent_skill_group.h"
#include "model/agent/data/agent_codes.h"
#include "model/agent/mrd_list_entry.h"
#include "model/agent/state/agent_cti_report.h"
#include "zelvo/qex/qex_time.h"

QVO_SEAM_DEFINE(AgentPayloadForm)

namespace QEX {

namespace {

// Size of the buffer for the today statistics. The counter table reads its indices 0 to 2 and 5 to
// 36; the index of a new row must stay below this size.
constexpr int kTodayValues = 43;

// Negative values are sign-extended, not clipped to zero: -1 becomes 18446744073709551615.
uint64_t Widen(int32_t value) {
    return static_cast<uint64_t>(static_cast<int64_t>(value));
}

uint64_t Ms(uint64_t fileTime) {
    return static_cast<uint64_t>(FileTimeToMs(fileTime));
}

// The getter of a row is a template instance, so its number must be known at compile time and a
// run-time loop cannot be used. The fold expands from left to right, which adds the counters in
// row order: row 0 binds "agentOutCallsToday" to GetCounter<0>.
template <class Concrete, std::size_t... N>
void AddCounters(PayloadFieldList& list, std::index_sequence<N...>) {
    (list.AddFieldAs<Concrete>(kAgentMRDCounterTable[N].name,
                               &AbstractAgentMRD::GetCounter<static_cast<int>(N)>),
     ...);
}

}  // namespace

// The row number is both the slot in counters_ and the counter's place in the JSON order. Bits
// follow the rows from 20 to 51 but not in the last seven rows, so take the bit from the table and
// never compute it from the row. The array size is fixed: a row left out would leave a null name
// at the end.
const AgentMRDCounter kAgentMRDCounterTable[kAgentMRDCounters] = {
    {"agentOutCallsToday", 20, false, 5},
    {"agentOutCallsTalkTimeToday", 21, false, 6},
    {"agentOutCallsTimeToday", 22, false, 7},
    {"agentOutCallsHeldToday", 23, false, 8},
    {"agentOutCallsHeldTimeToday", 24, false, 9},
    {"handledCallsToday", 25, false, 10},
    {"handledCallsTalkTimeToday", 26, false, 11},
    {"handledCallsAfterCallTimeToday", 27, false, 12},
    {"handledCallsTimeToday", 28, false, 13},
    {"incomingCallsHeldToday", 29, false, 14},
    {"incomingCallsHeldTimeToday", 30, false, 15},
    {"internalCallsToday", 31, false, 16},
    {"internalCallsTimeToday", 32, false, 17},
    {"internalCallsRcvdToday", 33, false, 18},
    {"internalCallsRcvdTimeToday", 34, false, 19},
    {"internalCallsHeldToday", 35, false, 20},
    {"internalCallsHeldTimeToday", 36, false, 21},
    {"autoOutCallsToday", 37, false, 22},
    {"autoOutCallsTalkTimeToday", 38, false, 23},
    {"autoOutCallsTimeToday", 39, false, 24},
    {"autoOutCallsHeldToday", 40, false, 25},
    {"autoOutCallsHeldTimeToday", 41, false, 26},
    {"previewCallsToday", 42, false, 27},
    {"previewCallsTalkTimeToday", 43, false, 28},
    {"previewCallsTimeToday", 44, false, 29},
    {"previewCallsHeldToday", 45, false, 30},
    {"previewCallsHeldTimeToday", 46, false, 31},
    {"reserveCallsToday", 47, false, 32},
    {"reserveCallsTalkTimeToday", 48, false, 33},
    {"reserveCallsTimeToday", 49, false, 34},
    {"reserveCallsHeldToday", 50, false, 35},
    {"reserveCallsHeldTimeToday", 51, false, 36},
    {"nonAcdCallInTimeToday", 55, true, 0},
    {"nonAcdCallOutTimeToday", 57, true, 2},
    {"nonAcdCallInCountToday", 56, true, 1},
    {"nonAcdCallOutCountToday", 58, true, 3},
    {"availTimeToday", 52, false, 0},
    {"loggedOnTimeToday", 53, false, 1},
    {"notReadyTimeToday", 54, false, 2},
};

// The position in the array is the state code, so texts must not be reordered: 3 gives "READY",
// while -1 and 15 fall outside and give the empty text. Both results are static, which keeps the
// returned reference valid.
const std::string& BuildAgentStateTextTable(int32_t state) {
    static const std::array<std::string, 15> texts = {
        "LOGIN",    "LOGOUT",  "NOT_READY", "READY",  "TALKING", "WORK_NOT_READY", "WORK_READY", "BUSY_OTHER",
        "RESERVED", "UNKNOWN", "HOLD",      "ACTIVE", "PAUSED",  "INTERRUPTED",    "NOT_ACTIVE"};
    static const std::string empty;
    return state >= 0 && state < static_cast<int32_t>(texts.size()) ? texts[static_cast<size_t>(state)]
                                                                    : empty;
}

// ---- one MRD of the agent ----

void AbstractAgentMRD::Populate(Agent& agent, MRDListEntry& entry, bool full) {
    AgentPayloadForm& form = GetAgentPayloadForm();
    // The form can refuse a bit even in a full fill, and the member then stays unset. The change
    // bit is read at the moment of the call, so a bit set earlier in this method is seen.
    auto wanted = [&](int bit) { return (full || entry.IsQexChanged(bit)) && form.FillsMRDBit(bit); };
    SetMRDDomainID(entry.GetMRDomainID());
    if (wanted(0)) SetState(BuildAgentStateTextTable(entry.GetState()));
    // Runs whether or not the member is wanted, and ahead of its test, like the on-hold status and
    // the direction below.
    const int32_t availability = entry.UpdateAvailabilityStatusForQex();
    if (wanted(1)) SetAvailableInMRD(availability);
    if (wanted(3)) SetMaxTask(entry.GetMaxTaskLimit());
    // These values belong to the agent and not to the entry, so elements of other domains leave
    // them unset even in a full fill.
    if (entry.GetMRDomainID() == kVoiceMRD) {
        if (wanted(2)) SetAddress(agent.GetExtension());
        if (wanted(4)) SetNetworkTargetID(agent.GetNetworkTargetID());
        if (wanted(6)) SetDeviceType(agent.GetPhoneType());
        if (wanted(8)) SetRemoteAddress(agent.GetRemotePhoneNumber());
        if (wanted(11)) SetDestination(agent.GetDestinationType());
        if (wanted(13)) SetRequestedSupervisorAssist(agent.GetSupervisorAssistFlag() ? 1 : 0);
    }
    // This call stores the new status and sets bit 5 if it changed, so it must precede wanted(5).
    // Testing first would miss the change, and the clearing at the end would then drop it.
    const bool onHold = agent_qex::UpdateOnHoldStatusForQex(agent, entry);
    if (wanted(5)) SetOnHold(onHold);
    if (wanted(7)) SetReasonCode(entry.GetReasonCode());
    if (wanted(9)) SetRoutable(entry.GetMode() != 0);
    if (wanted(10)) SetCallsInProgress(entry.GetNumTasksInProgress());
    // Must precede wanted(12) for the same reason, as it may set that bit.
    const int32_t direction = agent_qex::UpdateDirectionForQex(agent, entry);
    if (wanted(12)) SetDirection(direction);
    // The setters of this ID and the next three turn -1 into 0.
    if (wanted(15)) SetPrecisionQueueID(entry.GetActivePQIDForQex());
    if (wanted(14)) SetSkillGroupSkillTargetID(entry.GetActiveSkillGroupSTIDForQex());
    if (wanted(16)) SetCampaignID(entry.GetActiveCampaignIDForQex());
    if (wanted(17)) SetQueryRuleID(entry.GetActiveQueryRuleIDForQex());
    if (wanted(18)) SetCustomerPhoneNumber(entry.GetActiveCustomerPhoneNumber());
    if (wanted(19)) SetCustomerAccountNumber(entry.GetActiveCustomerAccountNumber());
    // Zeroed first, so a value the statistics call does not write is reported as 0.
    int32_t today[kTodayValues] = {};
    agent_cti::GetCTITodayStatistics(agent, today, entry.GetMRDomainID());
    int32_t nonAcd[4] = {};
    agent_cti::GetCTITodayNonACDStatistics(agent, nonAcd, entry.GetMRDomainID());
    // For example, row 5 (handledCallsToday) tests bit 25 and takes today[10], while row 32
    // (nonAcdCallInTimeToday) tests bit 55 and takes nonAcd[0].
    for (int row = 0; row < kAgentMRDCounters; ++row) {
        const AgentMRDCounter& counter = kAgentMRDCounterTable[row];
        if (wanted(counter.bit))
            SetCounter(row, Widen(counter.nonAcd ? nonAcd[counter.index] : today[counter.index]));
    }
    form.FinishMRD(*this);
    // Comes last because every wanted() above reads these bits. A snapshot clears them too, so a
    // state event built afterwards carries only later changes.
    entry.ClearAllQexChanges();
}

// The date-times have no change bits and are not set by Populate, so they are added here.
void AbstractAgentMRD::PopulateSnapshot(Agent& agent, MRDListEntry& entry) {
    Populate(agent, entry, true);
    SetDateTimeLastStateChange(Ms(entry.GetStateInitTime()));
    SetDateTimeLastModeChange(Ms(entry.GetModeInitTime()));
    SetDateTimeLogin(Ms(entry.GetLoginTime()));
    SetDateTimeLastLevelChange(Ms(entry.GetTaskLevelInitTime()));
}

// The order of the calls is the order of the members: 21 here, then the 39 counters. The name is a
// placeholder that each concrete class replaces. As the template is defined in this source file,
// the GetFieldList methods that instantiate it belong here too.
template <class Concrete>
PayloadFieldList AbstractAgentMRD::BuildFieldList() {
    using C = AbstractAgentMRD;
    PayloadFieldList list("AbstractAgentMRD");
    list.AddFieldAs<Concrete>("MRDDomainID", &C::GetMRDDomainID);
    list.AddFieldAs<Concrete>("state", &C::GetState);
    list.AddFieldAs<Concrete>("availableInMRD", &C::GetAvailableInMRD);
    list.AddFieldAs<Concrete>("address", &C::GetAddress);
    list.AddFieldAs<Concrete>("maxTask", &C::GetMaxTask);
    list.AddFieldAs<Concrete>("networkTargetID", &C::GetNetworkTargetID);
    list.AddFieldAs<Concrete>("onHold", &C::GetOnHold);
    list.AddFieldAs<Concrete>("deviceType", &C::GetDeviceType);
    list.AddFieldAs<Concrete>("reasonCode", &C::GetReasonCode);
    list.AddFieldAs<Concrete>("remoteAddress", &C::GetRemoteAddress);
    list.AddFieldAs<Concrete>("routable", &C::GetRoutable);
    list.AddFieldAs<Concrete>("callsInProgress", &C::GetCallsInProgress);
    list.AddFieldAs<Concrete>("destination", &C::GetDestination);
    list.AddFieldAs<Concrete>("direction", &C::GetDirection);
    list.AddFieldAs<Concrete>("requestedSupervisorAssist", &C::GetRequestedSupervisorAssist);
    list.AddFieldAs<Concrete>("skillGroupSkillTargetID", &C::GetSkillGroupSkillTargetID);
    list.AddFieldAs<Concrete>("precisionQueueID", &C::GetPrecisionQueueID);
    list.AddFieldAs<Concrete>("campaignID", &C::GetCampaignID);
    list.AddFieldAs<Concrete>("queryRuleID", &C::GetQueryRuleID);
    list.AddFieldAs<Concrete>("customerPhoneNumber", &C::GetCustomerPhoneNumber);
    list.AddFieldAs<Concrete>("customerAccountNumber", &C::GetCustomerAccountNumber);
    AddCounters<Concrete>(list, std::make_index_sequence<kAgentMRDCounters>{});
    return list;
}

const PayloadFieldList& AgentStateMRD::GetFieldList() const {
    // Built once, at the first call, and shared by all elements of the class.
    static const PayloadFieldList list = [] {
        PayloadFieldList l = BuildFieldList<AgentStateMRD>();
        l.SetName("AgentStateMRD");
        return l;
    }();
    return list;
}

const PayloadFieldList& AgentSnapshotMRD::GetFieldList() const {
    static const PayloadFieldList list = [] {
        PayloadFieldList l = BuildFieldList<AgentSnapshotMRD>();
        l.SetName("AgentSnapshotMRD");
        // The four date-times follow the 60 common members, so they take places 61 to 64.
        l.AddFieldAs<AgentSnapshotMRD>("dateTimeLastStateChange",
                                       &AbstractAgentMRD::GetDateTimeLastStateChange);
        l.AddFieldAs<AgentSnapshotMRD>("dateTimeLastModeChange",
                                       &AbstractAgentMRD::GetDateTimeLastModeChange);
        l.AddFieldAs<AgentSnapshotMRD>("dateTimeLogin", &AbstractAgentMRD::GetDateTimeLogin);
        l.AddFieldAs<AgentSnapshotMRD>("dateTimeLastLevelChange",
                                       &AbstractAgentMRD::GetDateTimeLastLevelChange);
        return l;
    }();
    return list;
}

// ---- one skill-group membership ----

bool AbstractAgentSkillGroup::Populate(Agent* /*agent*/, AgentSkillGroup* membership) {
    // Leaves before anything is set or cleared, so a membership without an agent keeps its change
    // bits.
    if (membership == nullptr || membership->GetAgent() == nullptr) return false;
    SetSkillGroupSkillTargetID(membership->GetSkillTargetID());
    SetMRDDomainID(membership->GetMRDomainID());
    bool any = false;
    if (membership->IsQexRTDataChanged(AgentSkillGroup::kBitState)) {
        SetState(BuildAgentStateTextTable(membership->GetState()));
        any = true;
    }
    if (membership->IsQexRTDataChanged(AgentSkillGroup::kBitTasksInProgress)) {
        SetCallsInProgress(membership->GetNumTasksInProgress());
        any = true;
    }
    if (membership->IsQexRTDataChanged(AgentSkillGroup::kBitPQSkillGroup)) {
        SetPrecisionQueueID(membership->GetPQSkillGroup());
        any = true;
    }
    // Attributes are listed only for a membership with a precision queue. Empty slots are dropped,
    // so 7, 0, 9 gives the list 7, 9; if all slots are 0, an empty list is still set and counts as
    // a change. Without a queue the changed bit is cleared below unreported.
    if (membership->GetPQSkillGroup() > 0 &&
        membership->IsQexRTDataChanged(AgentSkillGroup::kBitAttributes)) {
        int32_t ids[AgentSkillGroup::kAttributeCount] = {};
        membership->GetAttributeIDs(ids);
        std::vector<int32_t> present;
        for (int32_t id : ids)
            if (id != 0) present.push_back(id);
        SetAttributeIds(present);
        any = true;
    }
    if (membership->IsQexRTDataChanged(AgentSkillGroup::kBitReasonCode)) {
        SetReasonCode(membership->GetReasonCode());
        any = true;
    }
    // Cleared before the form runs, unlike in the MRD element, so FinishSkillGroup cannot consult
    // the bits. What the form sets does not affect the result either.
    membership->ClearQexRTChanges();
    GetAgentPayloadForm().FinishSkillGroup(*this);
    return any;
}

// Here the two date-times are among the common members. The base Populate does not set them; the
// snapshot's override does.
template <class Concrete>
PayloadFieldList AbstractAgentSkillGroup::BuildFieldList() {
    using C = AbstractAgentSkillGroup;
    PayloadFieldList list("AbstractAgentSkillGroup");
    list.AddFieldAs<Concrete>("MRDDomainID", &C::GetMRDDomainID);
    list.AddFieldAs<Concrete>("state", &C::GetState);
    list.AddFieldAs<Concrete>("dateTimeLastStateChange", &C::GetDateTimeLastStateChange);
    list.AddFieldAs<Concrete>("dateTimeLogin", &C::GetDateTimeLogin);
    list.AddFieldAs<Concrete>("reasonCode", &C::GetReasonCode);
    list.AddFieldAs<Concrete>("callsInProgress", &C::GetCallsInProgress);
    list.AddFieldAs<Concrete>("skillGroupSkillTargetID", &C::GetSkillGroupSkillTargetID);
    list.AddFieldAs<Concrete>("precisionQueueID", &C::GetPrecisionQueueID);
    list.AddFieldAs<Concrete>("attributeIds", &C::GetAttributeIds);
    return list;
}

const PayloadFieldList& AgentSkillGroupState::GetFieldList() const {
    static const PayloadFieldList list = [] {
        PayloadFieldList l = BuildFieldList<AgentSkillGroupState>();
        l.SetName("AgentSkillGroup");
        return l;
    }();
    return list;
}

const PayloadFieldList& AgentSkillGroupSnapshot::GetFieldList() const {
    static const PayloadFieldList list = [] {
        PayloadFieldList l = BuildFieldList<AgentSkillGroupSnapshot>();
        l.SetName("agentSkillGroup");
        return l;
    }();
    return list;
}

// The base result is ignored: the element counts as filled even without a membership, and its
// date-times are then 0.
bool AgentSkillGroupSnapshot::Populate(Agent* agent, AgentSkillGroup* membership) {
    AbstractAgentSkillGroup::Populate(agent, membership);
    SetDateTimeLastStateChange(membership != nullptr ? Ms(membership->GetStateInitTime()) : 0);
    SetDateTimeLogin(membership != nullptr ? Ms(membership->GetLoginTime()) : 0);
    return true;
}

}  // namespace QEX
