// The maintenance mode of qvo-tdm in the running program: the course (TdmMaintenanceMode) over the
// process's control block, global object and peers, and the provider of MaintenanceModeForm that takes the
// common callers (initiation message, QTF answers, maintenance-mode timer, losses) to it. The router's
// answer to the graceful-shutdown notice (VXRT type 60) enters through TdmRouterGracefulShutdownAnswered.
// Main thread only.
#pragma once

#include <cstdint>

#include "flavour/tdm/controller/tdm_maintenance_mode.h"

// The process's course (its counters live as long as the process).
TdmMaintenanceMode& TdmProcessMaintenanceMode();
// The router's KQ_GRACEFUL_SHUTDOWN_RESPONSE: QVOCtrlBlock::ContinueMaintenanceMode(1) for the router.
void TdmRouterGracefulShutdownAnswered();
// Installs the provider of MaintenanceModeForm.
void InstallTdmMaintenanceMode();
