// The manual recovery of historical data ("DateTimeForHistoricalDataRecovery") as it reaches the KQ-wide
// statistics and the peripherals' reporting: whether each can take a missing-data indication now, and the
// indication itself (the 16-byte record of the central controller's get-missing-data indication).
// Installed by the statistics and reporting subsystems; the default takes the controller's central-data
// service and queued logger indication from the control block and has no peripheral able to recover.
// Main thread.
#pragma once

#include <cstddef>
#include <cstdint>

#include "controller/installed.h"

class PeripheralBase;
class QVOCtrlBlock;

class MissingDataRecovery {
  public:
    struct PeripheralState {
        bool pdServiceActive = false;
        bool loggerReadyToReceive = false;
        bool alreadyQueued = false;
    };
    virtual ~MissingDataRecovery() = default;
    // A logger missing-data indication is queued for the controller.
    virtual bool ControllerIndicationQueued(const QVOCtrlBlock& block);
    virtual void ProcessControllerMissingDataInd(QVOCtrlBlock& /*block*/, const uint8_t* /*record*/,
                                                 size_t /*length*/) {}
    virtual PeripheralState StateOf(PeripheralBase& /*peripheral*/) { return {}; }
    virtual void ProcessPeripheralMissingDataInd(PeripheralBase& /*peripheral*/, const uint8_t* /*record*/,
                                                 size_t /*length*/) {}
};
QVO_SEAM(MissingDataRecovery)
