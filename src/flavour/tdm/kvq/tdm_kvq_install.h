// The TDM forms of the KVQ agent and task input (qvo-tdm only): the task input's form (KVQInputForm), the
// count of a pre-call for an existing task (KVQPreCallForm), the return of an MRD entry from an interrupt
// (InterruptRestoreForm), the member lists of tasks and agent-init session records, the agent request
// handlers of the class-17 dispatcher, and the skill-group logins and logouts of an agent's configuration
// (over AgentConfigPeripheral). Installed by qvo-tdm's main after the common KVQ input and the TDM agent
// configuration forms, whose handlers and providers they replace where the TDM form differs.
#pragma once

class CTIDispatcher;

void InstallTdmKvqForms(CTIDispatcher& dispatcher);
