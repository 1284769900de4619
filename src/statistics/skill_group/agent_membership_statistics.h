// The skill-group statistics as the agent model's memberships reach them, and the memberships as the
// skill-group statistics read them: one provider of each side's interface (AgentGroupStatistics of the
// agent model, SkillGroupMembers of the statistics), installed by the program. Main thread only.
#pragma once

// Installs both providers.
void InstallAgentMembershipStatistics();
