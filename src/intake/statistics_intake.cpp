/*
 * Holds the out-of-line seam definition for StatisticsIntake and no other code.
 */
#include "intake/statistics_intake.h"

QVO_SEAM_DEFINE(StatisticsIntake)
