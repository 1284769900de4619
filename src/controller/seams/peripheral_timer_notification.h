// What the central controller's timer notification asks of each peripheral (one provider: the peripheral
// model, Peripheral::TimerNotification). The default does nothing.
#pragma once

#include <cstdint>

#include "controller/seams/installed.h"

class PeripheralBase;

class PeripheralTimerNotification {
  public:
    virtual ~PeripheralTimerNotification() = default;
    // The notification's DOS date-time, as received.
    virtual void TimerNotification(PeripheralBase& /*peripheral*/, uint32_t /*dosDateTime*/) {}
};

QVO_SEAM(PeripheralTimerNotification)
