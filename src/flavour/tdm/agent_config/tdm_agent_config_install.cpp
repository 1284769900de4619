#include "flavour/tdm/agent_config/tdm_agent_config_install.h"

#include "flavour/tdm/agent_config/tdm_agent_calls.h"
#include "flavour/tdm/agent_config/tdm_agent_config.h"
#include "flavour/tdm/agent_config/tdm_call_lists.h"
#include "model/peripheral_agents/agent_configuration_form.h"

namespace {

class TdmAgentConfigurationForm : public AgentConfigurationForm {
  public:
    void ConfigureAgentTable(PeripheralAgents& agents, const AgentConfig& record, bool informCTI) override {
        tdm_agent_config::ConfigureAgentTable(agents, record, informCTI);
    }
};

}  // namespace

void InstallTdmAgentConfigForms() {
    static TdmAgentConfigurationForm configuration;
    SetAgentConfigurationForm(&configuration);
    static TdmAgentCallAssignmentForm calls;
    SetAgentCallAssignmentForm(&calls);
    static TdmCallListForm callLists;
    SetPeripheralCallListForm(&callLists);
}
