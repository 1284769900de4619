// What a manual recovery of historical data asks of the reporting's missing-data requests (one provider:
// the peripheral reporting, which keeps the KQ-wide and the per-peripheral request queues). The default
// knows no active service and queues nothing.
#pragma once

#include <cstdint>

#include "controller/installed.h"

class PeripheralBase;
class QVOCtrlBlock;

class MissingDataRequests {
  public:
    virtual ~MissingDataRequests() = default;
    // A logger missing-data request of the KQ is queued already.
    virtual bool LoggerRequestQueued(QVOCtrlBlock& /*block*/) { return false; }
    // Queues the KQ-wide request (kind 4) for data from `from` (DOS date-time) on, to the end (-1).
    virtual void QueueKQRequest(QVOCtrlBlock& /*block*/, uint32_t /*from*/,
                                int32_t /*physicalControllerID*/) {}
    virtual bool PDServiceActive(PeripheralBase& /*peripheral*/) { return false; }
    virtual bool LoggerReadyToReceive(PeripheralBase& /*peripheral*/) { return false; }
    virtual bool RequestQueued(PeripheralBase& /*peripheral*/) { return false; }
    // Queues the peripheral's request (kind 5) for data from `from` on.
    virtual void QueuePeripheralRequest(PeripheralBase& /*peripheral*/, uint32_t /*from*/,
                                        int32_t /*physicalControllerID*/) {}
};

QVO_SEAM(MissingDataRequests)
