/*
 * Defines the seven seams declared in the header, one for each provider interface.
 */
#include "model/agent/agent_services.h"

QVO_SEAM_DEFINE(AgentGroupStatistics)
QVO_SEAM_DEFINE(AgentTasks)
QVO_SEAM_DEFINE(AgentCalls)
QVO_SEAM_DEFINE(PeripheralAgentTables)
QVO_SEAM_DEFINE(AgentIntervalDiskWriter)
QVO_SEAM_DEFINE(PeripheralAgentRecords)
QVO_SEAM_DEFINE(AgentStateMachine)
