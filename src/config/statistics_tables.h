// What the configuration table handlers reach in the statistics subsystem: network trunk groups, service
// arrays and the KQ-wide route objects. The statistics subsystem installs its object at start-up
// (controller/seams/installed.h). Main thread only.
#pragma once

#include <cstdint>
#include <vector>

#include "controller/seams/installed.h"

class PeripheralBase;
class RoutePerformBase;

// A member of a service array: the peripheral and the skill target ID of its member service there.
struct ServiceArrayMemberRef {
    PeripheralBase* peripheral = nullptr;
    int32_t serviceSkillTargetID = -1;
};

// The statistics subsystem's network trunk groups, service arrays and KQ-wide routes.
class StatisticsTables {
  public:
    virtual ~StatisticsTables() = default;
    // The peripherals that use a network trunk group; none by default.
    virtual std::vector<PeripheralBase*> PeripheralsOfNetworkTrunkGroup(int32_t /*networkTrunkGroupID*/) {
        return {};
    }
    // The peripheral number of the trunk group of the peripheral's trunk; false when it has no such trunk.
    virtual bool TrunkGroupOfTrunk(PeripheralBase& /*peripheral*/, int32_t /*trunkNumber*/,
                                   int32_t* /*trunkGroupNumber*/) {
        return false;
    }
    // Whether a network trunk group holds that trunk group of the peripheral; *order is its order value
    // (-1 none) either way.
    virtual bool NetworkTrunkGroupHolds(int32_t /*networkTrunkGroupID*/, PeripheralBase& /*peripheral*/,
                                        int32_t /*trunkGroupNumber*/, int32_t* order) {
        *order = -1;
        return false;
    }
    // Whether the skill target ID names a service array, and its members in order; by default the
    // control block's service arrays (SetServiceArrayMemberSource), none without them.
    virtual bool ServiceArrayMembers(int32_t skillTargetID, std::vector<ServiceArrayMemberRef>* members);
    // A new, unregistered KQ-wide route object; the default asks the installed KQRouteFactory.
    virtual RoutePerformBase* CreateRoute(int32_t routeID);
};

// Makes the KQ-wide route objects. The programs install the route statistics' factory (RoutePerform,
// InstallRouteStatistics); the default makes a plain RoutePerformBase, which keeps no statistics.
class KQRouteFactory {
  public:
    virtual ~KQRouteFactory() = default;
    virtual RoutePerformBase* CreateRoute(int32_t routeID);
};
QVO_SEAM(KQRouteFactory)

// The control block's service arrays live above the configuration tables; their owner installs the
// lookup of an array's members here at start-up (null: none).
using ServiceArrayMemberSource = bool (*)(int32_t skillTargetID, std::vector<ServiceArrayMemberRef>* members);
void SetServiceArrayMemberSource(ServiceArrayMemberSource source);

// The programs install the peripherals' trunk tables as the provider of the trunk-group half
// (InstallStatisticsTables, with the peripheral table configuration); service arrays come from the control
// block's source and routes stay plain KQ-wide route objects, as the defaults give them (tests install
// doubles).
QVO_SEAM(StatisticsTables)
