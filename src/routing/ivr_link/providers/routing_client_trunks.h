// The peripherals as the choice of a routing client for an IVR call asks them: whether a peripheral has a
// trunk of a given peripheral number (its trunk table); dialed numbers keep the configuration's answer.
// The node's RoutingClientPeripherals provider. Main thread only.
#pragma once

// Installs the provider (later calls change nothing).
void InstallRoutingClientTrunks();
// Restores the seam's default (tests).
void UninstallRoutingClientTrunks();
