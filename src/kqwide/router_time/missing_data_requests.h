// What a manual recovery of historical data asks of the reporting's missing-data requests (one provider:
// the peripheral reporting, which keeps the KQ-wide and the per-peripheral request queues). The requests
// are 16-byte missing-data records (router_midnight.h). The default takes the queued logger request from
// the control block, knows no active PD service and queues nothing.
#pragma once

#include <cstdint>

#include "controller/seams/installed.h"

class PeripheralBase;
class QVOCtrlBlock;

class MissingDataRequests {
  public:
    virtual ~MissingDataRequests() = default;
    // A logger missing-data request of the KQ is queued already.
    virtual bool LoggerRequestQueued(QVOCtrlBlock& block);
    // Queues the KQ-wide request (kind 4).
    virtual void QueueKQRequest(QVOCtrlBlock& /*block*/, const uint8_t* /*record*/) {}
    virtual bool PDServiceActive(PeripheralBase& /*peripheral*/) { return false; }
    virtual bool LoggerReadyToReceive(PeripheralBase& /*peripheral*/) { return false; }
    virtual bool RequestQueued(PeripheralBase& /*peripheral*/) { return false; }
    // Queues the peripheral's request (kind 5).
    virtual void QueuePeripheralRequest(PeripheralBase& /*peripheral*/, const uint8_t* /*record*/) {}
};

// The programs install the peripheral reporting's missing-data requests (InstallKQStatisticsService, through
// kqwide/kq_reporting/peripheral_interval_link.h); tests install doubles.
QVO_SEAM(MissingDataRequests)
