// The VXRT requests of network-consult calls (alternate, reconnect, consultative transfer, conference)
// leave through the routing client's VXRT sender to the router.
#pragma once

// Installs the sender of those requests (the programs' list of subsystems).
void InstallNetworkCallRequestRouting();
