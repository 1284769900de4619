// What the peripheral's call tables and the call model's clearing reach of the routing client and the
// subsystems above them: the routed calls a peripheral forgets when it ends all its calls, the one CTI
// terminated event for all of them, the agent of a peripheral number, and the routed call of a call that
// clears while its route is pending; and the release of a call's reference on its router call key when the
// call is reset. Installed by the programs at start-up.
#pragma once

// Installs the providers of CallListServices (routed calls, the all-calls CTI event, the agent's skill
// target id; the calls in progress come with the peripheral statistics, the graceful-shutdown support with
// the TDM routing-client control), and of CallRouterCallKeys (the controller's router call key table).
void InstallRoutingCallServices();
