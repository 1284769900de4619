// The agent model's install function: the agents' state machine, the peripheral's agent tables and the
// agent records it sends the central controller, and the multichannel agents' media routing domains, media
// logins, task ending and monitors (the agents of calls and device targets:
// InstallCallAndDeviceTargetAgents). The program entry calls it once at start-up; `tvlForm` is false in
// qvo-tdm.
#pragma once

void InstallAgents(bool tvlForm);
