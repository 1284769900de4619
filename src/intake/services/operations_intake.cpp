/*
 * Provides the definition that matches QVO_SEAM(OperationsIntake) in its header.
 */
#include "intake/services/operations_intake.h"

QVO_SEAM_DEFINE(OperationsIntake)
