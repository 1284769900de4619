// Priority sub-skill-groups as the agent model meets them: a skill-group number may carry a priority in
// its top 8 bits, naming a priority sub-group of the base skill group in its low 24 bits. The agent's
// membership in such a sub-group keeps a base membership in step: the base counts the agents of all its
// sub-groups, is active while any sub-group is, and follows the sub-group's state. The defaults are the
// form without priority sub-groups (qvo-tvl); qvo-tdm installs its own (flavour/tdm/agent). Main thread only.
#pragma once

#include <cstdint>

#include "controller/seams/installed.h"

class Agent;
class AgentSkillGroup;
class MRDListEntry;

class AgentPriorityGroups {
  public:
    virtual ~AgentPriorityGroups() = default;
    // A new membership object of the flavour's form (not yet registered or filed).
    virtual AgentSkillGroup* CreateMembership(Agent* agent, int32_t skillTargetID, int32_t mrdID,
                                              int32_t skillGroupNumber);
    // The active base membership on which a membership's state counts are repeated, or none.
    virtual AgentSkillGroup* BaseMembershipOf(Agent& /*agent*/, AgentSkillGroup& /*membership*/) {
        return nullptr;
    }
    // A membership is about to be added for a number that names no configured skill group (the agent was
    // not yet a member of it): the flavour reports what it knows of the number.
    virtual void NonConfiguredMembershipAdding(Agent& /*agent*/, int32_t /*number*/) {}
    // The agent's configuration has just made a membership exist and marked it configured or not: the
    // flavour keeps the memberships that stand beside it in step.
    virtual void MembershipConfigured(Agent& /*agent*/, AgentSkillGroup& /*membership*/,
                                      bool /*configured*/) {}
    // A membership has just been activated (its own counts added): the base membership is activated or
    // marked. `duration`: seconds the agent has already been in the state.
    virtual void MembershipActivated(Agent& /*agent*/, AgentSkillGroup& /*membership*/, int32_t /*state*/,
                                     int32_t /*duration*/) {}
    // A membership has just been removed from the entry's active memberships: the base membership is
    // unmarked and, with no sub-group left, removed as well.
    virtual void MembershipDeactivated(Agent& /*agent*/, AgentSkillGroup& /*membership*/,
                                       MRDListEntry& /*entry*/, int32_t /*reasonCode*/) {}
    // A batch row has set a membership's state (start time, state, duration and reason are stored): the
    // base membership follows.
    virtual void MembershipStateSet(Agent& /*agent*/, AgentSkillGroup& /*membership*/, int32_t /*state*/,
                                    int32_t /*duration*/, int32_t /*reasonCode*/) {}
    // Whether skill-group numbers may carry a priority: the state operations then trace a number with its
    // priority ("SG#=%d(0x%X)", "priority=%d"), and a reassignment to a priority sub-group logs the old
    // membership out before the new one takes the state.
    virtual bool HasPrioritySubGroups() { return false; }
};

// The parts of a skill-group number: the priority in bits 24-31 (0: none; -1 carries none) and the base
// skill group's number in bits 0-23.
inline bool SkillGroupNumberCarriesPriority(int32_t number) {
    return number != -1 && static_cast<uint32_t>(number) > 0x00FFFFFFu;
}
inline int32_t SkillGroupBaseNumber(int32_t number) {
    return number & 0x00FFFFFF;
}
inline int32_t SkillGroupPriority(int32_t number) {
    return static_cast<int32_t>(static_cast<uint32_t>(number) >> 24);
}

QVO_SEAM(AgentPriorityGroups)
