// The agents that take over a voice skill group configured while the peripheral's QTF is active: an agent
// already logged on to the skill group's number counts in it from then on and its record to the central
// controller names it. Main thread only.
#pragma once

#include <cstdint>

#include "controller/seams/installed.h"

class Peripheral;

class NewSkillGroupAgents {
  public:
    virtual ~NewSkillGroupAgents() = default;
    // `number`: the skill group's number with its priority (bits 24 to 31; 0 for none).
    virtual void AssignAgentsToNewSkillGroup(Peripheral& /*peripheral*/, int32_t /*number*/,
                                             int32_t /*skillTargetID*/) {}
};

// Both programs install the common form with the skill-group configuration
// (skill_group_config::InstallNewSkillGroupAgents); qvo-tdm's agent table installs its own form later
// (InstallTdmAgentTableForms), which replaces it.
QVO_SEAM(NewSkillGroupAgents)
