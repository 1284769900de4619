// The providers the operations subsystem builds for lower floors' seams, installed by the program at
// start-up (InstallLinkProviders):
// - the replay of held-back CTI requests (operations/kq_link/cti_link.h);
// - CtiControllerServices: maintenance mode, the KQ status event, the side weights and the application
//   paths of the process's control block for the CTI blocks;
// - QtfLinkEnvironment: the peripheral's QTF state machine reads the defaults and recomputes the side
//   weights after each transition;
// - PeripheralMaintenanceServices: a peripheral's QTF errors while maintenance mode runs;
// - RoutingControllerServices: the KQ status event and the maintenance-mode completion check when the
//   router enables a peripheral's routing-client service.
// Each works on the process's control block (GlobalInformation) and does nothing while there is none.
// Main thread only.
#pragma once

#include <cstdint>
#include <functional>

#include "operations/kq_link/cti_link.h"

// Installs the providers and the replay (once; a later call only replaces the replay).
void InstallLinkProviders(CtiReplayFn replay);
