/*
 * Holds the CTI time notification provider and defines its accessors.
 */
#include "controller/seams/cti_time_notification.h"

QVO_SEAM_DEFINE(CTITimeNotification)
