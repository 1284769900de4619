/*
 * Defines the CtiConfigTargets seam that its header declares with QVO_SEAM.
 */
#include "config/model_objects/cti_config_targets.h"

QVO_SEAM_DEFINE(CtiConfigTargets)
