// The central controller's agent configuration in qvo-tdm: one add, delete or update of an agent of a
// peripheral applied to its agent tables, then passed on to every CTI client (the plain agent record: no
// configuration values, terminal name or attribute list) and to the QTF (the agent entry with 0 in place of
// the two configuration values, sent whatever the record's send flag says). A configured agent whose
// number the record names under another skill target id is left alone: the operation ends unannounced.
// An agent deleted while logged in on voice stays as a temporary agent and loses its delayed READY report.
// Main thread only.
#pragma once

#include <cstdint>

class Agent;
class AgentConfig;
class MRDListEntry;
class PeripheralAgents;
class PeripheralBase;

namespace tdm_agent_config {

// Applies one agent configuration record (operation 1 add, 2 delete, 3 update).
void ConfigureAgentTable(PeripheralAgents& agents, const AgentConfig& record, bool informCTI);
// A configured agent replaced by another: still logged in on voice (`voice` not LOGOUT) it keeps running
// as a temporary agent (its skill groups cleaned up, filed again, its state sent again); logged out it is
// removed, and the CTI clients hear of it. The agent must be out of the tables when it is logged in.
void ReplaceConfiguredAgent(PeripheralAgents& agents, Agent& agent, MRDListEntry& voice);

// The skill groups an agent's configuration lists before its configured ones (after the voice default of
// the client types that have one): the peripheral's default skill group of every MRD other than voice, in
// the order of the controller's MRD table; an MRD whose peripheral has no default adds nothing. What the
// agent has now plays no part.
void AddDefaultSkillGroupsOfOtherMRDs(PeripheralBase& peripheral, AgentConfig& record);
// The default skill group of the MRD among the peripheral's skill groups → its skill target id, -1 for none.
int32_t DefaultSkillGroupOf(PeripheralAgents& agents, int32_t mrdID);

}  // namespace tdm_agent_config
