/*
 * Hands the record and the CTI flag unchanged to the common form of the given PeripheralAgents,
 * holding no state.
 */
#include "model/peripheral_agents/agent_configuration_form.h"

#include "model/peripheral_agents/peripheral_agents.h"

QVO_SEAM_DEFINE(AgentConfigurationForm)

void AgentConfigurationForm::ConfigureAgentTable(PeripheralAgents& agents, const AgentConfig& record,
                                                 bool informCTI) {
    agents.ConfigureAgentTableCommonForm(record, informCTI);
}
