// The peripheral's agent tables and agent records as the providers of the agent model's seams toward its
// peripheral (PeripheralAgentTables, AgentStateRecords, AgentZelvoUpdates, AgentStateSync,
// PendingMediaLogins) and of the peripheral's agent services (LogoutAllAgents, ResetVoiceDomains,
// SyncAgentStateTable, FlushAgentStates, DeleteAllAgents). The program installs them at start-up. Main thread
// only.
#pragma once

namespace peripheral_agents {

// Installs the part class and every provider above (once; later calls change nothing).
void InstallPeripheralAgents();
// Restores the defaults of every seam above (tests).
void UninstallPeripheralAgents();
// Installs the provider of AgentPeripheralSettings: the peripheral's answered-short-calls threshold and
// its QTF block's CallControl flags IgnoreNotConfigSG and CountOutboundAgentCallsHandled.
void InstallAgentPeripheralSettings();
void UninstallAgentPeripheralSettings();

}  // namespace peripheral_agents
