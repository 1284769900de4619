// qvo-tdm's real-time record of an agent's voice MRD taken from the agent's lines, which ends each agent's
// record inside an agent state table batch. The lines 0 to 10 are walked: the held ones are counted, each
// line of an agent at work names its service (element 16) and skill group, and with the full record each
// line's call gives the campaign, query rule and customer numbers (elements 32, 33, 30, 31) and an agent
// state trace record with the call's router call key. The real-time skill group (element 15) is that of the
// last line's skill-group number, or, for a priority sub-group without a skill group of its own, its base's
// when the agent's base membership reports; the full record then adds the state elements 17 to 28. Other
// MRDs keep the common form. Main thread only.
#pragma once

#include <cstdint>

class Agent;
class PeripheralAgents;

namespace tdm_agent_table {

void SendAgentLineRealTime(PeripheralAgents& agents, Agent& agent, int32_t mrdID, bool close, bool full);

}  // namespace tdm_agent_table
