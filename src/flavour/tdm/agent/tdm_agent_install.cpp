#include "flavour/tdm/agent/tdm_agent_install.h"

#include "config/config_tables.h"
#include "flavour/tdm/agent/priority_skill_groups.h"
#include "flavour/tdm/agent/tdm_cti_status.h"
#include "flavour/tdm/agent/tdm_session_times.h"
#include "model/agent/agent.h"

void InstallTdmAgentForms() {
    // qvo-tdm's agents keep the members of its own list.
    Agent::SetTDMMembers(true);
    // Each priority level of a skill group is a skill group of its own.
    config_tables::SetPrioritySubGroupsEnabled(true);
    tdm_agent::InstallPriorityGroups();
    // A CTI client's status for an agent in the TDM form.
    tdm_agent::InstallTdmCTIStatusForm();
    // The memberships' session times are looked up by their agent and full skill-group number.
    tdm_agent::InstallTdmSessionTimes();
}
