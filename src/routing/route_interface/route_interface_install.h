// The route interface of a call-manager peripheral in the running node: its routing client, its QTF, the
// CTI server control blocks and the router message path. The routing client offers it the route requests at
// dialed numbers that CTI applications control (ApplicationRoutes), and the CTI dispatcher hands it the
// applications' route register, route select and route end (CtiRouteInterface). Main thread only.
#pragma once

#include "routing/route_interface/route_interface.h"

class Peripheral;

// The context of `peripheral` with `calls` (the call model's provider).
HBFOContext MakeHBFOContext(Peripheral& peripheral, HBFORouteCalls& calls);

// Installs the providers of ApplicationRoutes and CtiRouteInterface.
void InstallRouteInterface();
