// What the central controller's timer notification asks of the CTI control blocks (one provider: the CTI
// subsystem, which sends every block its CTI_TIME_NOTIFICATION_EVENT). The default has no CTI block.
#pragma once

#include <cstdint>

#include "controller/seams/installed.h"

class CTITimeNotification {
  public:
    virtual ~CTITimeNotification() = default;
    // Every CTI control block gets the seconds since 1970-01-01 00:00 of the notification's date-time
    // (taken without zone conversion) and whether that date-time starts a half hour.
    virtual void TimerNotification(uint32_t /*seconds*/, bool /*newHalfHour*/) {}
};

QVO_SEAM(CTITimeNotification)
