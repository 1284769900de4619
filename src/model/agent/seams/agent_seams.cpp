/*
 * Defines the agent model's provider seams and links forwarding configuration providers into a
 * chain. InstallOver puts a wrapper in front of the installed provider and remembers that provider
 * as the wrapper's next. Next then hands back the remembered provider, or a default one at the end
 * of the chain.
 */
#include "model/agent/seams/agent_calls.h"
#include "model/agent/seams/agent_config_peripheral.h"
#include "model/agent/seams/agent_cti_configuration.h"
#include "model/agent/seams/agent_device_targets.h"
#include "model/agent/seams/agent_group_statistics.h"
#include "model/agent/seams/agent_interval_records.h"
#include "model/agent/seams/agent_peripheral_settings.h"
#include "model/agent/seams/agent_peripheral_tables.h"
#include "model/agent/seams/agent_record_streams.h"
#include "model/agent/seams/agent_state_changes.h"
#include "model/agent/seams/agent_state_records.h"
#include "model/agent/seams/agent_task_actions.h"
#include "model/agent/seams/agent_zelvo_updates.h"

QVO_SEAM_DEFINE(AgentGroupStatistics)
QVO_SEAM_DEFINE(AgentStateMachine)
QVO_SEAM_DEFINE(AgentTaskActions)
QVO_SEAM_DEFINE(AgentTaskEnding)
QVO_SEAM_DEFINE(AgentCalls)
QVO_SEAM_DEFINE(PeripheralAgentTables)
QVO_SEAM_DEFINE(AgentPeripheralSettings)
QVO_SEAM_DEFINE(AgentIntervalClock)
QVO_SEAM_DEFINE(AgentIntervalDiskWriter)
QVO_SEAM_DEFINE(PeripheralAgentRecords)
QVO_SEAM_DEFINE(AgentStateRecords)
QVO_SEAM_DEFINE(AgentZelvoUpdates)
QVO_SEAM_DEFINE(AgentDeviceTargets)
QVO_SEAM_DEFINE(AgentConfigPeripheral)
QVO_SEAM_DEFINE(AgentCtiConfiguration)

void ForwardingAgentConfigPeripheral::InstallOver(ForwardingAgentConfigPeripheral& wrapper) {
    AgentConfigPeripheral* installed = HasAgentConfigPeripheral() ? &GetAgentConfigPeripheral() : nullptr;
    // Installed twice, the chain would run in a circle.
    for (AgentConfigPeripheral* at = installed; at != nullptr;) {
        // The wrapper may sit anywhere in the chain, not just at its head; its place is then left
        // as it is.
        if (at == &wrapper) return;
        auto* forwarding = dynamic_cast<ForwardingAgentConfigPeripheral*>(at);
        // A provider that does not forward ends the walk.
        at = forwarding != nullptr ? forwarding->m_Next : nullptr;
    }
    // Only pointers are kept, so the wrapper and the provider it covers must both outlive their
    // use.
    wrapper.m_Next = installed;
    SetAgentConfigPeripheral(&wrapper);
}

AgentConfigPeripheral& ForwardingAgentConfigPeripheral::Next() {
    // One instance serves each wrapper that has nothing behind it.
    static AgentConfigPeripheral defaults;
    return m_Next != nullptr ? *m_Next : defaults;
}
