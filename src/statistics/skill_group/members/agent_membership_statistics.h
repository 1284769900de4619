// The skill-group statistics as the agent model's memberships reach them: the provider of the agent
// model's AgentGroupStatistics, installed by the program. Main thread only.
#pragma once

// Installs the provider.
void InstallAgentMembershipStatistics();
