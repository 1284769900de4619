// TdmAgentSkillGroup: an agent's membership in one skill group in qvo-tdm, where a skill-group number may
// carry a priority. A base membership that stands for priority sub-groups keeps the set of its active
// sub-group priorities (exact, one bit per priority 0-255) and the 32-bit mask derived from it for dumps and
// state transfer; such a base takes no part in the MRD state computation. Owned by its agent's MRD entry,
// as every membership; main thread only.
#pragma once

#include <cstdint>

#include "model/agent/agent_skill_group.h"

class TdmAgentSkillGroup : public AgentSkillGroup {
    DECLARE_STD_CLASS(TdmAgentSkillGroup)
  public:
    TdmAgentSkillGroup() = default;
    TdmAgentSkillGroup(Agent* agent, int32_t skillTargetID, int32_t mrdID, int32_t skillGroupNumber)
        : AgentSkillGroup(agent, skillTargetID, mrdID, skillGroupNumber) {}
    void DefineFields(int16_t version, int32_t withStatics) override;

    bool IsBaseGroupThatHasSubgroups() const override { return m_IsBaseGroupThatHasSubgroups != 0; }
    void SetBaseGroupThatHasSubgroups(bool on) { m_IsBaseGroupThatHasSubgroups = on ? 1 : 0; }

    // The active priorities of the agent's sub-groups of this base (priority 0-255; others are ignored).
    void SetPriorityActive(int priority, bool active);
    bool IsPriorityActive(int priority) const;
    // Whether a priority other than `priority` is active.
    bool HasActivePriorityOtherThan(int priority) const;
    void ClearPriorities();
    // OR of the priority bits of the active priorities (tdm_priority::PriorityBit).
    uint32_t GetLoggedInMask() const { return m_LoggegInAgentSkillGroupMask; }

  private:
    void RecomputeMask();

    int32_t m_IsBaseGroupThatHasSubgroups = 0;
    uint32_t m_LoggegInAgentSkillGroupMask = 0;
    uint8_t m_ActivePriorities[32] = {};  // bit p%8 of byte p/8: priority p is active
};
