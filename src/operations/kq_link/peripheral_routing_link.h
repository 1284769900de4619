// PeripheralRoutingLink: the routing-client (RC) service of a peripheral as the KQ agent link and
// maintenance mode see it. The programs install the routing client's at start-up (intake/); without one the
// service is not active and deactivating it does nothing. Main thread only.
#pragma once

#include "controller/seams/installed.h"

class PeripheralBase;

class PeripheralRoutingLink {
  public:
    virtual ~PeripheralRoutingLink() = default;
    virtual bool IsRCServiceActive(PeripheralBase& /*peripheral*/) { return false; }
    virtual void DeactivateRCService(PeripheralBase& /*peripheral*/) {}
};
// Installed by InstallPeripheralRoutingLink (intake/); tests install doubles.
QVO_SEAM(PeripheralRoutingLink)
