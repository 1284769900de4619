/*
 * Holds the out-of-line seam definition for QtfIntake and no other code.
 */
#include "intake/qtf_intake.h"

QVO_SEAM_DEFINE(QtfIntake)
