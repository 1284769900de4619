/*
 * Creates the process's one set of listener lists on first use.
 */
#include "model/peripheral/services/peripheral_reporting_listeners.h"

PeripheralReportingListeners& GetPeripheralReportingListeners() {
    static PeripheralReportingListeners listeners;
    return listeners;
}
