// The configuration tables of desk settings (17), agent teams (18), team members (19), team supervisors
// (24), agent target rules (41) and their ranges (42): their handlers in the table catalogue, and the
// kinds of the QTF's configuration download that carry what they configured. Main thread only.
#pragma once

#include "config/rows/agent_rows.h"

class Peripheral;

namespace agent_team_config {

// One desk settings record to the peripheral's QTF (past QTF_NULL), with the record's operation; an entry
// whose string does not fit is traced and dropped.
void ConfigurePeripheralDeskSettings(Peripheral& peripheral,
                                     const config_rows::AgentDeskSettingsConfig& record);
// Registers the six table handlers and the six download kinds.
void InstallAgentTeamTables();
void UninstallAgentTeamTables();

}  // namespace agent_team_config
