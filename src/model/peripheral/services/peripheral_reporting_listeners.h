// What the statistics and reporting of a later subsystem hear of a peripheral's QTF link: lists of
// listeners the subsystem adds to at start-up. Without listeners nothing is reported. Main thread only.
#pragma once

#include "controller/seams/listener_list.h"

class Peripheral;
namespace config_rows_kq {
struct PeripheralConfigRecord;
}

struct PeripheralReportingListeners {
    // The active QTF went out of service: the peripheral-wide statistics go offline (peripheral mode 0)
    // and their real-time deltas are sent; told after the maintenance-mode check, before the inactive
    // timer starts.
    ListenerList<Peripheral&> qtfOutOfService;
    // The trunk states were set unknown on the way out of service and the peripheral zeroes its trunks:
    // the trunk groups' real-time deltas are sent.
    ListenerList<Peripheral&> trunksZeroed;
    // The router ping of a configured peripheral (every 30 s): the peripheral status report (media routing
    // domain and peripheral mode) goes to the central controller.
    ListenerList<Peripheral&> routerPing;
    // The peripheral's voice peripheral-data service became active: its pending restore of the interval
    // tables and its queued missing-data requests may go on.
    ListenerList<Peripheral&> pdServiceActivated;
    // A peripheral row from the central controller: the statistics of every media routing domain of the
    // peripheral take its settings.
    ListenerList<Peripheral&, const config_rows_kq::PeripheralConfigRecord&> configured;
};

// The process's lists.
PeripheralReportingListeners& GetPeripheralReportingListeners();
