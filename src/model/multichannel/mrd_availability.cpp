/*
 * Changes an agent's routing attributes, task counts and interrupt state in an MRD, and reports
 * the results as agent state rows, skill-group counters, trace records and messages. The usual
 * path reads the entry's availability status, changes the entry, reads the status again and hands
 * both to ReportAvailabilityChange. Rows gather in one open record per agent; a close argument
 * tells a method whether to end that record or leave it open for its caller. Interrupt progress
 * lives in flags on the agent and its MRD entries. Two adapter classes at the end let the agent
 * state code and the interrupt code reach these operations through installed interfaces.
 */
#include "model/multichannel/mrd_availability.h"

#include <optional>
#include <vector>

#include "foundation/ctrl_trace/ctrl_trace.h"
#include "foundation/lnq/lnq.h"
#include "messages/central/wzu/wzu_elements.h"
#include "messages/peripheral/kvq/kvq_catalogue.h"
#include "messages/peripheral/kvq/kvq_msg.h"
#include "messages/peripheral/kvq/kvq_send.h"
#include "messages/peripheral/texts/agent_names.h"
#include "model/agent/agent.h"
#include "model/agent/agent_environment.h"
#include "model/agent/agent_skill_group.h"
#include "model/agent/data/agent_codes.h"
#include "model/agent/mrd_list_entry.h"
#include "model/agent/seams/agent_group_statistics.h"
#include "model/agent/seams/agent_peripheral_settings.h"
#include "model/agent/seams/agent_priority_groups.h"
#include "model/agent/seams/agent_task_actions.h"
#include "model/agent/state/agent_contributions.h"
#include "model/agent/state/agent_cti_report.h"
#include "model/agent/state/agent_interrupts.h"
#include "model/agent/state/agent_state_machine.h"
#include "model/agent/task_record/task_record.h"
#include "model/multichannel/interrupt_restore_form.h"
#include "model/multichannel/mrd_configuration.h"
#include "model/peripheral/peripheral.h"
#include "model/peripheral_agents/agent_state_batch.h"
#include "model/peripheral_agents/peripheral_agents.h"

namespace as = agent_state;
using agent_env::DisplayAgentChanges;
using agent_env::TraceTaskEvents;
using mrd_availability::MembershipsOf;

QVO_SEAM_DEFINE(MediaRoutingDomains)
QVO_SEAM_DEFINE(InterruptRestoreForm)

namespace {

// These are the states InterruptAgentInMRD turns into INTERRUPTED. Memberships in other states,
// such as READY or NOT_READY, keep their state through an interrupt.
bool IsWorkingState(int32_t state) {
    return state == as::TALKING || state == as::WORK_READY || state == as::RESERVED || state == as::HOLD ||
           state == as::ACTIVE || state == as::PAUSED;
}

// Narrower than IsWorkingState: TALKING and HOLD are left out. UpdateSkillGroupStatesIfNecessary
// uses it to decide whether another membership occupies the agent in the same MRD.
bool IsBusyWithTask(int32_t state) {
    return state == as::ACTIVE || state == as::WORK_READY || state == as::PAUSED || state == as::RESERVED;
}

// The pointers are copied and empty slots dropped, so callers can change entries and send messages
// without walking the agent's own list at the same time.
std::vector<MRDListEntry*> EntriesOf(const Agent& agent) {
    std::vector<MRDListEntry*> entries;
    for (int32_t i = 0; i < agent.GetNumMRDListEntries(); ++i)
        if (MRDListEntry* entry = agent.GetMRDListEntryByIndex(i)) entries.push_back(entry);
    return entries;
}

int32_t NumberOf(AgentSkillGroup& membership) {
    return membership.GetSkillGroupPeripheralNumber();
}

// Skill-group numbers carry a priority (qvo-tdm): a priority sub-group's counts are repeated on its base.
bool AvailabilityWithPrioritySubGroups() {
    return GetAgentPriorityGroups().HasPrioritySubGroups();
}

// A skill group that another configured skill group names as its base stands for its priority sub-groups:
// it reports nothing in place of a sub-group.
bool StandsForSubGroups(const PeripheralAgents& agents, const AgentSkillGroup& membership) {
    const AgentGroupPerform* group = membership.GetActiveSkillGroup();
    if (group == nullptr) return false;
    AgentGroupStatistics& statistics = GetAgentGroupStatistics();
    const int32_t id = statistics.GetSkillTargetID(*group);
    for (AgentGroupPerform* other : agents.ListAgentGroupPerforms()) {
        if (other == group) continue;
        const int32_t base = statistics.GetBaseSkillTargetID(*other);
        // With this group's id at 5000, another group with id 5001 and base 5000 makes the answer
        // true. The second condition leaves out a group that names itself as its base, since that
        // is no sub-group.
        if (base == id && base != statistics.GetSkillTargetID(*other)) return true;
    }
    return false;
}

}  // namespace

// The -1 for an agent table without a Peripheral only ends up in trace texts here.
int32_t MRDAvailability::PeripheralID() const {
    Peripheral* peripheral = m_Agents.GetPeripheral();
    return peripheral != nullptr ? peripheral->GetPeripheralID() : -1;
}

// Early returns call this so that a caller who asked for the record to be ended gets that even
// when there was no row to write.
void MRDAvailability::Close(Agent& agent, bool close) {
    if (close) m_Agents.CloseAgentStateRecord(agent);
}

void MRDAvailability::Trace(Agent& agent, int32_t skillGroupNumber, int32_t eventCode, int32_t reason,
                            int32_t state, int32_t mrdID, int32_t day, int32_t routerCallKey,
                            int32_t sequence) {
    Peripheral* peripheral = m_Agents.GetPeripheral();
    if (peripheral == nullptr) return;
    AgentStateTraceRecord record;
    record.skillGroupNumber = skillGroupNumber;
    record.eventCode = eventCode;
    record.reason = reason;
    record.state = state;
    // The direction is worked out from the agent at this moment, so a state change has to be
    // applied before it is traced.
    record.direction = agent_cti::GetDirectionType(agent, mrdID);
    record.mrdID = mrdID;
    record.routerCallKeyDay = day;
    record.routerCallKey = routerCallKey;
    record.routerCallKeySequence = sequence;
    GetAgentStateTraceRecords().SendAgentStateTrace(*peripheral, agent, record);
}

// Both conditions must hold. An MRD missing from the configuration counts as interruptible and so
// cannot start an interrupt. The settings are only filled in to satisfy the lookup; the
// interruptible flag comes from the agent's entry.
bool MRDAvailability::IsNonInterruptibleMRD(int32_t mrdID, const MRDListEntry& entry) {
    MediaRoutingDomainSettings settings;
    return GetMediaRoutingDomains().FindMediaRoutingDomain(mrdID, &settings) && !entry.IsInterruptible();
}

void MRDAvailability::WriteAgentSkillGroupState(Agent& agent, AgentSkillGroup* membership, int32_t state,
                                                int32_t reason, int32_t duration, bool close) {
    if (membership == nullptr || membership->HasBeenDeleted() || !membership->IsActive()) return;
    // Where numbers carry priorities a membership without a configured skill group (a priority the ACD
    // reports that is not configured) has no skill group to report under.
    if (AvailabilityWithPrioritySubGroups() && membership->GetActiveSkillGroup() == nullptr) {
        Close(agent, close);
        return;
    }
    // The skill target ID goes first because it says which skill group the state, reason, duration
    // and priority rows after it belong to.
    m_Agents.AgentStateTable(agent, wzu::AS_SGRT_SKILL_GROUP_SKILL_TARGET_ID, membership->GetSkillTargetID(),
                             false);
    m_Agents.AgentStateTable(agent, wzu::AS_SGRT_AGENT_STATE, agent_batch::WZUState(state), false);
    m_Agents.AgentStateTable(agent, wzu::AS_SGRT_REASON_CODE, reason, false);
    m_Agents.AgentStateTable(agent, wzu::AS_SGRT_DURATION_AGENT_STATE, duration, false);
    // Where numbers carry priorities the record names the membership's own (0 for a base skill group).
    const int32_t number = membership->GetSkillGroupPeripheralNumber();
    const int32_t priority = AvailabilityWithPrioritySubGroups() && SkillGroupNumberCarriesPriority(number)
                                 ? SkillGroupPriority(number)
                                 : 0;
    m_Agents.AgentStateTable(agent, wzu::AS_SGRT_PRIORITY, priority, close);
}

// ---- availability ----

void MRDAvailability::ReportAvailabilityChange(Agent& agent, MRDListEntry& entry, int32_t oldStatus,
                                               int32_t newStatus, bool close) {
    // The entry has already changed when this runs, so the caller must have read oldStatus before
    // its change. Equal statuses leave the counters and times alone.
    if (oldStatus == newStatus) {
        Close(agent, close);
        return;
    }
    if (oldStatus == 0) {
        // Leaving status 0 restarts the task level clock. The time is set before the duration is
        // read, so the row reports the new period and not the one that has just ended.
        entry.SetTaskLevelInitTime(agent_env::Now());
        m_Agents.AgentStateTable(agent, wzu::AS_RT_DURATION_TASK_LEVEL, entry.GetDurationCurrentTaskLevel(),
                                 false);
    }
    // This is the last row written here, so it carries the close argument. The counters and the
    // entry's own times below do not need the record.
    m_Agents.AgentStateTable(agent, wzu::AS_RT_AVAILABLE_IN_MRD, newStatus, close);
    ReportAvailabilityCountsForMRD(agent, entry, oldStatus, newStatus);
    // Without a Peripheral there is no interval clock to ask, and the availability time is updated
    // with an interval start of 0.
    uint64_t intervalStart = 0;
    if (Peripheral* peripheral = m_Agents.GetPeripheral())
        intervalStart = GetAgentIntervalClock().GetBaseIntervalCurrentTime(*peripheral);
    entry.UpdateAvailabilityTime(oldStatus, newStatus, intervalStart);
}

void MRDAvailability::ReportAvailabilityCountsForMRD(Agent& agent, MRDListEntry& entry, int32_t oldStatus,
                                                     int32_t newStatus) {
    // The voice MRD is left out because its counters follow READY memberships and the temporary
    // not-routable flag, in ReportVoiceSGAvailabilityCounts. Handling it here too would count a
    // change twice.
    if (oldStatus == newStatus || entry.GetMRDomainID() == kVoiceMRD) return;
    for (AgentSkillGroup* m : MembershipsOf(entry))
        if (m->GetState() != as::LOGOUT)
            ReportSGAvailabilityCountsIfNecessary(agent, entry, m, oldStatus, newStatus);
}

void MRDAvailability::ReportSGAvailabilityCountsIfNecessary(Agent& agent, MRDListEntry& entry,
                                                            AgentSkillGroup* membership, int32_t oldStatus,
                                                            int32_t newStatus) {
    if (oldStatus == newStatus || membership == nullptr || membership->GetMRDomainID() == kVoiceMRD) return;
    // An old status outside 0 to 2 has no known counter to take down. Raising the new one alone
    // would leave the agent counted twice, so neither is touched.
    if (oldStatus < 0 || oldStatus > 2) {
        LNQTraceMessage(
            "Peripheral::ReportSGAvailabilityCountsIfNecessary - Unknown oldAvailStatus '%d' received for "
            "AgentID %d(%s) MRD '%d'.  newAvailStatus=%d.  Unable to update availability counts for this "
            "agent",
            oldStatus, agent.GetSkillTargetID(), agent.GetPeripheralNumber().c_str(), entry.GetMRDomainID(),
            newStatus);
        return;
    }
    AgentGroupPerform* group = m_Agents.FindAgentGroupPerformBySkillTargetID(membership->GetSkillTargetID());
    if (group == nullptr) return;
    AgentGroupStatistics& statistics = GetAgentGroupStatistics();
    // The old status's count goes down before the new status's count goes up.
    if (oldStatus == 1) statistics.AddToElement(*group, kElementHZXAvailable, -1);
    if (oldStatus == 2) statistics.AddToElement(*group, kElementApplicationAvailable, -1);
    if (newStatus == 1) statistics.AddToElement(*group, kElementHZXAvailable, 1);
    if (newStatus == 2) statistics.AddToElement(*group, kElementApplicationAvailable, 1);
}

void MRDAvailability::ReportVoiceSGAvailabilityCounts(Agent& agent, MRDListEntry& entry, int32_t value) {
    // The value is the temporary not-routable flag and not an amount: nonzero takes one off, zero
    // puts one back. Without priority sub-groups each READY membership adjusts its own skill group
    // once and there is no chain to climb.
    if (!AvailabilityWithPrioritySubGroups()) {
        for (AgentSkillGroup* m : MembershipsOf(entry))
            if (m->GetState() == as::READY) AdjustVoiceSGAvailableCount(agent, entry, m, value);
        return;
    }
    if (entry.GetMRDomainID() != kVoiceMRD) {
        Peripheral* peripheral = m_Agents.GetPeripheral();
        QVOTraceMessage(FAIL_MESSAGE,
                        "Peripheral::ReportVoiceSGAvailabilityCounts - invalid MRD %d on PID:%d!",
                        entry.GetMRDomainID(), peripheral != nullptr ? peripheral->GetPeripheralID() : -1);
        return;
    }
    // Each READY sub-group counts once on its own skill group and once on each base up the chain; a base
    // that stands for sub-groups is reached only through them.
    AgentPriorityGroups& priorities = GetAgentPriorityGroups();
    // Two READY sub-groups under one base change each sub-group's counter by one and the base's by
    // two, since the base is adjusted once for each sub-group.
    for (AgentSkillGroup* m : MembershipsOf(entry)) {
        if (m->IsBaseGroupThatHasSubgroups() || m->GetState() != as::READY) continue;
        AdjustVoiceSGAvailableCount(agent, entry, m, value);
        AgentSkillGroup* current = m;
        // The climb stops at a number without a priority, which is the top of the chain. A missing
        // base, or a membership that is its own base, ends it early with a trace; without the
        // second test such a membership would keep the loop running for ever.
        while (SkillGroupNumberCarriesPriority(NumberOf(*current))) {
            AgentSkillGroup* base = priorities.BaseMembershipOf(agent, *current);
            if (base == nullptr || base == current) {
                QVOTraceMessage(
                    FAIL_MESSAGE,
                    "Peripheral::ReportVoiceSGAvailabilityCounts - SkillGroup not found for the Agent "
                    "(%s-%s), SKillGroup=%d",
                    agent.GetPeripheralNumber().c_str(), agent.GetExtension().c_str(), NumberOf(*current));
                break;
            }
            AdjustVoiceSGAvailableCount(agent, entry, base, value);
            current = base;
        }
    }
}

void MRDAvailability::AdjustVoiceSGAvailableCount(Agent& /*agent*/, MRDListEntry& /*entry*/,
                                                  AgentSkillGroup* membership, int32_t value) {
    if (membership == nullptr) return;
    AgentGroupPerform* group = m_Agents.FindAgentGroupPerformBySkillTargetID(membership->GetSkillTargetID());
    if (group == nullptr) return;
    // A nonzero value means the agent has become temporarily not routable, so the available count
    // falls by one. Zero undoes that.
    GetAgentGroupStatistics().AddToElement(*group, kElementHZXAvailable, value != 0 ? -1 : 1);
}

// ---- routing attributes ----

void MRDAvailability::SetAgentRoutableInMRD(Agent& agent, MRDListEntry& entry, int32_t routable, bool close) {
    // The status has to be read before ChangeMode, because the entry works it out from its current
    // attributes and the old one cannot be recovered afterwards.
    const int32_t oldStatus = entry.GetAvailabilityStatus();
    uint64_t intervalStart = 0;
    if (Peripheral* peripheral = m_Agents.GetPeripheral())
        intervalStart = GetAgentIntervalClock().GetBaseIntervalCurrentTime(*peripheral);
    entry.ChangeMode(routable, intervalStart);
    const int32_t newStatus = entry.GetAvailabilityStatus();
    m_Agents.AgentStateTable(agent, wzu::AS_MEDIA_ROUTING_DOMAIN_ID, entry.GetMRDomainID(), false);
    m_Agents.AgentStateTable(agent, wzu::AS_RT_ROUTABLE, routable, false);
    m_Agents.AgentStateTable(agent, wzu::AS_RT_DURATION_AGENT_MODE, entry.GetDurationCurrentMode(), false);
    ReportAvailabilityChange(agent, entry, oldStatus, newStatus, close);
    // Turning routing off withdraws the ready contribution of each membership whatever its state.
    // Turning it on adds the contribution back except where the membership is NOT_READY or
    // WORK_NOT_READY, as those agents would not count as ready.
    for (AgentSkillGroup* m : MembershipsOf(entry)) {
        if (routable == 0)
            agent_contributions::RemoveReadyAgent(agent, m);
        else if (m->GetState() != as::NOT_READY && m->GetState() != as::WORK_NOT_READY)
            agent_contributions::AddReadyAgent(agent, m);
    }
}

void MRDAvailability::SetAgentMaxTaskLimitInMRD(Agent& agent, MRDListEntry& entry, int32_t limit,
                                                bool close) {
    const int32_t oldStatus = entry.GetAvailabilityStatus();
    entry.SetMaxTaskLimit(limit);
    const int32_t newStatus = entry.GetAvailabilityStatus();
    m_Agents.AgentStateTable(agent, wzu::AS_MEDIA_ROUTING_DOMAIN_ID, entry.GetMRDomainID(), false);
    m_Agents.AgentStateTable(agent, wzu::AS_RT_MAX_TASK_LIMIT, limit, false);
    // A new limit can move the task level although no task has started or ended. The duration row
    // is written only when the entry reports such a move.
    if (entry.CheckTaskLevelChange() != 0)
        m_Agents.AgentStateTable(agent, wzu::AS_RT_DURATION_TASK_LEVEL, entry.GetDurationCurrentTaskLevel(),
                                 false);
    ReportAvailabilityChange(agent, entry, oldStatus, newStatus, close);
}

void MRDAvailability::SetAgentMaxBeyondTaskLimitInMRD(Agent& agent, MRDListEntry* entry, int32_t limit) {
    if (entry == nullptr) return;
    entry->SetMaxTaskBeyondLimit(limit);
    m_Agents.AgentStateTable(agent, wzu::AS_MEDIA_ROUTING_DOMAIN_ID, entry->GetMRDomainID(), false);
    // The row takes the limit back from the entry, so it shows the value the entry holds and not
    // just the one requested.
    m_Agents.AgentStateTable(agent, wzu::AS_RT_MAX_BEYOND_TASK_LIMIT, entry->GetMaxTaskBeyondLimit(), false);
}

void MRDAvailability::SetAgentTempNotRoutableInMRD(Agent& agent, MRDListEntry& entry, int32_t value,
                                                   bool close) {
    const int32_t oldStatus = entry.GetAvailabilityStatus();
    entry.SetTempNotRoutable(value != 0);
    const int32_t newStatus = entry.GetAvailabilityStatus();
    m_Agents.AgentStateTable(agent, wzu::AS_MEDIA_ROUTING_DOMAIN_ID, entry.GetMRDomainID(), false);
    m_Agents.AgentStateTable(agent, wzu::AS_RT_TEMP_NOT_ROUTABLE, value != 0 ? 1 : 0, false);
    ReportAvailabilityChange(agent, entry, oldStatus, newStatus, close);
    // The flag row has gone out by now in either case. If the status did not move, for example
    // from 0 to 0 for an agent who was already unavailable, the voice counters and the CTI report
    // must stay as they are, or the agent would be taken off the counters twice.
    if (oldStatus == newStatus) return;
    // ReportAvailabilityChange skips the counters of the voice MRD, so they are adjusted here from
    // the flag.
    if (entry.GetMRDomainID() == kVoiceMRD) ReportVoiceSGAvailabilityCounts(agent, entry, value);
    agent_cti::UpdateCTIServerAgentState(agent, nullptr, entry.GetState(), entry.GetDurationCurrentState(),
                                         entry.GetReasonCode(), entry.GetMRDomainID());
}

void MRDAvailability::SetAgentTempNotRoutableInOtherMRDs(Agent& agent, int32_t keptMRD, int32_t value,
                                                         bool close) {
    // Logged-out entries are passed over. The inner calls get false for close so that the changes
    // to the different MRDs share one record, which is ended at most once, below.
    for (MRDListEntry* entry : EntriesOf(agent))
        if (entry->GetMRDomainID() != keptMRD && entry->GetState() != as::LOGOUT)
            SetAgentTempNotRoutableInMRD(agent, *entry, value, false);
    if (close)
        m_Agents.CloseAgentStateRecord(agent);
    else
        m_Agents.AgentStateTable(agent, wzu::AS_MEDIA_ROUTING_DOMAIN_ID, keptMRD, false);
}

// ---- task counts ----

void MRDAvailability::UpdateMRDTaskCounts(Agent& agent, MRDListEntry& entry, AgentSkillGroup* membership,
                                          int32_t pendingChange, int32_t inProgressChange, bool close) {
    // Changes are steps of one, and a value other than -1 or 1 leaves that count alone. A pending
    // change of -1 with an in-progress change of 1 turns a waiting task into a running one in a
    // single report.
    const int32_t oldStatus = entry.GetAvailabilityStatus();
    if (pendingChange == -1) entry.DecrementNumTasksPending();
    if (pendingChange == 1) entry.IncrementNumTasksPending();
    if (inProgressChange == -1) entry.DecrementNumTasksInProgress(membership);
    if (inProgressChange == 1) entry.IncrementNumTasksInProgress(membership);
    ReportMRDTaskCounts(agent, entry, membership, oldStatus, entry.GetAvailabilityStatus(), close);
}

void MRDAvailability::SetVoiceMRDTaskCounts(Agent& agent, MRDListEntry& entry, AgentSkillGroup* membership,
                                            int32_t pending, int32_t inProgress, bool close) {
    // A membership that is BUSY_OTHER is not the one doing the work, so the task is not booked on
    // it. With the membership dropped, the MRD's own counts still change, but no skill-group row
    // is written.
    if (membership != nullptr && membership->GetState() == as::BUSY_OTHER) membership = nullptr;
    const int32_t oldStatus = entry.GetAvailabilityStatus();
    // Unlike UpdateMRDTaskCounts this sets absolute counts. Only 0 and 1 are acted on, so a caller
    // can pass -1 for a count that should stay as it is.
    if (pending == 0 || pending == 1) entry.SetNumTasksPending(pending);
    if (inProgress == 0) entry.ClearTasksInProgress(membership);
    if (inProgress == 1) entry.SetOneTaskInProgress(membership);
    ReportMRDTaskCounts(agent, entry, membership, oldStatus, entry.GetAvailabilityStatus(), close);
}

void MRDAvailability::ReportMRDTaskCounts(Agent& agent, MRDListEntry& entry, AgentSkillGroup* membership,
                                          int32_t oldStatus, int32_t newStatus, bool close) {
    // The MRD ID leads, so that the counts after it are tied to this MRD. The close argument is
    // held back until the skill-group rows at the end.
    m_Agents.AgentStateTable(agent, wzu::AS_MEDIA_ROUTING_DOMAIN_ID, entry.GetMRDomainID(), false);
    ReportAvailabilityChange(agent, entry, oldStatus, newStatus, false);
    if (entry.CheckTaskLevelChange() != 0)
        m_Agents.AgentStateTable(agent, wzu::AS_RT_DURATION_TASK_LEVEL, entry.GetDurationCurrentTaskLevel(),
                                 false);
    m_Agents.AgentStateTable(agent, wzu::AS_RT_PENDING_PRECALLS, entry.GetNumTasksPending(), false);
    // A request to make the agent not routable can be left waiting while tasks are pending. Its
    // answer goes out here, when the pending count is 0, using the invoke ids and instance id that
    // were saved on the entry.
    if (entry.GetNumTasksPending() == 0 && entry.m_make_not_routable_resp_pending != 0) {
        // Clearing the flag keeps the next report with no pending tasks from answering the same
        // request again.
        entry.m_make_not_routable_resp_pending = 0;
        KVQMsg response(KVQ_MAKE_AGENT_NOT_ROUTABLE_RESP);
        response.SetInt(KVQField::InvokeID, entry.m_pending_make_not_routable_invoke_id);
        response.SetInt(KVQField::Status, 0);
        response.SetInt(KVQField::ClientInvokeID, entry.m_pending_make_not_routable_client_invoke_id);
        response.SetUniqueInstanceID(entry.m_pending_make_not_routable_unique_instance_id);
        if (DisplayAgentChanges())
            LNQTraceMessage("MakeAgentNotRoutableResp - %s", response.ToString().c_str());
        SendKVQMsg(response);
    }
    m_Agents.AgentStateTable(agent, wzu::AS_RT_TASK_COUNT, entry.GetNumTasksInProgress(), false);
    WriteSkillGroupCallsInProgress(agent, membership, close);
}

void MRDAvailability::WriteSkillGroupCallsInProgress(Agent& agent, AgentSkillGroup* membership, bool close) {
    // A priority sub-group without a skill group of its own reports through its base's, unless that base
    // stands for configured sub-groups; it never reports under its own (unconfigured) id.
    if (membership != nullptr && membership->GetActiveSkillGroup() == nullptr &&
        AvailabilityWithPrioritySubGroups() && SkillGroupNumberCarriesPriority(NumberOf(*membership))) {
        // The row names the base's skill target ID but carries the sub-group's own task count. A
        // sub-group with 2 tasks in progress therefore shows as 2 under its base.
        AgentSkillGroup* base = GetAgentPriorityGroups().BaseMembershipOf(agent, *membership);
        if (base != nullptr && base != membership && base->GetActiveSkillGroup() != nullptr &&
            !base->HasBeenDeleted() && !StandsForSubGroups(m_Agents, *base)) {
            m_Agents.AgentStateTable(agent, wzu::AS_SGRT_SKILL_GROUP_SKILL_TARGET_ID,
                                     base->GetSkillTargetID(), false);
            m_Agents.AgentStateTable(agent, wzu::AS_SGRT_CALLS_IN_PROGRESS,
                                     membership->GetNumTasksInProgress(), close);
            return;
        }
        // No configured skill group can stand in for this sub-group, so the count is left out and
        // only the record is ended if asked.
        Close(agent, close);
        return;
    }
    // Callers may pass no membership at all, as SetVoiceMRDTaskCounts does for BUSY_OTHER. The
    // record still has to be ended for them.
    if (membership == nullptr || !membership->IsActive() || membership->HasBeenDeleted()) {
        Close(agent, close);
        return;
    }
    m_Agents.AgentStateTable(agent, wzu::AS_SGRT_SKILL_GROUP_SKILL_TARGET_ID, membership->GetSkillTargetID(),
                             false);
    m_Agents.AgentStateTable(agent, wzu::AS_SGRT_CALLS_IN_PROGRESS, membership->GetNumTasksInProgress(),
                             close);
}

void MRDAvailability::SendCallProgressIfNeeded(Agent& agent, AgentSkillGroup* membership) {
    if (membership == nullptr) return;
    // In READY and NOT_READY the membership has no task to work on, so a remaining count is
    // cleared and reported. In other states the count may be real and is kept.
    if (membership->GetState() != as::READY && membership->GetState() != as::NOT_READY) return;
    if (DisplayAgentChanges() && (LNQGetTraceMask() & 0x80) != 0)
        LNQTraceMessage("Peripheral::SendCallProgressIfNeeded:ClearNumTasksInProgress for SG=%d",
                        membership->GetSkillTargetID());
    membership->ClearTasksInProgress();
    // The record stays open, so ending it is left to the caller.
    WriteSkillGroupCallsInProgress(agent, membership, false);
}

// The same clearing rule as SendCallProgressIfNeeded, but without a row.
// CompleteUnchangedVoiceTaskCounts uses it because its own report follows.
void MRDAvailability::ClearCallProgressIfNeeded(AgentSkillGroup* membership) {
    if (membership == nullptr) return;
    if (membership->GetState() != as::READY && membership->GetState() != as::NOT_READY) return;
    membership->ClearTasksInProgress();
}

void MRDAvailability::CompleteUnchangedVoiceTaskCounts(Agent& agent, MRDListEntry& entry,
                                                       AgentSkillGroup* membership) {
    // The count is cleared before the check for a configured skill group, so it is also cleared
    // for a membership that then gets no report.
    ClearCallProgressIfNeeded(membership);
    if (membership == nullptr || membership->GetActiveSkillGroup() == nullptr) return;
    // Passing the same status as old and new keeps the counters and availability times untouched,
    // while the count rows, and a waiting not-routable answer if one is due, still go out.
    const int32_t status = entry.GetAvailabilityStatus();
    ReportMRDTaskCounts(agent, entry, membership, status, status, false);
}

// ---- interruptions ----

void MRDAvailability::HandleAgentInterruptIfNeeded(MRDListEntry& entry, Agent& agent, bool close) {
    const int32_t mrdID = entry.GetMRDomainID();
    // Work in an interruptible or unconfigured MRD does not disturb the agent's other MRDs.
    if (!IsNonInterruptibleMRD(mrdID, entry)) {
        Close(agent, close);
        return;
    }
    // The first non-interruptible MRD becomes the interrupting one, and the others are made
    // temporarily not routable. Take an agent in MRDs 1, 5 and 6 who starts such work in 5: MRDs 1
    // and 6 get the flag, and MRD 6 is sent an advisory if the agent is logged in there.
    if (!agent.IsWorkingOnNonInterruptibleTask()) {
        agent.SetWorkingOnNonInterruptibleTask(true);
        agent.SetInterruptingMRDomainID(mrdID);
        SetAgentTempNotRoutableInOtherMRDs(agent, mrdID, 1, close);
        SendInterruptAdvisories(agent, mrdID);
        return;
    }
    const int32_t interrupting = agent.GetInterruptingMRDomainID();
    // Nothing is left to do when this is more work in the interrupting MRD, or when that MRD has
    // already been made not routable by an earlier overlapping task.
    if (interrupting == mrdID || agent.HasSentTempNotRoutableForInterruptingDomain()) {
        Close(agent, close);
        return;
    }
    MRDListEntry* interruptingEntry = agent.GetMRDListEntry(interrupting);
    if (interruptingEntry == nullptr) {
        QVOTraceMessage(
            FAIL_AGENT,
            "Peripheral::HandleAgentInterruptIfNeeded - invalid interrupting MRD %d on agent %s on "
            "PID:%d!",
            interrupting, agent.GetPeripheralNumber().c_str(), PeripheralID());
        Close(agent, close);
        return;
    }
    // A second non-interruptible MRD has started work while the first still holds the interrupt.
    // The interrupting MRD was spared until now, so it gets the flag as well. If 5 interrupted and
    // work now starts in 6, MRD 5 is marked here, and the agent remembers it so that the end of
    // the interrupt can undo it.
    SetAgentTempNotRoutableInMRD(agent, *interruptingEntry, 1, close);
    agent.SetSentTempNotRoutableForInterruptingDomain(true);
    agent.SetWorkingOnRogueNonInterruptibleTask();
    if (DisplayAgentChanges()) {
        LNQTraceMessage(
            "Peripheral::HandleAgentInterruptIfNeeded - AgentID  '%d' is working on a Rouge Task in "
            "MRD '%d'",
            agent.GetSkillTargetID(), mrdID);
        LNQTraceMessage(
            "Peripheral::HandleAgentInterruptIfNeeded - Making AgentID '%d' temp-not-routable in the "
            "Interrupting MRD '%d'",
            agent.GetSkillTargetID(), interrupting);
    }
    // The call above wrote the interrupting MRD's ID into the open record. The ID of the MRD being
    // worked in is written again for the caller's next rows.
    if (!close) m_Agents.AgentStateTable(agent, wzu::AS_MEDIA_ROUTING_DOMAIN_ID, mrdID, false);
}

void MRDAvailability::SendInterruptAdvisories(Agent& agent, int32_t interruptingMRD) {
    KVQMsg advisory(KVQ_AGENT_INTERRUPT_ADVISORY_EVENT);
    advisory.SetInt(KVQField::HZXAgentID, agent.GetSkillTargetID());
    advisory.SetInt(KVQField::InterruptingMRDID, interruptingMRD);
    bool drawn = false;
    for (MRDListEntry* entry : EntriesOf(agent)) {
        const int32_t mrdID = entry->GetMRDomainID();
        // The voice MRD gets no advisory, although SetAgentTempNotRoutableInOtherMRDs does mark it
        // as not routable.
        if (mrdID == interruptingMRD || mrdID == kVoiceMRD || entry->GetState() == as::LOGOUT) continue;
        if (!drawn) {
            // One invoke ID is drawn at the first recipient and shared by the advisories of this
            // interrupt. It stays on the agent because the done advisories send it again. If there
            // is no recipient, no ID is used up.
            agent.SetInterruptingInvokeID(Agent::NextAgentInvokeID());
            drawn = true;
        }
        advisory.SetInt(KVQField::InvokeID, agent.GetInterruptingInvokeID());
        advisory.SetInt(KVQField::MRDID, mrdID);
        SendKVQMsg(advisory);
        entry->m_InterruptState = interrupt_state::kAdvisorySent;
    }
}

void MRDAvailability::HandleAgentInterruptDoneIfNeeded(MRDListEntry& entry, Agent& agent, bool close) {
    if (!agent.IsWorkingOnNonInterruptibleTask() || !IsNonInterruptibleMRD(entry.GetMRDomainID(), entry)) {
        Close(agent, close);
        return;
    }
    // The interrupt lasts until no non-interruptible MRD of the agent has a task left. The loop
    // includes the entry that has just finished, so its task counts must be brought down before
    // this is called. With work in both 5 and 6, the end of 5 changes nothing here until 6 is
    // empty too.
    for (MRDListEntry* other : EntriesOf(agent))
        if (IsNonInterruptibleMRD(other->GetMRDomainID(), *other) && other->GetNumTasks() > 0) {
            Close(agent, close);
            return;
        }
    // The interrupting MRD is needed by the steps below, so it is read now and cleared only at the
    // end.
    const int32_t interrupting = agent.GetInterruptingMRDomainID();
    SendInterruptDoneAdvisories(agent, interrupting, false);
    SetAgentTempNotRoutableInOtherMRDs(agent, interrupting, 0, false);
    // The loop over the other MRDs leaves out the interrupting one. If overlapping work had marked
    // it as well, its flag has to be taken back separately.
    if (agent.HasSentTempNotRoutableForInterruptingDomain()) {
        MRDListEntry* interruptingEntry = agent.GetMRDListEntry(interrupting);
        if (interruptingEntry == nullptr) {
            QVOTraceMessage(
                FAIL_AGENT,
                "Peripheral::HandleAgentInterruptDoneIfNeeded - invalid MRD %d on agent %s on PID:%d!",
                interrupting, agent.GetPeripheralNumber().c_str(), PeripheralID());
        } else {
            SetAgentTempNotRoutableInMRD(agent, *interruptingEntry, 0, false);
        }
        agent.SetSentTempNotRoutableForInterruptingDomain(false);
    }
    Close(agent, close);
    // The agent's flags are cleared last. With them gone, the next non-interruptible task starts a
    // fresh interrupt.
    agent.SetWorkingOnNonInterruptibleTask(false);
    agent.ClearWorkingOnRogueNonInterruptibleTask();
    agent.SetInterruptingMRDomainID(-1);
}

void MRDAvailability::SendInterruptDoneAdvisories(Agent& agent, int32_t interruptingMRD, bool close) {
    KVQMsg advisory(KVQ_AGENT_INTERRUPT_DONE_ADVISORY_EVENT);
    advisory.SetInt(KVQField::InvokeID, agent.GetInterruptingInvokeID());
    advisory.SetInt(KVQField::HZXAgentID, agent.GetSkillTargetID());
    for (MRDListEntry* entry : EntriesOf(agent)) {
        const int32_t mrdID = entry->GetMRDomainID();
        if (mrdID == interruptingMRD || mrdID == kVoiceMRD || entry->GetState() == as::LOGOUT) continue;
        advisory.SetInt(KVQField::MRDID, mrdID);
        SendKVQMsg(advisory);
        // The entry is marked as free of interrupts before its memberships are resumed, so the
        // resume already sees the finished state.
        entry->m_InterruptState = interrupt_state::kNoInterruptInProgress;
        ResumeAgentFromInterruptInMRD(agent, *entry, mrd_events::kInterruptDone, close);
    }
}

void MRDAvailability::InterruptAgentInMRD(Agent& agent, MRDListEntry& entry) {
    const int32_t mrdID = entry.GetMRDomainID();
    int32_t reason = 0;
    for (AgentSkillGroup* m : MembershipsOf(entry)) {
        // A base that stands for priority sub-groups follows them into INTERRUPTED.
        if (!m->IsActive() || m->IsBaseGroupThatHasSubgroups()) continue;
        // The reason is taken before the state test, so the real-time report at the end carries
        // the reason of the last membership considered, even if that one was not interrupted. It
        // is 0 when there was none to consider.
        reason = m->GetReasonCode();
        if (!IsWorkingState(m->GetState())) continue;
        // The current state must be saved before SetAgentState replaces it with INTERRUPTED,
        // because ResumeAgentFromInterruptInMRD goes back to the saved one.
        m->SaveStateWhenInterrupted();
        const int32_t number = NumberOf(*m);
        agent_states::SetAgentState(agent, as::INTERRUPTED, 0, number, -1, reason, mrdID, true);
        Trace(agent, number, mrd_events::kInterrupted, reason, as::INTERRUPTED, mrdID);
        WriteAgentSkillGroupState(agent, m, as::INTERRUPTED, reason, 0, false);
    }
    // This is sent even if no membership was working, and its last argument ends the record.
    m_Agents.SendAgentRealTime(agent, -1, false, reason, -1, false, mrdID, true);
}

void MRDAvailability::ResumeAgentFromInterruptInMRD(Agent& agent, MRDListEntry& entry, int32_t eventCode,
                                                    bool close) {
    // The installed restore form is asked first. When it returns true it has dealt with the
    // resume, and the steps below must not run on top of it.
    if (GetInterruptRestoreForm().ResumeAgentFromInterruptInMRD(m_Agents, agent, entry, eventCode, close))
        return;
    const int32_t mrdID = entry.GetMRDomainID();
    // The tasks are restored first, because the state of a RESERVED membership is worked out from
    // its tasks in the loop below.
    RestoreInterruptedSkillGroupStates(&agent, &entry);
    int changed = 0;
    for (AgentSkillGroup* m : MembershipsOf(entry)) {
        if (!m->IsActive()) continue;
        const int32_t state = m->GetState();
        if (state != as::INTERRUPTED && state != as::RESERVED) continue;
        int32_t s =
            state == as::RESERVED ? entry.GetSkillGroupStateFromTasks(m) : m->GetStateWhenInterrupted();
        // NOT_ACTIVE would lose a state that was noted while the agent was not ready. If one other
        // than NOT_READY is held, it is used in its place.
        if (s == as::NOT_ACTIVE && m->GetStateWhenMadeNotReady() != as::NOT_READY)
            s = m->GetStateWhenMadeNotReady();
        const int32_t number = NumberOf(*m);
        changed = agent_states::SetAgentState(agent, s, 0, number, -1, 0, mrdID, true);
        Trace(agent, number, eventCode, m->GetReasonCode(), s, mrdID);
        m_Agents.AgentStateTable(agent, wzu::AS_SGRT_SKILL_GROUP_SKILL_TARGET_ID, m->GetSkillTargetID(),
                                 false);
        // The row reads the state back from the membership, so it reports what SetAgentState left
        // there rather than what was requested.
        m_Agents.AgentStateTable(agent, wzu::AS_SGRT_AGENT_STATE, agent_batch::WZUState(m->GetState()),
                                 false);
    }
    if (changed != 0) {
        // The entry's event context should describe a task that fits its restored state.
        // WORK_READY and WORK_NOT_READY look for a task in wrap-up, ACTIVE for an active one and
        // PAUSED for a paused one. The first match is taken; in other states the context is left
        // alone.
        int32_t taskState = -1;
        switch (entry.GetState()) {
            case as::WORK_NOT_READY:
            case as::WORK_READY:
                taskState = task_state::TS_WRAPUP;
                break;
            case as::ACTIVE:
                taskState = task_state::TS_ACTIVE;
                break;
            case as::PAUSED:
                taskState = task_state::TS_PAUSED;
                break;
            default:
                break;
        }
        if (taskState != -1)
            for (TaskRecord* task : entry.ListTasks())
                if (task->GetState() == taskState) {
                    entry.SetEventContextFromTask(task);
                    break;
                }
    }
    m_Agents.SendAgentRealTime(agent, -1, false, entry.GetReasonCode(), -1, false, mrdID, close);
}

void MRDAvailability::RestoreInterruptedSkillGroupStates(Agent* agent, MRDListEntry* entry) {
    if (agent == nullptr || entry == nullptr) return;
    std::vector<TaskRecord*> tasks;
    entry->FindTaskObjByAgentSTID(&tasks, agent->GetSkillTargetID());
    if (tasks.empty()) {
        if (TraceTaskEvents())
            LNQTraceMessage(
                "Peripheral::RestoreInterruptedSkillGroupStates - Agent %ld does not have any in progress "
                "for the "
                "MRD %ld",
                static_cast<long>(agent->GetSkillTargetID()), static_cast<long>(entry->GetMRDomainID()));
        return;
    }
    if (TraceTaskEvents())
        LNQTraceMessage(
            "Peripheral::RestoreInterruptedSkillGroupStates - Agent %ld has %ld tasks in progress in the MRD "
            "%ld",
            static_cast<long>(agent->GetSkillTargetID()), static_cast<long>(tasks.size()),
            static_cast<long>(entry->GetMRDomainID()));
    for (TaskRecord* task : tasks) {
        const int32_t saved = task->GetStateWhenInterrupted();
        // TS_LOGGED_OUT serves as the mark for no saved state. Such a task keeps its present
        // state, and a trace is written only if it is still TS_INTERRUPTED.
        if (saved != task_state::TS_LOGGED_OUT) {
            GetAgentTaskActions().SetState(*task, saved);
            // The saved state is dropped once used, so that a later resume does not put the task
            // back into an outdated state.
            task->ResetTaskStateWhenInterrupted();
        } else if (task->GetState() == task_state::TS_INTERRUPTED && TraceTaskEvents()) {
            LNQTraceMessage(
                "Peripheral::RestoreInterruptedSkillGroupStates - Invalid Previous state %s for the Task "
                "%ld ",
                "TS_LOGGED_OUT", static_cast<long>(task->GetTaskID().day));
        }
    }
}

// ---- skill-group states from tasks ----

int32_t MRDAvailability::UpdateSkillGroupStatesIfNecessary(Agent& agent, MRDListEntry& entry,
                                                           AgentSkillGroup* membership, TaskRecord& task,
                                                           int32_t eventCode, bool close, int32_t duration) {
    // The result is 1 only if the membership was given a new state. It is 0 if there is no active
    // membership, if the entry is NOT_READY, or if the tasks lead to the state the membership
    // already has.
    if (membership == nullptr || !membership->IsActive()) {
        Close(agent, close);
        return 0;
    }
    const int32_t mrdID = entry.GetMRDomainID();
    // The entry's state is kept from before the changes, because it decides near the end whether a
    // real-time report is due.
    const int32_t oldMRDState = entry.GetState();
    int32_t s = entry.GetSkillGroupStateFromTasks(membership);
    const std::vector<AgentSkillGroup*> memberships = MembershipsOf(entry);
    if (oldMRDState == as::NOT_READY) {
        LNQTraceMessage(
            " Peripheral::UpdateSkillGroupStatesIfNecessary - oldMRDState = %s, AgentSGState = %s, "
            "NewSGState = %s",
            AgentStateText(oldMRDState), AgentStateText(membership->GetState()), AgentStateText(s));
        // While the MRD is NOT_READY the agent must go on showing as not ready. The state that the
        // tasks call for is only saved, to be picked up when the agent leaves NOT_READY.
        membership->SaveStateWhenMadeNotReady(oldMRDState, s);
        membership->SetState(as::NOT_READY);
        for (AgentSkillGroup* other : memberships) {
            if (other == membership) continue;
            const int32_t saved = other->GetStateWhenMadeNotReady();
            // The saved states of the other memberships are kept consistent in the same way. When
            // the last task here is gone, a saved BUSY_OTHER becomes NOT_ACTIVE. When the task
            // here is paused, the others are saved as BUSY_OTHER unless their saved state shows a
            // task of their own.
            if (s == as::NOT_ACTIVE && saved == as::BUSY_OTHER)
                other->SaveStateWhenMadeNotReady(as::NOT_READY, as::NOT_ACTIVE);
            if (s == as::PAUSED && !IsBusyWithTask(saved))
                other->SaveStateWhenMadeNotReady(as::NOT_READY, as::BUSY_OTHER);
        }
        Close(agent, close);
        return 0;
    }
    if (s == membership->GetState()) {
        if (entry.GetState() == as::ACTIVE && agent.GetActiveCallInvokeID() != -1) {
            m_Agents.UpdateActiveInvokeIDToRouter(agent, mrdID);
            return 0;
        }
        Close(agent, close);
        return 0;
    }
    bool othersFollow = true;
    // A membership without tasks is not free while another one in the MRD is busy. If A's task
    // ends while B is ACTIVE, A becomes BUSY_OTHER, and B and the rest keep their states.
    if (s == as::NOT_ACTIVE)
        for (AgentSkillGroup* other : memberships)
            if (other != membership && IsBusyWithTask(other->GetState())) {
                s = as::BUSY_OTHER;
                othersFollow = false;
                break;
            }
    // A task that has a disposition supplies the event context before the state change, so that
    // SetAgentState already works with it.
    if (task.GetHZXDisposition() != -1) entry.SetEventContextFromTask(&task);
    const int32_t number = NumberOf(*membership);
    const int changed = agent_states::SetAgentState(agent, s, duration, number, -1, 0, mrdID, true);
    WriteAgentSkillGroupState(agent, membership, s, -1, 0, false);
    // Read after this membership's change and before the loop, since the SetAgentState calls in
    // the loop may move the entry's state again.
    const bool entryNotActive = entry.GetState() == as::NOT_ACTIVE;
    if (othersFollow)
        for (AgentSkillGroup* other : memberships) {
            if (other == membership) continue;
            int32_t state = other->GetState();
            // When this membership becomes free, the ones that were BUSY_OTHER are freed with it,
            // provided the entry as a whole is NOT_ACTIVE. Their other states are set and written
            // again unchanged.
            if (s == as::NOT_ACTIVE) {
                if (state == as::BUSY_OTHER && entryNotActive) state = as::NOT_ACTIVE;
            } else if (state == as::NOT_ACTIVE || state == as::WORK_NOT_READY) {
                state = as::BUSY_OTHER;
            } else {
                continue;
            }
            agent_states::SetAgentState(agent, state, 0, NumberOf(*other), -1, 0, mrdID, true);
            WriteAgentSkillGroupState(agent, other, state, -1, 0, false);
        }
    // A full real-time report is needed only if the entry's state moved. If it stayed ACTIVE
    // during a call with an invoke ID, that ID alone is passed on.
    if (entry.GetState() != oldMRDState)
        m_Agents.SendAgentRealTime(agent, -1, false, 0, number, false, mrdID, close);
    else if (entry.GetState() == as::ACTIVE && agent.GetActiveCallInvokeID() != -1)
        m_Agents.UpdateActiveInvokeIDToRouter(agent, mrdID);
    else
        Close(agent, close);
    const TaskID id = task.GetTaskID();
    membership->SetLastTask(id.day, id.routerCallKey, id.sequenceNumber);
    if (changed == 1) entry.SetEventContextFromTask(&task);
    membership->SetEventThatCausedLastStateChange(eventCode);
    // The traced state is the one applied, so it shows BUSY_OTHER where NOT_ACTIVE was replaced
    // above.
    Trace(agent, number, eventCode, 0, s, mrdID, id.day, id.routerCallKey, id.sequenceNumber);
    return 1;
}

// ---- the voice MRD availability of the agent state updates ----

namespace {

// Passes the voice calls of the agent state updates on to the MRDAvailability of the agent's
// peripheral. Close is false throughout, so the state update that calls in keeps its record open
// and ends it itself. For an agent without agent tables, the count and routing calls fall back to
// the base class, while the interrupt and call progress calls do nothing.
class VoiceAvailabilityProvider : public VoiceMRDAvailability {
  public:
    void SetVoiceMRDTaskCounts(Agent& agent, MRDListEntry& entry, AgentSkillGroup* membership,
                               int32_t pending, int32_t inProgress) override {
        if (MRDAvailability* ops = Of(agent)) {
            ops->SetVoiceMRDTaskCounts(agent, entry, membership, pending, inProgress, false);
            return;
        }
        VoiceMRDAvailability::SetVoiceMRDTaskCounts(agent, entry, membership, pending, inProgress);
    }
    void SetAgentRoutableInMRD(Agent& agent, MRDListEntry& entry, int32_t routable) override {
        if (MRDAvailability* ops = Of(agent)) {
            ops->SetAgentRoutableInMRD(agent, entry, routable, false);
            return;
        }
        VoiceMRDAvailability::SetAgentRoutableInMRD(agent, entry, routable);
    }
    void SetAgentMaxTaskLimitInMRD(Agent& agent, MRDListEntry& entry, int32_t limit) override {
        if (MRDAvailability* ops = Of(agent)) {
            ops->SetAgentMaxTaskLimitInMRD(agent, entry, limit, false);
            return;
        }
        VoiceMRDAvailability::SetAgentMaxTaskLimitInMRD(agent, entry, limit);
    }
    void SetAgentTempNotRoutableInMRD(Agent& agent, MRDListEntry& entry, bool on) override {
        if (MRDAvailability* ops = Of(agent)) {
            ops->SetAgentTempNotRoutableInMRD(agent, entry, on ? 1 : 0, false);
            return;
        }
        VoiceMRDAvailability::SetAgentTempNotRoutableInMRD(agent, entry, on);
    }
    void HandleAgentInterruptIfNeeded(Agent& agent, MRDListEntry& entry) override {
        if (MRDAvailability* ops = Of(agent)) ops->HandleAgentInterruptIfNeeded(entry, agent, false);
    }
    void HandleAgentInterruptDoneIfNeeded(Agent& agent, MRDListEntry& entry) override {
        if (MRDAvailability* ops = Of(agent)) ops->HandleAgentInterruptDoneIfNeeded(entry, agent, false);
    }
    void SendCallProgressIfNeeded(Agent& agent, AgentSkillGroup* membership) override {
        if (MRDAvailability* ops = Of(agent)) ops->SendCallProgressIfNeeded(agent, membership);
    }
    void CompleteUnchangedVoiceTaskCounts(Agent& agent, MRDListEntry& entry,
                                          AgentSkillGroup* membership) override {
        if (MRDAvailability* ops = Of(agent)) {
            ops->CompleteUnchangedVoiceTaskCounts(agent, entry, membership);
            return;
        }
        VoiceMRDAvailability::CompleteUnchangedVoiceTaskCounts(agent, entry, membership);
    }

  private:
    // The operations of the agent's peripheral; none for an agent without a Peripheral.
    MRDAvailability* Of(Agent& agent) {
        PeripheralBase* peripheral = agent.GetPeripheral();
        PeripheralAgents* agents = peripheral != nullptr ? PeripheralAgents::Of(*peripheral) : nullptr;
        if (agents == nullptr) return nullptr;
        // There is a single slot, and each call replaces the object in it. The returned pointer is
        // therefore good only until the next call of Of, and must not be kept.
        m_Ops.emplace(*agents);
        return &*m_Ops;
    }
    std::optional<MRDAvailability> m_Ops;
};

}  // namespace

namespace mrd_availability {

// Empty slots are dropped and the pointers copied, so a caller can change membership states inside
// its loop without walking the entry's list.
std::vector<AgentSkillGroup*> MembershipsOf(const MRDListEntry& entry) {
    std::vector<AgentSkillGroup*> memberships;
    for (int32_t i = 0; i < entry.GetNumSkillGroups(); ++i)
        if (AgentSkillGroup* m = entry.GetSkillGroup(i)) memberships.push_back(m);
    return memberships;
}

void InstallVoiceMRDAvailability() {
    // The provider is static because only its address is handed over; it has to outlive the code
    // that calls through it.
    static VoiceAvailabilityProvider provider;
    SetVoiceMRDAvailability(&provider);
}

namespace {

// The interrupts of an agent's MRDs over the peripheral's agent tables and the MRD configuration.
class InterruptServices : public AgentInterruptServices {
  public:
    bool IsMRDConfigured(int32_t mrdID) override {
        // The lookup needs somewhere to put the settings, but only its result matters here.
        MediaRoutingDomainSettings settings;
        return GetMediaRoutingDomains().FindMediaRoutingDomain(mrdID, &settings);
    }
    // Reserving and closing are separate calls because the operations between them, such as
    // SetTempNotRoutable, leave the record open.
    void ReserveAgentRecords(PeripheralBase& peripheral, Agent& agent) override {
        if (PeripheralAgents* agents = PeripheralAgents::Of(peripheral))
            agents->ReserveAgentStateRecords(agent);
    }
    void CloseAgentRecords(PeripheralBase& peripheral, Agent& agent) override {
        if (PeripheralAgents* agents = PeripheralAgents::Of(peripheral)) agents->CloseAgentStateRecord(agent);
    }
    void EndInterrupt(PeripheralBase& peripheral, Agent& agent, int32_t oldMRD) override {
        PeripheralAgents* agents = PeripheralAgents::Of(peripheral);
        if (agents == nullptr) return;
        MRDAvailability availability(*agents);
        // The order is that of HandleAgentInterruptDoneIfNeeded: the memberships are resumed
        // first, then the other MRDs become routable again. The agent's own interrupt flags are
        // not cleared here, so that stays with the caller.
        availability.SendInterruptDoneAdvisories(agent, oldMRD, false);
        availability.SetAgentTempNotRoutableInOtherMRDs(agent, oldMRD, 0, false);
    }
    void SetTempNotRoutable(PeripheralBase& peripheral, Agent& agent, MRDListEntry& entry, bool on) override {
        if (PeripheralAgents* agents = PeripheralAgents::Of(peripheral))
            MRDAvailability(*agents).SetAgentTempNotRoutableInMRD(agent, entry, on ? 1 : 0, false);
    }
    void InterruptMemberships(PeripheralBase& peripheral, Agent& agent, MRDListEntry& entry) override {
        // InterruptAgentInMRD ends with a report that closes the agent's record, unlike the
        // restore below, which passes false for close.
        if (PeripheralAgents* agents = PeripheralAgents::Of(peripheral))
            MRDAvailability(*agents).InterruptAgentInMRD(agent, entry);
    }
    void RestoreInterruptedMemberships(PeripheralBase& peripheral, Agent& agent, MRDListEntry& entry,
                                       int32_t event) override {
        // The event code goes into the trace records of the restored memberships, so the caller
        // decides which event the resume is traced under.
        if (PeripheralAgents* agents = PeripheralAgents::Of(peripheral))
            MRDAvailability(*agents).ResumeAgentFromInterruptInMRD(agent, entry, event, false);
    }
};

}  // namespace

void InstallAgentInterruptServices() {
    // Static for the same reason as the voice provider: the address stays in use after this
    // function returns. The class has no members, so one object serves the agents of different
    // peripherals.
    static InterruptServices services;
    SetAgentInterruptServices(&services);
}

}  // namespace mrd_availability
