// The agent's priority sub-skill-groups and their base skill groups in qvo-tdm. While any priority
// sub-group of a base skill group is active for an agent, the agent's membership in the base group is
// active too and records the sub-group's priority; the base counts the agent in every state the
// sub-groups count it in, and follows the state the QTF reports for a sub-group. The last sub-group to go
// removes the base membership (without a skill-group logout record). InstallPriorityGroups puts these
// forms behind the agent model's AgentPriorityGroups. Main thread only.
#pragma once

#include <cstdint>

class Agent;
class AgentSkillGroup;
class TdmAgentSkillGroup;

namespace tdm_agent {

// The membership as the TDM form, or none (a membership made before the TDM forms were installed).
TdmAgentSkillGroup* AsTdm(AgentSkillGroup* membership);
// The membership of the full number in the agent's MRD entry, or none (-1 or no entry: none).
AgentSkillGroup* FindMembership(Agent& agent, int32_t number, int32_t mrdID);
// The base membership of a number's base skill group (number AND 0xFFFFFF) in the MRD entry, or none.
TdmAgentSkillGroup* FindBaseMembership(Agent& agent, int32_t number, int32_t mrdID);

// The priority of `number` marked active in its base membership (nothing without one); traced.
void SetAgentBaseSkillGroupMask(Agent& agent, int32_t number, int32_t mrdID);
// The priority of `number` marked inactive in its base membership (nothing without one); traced.
void ClearAgentBaseSkillGroupMask(Agent& agent, int32_t number, int32_t mrdID);
// 1 when there is no base membership or no priority other than that of `number` is active in it, else 0.
int IsAgentBaseSkillGroupMaskClear(Agent& agent, int32_t number, int32_t mrdID);

// Finds or adds the base membership of `number` (only for a configured base skill group), marks the
// number's priority and activates the base in `initialState` when it is not active (the agent has been in
// the state for `seconds`; the base counts the agent in that state unless `counted` is false) → 1 when the
// base membership exists.
int ActivateBaseAgentSkillGroup(Agent& agent, int32_t number, int32_t initialState, int32_t mrdID,
                                int32_t seconds, bool counted = true);
// Makes sure the membership of `number` (and, for a priority sub-group, its base membership with the
// priority marked) exists and is active.
void AssignAgentSkillGroup(Agent& agent, int32_t number, int32_t mrdID);

// A skill group configured while the agent is logged on to it: the active, not logged-out voice membership
// of `number` takes the skill group's id and counts in it with its current state → 1; 0 without such a
// membership.
int AssignNewConfiguredSkillGroup(Agent& agent, int32_t number, int32_t skillTargetID);

// Installs the TDM forms as the agent model's AgentPriorityGroups.
void InstallPriorityGroups();

}  // namespace tdm_agent
