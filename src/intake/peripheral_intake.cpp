/*
 * Holds the out-of-line seam definition for PeripheralIntake and no other code.
 */
#include "intake/peripheral_intake.h"

QVO_SEAM_DEFINE(PeripheralIntake)
