// The route statistics as the programs reach them: the factory of the KQ-wide route objects (each a
// RoutePerform of 100 buckets in the control block's current half hour), the KQ-wide routes of the
// half-hour cycle and the missing half-hour records (KQRoutes), and the real-time rows of a peripheral's
// own routes for its real-time reporting cycle. Main thread only.
#pragma once

#include <cstdint>
#include <vector>

class Peripheral;
class QVOCtrlBlock;
class RoutePerform;
class WZUMsg;

// Installs the KQRouteFactory and KQRoutes providers (later calls change nothing).
void InstallRouteStatistics();
// Restores both seams' defaults (tests).
void UninstallRouteStatistics();

namespace route_statistics {

// The statistics of the peripheral's routes that the peripheral reports itself (not shared), each once, in
// route table order.
std::vector<RoutePerform*> PeripheralRoutes(Peripheral& peripheral);
// The real-time rows of those routes into table 6 of the message (PD 24 delta, 25 full): each route that
// wrote an element is closed with its end-of-record. Before a route the message is flushed through `flush`
// when it has no room for another record. Returns the number of rows written.
template <class Flush>
int32_t AppendPeripheralRouteRows(Peripheral& peripheral, WZUMsg& message, int32_t messageType,
                                  bool serviceActive, Flush&& flush);
int32_t AppendRouteRow(RoutePerform& route, WZUMsg& message, int32_t messageType, bool serviceActive);
// The real-time ring of each of those routes advances one period.
void ActivateNextPeripheralRouteBuckets(Peripheral& peripheral);
// The configured routes of the control block's route table that keep statistics.
std::vector<RoutePerform*> ConfiguredRoutes(QVOCtrlBlock& block);

}  // namespace route_statistics

#include "statistics/route/route_statistics_rows.h"
