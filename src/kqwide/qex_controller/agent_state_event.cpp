/*
 * Compares an agent's MRD entries and skill-group memberships with what was last published and
 * fills a state or snapshot payload from them. AgentStateEvent::Build runs the checks of
 * agent_state_checks on each entry, adds an MRD element where one of them found a change, then
 * adds the membership elements. StateChanged and OutboundChanged store the new values in the
 * entry's m_prev fields, so a second call straight after finds nothing; other checks read change
 * bits held by the model. AgentSnapshotEvent::Build fills every entry unconditionally and calls
 * some of the same checks only for what they record and trace.
 */
#include "kqwide/qex_controller/agent_state_event.h"

#include "controller/peripheral_base/peripheral_base.h"
#include "foundation/lnq/lnq_trace.h"
#include "kqwide/qex_controller/agent_payload_form.h"
#include "kqwide/qex_controller/agent_qex_values.h"
#include "messages/peripheral/texts/agent_names.h"
#include "model/agent/agent.h"
#include "model/agent/agent_skill_group.h"
#include "model/agent/data/agent_codes.h"
#include "model/agent/mrd_list_entry.h"
#include "model/agent/state/agent_state_common.h"
#include "zelvo/qex/qex_time.h"

namespace QEX {

// The count covers empty slots too, so a position in the result is not a slot number: slots A,
// null, C give A, C. The pointers are borrowed and last only as long as the agent's entries.
std::vector<MRDListEntry*> AgentMRDEntries(const Agent& agent) {
    std::vector<MRDListEntry*> entries;
    for (int32_t slot = 0; slot < agent.GetNumMRDListEntries(); ++slot) {
        if (MRDListEntry* entry = agent.GetMRDListEntryByIndex(slot)) entries.push_back(entry);
    }
    return entries;
}

namespace {

bool IsVoice(const MRDListEntry& entry) {
    return entry.GetMRDomainID() == kVoiceMRD;
}

// Builds a new list on each call, with null places left out, so callers can use the pointers
// untested.
std::vector<AgentSkillGroup*> Memberships(const MRDListEntry& entry) {
    std::vector<AgentSkillGroup*> memberships;
    for (int32_t i = 0; i < entry.GetNumSkillGroups(); ++i) {
        if (AgentSkillGroup* membership = entry.GetSkillGroup(i)) memberships.push_back(membership);
    }
    return memberships;
}

// The trace of a check, written only for a traced agent: the agent's peripheral number and skill target
// id lead every line.
template <class... Args>
void CheckTrace(Agent& agent, const char* format, Args... args) {
    // Returns before the number string is built, which keeps an untraced agent cheap; the caller's
    // own arguments are evaluated either way. The format has to begin with a string and an integer
    // conversion for the two leading values, followed by one for each of args.
    if (!agent.IsTraced()) return;
    const std::string number = agent.GetPeripheralNumber();
    LNQTraceMessage(format, number.c_str(), agent.GetSkillTargetID(), args...);
}

}  // namespace

namespace agent_state_checks {

// True once per change: with 3 recorded and 4 current it returns true and records 4, and the next
// call returns false. The state event calls it first because later checks print m_prevAgentState
// as the state the entry is in now.
bool StateChanged(Agent& agent, MRDListEntry& entry) {
    const int32_t current = entry.GetState();
    const int32_t previous = entry.m_prevAgentState;
    if (current == previous) return false;
    CheckTrace(agent, "AgentStateEvent::Build(%6s %6d) MrdID=%d OldState=%d(%s) NewState=%d(%s)",
               entry.GetMRDomainID(), previous, AgentStateName(previous), current, AgentStateName(current));
    // Stored only after the trace, which still needs the old state.
    entry.m_prevAgentState = current;
    return true;
}

// Writes traces only and has no say in whether the event is published; SkillGroupChanged asks the
// memberships separately. Both the entry and the membership must be NOT_READY for a line to
// appear.
void TraceSkillGroupReasons(Agent& agent, MRDListEntry& entry) {
    if (entry.GetState() != agent_state::NOT_READY) return;
    for (AgentSkillGroup* membership : Memberships(entry)) {
        if (membership->GetState() != agent_state::NOT_READY ||
            !membership->IsQexRTDataChanged(AgentSkillGroup::kBitReasonCode))
            continue;
        CheckTrace(agent, "AgentStateEvent::Build(%6s %6d) MrdID=%d SGSTID=%d State=%s ReasonCode=%d",
                   entry.GetMRDomainID(), membership->GetSkillTargetID(),
                   AgentStateName(entry.m_prevAgentState), membership->GetReasonCode());
    }
}

bool LineChanged(Agent& agent, MRDListEntry& entry) {
    if (!IsVoice(entry)) return false;
    if (!agent_qex::IsLineChangedForQex(agent, entry)) return false;
    CheckTrace(agent, "AgentStateEvent::Build(%6s %6d) State=%s, Agent line changed",
               AgentStateName(entry.m_prevAgentState));
    return true;
}

// The four values are compared one by one without an early return. Stopping at the first
// difference would leave the others unrecorded, and they would then count as a fresh change in the
// next event.
bool OutboundChanged(Agent& agent, MRDListEntry& entry) {
    if (!IsVoice(entry)) return false;
    bool changed = false;
    if (entry.GetActiveCampaignIDForQex() != entry.m_prevCampaignID) {
        CheckTrace(agent, "AgentStateEvent::Build(%6s %6d) Agent outbound Campaign ID changed");
        entry.m_prevCampaignID = entry.GetActiveCampaignIDForQex();
        changed = true;
    }
    if (entry.GetActiveQueryRuleIDForQex() != entry.m_prevQueryRuleID) {
        CheckTrace(agent, "AgentStateEvent::Build(%6s %6d) Agent outbound Query Rule ID changed");
        entry.m_prevQueryRuleID = entry.GetActiveQueryRuleIDForQex();
        changed = true;
    }
    if (entry.GetActiveCustomerPhoneNumber() != entry.m_prevCustomerPhoneNumber) {
        CheckTrace(agent, "AgentStateEvent::Build(%6s %6d) Agent outbound customer phone number changed");
        entry.m_prevCustomerPhoneNumber = entry.GetActiveCustomerPhoneNumber();
        changed = true;
    }
    if (entry.GetActiveCustomerAccountNumber() != entry.m_prevCustomerAccountNumber) {
        CheckTrace(agent, "AgentStateEvent::Build(%6s %6d) Agent outbound customer account number changed");
        entry.m_prevCustomerAccountNumber = entry.GetActiveCustomerAccountNumber();
        changed = true;
    }
    return changed;
}

// Table driven: an entry that is not voice skips the first six rows and is asked about the other
// eight. The loop goes on after a hit, so that each changed item gets its own trace line.
bool InboundChanged(Agent& agent, MRDListEntry& entry) {
    struct Row {
        int bit;
        bool voiceOnly;
        const char* what;
    };
    static const Row kRows[] = {
        {13, true, "requested supervisor assist"},
        {11, true, "destination"},
        {2, true, "extension"},
        {4, true, "network targetID"},
        {6, true, "device type"},
        {8, true, "remote phone number"},
        {12, false, "direction"},
        {1, false, "availability status"},
        {3, false, "max task limit"},
        {7, false, "reason code"},
        {9, false, "agent mode"},
        {10, false, "calls in progress"},
        {15, false, "PQID"},
        {14, false, "skillgroup STID"},
    };
    bool changed = false;
    for (const Row& row : kRows) {
        if (row.voiceOnly && !IsVoice(entry)) continue;
        // Availability is brought up to date just before its bit is asked. The other way round, a
        // change found by the update would have to wait for a later event.
        if (row.bit == MRDListEntry::kBitAvailability) entry.UpdateAvailabilityStatusForQex();
        if (!entry.IsQexChanged(row.bit)) continue;
        if (agent.IsTraced()) {
            const std::string number = agent.GetPeripheralNumber();
            // The cast matches the %ld conversion; a plain int32_t would not fit it where long is
            // wider.
            LNQTraceMessage("AgentStateEvent::Build(%s %ld) Agent inbound %s changed", number.c_str(),
                            static_cast<long>(agent.GetSkillTargetID()), row.what);
        }
        changed = true;
    }
    return changed;
}

// Memberships that the payload form does not list count here as well, which is why Build clears
// their changes afterwards.
bool SkillGroupChanged(MRDListEntry& entry) {
    bool changed = false;
    for (AgentSkillGroup* membership : Memberships(entry))
        if (membership->IsQexRTAnyDataChanged()) changed = true;
    return changed;
}

// Stops at the first bit found set and writes no trace.
bool NonAcdChanged(MRDListEntry& entry) {
    if (!IsVoice(entry)) return false;
    return entry.IsQexChanged(55) || entry.IsQexChanged(56) || entry.IsQexChanged(57) ||
           entry.IsQexChanged(58);
}

}  // namespace agent_state_checks

// ---- the agent payload ----

bool AbstractAgentState::Build(Agent& agent, const std::vector<MRDListEntry*>& /*entries*/) {
    // Fills the scalar members only; the two lists are left to the derived Build.
    SetSkillTargetID(agent.GetSkillTargetID());
    SetPeripheralID(agent.GetPeripheral() != nullptr ? agent.GetPeripheral()->GetPeripheralID() : 0);
    SetAgentID(agent.GetPeripheralNumber());
    SetDateTime(FileTimeToMs(agent_state_common::Now()));
    return true;
}

// The getters belong to the abstract class but are bound to Concrete, the type whose list is being
// made. Each call makes a new list, which the caller renames and keeps.
template <class Concrete>
PayloadFieldList AbstractAgentState::BuildFieldList() {
    using C = AbstractAgentState;
    PayloadFieldList list("AbstractAgentState");
    list.AddFieldAs<Concrete>("skillTargetID", &C::GetSkillTargetID);
    list.AddFieldAs<Concrete>("peripheralID", &C::GetPeripheralID);
    list.AddFieldAs<Concrete>("agentID", &C::GetAgentID);
    list.AddFieldAs<Concrete>("dateTime", &C::GetDateTime);
    // Optional: written only when set (never by the common form).
    list.AddFieldAs<Concrete>("oldSkillTargetID", &C::GetOldSkillTargetID);
    list.AddFieldAs<Concrete>("configured", &C::GetConfigured);
    list.AddFieldAs<Concrete>("agentSkillGroup", &C::GetAgentSkillGroup);
    list.AddFieldAs<Concrete>("agentMRD", &C::GetAgentMRD);
    return list;
}

// The list is made on the first call and kept for the life of the process, so the returned
// reference stays valid.
const PayloadFieldList& AgentStateEvent::GetFieldList() const {
    static const PayloadFieldList list = [] {
        PayloadFieldList l = BuildFieldList<AgentStateEvent>();
        l.SetName("AgentStateEvent");
        return l;
    }();
    return list;
}

// On false the object may already be partly filled by FillAgentMembers and is to be thrown away.
bool AgentStateEvent::Build(Agent& agent, const std::vector<MRDListEntry*>& entries) {
    using namespace agent_state_checks;
    if (entries.empty()) return false;
    AgentPayloadForm& form = GetAgentPayloadForm();
    // The agent's own members first: the MRD fills below clear the change bits they read.
    const bool agentChanged = form.FillAgentMembers(*this, agent);
    std::vector<std::shared_ptr<AbstractAgentMRD>> mrds;
    for (MRDListEntry* entry : entries) {
        // Every check runs, in this order, whatever an earlier one found.
        bool changed = StateChanged(agent, *entry);
        TraceSkillGroupReasons(agent, *entry);
        // The call stands to the left of || on purpose: with changed first, a true value would
        // skip the check, and whatever it records or traces would be lost.
        changed = LineChanged(agent, *entry) || changed;
        changed = OutboundChanged(agent, *entry) || changed;
        changed = InboundChanged(agent, *entry) || changed;
        changed = SkillGroupChanged(*entry) || changed;
        changed = NonAcdChanged(*entry) || changed;
        if (!changed) continue;
        auto element = std::make_shared<AgentStateMRD>();
        element->Populate(agent, *entry, false);
        mrds.push_back(std::move(element));
    }
    // A change in the agent's own members is enough, and the event then goes out with an empty MRD
    // list. Returning here skips no changed membership, since SkillGroupChanged would have put its
    // entry into mrds.
    if (mrds.empty() && !agentChanged) return false;
    // Named with its class: an unqualified call would come back to this override and recurse.
    AbstractAgentState::Build(agent, entries);
    std::vector<std::shared_ptr<AbstractAgentSkillGroup>> groups;
    // Goes through all entries again, not just those that gave an element; a membership whose
    // Populate returns false is dropped.
    for (MRDListEntry* entry : entries) {
        for (AgentSkillGroup* membership : Memberships(*entry)) {
            if (!form.ListsMembership(*membership)) {
                // Not shown: its changes are taken as published, so that they do not count again.
                membership->ClearQexRTChanges();
                continue;
            }
            auto element = std::make_shared<AgentSkillGroupState>();
            if (element->Populate(&agent, membership)) groups.push_back(std::move(element));
        }
    }
    SetAgentMRD(std::move(mrds));
    SetAgentSkillGroup(std::move(groups));
    return true;
}

// Has a static list of its own because both the bound type and the name differ from those of
// AgentStateEvent.
const PayloadFieldList& AgentSnapshotEvent::GetFieldList() const {
    static const PayloadFieldList list = [] {
        PayloadFieldList l = BuildFieldList<AgentSnapshotEvent>();
        l.SetName("AgentStateSnapshotEvent");
        return l;
    }();
    return list;
}

bool AgentSnapshotEvent::Build(Agent& agent, const std::vector<MRDListEntry*>& entries) {
    using namespace agent_state_checks;
    // There is no test for empty entries: an agent without any still gives a payload, with two
    // empty lists.
    AbstractAgentState::Build(agent, entries);
    std::vector<std::shared_ptr<AbstractAgentMRD>> mrds;
    std::vector<std::shared_ptr<AbstractAgentSkillGroup>> groups;
    for (MRDListEntry* entry : entries) {
        auto element = std::make_shared<AgentSnapshotMRD>();
        element->PopulateSnapshot(agent, *entry);
        mrds.push_back(std::move(element));
        // The results of these two checks are ignored. StateChanged is wanted for storing the
        // current state, so that the next state event does not report it again.
        LineChanged(agent, *entry);
        StateChanged(agent, *entry);
        TraceSkillGroupReasons(agent, *entry);
        for (AgentSkillGroup* membership : Memberships(*entry)) {
            if (!GetAgentPayloadForm().ListsMembership(*membership)) continue;
            // Marks everything as changed before the fill, so that a fill going by the change bits
            // leaves nothing out.
            membership->SetAllQexRTChanges();
            auto group = std::make_shared<AgentSkillGroupSnapshot>();
            // Unlike in the state event, the result is not tested and the group is added in any
            // case.
            group->Populate(&agent, membership);
            groups.push_back(std::move(group));
        }
    }
    SetAgentMRD(std::move(mrds));
    SetAgentSkillGroup(std::move(groups));
    return true;
}

}  // namespace QEX
