// The agent state table update of qvo-tdm, where the skill-group number of an agent state record carries a
// priority (bits 24 to 31; 0 the base skill group): the QTF's batch (UPDATE_AGENT_STATE_TABLE), the one
// record raised inside the controller, and the delayed report of READY on ATT ACDs (client types 1 and 12)
// while calls are queued for the agent's skill groups. The agent's record to the central controller carries
// the priority of each skill-group element (element 14; 0 when written for the base in place of a
// sub-group) and the peripheral number of an agent the update created (element 45).
//
// A record is read only when it fits whole in what is left of the message; the first one that does not
// ends the batch with a trace. Whenever a batch ends early (a record that does not fit, an agent that cannot
// be added, an agent without a voice MRD) the records already applied are finished as at a normal end: the
// previous agent's record is completed and closed, the CTI agent events queued so far are sent and the agent
// table is synchronised; the rest of the message is dropped. Main thread only.
#pragma once

#include <cstddef>
#include <cstdint>

class Agent;
class AgentGroupPerform;
class AgentSkillGroup;
class Peripheral;
class PeripheralAgents;
namespace agent_batch {
struct AgentStateRecord;
}

namespace tdm_agent_table {

// Client types of the peripherals whose READY reports may be delayed.
bool DelaysAvailableState(int32_t clientType);
// Client types that report agents only through the agent state table and never get a temporary agent from a
// one-record update.
bool IgnoresUnknownAgentsInOneRecordForm(int32_t clientType);

// Whether the skill group is the base of another configured skill group (another group names it as its
// base, and is not itself).
bool IsBaseSkillGroup(PeripheralAgents& agents, const AgentGroupPerform* group);
// A membership whose skill group is configured and is not such a base.
bool IsReportable(PeripheralAgents& agents, const AgentSkillGroup* membership);

// UPDATE_AGENT_STATE_TABLE of a TDM peripheral: `data` is the body after the peripheral id → false when the
// body holds no valid count.
bool UpdateAgentStateTable(PeripheralAgents& agents, const uint8_t* data, size_t length);
// One agent state record raised inside the controller (held, retrieved, the network IVR agent state step)
// → true when applied.
bool UpdateAgentState(PeripheralAgents& agents, const agent_batch::AgentStateRecord& record);

// A voice skill group configured while the QTF is active (`number` with its priority): every agent logged
// on to that number takes it over, and its record names the skill group (login record with the priority,
// unless the skill group is the base of others) and its real-time state.
void AssignAgentsToNewSkillGroup(PeripheralAgents& agents, int32_t number, int32_t skillTargetID);

// The delayed READY reports at least the control block's delay old are sent (the agent's state again),
// oldest first → how many. Records of agents that are no longer filed are dropped first.
int ProcessPendingAgentStateUpdates(PeripheralAgents& agents);
// Every pending record dropped (the peripheral's agents are reset or deleted).
void RemoveAllPendingAgentStateUpdates(Peripheral& peripheral);
// The peripheral's pending records (its member; the records travel with it to the partner).
int32_t PendingAgentStateUpdateCount(Peripheral& peripheral);
// The agent's pending record, if any, dropped (its configuration is deleted) → whether there was one.
bool RemovePendingAgentStateUpdate(Peripheral& peripheral, Agent& agent);

}  // namespace tdm_agent_table
