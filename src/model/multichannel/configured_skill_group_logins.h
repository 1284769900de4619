// An agent's configuration logs the agent in to a membership newly configured in a logged-in MRD, and out of
// one no longer configured, through the KVQ skill-group login and logout of `Requests` (KVQAgentLogins, or a
// flavour's own over the same agent tables), with no login or not-ready time. Installed over the agent
// tables' provider of an agent's configuration (AgentConfigPeripheral), after them. Main thread only.
#pragma once

#include <cstdint>

#include "model/agent/agent.h"
#include "model/agent/agent_skill_group.h"
#include "model/agent/seams/agent_config_peripheral.h"
#include "model/peripheral_agents/peripheral_agents.h"

template <class Requests>
class ConfiguredSkillGroupLogins : public ForwardingAgentConfigPeripheral {
  public:
    void SkillGroupLogin(PeripheralBase& peripheral, Agent& agent, int32_t mrdID,
                         int32_t skillGroupSkillTargetID, int32_t state) override {
        PeripheralAgents* agents = PeripheralAgents::Of(peripheral);
        AgentSkillGroup* membership = Membership(agent, mrdID, skillGroupSkillTargetID);
        if (agents != nullptr && membership != nullptr)
            Requests(*agents).ProcessKVQSkillGroupLogin(agent, *membership, mrdID, state, 0, 0);
    }
    void SkillGroupLogout(PeripheralBase& peripheral, Agent& agent, int32_t mrdID,
                          int32_t skillGroupSkillTargetID, int32_t reason) override {
        PeripheralAgents* agents = PeripheralAgents::Of(peripheral);
        AgentSkillGroup* membership = Membership(agent, mrdID, skillGroupSkillTargetID);
        if (agents != nullptr && membership != nullptr)
            Requests(*agents).ProcessKVQSkillGroupLogout(agent, *membership, mrdID, reason);
    }

    static void Install() {
        static ConfiguredSkillGroupLogins logins;
        ForwardingAgentConfigPeripheral::InstallOver(logins);
    }

  private:
    static AgentSkillGroup* Membership(Agent& agent, int32_t mrdID, int32_t skillGroupSkillTargetID) {
        return agent.FindSkillGroupInMRD(skillGroupSkillTargetID, agent.GetMRDListEntry(mrdID));
    }
};
