/*
 * Provides the definition that matches QVO_SEAM(KQAgentIntake) in its header.
 */
#include "intake/services/kq_agent_intake.h"

QVO_SEAM_DEFINE(KQAgentIntake)
