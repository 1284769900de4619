// The central controller's timer notification as the CTI control blocks take it: every block of the list
// sends its CTI server a CTI_TIME_NOTIFICATION_EVENT with the seconds and the new-half-hour flag.
#pragma once

#include "controller/seams/cti_time_notification.h"

class CtiBlocksTimeNotification : public CTITimeNotification {
  public:
    void TimerNotification(uint32_t seconds, bool newHalfHour) override;
};

// Installs the blocks as the timer notification's CTI provider (once; later calls do nothing).
void InstallCtiTimeNotification();
