/*
 * Holds the definitions behind the two seams that the header declares.
 */
#include "config/config_object_seams.h"

QVO_SEAM_DEFINE(PeripheralConfigTarget)
QVO_SEAM_DEFINE(AgentTargets)
