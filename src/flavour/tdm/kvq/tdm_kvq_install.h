// The TDM forms of the KVQ agent and task input (qvo-tdm only): the task input's form (KVQInputForm), the
// count of a pre-call for an existing task (KVQPreCallForm) and the agent request handlers of the class-17
// dispatcher. Installed by qvo-tdm's main after the common KVQ input, whose handlers they replace where the
// TDM form differs.
#pragma once

class CTIDispatcher;

void InstallTdmKvqForms(CTIDispatcher& dispatcher);
