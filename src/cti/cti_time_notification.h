// The central controller's timer notification as the CTI control blocks take it: every block of the list
// sends its CTI server a CTI_TIME_NOTIFICATION_EVENT with the seconds since 1970-01-01 00:00 of the
// notification's date-time (taken without zone conversion) and whether that date-time starts a half hour.
#pragma once

#include <cstdint>

void SendCtiTimeNotification(uint32_t seconds, bool newHalfHour);
