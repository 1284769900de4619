// The common form of the agents that take over a voice skill group configured while the QTF is active.
#include "statistics/skill_group/tables/new_skill_group_agents.h"

#include <cstdint>

#include "foundation/ctrl_trace/ctrl_trace.h"
#include "foundation/lnq/lnq.h"
#include "messages/central/wzu/wzu_elements.h"
#include "model/agent/agent.h"
#include "model/agent/agent_environment.h"
#include "model/agent/agent_skill_group.h"
#include "model/agent/data/agent_codes.h"
#include "model/agent/mrd_list_entry.h"
#include "model/agent/state/agent_cti_report.h"
#include "model/agent/state/agent_state_machine.h"
#include "model/peripheral/peripheral.h"
#include "model/peripheral_agents/agent_state_batch.h"
#include "model/peripheral_agents/peripheral_agents.h"
#include "statistics/skill_group/tables/skill_group_configuration.h"

namespace skill_group_config {

namespace {

// The skill-group login elements of the membership in the agent's pending record (priority 0).
void PutSkillGroupLogin(PeripheralAgents& agents, Agent& agent, const AgentSkillGroup& m, int32_t number) {
    const int32_t id = m.GetSkillTargetID();
    agents.AgentStateTable(agent, wzu::AS_SKILL_GROUP_ID_ADD, id, false);
    agents.AgentStateTable(agent, wzu::AS_SGRT_SKILL_GROUP_SKILL_TARGET_ID, id, false);
    // The membership's state goes out as its WZU code, not as the model's own state value.
    agents.AgentStateTable(agent, wzu::AS_SGRT_AGENT_STATE, agent_batch::WZUState(m.GetState()), false);
    agents.AgentStateTable(agent, wzu::AS_SGRT_REASON_CODE, m.GetReasonCode(), false);
    agents.AgentStateTable(agent, wzu::AS_SGRT_DURATION_AGENT_STATE, m.GetSecondsInState(), false);
    // Unlike the values around it, the login duration is not read from the membership but worked
    // out from the agent, by skill group number within the voice domain.
    agents.AgentStateTable(agent, wzu::AS_SGRT_DURATION_LOGIN,
                           agent_cti::GetDurationLoginTime(agent, number, kVoiceMRD), false);
    agents.AgentStateTable(agent, wzu::AS_SGRT_PRIORITY, 0, false);
}

}  // namespace

// Each agent that attaches to the group gets one record: reserve, login elements, real-time
// elements, close. The number is used whole, priority bits included, for attaching, lookup and
// sending: group 5012 with priority 2 is 2 * 16777216 + 5012 = 33559444.
void AssignAgentsToNewSkillGroup(Peripheral& peripheral, int32_t number, int32_t skillTargetID) {
    PeripheralAgents& agents = PeripheralAgents::Of(peripheral);
    const int32_t peripheralID = peripheral.GetPeripheralID();
    for (Agent* agent : agents.ListAgents()) {
        // Zero means this agent did not attach, so nothing is reserved or sent for it.
        if (agent_states::AttachToNewSkillGroup(*agent, number, skillTargetID) == 0) continue;
        // Room is made before the first element is put, so that the agent's elements stay together
        // in one record.
        agents.ReserveAgentStateRecords(*agent);
        MRDListEntry* voice = agent->GetMRDListEntry(kVoiceMRD);
        AgentSkillGroup* m = agent->FindSkillGroupByPeripheralNumberInMRD(number, voice);
        if (m == nullptr) {
            QVOTraceMessage(
                FAIL_AGENT,
                "Peripheral::AssignAgentsToNewSkillGroup - Skill %d not found on agent %s on PID:%d!", number,
                agent->GetPeripheralNumber().c_str(), peripheralID);
            continue;
        }
        // A membership of another domain is only traced; the record is still sent under the voice
        // domain.
        if (m->GetMRDomainID() != kVoiceMRD)
            QVOTraceMessage(FAIL_MESSAGE,
                            "Peripheral::AssignAgentsToNewSkillGroup - invalid MRD %d on PID:%d!",
                            m->GetMRDomainID(), peripheralID);
        // The login elements come first and only for an active membership not marked deleted; the
        // real-time elements follow in either case.
        if (m->IsActive() && !m->HasBeenDeleted()) PutSkillGroupLogin(agents, *agent, *m, number);
        agents.SendAgentRealTime(*agent, agent->GetCurrentLine(), true, m->GetReasonCode(), number, true,
                                 kVoiceMRD, false);
        agents.CloseAgentStateRecord(*agent);
        // Tracing only, after the record is closed; an agent without a voice entry shows duration
        // 0 and the code for logout.
        if (agent_env::DisplayAgentChanges())
            LNQTraceMessage(
                "       - AgentSTID=%d  MRDomainID=%d PeriphNo=%s Dur=%d State=%d", agent->GetSkillTargetID(),
                kVoiceMRD, agent->GetPeripheralNumber().c_str(),
                voice != nullptr ? voice->GetDurationCurrentState() : 0,
                agent_batch::WZUState(voice != nullptr ? voice->GetState() : agent_state::LOGOUT));
    }
}

namespace {

class CommonNewSkillGroupAgents : public NewSkillGroupAgents {
  public:
    void AssignAgentsToNewSkillGroup(Peripheral& peripheral, int32_t number, int32_t skillTargetID) override {
        // The qualified name is needed: inside the class the bare name finds this method, which
        // would then call itself without end.
        skill_group_config::AssignAgentsToNewSkillGroup(peripheral, number, skillTargetID);
    }
};

}  // namespace

void InstallNewSkillGroupAgents() {
    // Static because the seam is given only its address, which must stay valid after this function
    // returns; a repeated call installs the same object.
    static CommonNewSkillGroupAgents provider;
    SetNewSkillGroupAgents(&provider);
}

}  // namespace skill_group_config
