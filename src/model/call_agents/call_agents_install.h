// The install function of what joins the agent model to the call model and the device targets: the agents
// of a call, the calls of an agent, the agents of a call's termination and completion, the agent state of a
// call's hold and retrieve, and the agents and pre-calls of the device targets. The program entry calls it
// once at start-up, after the agent model.
#pragma once

void InstallCallAndDeviceTargetAgents();
