/*
 * Expands the seam definition for AgentTargets in one source file.
 */
#include "config/agent_targets.h"

QVO_SEAM_DEFINE(AgentTargets)
