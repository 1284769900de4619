/*
 * Holds the out-of-header definition that the RoutingControllerServices seam needs once.
 */
#include "routing/seams/routing_controller_services.h"

QVO_SEAM_DEFINE(RoutingControllerServices)
