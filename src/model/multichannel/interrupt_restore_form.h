// InterruptRestoreForm: how an agent's MRD entry comes back from an interrupt (the interrupt ended, or the
// application did not accept it): its interrupted memberships and tasks return to the states they had and
// the agent's record goes to the central controller. The interface's default leaves it to the common steps
// of MRDAvailability (qvo-tvl's form: the tasks first, interrupted and reserved memberships); qvo-tdm
// installs its own (src/flavour/tdm/kvq). Main thread only.
#pragma once

#include <cstdint>

#include "controller/seams/installed.h"

class Agent;
class MRDListEntry;
class PeripheralAgents;

class InterruptRestoreForm {
  public:
    virtual ~InterruptRestoreForm() = default;
    // Restores the entry with the event code of the agent state traces and sends the agent's record (closed
    // with `close`) → false when the common steps are to do it.
    virtual bool ResumeAgentFromInterruptInMRD(PeripheralAgents& /*agents*/, Agent& /*agent*/,
                                               MRDListEntry& /*entry*/, int32_t /*eventCode*/,
                                               bool /*close*/) {
        return false;
    }
};

// qvo-tvl keeps the interface's default; qvo-tdm installs its form (InstallTdmKvqForms).
QVO_SEAM(InterruptRestoreForm)
