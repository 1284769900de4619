/*
 * Provides the definition that matches QVO_SEAM(RoutingIntake) in its header.
 */
#include "intake/services/routing_intake.h"

QVO_SEAM_DEFINE(RoutingIntake)
