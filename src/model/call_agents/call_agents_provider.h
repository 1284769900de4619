// The peripheral's agents as the call model meets them: an agent found by its extension, a call bound to
// the agent's instrument line (the line keeps the call's connection, service and router call key, and the
// agent goes TALKING), the old destination agent's line dropping a call that moved on, and the agent's
// active-call invoke id, and the agent renaming a call that takes a new call id. The program installs the
// provider at start-up. Main thread only.
#pragma once

class Call;
struct RecoveredCallValues;

namespace call_agents {

// Installs the provider of the call model's CallAgents seam (later calls change nothing).
void InstallCallAgents();
// Restores the seam's default (tests).
void UninstallCallAgents();
// Installs the providers of the agent model's AgentCalls and AgentCallCTIHistory seams: the calls of the call
// model as an agent's lines and MRD entries reach them, and the CTI client history of those calls.
void InstallAgentCalls();
void UninstallAgentCalls();
// Installs the provider of the call termination's TerminationAgents seam: the agents and lines of the
// peripheral as the end of a call meets them.
void InstallTerminationAgents();
void UninstallTerminationAgents();
// Installs the provider of the agent model's AgentCompletionCalls seam: a call completed on an agent's line
// keeps a pending ring-no-answer completion, takes the agent's wrap-up time and lets the agent go.
void InstallAgentCompletionCalls();
void UninstallAgentCompletionCalls();
// Installs the provider of the call model's CallHoldAgentState seam: a call held (retrieved) at an agent's
// line puts the agent in HOLD (back to TALKING) through the peripheral's agent state table form.
void InstallHoldAgentState();
void UninstallHoldAgentState();
// What a surviving call gives the line of a party the QTF re-announces (PeripheralAgents::
// AssociateAgentWithRecoveredCall): its shadow call data, peripheral call type, CTI flag (a CTI call or a
// conferenced CTI call), service and router call key.
RecoveredCallValues RecoveredCallValuesOf(const Call& call);

}  // namespace call_agents
