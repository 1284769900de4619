// The row loop of route_statistics.h (a template over the caller's flush). Main thread only.
#pragma once

#include "messages/central/wzu/wzu_msg.h"
#include "statistics/route/route_perform.h"

namespace route_statistics {

template <class Flush>
int32_t AppendPeripheralRouteRows(Peripheral& peripheral, WZUMsg& message, int32_t messageType,
                                  bool serviceActive, Flush&& flush) {
    int32_t rows = 0;
    for (RoutePerform* route : PeripheralRoutes(peripheral)) {
        if (!message.HasRoomForRecord(kRouteTable, 0)) flush();
        rows += AppendRouteRow(*route, message, messageType, serviceActive);
    }
    return rows;
}

}  // namespace route_statistics
