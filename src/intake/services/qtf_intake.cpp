/*
 * Provides the definition that matches QVO_SEAM(QtfIntake) in its header.
 */
#include "intake/services/qtf_intake.h"

QVO_SEAM_DEFINE(QtfIntake)
