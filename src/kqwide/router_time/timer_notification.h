// The central controller's timer notification (TIMER_NOTIFICATION_IND, a DOS date-time): its date-time
// as a file time and as seconds since 1970-01-01 00:00 (both as the local values they are, no zone
// applied), the half-hour flag (minute 0 or 30), and the fan-out to every CTI control block and then to
// every peripheral. A conversion that fails is traced and the notification still goes out. Main thread.
#pragma once

#include <cstdint>

class QVOCtrlBlock;

struct TimerNotificationTimes {
    uint64_t fileTime = 0;  // 0 when the date-time did not convert
    uint32_t seconds = 0;   // 0 when the date-time did not convert
    bool newHalfHour = false;
};

// The conversions of a notification's date-time; each failing step is traced (category FAIL_MESSAGE).
TimerNotificationTimes ConvertTimerNotification(uint32_t dosDateTime);
void ProcessTimerNotification(QVOCtrlBlock& block, uint32_t dosDateTime);
