/*
 * Owns the process's one set of notification lists, built on first use.
 */
#include "controller/seams/controller_notifications.h"

ControllerNotifications& GetControllerNotifications() {
    static ControllerNotifications notifications;
    return notifications;
}
