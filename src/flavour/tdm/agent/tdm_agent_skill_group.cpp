/*
 * Keeps a base membership's active priorities as a bit set and derives the 32-bit logged-in mask
 * from it. Each change to the set also renews the mask, so the two agree; queries read only the
 * set.
 */
#include "flavour/tdm/agent/tdm_agent_skill_group.h"

#include "flavour/tdm/agent/priority_numbers.h"

IMPLEMENT_STD_CLASS(TdmAgentSkillGroup, AgentSkillGroup)

void TdmAgentSkillGroup::DefineFields(int16_t version, int32_t withStatics) {
    AgentSkillGroup::DefineFields(version, withStatics);
    // For version 0 or below, only the base class's fields are defined.
    if (version <= 0) return;
    STD_FIELD(m_IsBaseGroupThatHasSubgroups, FT_BOOL);
    STD_FIELD(m_LoggegInAgentSkillGroupMask, FT_ULONG);
    STD_FIELD(m_ActivePriorities, FT_OPAQUE);
}

void TdmAgentSkillGroup::SetPriorityActive(int priority, bool active) {
    if (priority < 0 || priority >= tdm_priority::kPriorityCount) return;
    // Priority 10, for example, is bit 2 (0x04) of byte 1.
    const uint8_t bit = static_cast<uint8_t>(1u << (priority % 8));
    if (active) {
        m_ActivePriorities[priority / 8] |= bit;
    } else {
        m_ActivePriorities[priority / 8] &= static_cast<uint8_t>(~bit);
    }
    // Rebuilt from the whole set, because 256 priorities cannot each have their own bit in 32:
    // clearing one directly could drop another active priority.
    RecomputeMask();
}

bool TdmAgentSkillGroup::IsPriorityActive(int priority) const {
    if (priority < 0 || priority >= tdm_priority::kPriorityCount) return false;
    return (m_ActivePriorities[priority / 8] >> (priority % 8) & 1) != 0;
}

bool TdmAgentSkillGroup::HasActivePriorityOtherThan(int priority) const {
    for (int p = 0; p < tdm_priority::kPriorityCount; ++p)
        if (p != priority && IsPriorityActive(p)) return true;
    return false;
}

void TdmAgentSkillGroup::ClearPriorities() {
    for (uint8_t& byte : m_ActivePriorities) byte = 0;
    // An empty set gives mask 0, so no recomputation is needed.
    m_LoggegInAgentSkillGroupMask = 0;
}

void TdmAgentSkillGroup::RecomputeMask() {
    uint32_t mask = 0;
    for (int p = 0; p < tdm_priority::kPriorityCount; ++p)
        if (IsPriorityActive(p)) mask |= tdm_priority::PriorityBit(p);
    m_LoggegInAgentSkillGroupMask = mask;
}
