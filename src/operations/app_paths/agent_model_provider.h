// The agent model as the application paths and the KVQ session initialisation reach it: agents found by
// skill target id on any peripheral, their MRD entries and memberships, the NOT_ACTIVE booking of a closed
// agent and the state bookings of the task initialisation replay. Installed at start-up by the operations
// (InstallOperations). Main thread only.
#pragma once

namespace app_paths {

void InstallAgentModel();
void UninstallAgentModel();

}  // namespace app_paths
