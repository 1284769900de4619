#include "flavour/tdm/agent_config/tdm_agent_config_install.h"

#include "flavour/tdm/agent_config/tdm_agent_calls.h"
#include "flavour/tdm/agent_config/tdm_agent_config.h"
#include "flavour/tdm/agent_config/tdm_call_lists.h"
#include "model/agent/seams/agent_config_peripheral.h"
#include "model/peripheral_agents/agent_configuration_form.h"

namespace {

class TdmAgentConfigurationForm : public AgentConfigurationForm {
  public:
    void ConfigureAgentTable(PeripheralAgents& agents, const AgentConfig& record, bool informCTI) override {
        tdm_agent_config::ConfigureAgentTable(agents, record, informCTI);
    }
};

// The agent tables as an agent's configuration sees them, where a new skill-group list keeps nothing of the
// agent's memberships but begins with the defaults of the MRDs other than voice.
class TdmAgentConfigTables : public AgentConfigPeripheral {
  public:
    AgentConfigPeripheral* next = nullptr;

    void AddKeptSkillGroupMemberships(PeripheralBase& peripheral, AgentConfig& record, int32_t mode,
                                      int32_t mrdID) override {
        // A central controller row (mode 1); an attribute assignment, which qvo-tdm does not act on, keeps
        // the common form.
        if (mode == 1)
            tdm_agent_config::AddDefaultSkillGroupsOfOtherMRDs(peripheral, record);
        else
            next->AddKeptSkillGroupMemberships(peripheral, record, mode, mrdID);
    }
    Agent* FindAgentByPeripheralNumber(PeripheralBase& peripheral, const char* number) override {
        return next->FindAgentByPeripheralNumber(peripheral, number);
    }
    int32_t FindDefaultSkillGroupSkillTargetID(PeripheralBase& peripheral, int32_t mrdID) override {
        return next->FindDefaultSkillGroupSkillTargetID(peripheral, mrdID);
    }
    void ReserveAgentRecord(PeripheralBase& peripheral, Agent& agent) override {
        next->ReserveAgentRecord(peripheral, agent);
    }
    void AgentStateElement(PeripheralBase& peripheral, Agent& agent, int32_t elementId,
                           int32_t value) override {
        next->AgentStateElement(peripheral, agent, elementId, value);
    }
    void CloseAgentRecord(PeripheralBase& peripheral, Agent& agent) override {
        next->CloseAgentRecord(peripheral, agent);
    }
    void SkillGroupLogin(PeripheralBase& peripheral, Agent& agent, int32_t mrdID,
                         int32_t skillGroupSkillTargetID, int32_t state) override {
        next->SkillGroupLogin(peripheral, agent, mrdID, skillGroupSkillTargetID, state);
    }
    void SkillGroupLogout(PeripheralBase& peripheral, Agent& agent, int32_t mrdID,
                          int32_t skillGroupSkillTargetID, int32_t reason) override {
        next->SkillGroupLogout(peripheral, agent, mrdID, skillGroupSkillTargetID, reason);
    }
};

}  // namespace

void InstallTdmAgentConfigForms() {
    static TdmAgentConfigTables tables;
    if (!HasAgentConfigPeripheral() || &GetAgentConfigPeripheral() != &tables) {
        static AgentConfigPeripheral none;
        tables.next = HasAgentConfigPeripheral() ? &GetAgentConfigPeripheral() : &none;
        SetAgentConfigPeripheral(&tables);
    }
    static TdmAgentConfigurationForm configuration;
    SetAgentConfigurationForm(&configuration);
    static TdmAgentCallAssignmentForm calls;
    SetAgentCallAssignmentForm(&calls);
    static TdmCallListForm callLists;
    SetPeripheralCallListForm(&callLists);
}
