/*
 * Settles which MRD entry of an agent interrupts the others and moves the agent from the previous
 * answer to the new one. ReevaluateInterrupt reads the old interrupting MRD from the agent and
 * finds the new one, undoes the old interrupt if it has ended, then lets ReevaluateEntry bring
 * each logged-in entry into line. The old id must be read first, because the undo resets it on the
 * agent. Calls on the peripheral are skipped when the agent has none.
 */
#include "model/agent/state/agent_interrupts.h"

#include "model/agent/agent.h"
#include "model/agent/data/agent_codes.h"
#include "model/agent/mrd_list_entry.h"
#include "model/agent/state/agent_cti_report.h"

QVO_SEAM_DEFINE(AgentInterruptServices)

namespace agent_interrupts {
namespace {

bool Interrupts(const MRDListEntry* entry) {
    return entry != nullptr && GetAgentInterruptServices().IsMRDConfigured(entry->GetMRDomainID()) &&
           !entry->IsInterruptible() && entry->GetNumTasks() > 0;
}

void StartNonInterruptibleWork(Agent& agent, PeripheralBase* peripheral, MRDListEntry& entry, int32_t n) {
    agent.SetWorkingOnNonInterruptibleTask(true);
    agent.SetInterruptingMRDomainID(n);
    if (peripheral != nullptr)
        GetAgentInterruptServices().SetTempNotRoutable(*peripheral, agent, entry, true);
}

void DoneAdvisory(Agent& agent, PeripheralBase* peripheral, MRDListEntry& entry, int32_t o, int32_t n,
                  int32_t c) {
    // With old MRD 5, new -1 and a reported 7 the advisory goes out; with a reported 5, or an old
    // MRD that is -1 or still current, nothing is sent or restored.
    if (o == -1 || o == n || o == c) return;
    agent_cti::SendInterruptDoneAdvisory(agent, entry, o, n, c);
    if (peripheral != nullptr)
        GetAgentInterruptServices().RestoreInterruptedMemberships(*peripheral, agent, entry, 24);
}

void ReevaluateEntry(Agent& agent, PeripheralBase* peripheral, MRDListEntry& entry, int32_t o, int32_t n) {
    const int32_t c = entry.m_InterruptingMRDID;
    const int32_t d = entry.GetMRDomainID();
    // A value other than -1 means the entry holds a reported interrupt. It is compared with the
    // new MRD: gone, confirmed, or replaced by another one.
    if (c != -1) {
        if (n == -1) {
            DoneAdvisory(agent, peripheral, entry, o, n, c);
        } else if (n == c) {
            StartNonInterruptibleWork(agent, peripheral, entry, n);
            entry.m_InterruptState = 3;
            if (peripheral != nullptr)
                GetAgentInterruptServices().InterruptMemberships(*peripheral, agent, entry);
        } else {
            DoneAdvisory(agent, peripheral, entry, o, n, c);
            StartNonInterruptibleWork(agent, peripheral, entry, n);
            agent_cti::SendInterruptAdvisory(agent, entry, n);
        }
        // The report is cleared after the advisories, which are handed the entry while it still
        // carries these values.
        entry.m_IsInterrupted = 0;
        entry.m_InterruptingMRDID = -1;
        entry.m_InterruptingInvokeID = -1;
    } else if (n == -1) {
        entry.m_InterruptState = 1;
        if (entry.IsTempNotRoutable()) entry.SetTempNotRoutable(false);
    } else if (n == d) {
        // The entry is itself the interrupting MRD, so it gets no advisory about its own work.
        entry.m_InterruptState = 1;
    } else {
        StartNonInterruptibleWork(agent, peripheral, entry, n);
        agent_cti::SendInterruptAdvisory(agent, entry, n);
    }
}

}  // namespace

int32_t FindInterruptingMRD(const Agent& agent) {
    const int32_t current = agent.GetInterruptingMRDomainID();
    // A recorded interrupter is kept or dropped, not replaced in the same call. If 5 has no tasks
    // left and 7 qualifies, this gives -1; 7 is found once the agent's id is back at -1.
    if (current != -1) return Interrupts(agent.GetMRDListEntry(current)) ? current : -1;
    for (int32_t slot = 0; slot < agent.GetNumMRDListEntries(); ++slot) {
        const MRDListEntry* entry = agent.GetMRDListEntryByIndex(slot);
        if (Interrupts(entry)) return entry->GetMRDomainID();
    }
    return -1;
}

bool IsWorkingOnNonInterruptibleTask(const Agent& agent) {
    // The agent's flag alone is not enough: some entry must still qualify now.
    if (!agent.IsWorkingOnNonInterruptibleTask()) return false;
    for (int32_t slot = 0; slot < agent.GetNumMRDListEntries(); ++slot)
        if (Interrupts(agent.GetMRDListEntryByIndex(slot))) return true;
    return false;
}

void ReevaluateInterrupt(Agent& agent) {
    AgentInterruptServices& services = GetAgentInterruptServices();
    PeripheralBase* peripheral = agent.GetPeripheral();
    const int32_t o = agent.GetInterruptingMRDomainID();
    const int32_t n = FindInterruptingMRD(agent);
    if (peripheral != nullptr) services.ReserveAgentRecords(*peripheral, agent);
    // FindInterruptingMRD returns either the recorded MRD or -1 when one is recorded, so this
    // block runs with n equal to -1.
    if (o != -1 && o != n) {
        if (peripheral != nullptr) services.EndInterrupt(*peripheral, agent, o);
        if (agent.HasSentTempNotRoutableForInterruptingDomain()) {
            MRDListEntry* old = agent.GetMRDListEntry(o);
            if (old != nullptr && peripheral != nullptr)
                services.SetTempNotRoutable(*peripheral, agent, *old, false);
            agent.SetSentTempNotRoutableForInterruptingDomain(false);
        }
        agent.SetWorkingOnNonInterruptibleTask(false);
        agent.ClearWorkingOnRogueNonInterruptibleTask();
        agent.SetInterruptingMRDomainID(-1);
    }
    for (int32_t slot = 0; slot < agent.GetNumMRDListEntries(); ++slot) {
        MRDListEntry* entry = agent.GetMRDListEntryByIndex(slot);
        if (entry != nullptr && entry->GetState() != agent_state::LOGOUT)
            ReevaluateEntry(agent, peripheral, *entry, o, n);
    }
    if (peripheral != nullptr) services.CloseAgentRecords(*peripheral, agent);
}

void CompleteAgentInitialisation(Agent& agent) {
    // Stale tasks go first because the interrupt test depends on each entry's task count.
    for (int32_t slot = 0; slot < agent.GetNumMRDListEntries(); ++slot)
        if (MRDListEntry* entry = agent.GetMRDListEntryByIndex(slot)) entry->EndStaleTasks(agent);
    ReevaluateInterrupt(agent);
}

}  // namespace agent_interrupts
