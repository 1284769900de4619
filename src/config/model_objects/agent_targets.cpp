/*
 * Defines the AgentTargets seam through which the configuration objects reach agents.
 */
#include "config/model_objects/agent_targets.h"

QVO_SEAM_DEFINE(AgentTargets)
