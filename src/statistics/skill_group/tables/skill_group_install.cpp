/*
 * Runs four skill-group installers in a fixed order: memberships, peripheral tables, call
 * statistics, then configuration, an order the configuration tests' set-up follows for the three
 * it installs.
 */
#include "statistics/skill_group/tables/skill_group_install.h"

#include "statistics/skill_group/members/agent_membership_statistics.h"
#include "statistics/skill_group/tables/peripheral_skill_group_tables.h"
#include "statistics/skill_group/tables/skill_group_call_statistics.h"
#include "statistics/skill_group/tables/skill_group_configuration.h"

void InstallSkillGroupStatistics() {
    InstallAgentMembershipStatistics();
    InstallPeripheralSkillGroupTables();
    InstallSkillGroupCallStatistics();
    skill_group_config::InstallSkillGroupConfiguration();
}
