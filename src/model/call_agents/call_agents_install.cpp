/*
 * Joins agents to calls and device targets by running each seam's installer once, the call seams
 * first and the device targets last.
 */
#include "model/call_agents/call_agents_install.h"

#include "model/call_agents/call_agents_provider.h"
#include "model/device_target_agents/device_target_agents.h"

void InstallCallAndDeviceTargetAgents() {
    call_agents::InstallCallAgents();
    call_agents::InstallAgentCalls();
    call_agents::InstallTerminationAgents();
    call_agents::InstallAgentCompletionCalls();
    call_agents::InstallHoldAgentState();
    InstallDeviceTargetAgents();
}
