// The TDM form of an MRD entry's return from an interrupt (InterruptRestoreForm): every membership but a base
// skill group that stands for priority sub-groups that is INTERRUPTED returns to the state it had (a
// membership interrupted while not active, but made not ready from another state, to that state), with an
// agent state trace of the event and its skill-group state elements; then the agent's tasks in the MRD
// return to the states their interrupt saved, and the agent's record goes with the close flag. Reserved
// memberships are left as they are. Main thread only.
#pragma once

#include <cstdint>

#include "model/multichannel/interrupt_restore_form.h"

namespace tdm_kvq {

// Peripheral::RestoreInterruptedSkillGroupStates of qvo-tdm.
void RestoreInterruptedSkillGroupStates(PeripheralAgents& agents, Agent& agent, MRDListEntry& entry,
                                        int32_t eventCode, bool close);

class TdmInterruptRestoreForm : public InterruptRestoreForm {
  public:
    bool ResumeAgentFromInterruptInMRD(PeripheralAgents& agents, Agent& agent, MRDListEntry& entry,
                                       int32_t eventCode, bool close) override {
        RestoreInterruptedSkillGroupStates(agents, agent, entry, eventCode, close);
        return true;
    }
};

}  // namespace tdm_kvq
