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

// qvo-tdm installs its form (InstallTdmAgentTableForms); without it no agent takes the skill group over
// before its next state report (qvo-tvl's form of the operation comes with its skill-group configuration).
QVO_SEAM(NewSkillGroupAgents)
