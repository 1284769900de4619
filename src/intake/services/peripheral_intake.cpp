/*
 * Provides the definition that matches QVO_SEAM(PeripheralIntake) in its header.
 */
#include "intake/services/peripheral_intake.h"

QVO_SEAM_DEFINE(PeripheralIntake)
