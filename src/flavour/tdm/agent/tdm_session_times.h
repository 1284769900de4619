// The session times of an agent's skill-group membership in qvo-tdm, found by its full skill-group number
// (with its priority) in any of the agent's MRDs: the closed session times plus the time spent so far in the
// open state, and the time since login (0 while logged out), in seconds or milliseconds rounded to the
// nearest unit. A number the agent has no membership of is traced and gives all 0. The half-hour records
// and the agent dump rows of the memberships take their times this way. Main thread only.
#pragma once

#include <cstdint>

#include "model/agent/agent_state_times.h"

class Agent;
class AgentSkillGroup;

namespace tdm_agent {

// The times in seconds, by AgentStateTimes slot, of `membership`, or, when none is given, of the agent's
// membership of `number` in any MRD → the membership used; none for an unknown number (traced, all 0).
const AgentSkillGroup* GetSessionTimes(const Agent& agent, int32_t number,
                                       int32_t out[AgentStateTimes::kSlotCount],
                                       const AgentSkillGroup* membership = nullptr);
// The same in milliseconds.
const AgentSkillGroup* GetSessionMilliseconds(const Agent& agent, int32_t number,
                                              int32_t out[AgentStateTimes::kSlotCount],
                                              const AgentSkillGroup* membership = nullptr);

// Installs the look-up by number as the memberships' session times.
void InstallTdmSessionTimes();

}  // namespace tdm_agent
