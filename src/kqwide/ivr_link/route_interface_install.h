// The route interface of a call-manager peripheral in the running node: its routing client, its QTF, the
// CTI server control blocks and the router message path. The CTI server's route register, route select and
// route end reach it through these calls once the CTI dispatcher decodes them. Main thread only.
#pragma once

#include "kqwide/ivr_link/route_interface.h"

class Peripheral;

// The context of `peripheral` with `calls` (the call model's provider).
HBFOContext MakeHBFOContext(Peripheral& peripheral, HBFORouteCalls& calls);
