/*
 * Provides the definition that matches QVO_SEAM(StatisticsIntake) in its header.
 */
#include "intake/services/statistics_intake.h"

QVO_SEAM_DEFINE(StatisticsIntake)
