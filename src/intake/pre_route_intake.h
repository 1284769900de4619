// What the intake hands to the routing client's pre-route and pre-call processing (routing/pre_calls): the
// RoutingIntake provider of the programs (the central controller's pre-route, IC type 17, the release of
// a pre-route by its router call key and the cancellation of a day's router call keys) and the handlers of
// the PD types of pre-calls: the device-target pre-call (32), the legacy pre-call (41), the call information
// indication (50) and the obsolete device-target abort (33, traced only). Main dispatch thread only.
#pragma once

void InstallPreRouteIntake();
