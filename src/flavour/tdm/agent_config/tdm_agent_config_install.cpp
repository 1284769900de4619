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
// agent's memberships but begins with the defaults of the MRDs other than voice; the rest goes on to the
// provider below.
class TdmAgentConfigTables : public ForwardingAgentConfigPeripheral {
  public:
    void AddKeptSkillGroupMemberships(PeripheralBase& peripheral, AgentConfig& record, int32_t mode,
                                      int32_t mrdID) override {
        // A central controller row (mode 1); an attribute assignment, which qvo-tdm does not act on, keeps
        // the common form.
        if (mode == 1)
            tdm_agent_config::AddDefaultSkillGroupsOfOtherMRDs(peripheral, record);
        else
            ForwardingAgentConfigPeripheral::AddKeptSkillGroupMemberships(peripheral, record, mode, mrdID);
    }
};

}  // namespace

void InstallTdmAgentConfigForms() {
    static TdmAgentConfigTables tables;
    ForwardingAgentConfigPeripheral::InstallOver(tables);
    static TdmAgentConfigurationForm configuration;
    SetAgentConfigurationForm(&configuration);
    static TdmAgentCallAssignmentForm calls;
    SetAgentCallAssignmentForm(&calls);
    static TdmCallListForm callLists;
    SetPeripheralCallListForm(&callLists);
}
