// The agent table forms of qvo-tdm: the agent state table update with skill-group priorities, the delayed
// READY reports and the real-time records (tdm_agent_state_table.h, tdm_agent_real_time.h), installed in
// place of the common form. Called by qvo-tdm's main after the common subsystems.
#pragma once

void InstallTdmAgentTableForms();
