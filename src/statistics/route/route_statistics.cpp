/*
 * Connects the KQ-wide route code to RoutePerform through a factory and a route lister, two static
 * objects handed by address to their setters. The other functions collect RoutePerform pointers
 * from a peripheral's or the control block's route table, write a route's row or move its ring on.
 */
#include "statistics/route/route_statistics.h"

#include <algorithm>

#include "config/kq_config_tables.h"
#include "config/statistics_tables.h"
#include "controller/global_information.h"
#include "controller/qvo_ctrl_block.h"
#include "model/peripheral/peripheral.h"
#include "model/peripheral/tables/peripheral_tables.h"
#include "statistics/kq_statistics/kq_routes.h"

namespace {

class RoutePerformFactory : public KQRouteFactory {
  public:
    RoutePerformBase* CreateRoute(int32_t routeID) override {
        QVOCtrlBlock* block = GetGlobalInformation()->PeekQVOCtrlBlock();
        // Without a control block the route is still made, with -1 as its half hour.
        const int32_t halfHour = block != nullptr ? block->GetCurHHBucket() : -1;
        return new RoutePerform(kRoutePerfBuckets, halfHour, routeID, -1);
    }
};

class ConfiguredKQRoutes : public KQRoutes {
  public:
    std::vector<KQRoute*> ConfiguredRoutes(QVOCtrlBlock& block) override {
        std::vector<KQRoute*> routes;
        // Copied one by one because a vector of RoutePerform pointers does not convert to a vector
        // of KQRoute pointers.
        for (RoutePerform* route : route_statistics::ConfiguredRoutes(block)) routes.push_back(route);
        return routes;
    }
};

RoutePerformFactory g_Factory;
ConfiguredKQRoutes g_Routes;

}  // namespace

void InstallRouteStatistics() {
    SetKQRouteFactory(&g_Factory);
    SetKQRoutes(&g_Routes);
}

void UninstallRouteStatistics() {
    SetKQRouteFactory(nullptr);
    SetKQRoutes(nullptr);
}

namespace route_statistics {

std::vector<RoutePerform*> PeripheralRoutes(Peripheral& peripheral) {
    std::vector<RoutePerform*> routes;
    peripheral.GetTables().ForEachRoute([&routes](RoutePeriph& route) {
        auto* perform = dynamic_cast<RoutePerform*>(route.GetRoutePerform());
        // Two table entries can lead to the same RoutePerform: entries giving A, B, A yield A, B.
        // A null pointer or another type fails the cast and is skipped.
        if (perform != nullptr && !perform->IsShared() &&
            std::find(routes.begin(), routes.end(), perform) == routes.end())
            routes.push_back(perform);
        return true;
    });
    return routes;
}

int32_t AppendRouteRow(RoutePerform& route, WZUMsg& message, int32_t messageType, bool serviceActive) {
    // A route that wrote nothing gets no end-of-record and adds 0 to the row count.
    if (route.ConstructWZUDelta(message, messageType, serviceActive) == 0) return 0;
    message.QuickAddEndOfRecord(kRouteTable, route.RouteID());
    return 1;
}

void ActivateNextPeripheralRouteBuckets(Peripheral& peripheral) {
    // The list holds each object once, so a RoutePerform reached from two entries advances one
    // period, not two.
    for (RoutePerform* route : PeripheralRoutes(peripheral)) route->SelectNextBucket();
}

std::vector<RoutePerform*> ConfiguredRoutes(QVOCtrlBlock& block) {
    std::vector<RoutePerform*> routes;
    BucketTable& table = block.GetRouteTable();
    for (int32_t b = 0; b < table.GetBucketCount(); ++b) {
        ObjectList& bucket = table.GetBucket(b);
        for (StdObjectBase* element = bucket.first; element != nullptr; element = bucket.Next(element)) {
            auto* route = dynamic_cast<RoutePerform*>(element);
            if (route != nullptr && route->IsConfigured()) routes.push_back(route);
        }
    }
    return routes;
}

}  // namespace route_statistics
