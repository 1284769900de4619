// The peripheral's periodic monitors of its multichannel agents: the dead-task scan and the time-out of
// pending attribute logins. Installed over the peripheral's agent services (which the program installs
// first); every other service goes on to them. Main thread only.
#pragma once

namespace multichannel_monitors {
// Wraps the installed PeripheralAgentServices provider: MonitorDeadTasks and MonitorMediaLoginRequests run
// the task table's scan and the pending media logins' time-out, the rest is forwarded.
void InstallMultichannelMonitors();
void UninstallMultichannelMonitors();
}  // namespace multichannel_monitors
