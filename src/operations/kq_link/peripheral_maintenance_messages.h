// PeripheralMaintenanceMessages: the maintenance-mode messages that maintenance mode sends for a peripheral:
// the peripheral-closed request to the central controller, and to the peripheral's QTF the request that sets
// or clears maintenance mode on a side and the maintenance-mode state message that closes a hand-over (side:
// 1 side A, 0 side B). The peripheral-data service implements it and installs it at start-up; until then each
// message is dropped. Main thread only.
#pragma once

#include <cstdint>

#include "controller/seams/installed.h"

class PeripheralBase;

class PeripheralMaintenanceMessages {
  public:
    virtual ~PeripheralMaintenanceMessages() = default;
    virtual void SendMaintModePeripheralClosed(PeripheralBase& /*peripheral*/, int32_t /*mrdID*/,
                                               int32_t /*closed*/) {}
    virtual void SendQTFSetMMReq(PeripheralBase& /*peripheral*/, int32_t /*side*/, int32_t /*on*/) {}
    virtual void SendQTFMMStateComplete(PeripheralBase& /*peripheral*/, int32_t /*side*/) {}
};
QVO_SEAM(PeripheralMaintenanceMessages)
