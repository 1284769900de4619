// The CTI control blocks' agent-event buffers as the agent model reaches them (CTIAgentEventBuffer).
// Installed by the program. Main thread only.
#pragma once

void InstallCtiAgentEventBuffer();
