// The notifications that several subsystems hear, each a list of listeners. A subsystem adds its
// listeners at start-up; the intake notifies, on the main thread, in the order the listeners were added.
#pragma once

#include <cstdint>

#include "controller/seams/listener_list.h"

class QVOCtrlBlock;

struct ControllerNotifications {
    // Every clock tick, after the due timers ran: the tick's time (100 ns units).
    ListenerList<uint64_t> clockTick;
    // A configuration download ended: the block is configured (the KQ-wide real-time reporting restarts).
    ListenerList<QVOCtrlBlock&> downloadComplete;
    // A configuration update of the central controller ended: the configured-while-capturing flag.
    ListenerList<bool> updateComplete;
    // The partner side (sideA: side A) went out of service: every block that keeps a client status of
    // that side forgets it.
    ListenerList<bool> partnerOutOfService;
    // A router time change for this controller: the router midnight and interval (DOS date-time).
    ListenerList<uint32_t> routerTimeChange;
    // The router midnight arrived for a known configuration: reporting restarts from the last interval
    // update time (DOS date-time).
    ListenerList<int32_t> routerMidnight;
};

// The process's notifications.
ControllerNotifications& GetControllerNotifications();
