/*
 * Adapts the agent payloads to TDM: it picks the memberships to list, puts fixed values into the
 * precision queue members, and reports changes of an agent's configured state. Those changes
 * arrive as marks on the agent's voice MRD entry, and FillAgentMembers clears each mark it has
 * reported so that it does not go out again.
 */
#include "flavour/tdm/small_forms/tdm_agent_payloads.h"

#include "controller/peripheral_base/peripheral_base.h"
#include "flavour/tdm/agent_table/tdm_agent_state_table.h"
#include "foundation/lnq/lnq_trace.h"
#include "kqwide/qex_controller/agent_payloads.h"
#include "kqwide/qex_controller/agent_state_event.h"
#include "model/agent/agent.h"
#include "model/agent/agent_skill_group.h"
#include "model/agent/data/agent_codes.h"
#include "model/agent/mrd_list_entry.h"
#include "model/peripheral_agents/peripheral_agents.h"
#include "statistics/skill_group/agent_group_perform.h"

namespace tdm_small_forms {

namespace {

// The change bit of the precision queue member, and the first bit without a member.
constexpr int kBitPrecisionQueue = 15;
constexpr int kFirstBitWithoutMember = 20;

// A skill-group number without a priority: -1 (none) or below 0x1000000.
bool HasNoPriority(int32_t number) {
    // The cast turns other negative numbers into large ones, so they count as having a priority:
    // -2 becomes 0xFFFFFFFE.
    return number == -1 || static_cast<uint32_t>(number) < 0x1000000u;
}

}  // namespace

bool TdmAgentPayloadForm::ListsMembership(AgentSkillGroup& membership) {
    Agent* agent = membership.GetAgent();
    PeripheralBase* peripheral = agent != nullptr ? agent->GetPeripheral() : nullptr;
    PeripheralAgents* agents = peripheral != nullptr ? PeripheralAgents::Of(*peripheral) : nullptr;
    const bool noPriority = HasNoPriority(membership.GetSkillGroupPeripheralNumber(1));
    AgentGroupPerform* group =
        agents != nullptr ? agents->FindAgentGroupPerformBySkillTargetID(membership.GetSkillTargetID())
                          : nullptr;
    if (group != nullptr && (noPriority || tdm_agent_table::IsBaseSkillGroup(*agents, group))) return true;
    // Can be true only when no group was found, since a known group without a priority has already
    // returned true above.
    return membership.GetState() == agent_state::LOGOUT && noPriority;
}

void TdmAgentPayloadForm::FinishSkillGroup(QEX::AbstractAgentSkillGroup& element) {
    element.SetPrecisionQueueIDAsGiven(-1);
    element.SetAttributeIds({0});
}

bool TdmAgentPayloadForm::FillsMRDBit(int bit) {
    // Of bits 0 to 19 only 15 is refused, and from 20 on all are.
    return bit < kFirstBitWithoutMember && bit != kBitPrecisionQueue;
}

void TdmAgentPayloadForm::FinishMRD(QEX::AbstractAgentMRD& element) {
    element.SetPrecisionQueueID(-1);
}

bool TdmAgentPayloadForm::FillAgentMembers(QEX::AbstractAgentState& event, Agent& agent) {
    MRDListEntry* voice = agent.GetMRDListEntry(kVoiceMRD);
    if (voice == nullptr) return false;
    // This case returns first, so when both marks are set the other one stays in place for a later
    // call.
    if (!agent.IsConfigured() && voice->IsQexChanged(kMarkNotConfigured)) {
        event.SetConfigured(false);
        voice->ClearQexChange(kMarkNotConfigured);
        return true;
    }
    if (!voice->IsQexChanged(kMarkTempToConfigured)) return false;
    event.SetOldSkillTargetID(agent.GetOldSkillTargetID());
    event.SetConfigured(agent.IsConfigured());
    voice->ClearQexChange(kMarkTempToConfigured);
    LNQTraceMessage("%s", kTempToConfiguredTrace);
    return true;
}

}  // namespace tdm_small_forms
