// What the configuration table handlers reach in subsystems above the controller, one interface per
// providing subsystem: the CTI servers (configuration updates), the statistics (network trunk groups,
// service arrays, the KQ-wide route objects) and the application tables' owner. Each call has a default
// that does the least that keeps the model consistent; the subsystem implements its interface and
// installs it at start-up (controller/installed.h). Main thread only. The disk writer and the QEX service
// are reached through controller/controller_seams.h, the peripheral and agent models through
// config/config_object_seams.h.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "controller/installed.h"

namespace config_rows {
class ApplicationInstanceConfigRecord;
class ApplicationPathConfigRecord;
class ApplicationPathMemberConfigRecord;
class InterPeripheralPortMapConfigRecord;
}  // namespace config_rows
class PeripheralBase;
class QVOCtrlBlock;
class RoutePerformBase;

// One CTI control block as a configuration update needs it.
struct CtiBlockRef {
    int32_t ctiNumber = 0;    // m_CTINumber, first field of the update header
    uint8_t xrbHandle = 255;  // the CTI server's XRB handle
};

// A member of a service array: the peripheral and the skill target ID of its member service there.
struct ServiceArrayMemberRef {
    PeripheralBase* peripheral = nullptr;
    int32_t serviceSkillTargetID = -1;
};

// The CTI servers of the CTI subsystem.
class CtiConfigTargets {
  public:
    virtual ~CtiConfigTargets() = default;
    // The CTI control blocks in list order; none by default.
    virtual std::vector<CtiBlockRef> CtiBlocks() { return {}; }
    // Sends one configuration update to a CTI server: destination 3, the block's XRB handle, destination
    // system id 255, class 17, type 5, sub-header type 2; `body` is the 20-byte update header and records.
    virtual void SendCtiConfigUpdate(const CtiBlockRef& /*block*/, const uint8_t* /*body*/,
                                     size_t /*length*/) {}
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
    // A new, unregistered KQ-wide route object; the default makes a RoutePerformBase.
    virtual RoutePerformBase* CreateRoute(int32_t routeID);
};

// The application tables (29 instances, 30 paths, 31 path members) of the multichannel routing; their
// rows are traced and dropped by default.
class ApplicationTables {
  public:
    virtual ~ApplicationTables() = default;
    virtual void ConfigureApplicationInstance(QVOCtrlBlock& block,
                                              const config_rows::ApplicationInstanceConfigRecord& record);
    virtual void ConfigureApplicationPath(QVOCtrlBlock& block,
                                          const config_rows::ApplicationPathConfigRecord& record);
    virtual void ConfigureApplicationPathMember(QVOCtrlBlock& block,
                                                const config_rows::ApplicationPathMemberConfigRecord& record);
};

// The control block's service arrays live above the configuration tables; their owner installs the
// lookup of an array's members here at start-up (null: none).
using ServiceArrayMemberSource = bool (*)(int32_t skillTargetID, std::vector<ServiceArrayMemberRef>* members);
void SetServiceArrayMemberSource(ServiceArrayMemberSource source);

QVO_SEAM(CtiConfigTargets)
QVO_SEAM(StatisticsTables)
QVO_SEAM(ApplicationTables)
