// The TDM forms of the agent side (qvo-tdm only): skill groups with priorities, per-state agent counting,
// the agent state changes, the agent configuration, KVQ input, the CTI control block, the controller block
// and its timers, tasks, MRD entries, the registry settings and the admin requests in their TDM forms.
// Installed by qvo-tdm's main after the common subsystems, whose providers and handlers they replace where
// the TDM form differs.
#pragma once

void InstallTdmAgentForms();
