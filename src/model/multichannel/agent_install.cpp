#include "model/multichannel/agent_install.h"

#include "model/agent/agent.h"
#include "model/agent/state/agent_state_machine.h"
#include "model/multichannel/kvq_agent_login.h"
#include "model/multichannel/media_configuration.h"
#include "model/multichannel/mrd_availability.h"
#include "model/multichannel/multichannel_monitors.h"
#include "model/multichannel/task_table.h"
#include "model/peripheral_agents/peripheral_agent_providers.h"
#include "model/peripheral_agents/peripheral_agents.h"

void InstallAgents(bool tvlForm) {
    if (!tvlForm) PeripheralAgents::SetTVLFlavour(false);
    agent_states::InstallAgentStateMachine();
    // The agents as the device targets reach them: the agent on a device target leaves it with the target.
    InstallAgentTargets();
    // The peripheral's agent tables and the agent records it sends the central controller.
    peripheral_agents::InstallPeripheralAgents();
    peripheral_agents::InstallAgentPeripheralSettings();
    mrd_availability::InstallVoiceMRDAvailability();
    mrd_availability::InstallAgentInterruptServices();
    kvq_agent_logins::InstallKVQMediaLogins();
    // Over the agent tables installed above: an agent's configuration logs it in to or out of skill groups.
    kvq_agent_logins::InstallConfiguredSkillGroupLogins();
    peripheral_tasks::InstallAgentTaskEnding();
    multichannel_monitors::InstallMultichannelMonitors();  // over the agent services installed above
    // The media classes and MRDs of the central controller, and the MRD settings the agents read.
    media_configuration::InstallMediaConfiguration(tvlForm);
}
