/*
 * Defines the seams through which the application paths reach the peripherals, the agents, the
 * task initialisation and a flavour's own form.
 */
#include "operations/app_paths/agent_model.h"
#include "operations/app_paths/app_path_form.h"
#include "operations/app_paths/peripheral_agent_link.h"
#include "operations/app_paths/peripheral_link.h"
#include "operations/app_paths/task_init_processing.h"

QVO_SEAM_DEFINE(PeripheralLink)
QVO_SEAM_DEFINE(AgentModel)
QVO_SEAM_DEFINE(PeripheralAgentLink)
QVO_SEAM_DEFINE(TaskInitProcessing)
QVO_SEAM_DEFINE(AppPathForm)
