// PeripheralRoutingLink: the routing-client (RC) service of a peripheral as the KQ agent link and
// maintenance mode see it. The routing client subsystem implements it and installs it at start-up; until
// then the service is not active and deactivating it does nothing. Main thread only.
#pragma once

#include "controller/seams/installed.h"

class PeripheralBase;

class PeripheralRoutingLink {
  public:
    virtual ~PeripheralRoutingLink() = default;
    virtual bool IsRCServiceActive(PeripheralBase& /*peripheral*/) { return false; }
    virtual void DeactivateRCService(PeripheralBase& /*peripheral*/) {}
};
// The programs install no provider of this seam yet: its default serves until its subsystem registers one
// (tests install doubles).
QVO_SEAM(PeripheralRoutingLink)
