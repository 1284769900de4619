// Maintenance mode, as the peripheral reaches it. The default does nothing; the program installs the
// operations subsystem's provider (operations/kq_link/link_providers.h) at start-up. Main thread only.
#pragma once

#include <cstdint>
#include <string>

#include "controller/seams/installed.h"

class Peripheral;

// Maintenance mode: errors that happen while it runs.
class PeripheralMaintenanceServices {
  public:
    virtual ~PeripheralMaintenanceServices() = default;
    virtual void HandleErrorsDuringMM(const std::string& /*text*/, bool /*sideA*/, int32_t /*errorType*/) {}
};
QVO_SEAM(PeripheralMaintenanceServices)
