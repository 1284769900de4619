/*
 * Holds the peripheral timer notification provider and defines its accessors.
 */
#include "controller/seams/peripheral_timer_notification.h"

QVO_SEAM_DEFINE(PeripheralTimerNotification)
