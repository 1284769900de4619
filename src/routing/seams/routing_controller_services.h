// What a peripheral's routing client asks of the process's control block when the router enables its
// routing-client service: the KQ status event of a call-manager peripheral (code, peripheral id) and the
// maintenance-mode completion check (maintenance mode ends once the maintained peripheral's services are
// both active again). The operations subsystem installs the provider; the defaults do nothing. Main
// thread only.
#pragma once

#include <cstdint>

#include "controller/seams/installed.h"

class RoutingControllerServices {
  public:
    virtual ~RoutingControllerServices() = default;
    virtual void KQStatusEvent(int32_t /*code*/, int32_t /*peripheralID*/) {}
    virtual void CheckMaintenanceModeCompletion() {}
};
QVO_SEAM(RoutingControllerServices)
