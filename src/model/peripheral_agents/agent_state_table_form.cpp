/*
 * Passes each call with unchanged arguments to a PeripheralAgents method, so the default form
 * holds no state or decision of its own and a derived form can replace one step while keeping the
 * rest.
 */
#include "model/peripheral_agents/agent_state_table_form.h"

#include "model/peripheral_agents/agent_state_batch.h"
#include "model/peripheral_agents/peripheral_agents.h"

QVO_SEAM_DEFINE(AgentStateTableForm)

bool AgentStateTableForm::UpdateAgentStateTable(PeripheralAgents& agents, const uint8_t* data,
                                                size_t length) {
    return agents.UpdateAgentStateTable(data, length);
}

int32_t AgentStateTableForm::ProcessRTAgentGroupRecords(PeripheralAgents& agents, const uint8_t* records,
                                                        size_t length, int32_t count) {
    return agents.ProcessRTAgentGroupRecords(records, length, count);
}

bool AgentStateTableForm::UpdateAgentState(PeripheralAgents& agents,
                                           const agent_batch::AgentStateRecord& record) {
    return agents.QVOUpdateAgentState(record);
}

// UpdateAgentStateInMRD comes here through the installed form instead of calling
// UpdateAgentLineSGRealTime directly, which lets an override change how the record is built.
void AgentStateTableForm::SendAgentLineRealTime(PeripheralAgents& agents, Agent& agent, int32_t mrdID,
                                                bool close, bool full) {
    agents.UpdateAgentLineSGRealTime(agent, mrdID, close, full);
}
