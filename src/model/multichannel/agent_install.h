// The agent model's install function: the agents' state machine, the peripheral's agent tables and the
// agent records it sends the central controller, the agents' calls, the device targets' agents, and the
// multichannel agents' media routing domains, media logins, task ending and monitors. The program entry
// calls it once at start-up; `tvlForm` is false in qvo-tdm.
#pragma once

void InstallAgents(bool tvlForm);
