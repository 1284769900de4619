/*
 * Provides the definition that matches QVO_SEAM(ReportingIntake) in its header.
 */
#include "intake/services/reporting_intake.h"

QVO_SEAM_DEFINE(ReportingIntake)
