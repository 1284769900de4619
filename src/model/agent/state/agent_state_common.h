// Helpers shared by the agent state machine's sources (not for other folders).
#pragma once

#include <cstdint>

class Agent;
class AgentSkillGroup;

namespace agent_state_common {

uint64_t Now();
// The controller's display-agent-changes switch.
bool DisplayAgentChanges();
// The switch, or the agent's or the membership's skill group tracing.
bool Traced(const Agent& agent, const AgentSkillGroup* membership);
// True when another MRD entry of the agent than `mrdID` has active memberships.
bool OtherMRDLoggedIn(const Agent& agent, int32_t mrdID);

}  // namespace agent_state_common
