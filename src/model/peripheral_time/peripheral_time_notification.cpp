/*
 * Narrows the notified base object to Peripheral at run time and forwards the time to it; one
 * function-local static is the provider.
 */
#include "model/peripheral_time/peripheral_time_notification.h"

#include "model/peripheral/peripheral.h"

void ModelPeripheralTimerNotification::TimerNotification(PeripheralBase& peripheral, uint32_t dosDateTime) {
    if (auto* p = dynamic_cast<Peripheral*>(&peripheral)) p->TimerNotification(dosDateTime);
}

void InstallPeripheralTimerNotification() {
    static ModelPeripheralTimerNotification notification;
    SetPeripheralTimerNotification(&notification);
}
