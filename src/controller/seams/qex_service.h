// The Zelvo subsystem's QEX service as the controller, the configuration and the intake reach it; the
// Zelvo subsystem installs it at start-up (controller/seams/installed.h).
#pragma once

#include <cstdint>

#include "controller/seams/installed.h"

// The QEX service of the Zelvo subsystem.
class QexService {
  public:
    virtual ~QexService() = default;
    // Process-services stop.
    virtual void StopQexService() {}
    // The congestion control row's QEX settings.
    virtual void SetQexEnabled(bool /*enabled*/) {}
    virtual void QexAutoConfigurationOff() {}
    // A standby side's received control block: whether QEX is enabled, whether a configuration was ever
    // received, and, with QEX auto-configuration on, the exchange of the configuration when it is needed.
    virtual void SetEnabled(bool /*enabled*/) {}
    virtual void SetConfigurationReceived(bool /*received*/) {}
    virtual void ExchangeConfigurationIfNeeded() {}
    // The same exchange, telling the ports of the QEX end points only for `withPorts` 1 (qvo-tdm passes its
    // KQ service request type: the KQ service request of type 2 goes without them).
    virtual void ExchangeConfigurationWithPorts(int32_t withPorts) {
        if (withPorts == 1) ExchangeConfigurationIfNeeded();
    }
};

// The programs install the Zelvo controller (InstallQexController); without it each call does nothing
// (tests install doubles).
QVO_SEAM(QexService)
