/*
 * Passes both kinds of call attachment straight to the PeripheralAgents it is given, keeping no
 * state between calls, so one instance can serve different peripherals.
 */
#include "model/peripheral_agents/agent_call_assignment_form.h"

#include "model/peripheral_agents/peripheral_agents.h"

QVO_SEAM_DEFINE(AgentCallAssignmentForm)

int32_t AgentCallAssignmentForm::AssignAgentCall(PeripheralAgents& agents, Agent& agent, int32_t lineHandle,
                                                 int32_t lineType, int32_t skillGroupNumber, int32_t duration,
                                                 bool shadow, int32_t callType,
                                                 const AgentConnectionID* connection, bool cti) {
    // The common form's result goes back unchanged.
    return agents.AssignAgentCall(agent, lineHandle, lineType, skillGroupNumber, duration, shadow, callType,
                                  connection, cti);
}

void AgentCallAssignmentForm::AssociateAgentWithRecoveredCall(PeripheralAgents& agents,
                                                              const RecoveredCallParty& party, Agent& agent,
                                                              const RecoveredCallValues& call) {
    // The party comes before the agent here, and nothing is returned, so a caller cannot learn the
    // outcome from this call.
    agents.AssociateAgentWithRecoveredCall(party, agent, call);
}
