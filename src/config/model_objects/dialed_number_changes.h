// What hears a dialed number or dialed number plan row after the routing-client peripheral's tables took it
// (whatever its outcome; not a row whose peripheral keeps no tables): the peripheral model passes the change
// on to the peripheral's QTF. The default hears nothing; the peripheral model installs its own at start-up
// (controller/seams/installed.h). Main thread only.
#pragma once

#include "config/decoders/config_rows.h"
#include "controller/seams/installed.h"

class PeripheralBase;

class DialedNumberChanges {
  public:
    virtual ~DialedNumberChanges() = default;
    virtual void DialedNumberChanged(PeripheralBase& /*routingClient*/,
                                     const config_rows::DialedNumberConfigRecord& /*record*/) {}
    virtual void DialedNumberPlanChanged(PeripheralBase& /*routingClient*/,
                                         const config_rows::DialedNumberPlanConfigRecord& /*record*/) {}
};

QVO_SEAM(DialedNumberChanges)
