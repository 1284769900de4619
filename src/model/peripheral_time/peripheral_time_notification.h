// The peripheral model's part of the central controller's timer notification: each Peripheral of the
// control block's table takes it (Peripheral::TimerNotification); a peripheral of the table that is not a
// Peripheral is passed over. Installed by the program entry; main thread only.
#pragma once

#include <cstdint>

#include "controller/seams/peripheral_timer_notification.h"

class ModelPeripheralTimerNotification : public PeripheralTimerNotification {
  public:
    void TimerNotification(PeripheralBase& peripheral, uint32_t dosDateTime) override;
};

// Installs the peripheral model as the timer notification's peripheral provider.
void InstallPeripheralTimerNotification();
