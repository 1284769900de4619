// The interrupt of an agent's multichannel MRDs by non-interruptible work in another MRD: re-evaluated
// when the controller completes a KVQ agent initialisation. The interrupting MRD is the first entry
// (slot order) whose MRD is configured, that is not interruptible and that has tasks; every other entry
// that is not logged out is told by an interrupt advisory, and an entry whose application reported an
// interrupt that is no longer current gets the interrupt-done advisory with the invoke id of that report.
// Main thread only.
#pragma once

#include <cstdint>

#include "controller/seams/installed.h"

class Agent;
class MRDListEntry;
class PeripheralBase;

// What the re-evaluation needs of the configuration and of the peripheral's agent handling.
class AgentInterruptServices {
  public:
    virtual ~AgentInterruptServices() = default;
    // Whether the MRD is configured (none known: no MRD interrupts).
    virtual bool IsMRDConfigured(int32_t /*mrdID*/) { return false; }
    // Reserves, and closes, the agent's records in the pending agent-state message.
    virtual void ReserveAgentRecords(PeripheralBase& /*peripheral*/, Agent& /*agent*/) {}
    virtual void CloseAgentRecords(PeripheralBase& /*peripheral*/, Agent& /*agent*/) {}
    // Ends the interrupt by the old MRD: done advisories for the agent's other logged-in non-voice MRDs,
    // their interrupted memberships restored, their temporary not-routable flags cleared.
    virtual void EndInterrupt(PeripheralBase& /*peripheral*/, Agent& /*agent*/, int32_t /*oldMRD*/) {}
    // Makes an entry temporarily not routable, or routable again.
    virtual void SetTempNotRoutable(PeripheralBase& /*peripheral*/, Agent& /*agent*/, MRDListEntry& /*entry*/,
                                    bool /*on*/) {}
    // Puts the entry's bound memberships into INTERRUPTED, or restores them (event).
    virtual void InterruptMemberships(PeripheralBase& /*peripheral*/, Agent& /*agent*/,
                                      MRDListEntry& /*entry*/) {}
    virtual void RestoreInterruptedMemberships(PeripheralBase& /*peripheral*/, Agent& /*agent*/,
                                               MRDListEntry& /*entry*/, int32_t /*event*/) {}
};

// The programs install the provider of model/multichannel (InstallAgentInterruptServices, over
// MRDAvailability and the MRD configuration); without it no MRD reads as configured and nothing is
// interrupted (tests install doubles).
QVO_SEAM(AgentInterruptServices)

namespace agent_interrupts {

// The interrupting MRD of the agent now, -1 none.
int32_t FindInterruptingMRD(const Agent& agent);
void ReevaluateInterrupt(Agent& agent);
// The controller completed a KVQ agent initialisation: every stale task of every entry ends first
// (MRDListEntry::EndStaleTasks), then the interrupt is re-evaluated.
void CompleteAgentInitialisation(Agent& agent);
// Whether the agent still works on non-interruptible work.
bool IsWorkingOnNonInterruptibleTask(const Agent& agent);

}  // namespace agent_interrupts
