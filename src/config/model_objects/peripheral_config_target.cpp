/*
 * Defines the seam between the configuration objects and the peripheral model.
 */
#include "config/model_objects/peripheral_config_target.h"

QVO_SEAM_DEFINE(PeripheralConfigTarget)
