/*
 * Puts a wrapper in front of the installed peripheral agent services. The two periodic monitors
 * are answered here from the agents part of the peripheral, deletion of all agents first ends the
 * pending media logins, and the remaining calls go straight to the wrapped provider. Install
 * remembers that provider and uninstall puts it back.
 */
#include "model/multichannel/multichannel_monitors.h"

#include <cstdint>
#include <string>

#include "model/multichannel/kvq_agent_login.h"
#include "model/multichannel/task_table.h"
#include "model/peripheral/peripheral.h"
#include "model/peripheral/services/peripheral_agent_services.h"
#include "model/peripheral_agents/peripheral_agents.h"

namespace {

class Monitors : public PeripheralAgentServices {
  public:
    PeripheralAgentServices* next = nullptr;

    // Not passed on: while the wrapper is installed, the wrapped provider's own version of the two
    // monitors does not run.
    void MonitorDeadTasks(Peripheral& peripheral) override {
        PeripheralTasks(PeripheralAgents::Of(peripheral)).MonitorDeadTasks();
    }
    void MonitorMediaLoginRequests(Peripheral& peripheral) override {
        KVQAgentLogins(PeripheralAgents::Of(peripheral)).CheckMediaLoginRequests();
    }
    void LogoutAllAgents(Peripheral& peripheral, int32_t reasonCode) override {
        next->LogoutAllAgents(peripheral, reasonCode);
    }
    void SyncAgentStateTable(Peripheral& peripheral, int32_t full) override {
        next->SyncAgentStateTable(peripheral, full);
    }
    void FlushAgentStates(Peripheral& peripheral) override { next->FlushAgentStates(peripheral); }
    void ProcessQueuedAgentAttributeSGAssignment(Peripheral& peripheral) override {
        next->ProcessQueuedAgentAttributeSGAssignment(peripheral);
    }
    bool ProcessQexSnapshot(Peripheral& peripheral) override { return next->ProcessQexSnapshot(peripheral); }
    bool FindAgentInstrument(int32_t skillTargetID, std::string* peripheralNumber, bool* hasInstrument,
                             std::string* instrument) override {
        return next->FindAgentInstrument(skillTargetID, peripheralNumber, hasInstrument, instrument);
    }
    void ResetVoiceDomains(Peripheral& peripheral, int32_t flag) override {
        next->ResetVoiceDomains(peripheral, flag);
    }
    void DeleteAllAgents(Peripheral& peripheral) override {
        // The pending media logins are indexed by the agent tables that go with the agents.
        if (PeripheralAgents* agents = peripheral.GetAgentsPart().Get())
            KVQAgentLogins(*agents).EndPendingMediaLogins();
        next->DeleteAllAgents(peripheral);
    }
};

Monitors g_Monitors;
// Tells a provider that was really installed from whatever GetPeripheralAgentServices returns when
// there is none; only the former is put back.
bool g_HadProvider = false;

}  // namespace

namespace multichannel_monitors {

void InstallMultichannelMonitors() {
    // A second install would make the wrapper its own next, and each forwarded call would then
    // recurse without end.
    if (HasPeripheralAgentServices() && &GetPeripheralAgentServices() == &g_Monitors) return;
    g_HadProvider = HasPeripheralAgentServices();
    // Set before the wrapper is installed, because the forwarding methods use next without a
    // check.
    g_Monitors.next = &GetPeripheralAgentServices();
    SetPeripheralAgentServices(&g_Monitors);
}

void UninstallMultichannelMonitors() {
    // If another provider has been installed since, it is left in place.
    if (HasPeripheralAgentServices() && &GetPeripheralAgentServices() == &g_Monitors)
        SetPeripheralAgentServices(g_HadProvider ? g_Monitors.next : nullptr);
}

}  // namespace multichannel_monitors
