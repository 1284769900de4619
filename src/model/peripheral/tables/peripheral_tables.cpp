/*
 * Files a peripheral's objects in bucket tables, finds them by key, walks them and finally
 * destroys them. The lists are intrusive: each object carries one link per table it belongs to,
 * and that link also tells whether it is filed. Trunk groups, trunks, services and dialer port
 * maps sit in two tables at once, so they are filed and unfiled in both together, and RemoveAll
 * destroys them through just one of the two. Keys are read from the object on filing and again on
 * unfiling, so they must not change in between. InstallPeripheralTableLookups lets other code
 * reach these tables from a peripheral through the installed owner.
 */
#include "model/peripheral/tables/peripheral_tables.h"

#include "controller/global_information.h"
#include "controller/perf_counters/qvo_perf_counters.h"
#include "model/peripheral/tables/dialer_port_map.h"
#include "model/peripheral/tables/peripheral_monitor.h"
#include "model/peripheral/tables/peripheral_tables_owner.h"
#include "model/peripheral/tables/route_periph.h"
#include "model/peripheral/tables/service_perform.h"
#include "model/trunk/peripheral_trunks.h"
#include "model/trunk/trunk.h"
#include "model/trunk/trunk_group.h"

QVO_SEAM_DEFINE(PeripheralTablesOwner)

PeripheralTables::PeripheralTables() {
    // Each table must know which link member of its elements it threads through, and this has to
    // be set before the first Add. Objects filed under two keys have two links, so the two chains
    // stay independent of each other.
    m_TrunkGroupsByNumber.SetLinkOffset(MemberOffsetOf(&TrunkGroupPerform::m_NumberLink));
    m_TrunkGroupsByID.SetLinkOffset(MemberOffsetOf(&TrunkGroupPerform::m_IDLink));
    m_TrunksByNumber.SetLinkOffset(MemberOffsetOf(&Trunk::m_NumberLink));
    m_TrunksByID.SetLinkOffset(MemberOffsetOf(&Trunk::m_IDLink));
    m_Monitors.SetLinkOffset(MemberOffsetOf(&PeripheralMonitor::m_Link));
    m_Routes.SetLinkOffset(MemberOffsetOf(&RoutePeriph::m_Link));
    m_DialerPortMapsByID.SetLinkOffset(MemberOffsetOf(&DialerPortMap::m_IDLink));
    m_DialerPortMapsByStation.SetLinkOffset(MemberOffsetOf(&DialerPortMap::m_StationLink));
    m_ServicesByNumber.SetLinkOffset(MemberOffsetOf(&ServicePerform::m_NumberLink));
    m_ServicesByID.SetLinkOffset(MemberOffsetOf(&ServicePerform::m_IDLink));
    m_ServiceLevels.SetLinkOffset(MemberOffsetOf(&MRDServiceLevelObject::m_Link));
}

// ---- services and service levels ----

bool PeripheralTables::HashInService(ServicePerform* service) {
    // Both links are tested before either table is touched, so a refused service is not left filed
    // in one table only. A peripheral number of -1 is filed like any other; the service is then
    // reachable by skill target ID and by walks, but not by number.
    if (service->m_NumberLink.IsLinked() || service->m_IDLink.IsLinked()) return false;
    m_ServicesByNumber.Add(service->GetPeripheralNumber(), service);
    m_ServicesByID.Add(service->GetSkillTargetID(), service);
    return true;
}

// Each link is tested by itself, so calling this for an unfiled service does nothing. The keys are
// read from the service now and must still be those it was filed under, or Remove is given the
// wrong key.
void PeripheralTables::UnhashService(ServicePerform* service) {
    if (service->m_NumberLink.IsLinked()) m_ServicesByNumber.Remove(service->GetPeripheralNumber(), service);
    if (service->m_IDLink.IsLinked()) m_ServicesByID.Remove(service->GetSkillTargetID(), service);
}

// The key selects the bucket and the predicate confirms the exact ID, since different IDs share a
// bucket: 5 and 42 both fall into bucket 5 (42 mod 37).
ServicePerform* PeripheralTables::FindService(int32_t skillTargetID) {
    return static_cast<ServicePerform*>(m_ServicesByID.Find(skillTargetID, [skillTargetID](StdObjectBase* e) {
        return static_cast<ServicePerform*>(e)->GetSkillTargetID() == skillTargetID;
    }));
}

ServicePerform* PeripheralTables::FindServiceByPeripheralNumber(int32_t peripheralNumber) {
    // Services may be filed under -1, so without this test a search for -1 could return an
    // arbitrary one of them.
    if (peripheralNumber == -1) return nullptr;
    return static_cast<ServicePerform*>(
        m_ServicesByNumber.Find(peripheralNumber, [peripheralNumber](StdObjectBase* e) {
            return static_cast<ServicePerform*>(e)->GetPeripheralNumber() == peripheralNumber;
        }));
}

// Counted afresh on every call by walking all the services, so no separate counter has to follow
// changes of the configured flag. The visitor returns true to keep the walk going.
int32_t PeripheralTables::GetNumConfiguredServices() {
    int32_t count = 0;
    ForEachService([&count](ServicePerform& service) {
        count += service.IsConfigured() ? 1 : 0;
        return true;
    });
    return count;
}

// Walking one of the two tables is enough, because HashInService files a service in both.
// WalkBuckets reads the next element before it calls visit, so visit may unfile or destroy the
// service it is given, but not the one that follows.
void PeripheralTables::ForEachService(const std::function<bool(ServicePerform&)>& visit) {
    WalkBuckets<ServicePerform>(m_ServicesByNumber, visit);
}

bool PeripheralTables::HashInServiceLevel(MRDServiceLevelObject* level) {
    // A service level has a single link and a single table, keyed by its media routing domain.
    // Whether another level already has that domain is not checked.
    if (level->m_Link.IsLinked()) return false;
    m_ServiceLevels.Add(level->GetMRDomainID(), level);
    return true;
}

void PeripheralTables::UnhashServiceLevel(MRDServiceLevelObject* level) {
    if (level->m_Link.IsLinked()) m_ServiceLevels.Remove(level->GetMRDomainID(), level);
}

MRDServiceLevelObject* PeripheralTables::FindMRDServiceLevelObject(int32_t mrDomainID) {
    return static_cast<MRDServiceLevelObject*>(
        m_ServiceLevels.Find(mrDomainID, [mrDomainID](StdObjectBase* e) {
            return static_cast<MRDServiceLevelObject*>(e)->GetMRDomainID() == mrDomainID;
        }));
}

// ---- dialer port maps ----

bool PeripheralTables::HashInDialerPortMap(DialerPortMap* map) {
    // As with services, both links are tested first so that a map is filed in both tables or in
    // neither.
    if (map->m_IDLink.IsLinked() || map->m_StationLink.IsLinked()) return false;
    m_DialerPortMapsByID.Add(map->GetDialerID(), map);
    m_DialerPortMapsByStation.Add(DialerPortMap::StationKey(map->GetStation()), map);
    return true;
}

// The station key is computed again from the map's current station, so the station must not change
// while the map is filed.
void PeripheralTables::UnhashDialerPortMap(DialerPortMap* map) {
    if (map->m_IDLink.IsLinked()) m_DialerPortMapsByID.Remove(map->GetDialerID(), map);
    if (map->m_StationLink.IsLinked())
        m_DialerPortMapsByStation.Remove(DialerPortMap::StationKey(map->GetStation()), map);
}

// The table is keyed by dialer ID alone, so all ports of one dialer share a key and the predicate
// must also compare the port. With ports 1 and 2 of dialer 8 filed, a search for (8, 2) passes
// over port 1.
DialerPortMap* PeripheralTables::FindDialerPortMap(int32_t dialerID, int32_t portNumber) {
    return static_cast<DialerPortMap*>(m_DialerPortMapsByID.Find(dialerID, [&](StdObjectBase* e) {
        auto* map = static_cast<DialerPortMap*>(e);
        return map->GetDialerID() == dialerID && map->GetPortNumber() == portNumber;
    }));
}

DialerPortMap* PeripheralTables::FindDialerPortMapByStation(const std::string& station) {
    if (station.empty()) return nullptr;
    // StationKey reduces the text to a bucket key that different stations can share, so the
    // predicate compares the whole string.
    return static_cast<DialerPortMap*>(m_DialerPortMapsByStation.Find(
        DialerPortMap::StationKey(station),
        [&](StdObjectBase* e) { return static_cast<DialerPortMap*>(e)->GetStation() == station; }));
}

// ---- routes ----

bool PeripheralTables::HashInRoute(RoutePeriph* route) {
    // Only the link is tested, not the ID: a second route object with the same route ID would be
    // filed as well. Callers use FindRoute first to avoid that.
    if (route->m_Link.IsLinked()) return false;
    m_Routes.Add(route->GetRouteID(), route);
    return true;
}

void PeripheralTables::UnhashRoute(RoutePeriph* route) {
    if (route->m_Link.IsLinked()) m_Routes.Remove(route->GetRouteID(), route);
}

RoutePeriph* PeripheralTables::FindRoute(int32_t routeID) {
    return static_cast<RoutePeriph*>(m_Routes.Find(routeID, [routeID](StdObjectBase* e) {
        return static_cast<RoutePeriph*>(e)->GetRouteID() == routeID;
    }));
}

// Finds the default by its flag, since no separate pointer to it is kept. The visitor returns
// false once a route is found, which ends the walk; with no route marked, the whole table is
// walked and the result is null.
RoutePeriph* PeripheralTables::FindDefaultRoute() {
    RoutePeriph* found = nullptr;
    ForEachRoute([&found](RoutePeriph& route) {
        if (route.IsDefault()) found = &route;
        return found == nullptr;
    });
    return found;
}

// Walks every route on each call. A route that was deleted by a row stays filed but unconfigured,
// so with three routes filed and one of them deleted this gives 2 while GetNumRoutes gives 3.
int32_t PeripheralTables::GetNumConfiguredRoutes() {
    int32_t count = 0;
    ForEachRoute([&count](RoutePeriph& route) {
        count += route.IsConfigured() ? 1 : 0;
        return true;
    });
    return count;
}

void PeripheralTables::ForEachRoute(const std::function<bool(RoutePeriph&)>& visit) {
    WalkBuckets<RoutePeriph>(m_Routes, visit);
}

// ---- trunk groups ----

bool PeripheralTables::HashInTrunkGroup(TrunkGroupPerform* group) {
    // One link still in use is enough to refuse the group, so neither table gets it twice.
    if (group->m_IDLink.IsLinked() || group->m_NumberLink.IsLinked()) return false;
    m_TrunkGroupsByNumber.Add(group->GetPeripheralNumber(), group);
    m_TrunkGroupsByID.Add(group->GetTrunkGroupID(), group);
    return true;
}

// Must run while the group still has the number and ID it was filed under. To change either,
// unhash the group, set the new value and hash it in again.
void PeripheralTables::UnhashTrunkGroup(TrunkGroupPerform* group) {
    if (group->m_NumberLink.IsLinked()) m_TrunkGroupsByNumber.Remove(group->GetPeripheralNumber(), group);
    if (group->m_IDLink.IsLinked()) m_TrunkGroupsByID.Remove(group->GetTrunkGroupID(), group);
}

TrunkGroupPerform* PeripheralTables::FindTrunkGroup(int32_t trunkGroupID) {
    return static_cast<TrunkGroupPerform*>(
        m_TrunkGroupsByID.Find(trunkGroupID, [trunkGroupID](StdObjectBase* e) {
            return static_cast<TrunkGroupPerform*>(e)->GetTrunkGroupID() == trunkGroupID;
        }));
}

TrunkGroupPerform* PeripheralTables::FindTrunkGroupByPeripheralNumber(int32_t peripheralNumber) {
    // Groups can be filed under -1, and this keeps them from being matched by number;
    // FindTrunkGroup still finds them by ID.
    if (peripheralNumber == -1) return nullptr;
    return static_cast<TrunkGroupPerform*>(
        m_TrunkGroupsByNumber.Find(peripheralNumber, [peripheralNumber](StdObjectBase* e) {
            return static_cast<TrunkGroupPerform*>(e)->GetPeripheralNumber() == peripheralNumber;
        }));
}

// ---- trunks ----

bool PeripheralTables::HashInTrunk(Trunk* trunk) {
    // The trunk is filed by number first and by ID second, after both links have been found free.
    // Walks and GetNumTrunks use the number table, so a trunk has to be in it to be visited or
    // counted.
    if (trunk->m_IDLink.IsLinked() || trunk->m_NumberLink.IsLinked()) return false;
    m_TrunksByNumber.Add(trunk->GetPeripheralNumber(), trunk);
    m_TrunksByID.Add(trunk->GetTrunkID(), trunk);
    return true;
}

void PeripheralTables::UnhashTrunk(Trunk* trunk) {
    if (trunk->m_NumberLink.IsLinked()) m_TrunksByNumber.Remove(trunk->GetPeripheralNumber(), trunk);
    if (trunk->m_IDLink.IsLinked()) m_TrunksByID.Remove(trunk->GetTrunkID(), trunk);
}

Trunk* PeripheralTables::FindTrunk(int32_t trunkID) {
    return static_cast<Trunk*>(m_TrunksByID.Find(
        trunkID, [trunkID](StdObjectBase* e) { return static_cast<Trunk*>(e)->GetTrunkID() == trunkID; }));
}

// Unlike the trunk group lookup, -1 is searched for like any other number here, so a trunk filed
// under -1 can be returned.
Trunk* PeripheralTables::FindTrunkByPeripheralNumber(int32_t peripheralNumber) {
    return static_cast<Trunk*>(m_TrunksByNumber.Find(peripheralNumber, [peripheralNumber](StdObjectBase* e) {
        return static_cast<Trunk*>(e)->GetPeripheralNumber() == peripheralNumber;
    }));
}

// ---- monitors ----

bool PeripheralTables::HashInMonitor(PeripheralMonitor* monitor) {
    // A monitor's row ID is its only key. Since PeripheralMonitor::SetConfiguration refuses a row
    // of another ID, a monitor can be reconfigured while it stays filed.
    if (monitor->m_Link.IsLinked()) return false;
    m_Monitors.Add(monitor->GetPeripheralMonitorID(), monitor);
    return true;
}

void PeripheralTables::UnhashMonitor(PeripheralMonitor* monitor) {
    if (monitor->m_Link.IsLinked()) m_Monitors.Remove(monitor->GetPeripheralMonitorID(), monitor);
}

PeripheralMonitor* PeripheralTables::FindMonitor(int32_t peripheralMonitorID) {
    return static_cast<PeripheralMonitor*>(
        m_Monitors.Find(peripheralMonitorID, [peripheralMonitorID](StdObjectBase* e) {
            return static_cast<PeripheralMonitor*>(e)->GetPeripheralMonitorID() == peripheralMonitorID;
        }));
}

// ---- walks ----

void PeripheralTables::ForEachTrunkGroup(const std::function<bool(TrunkGroupPerform&)>& visit) {
    WalkBuckets<TrunkGroupPerform>(m_TrunkGroupsByNumber, visit);
}

void PeripheralTables::ForEachTrunk(const std::function<bool(Trunk&)>& visit) {
    WalkBuckets<Trunk>(m_TrunksByNumber, visit);
}

// The dialed numbers live in their own DialedNumberTables, so this walk borrows its ID table; the
// order is therefore by ID bucket and not by string.
void PeripheralTables::ForEachDialedNumber(const std::function<bool(DialedNumber&)>& visit) {
    WalkBuckets<DialedNumber>(m_DialedNumbers.NumbersByID(), visit);
}

void PeripheralTables::ForEachDialedNumberPlan(const std::function<bool(DialedNumberPlan&)>& visit) {
    WalkBuckets<DialedNumberPlan>(m_DialedNumbers.Plans(), visit);
}

void PeripheralTables::ForEachMonitor(const std::function<bool(PeripheralMonitor&)>& visit) {
    WalkBuckets<PeripheralMonitor>(m_Monitors, visit);
}

// Empties the tables in an order that undoes links between objects before either side is
// destroyed. The tables stay usable afterwards, and a second call finds nothing left to do.
void PeripheralTables::RemoveAll() {
    // The network trunk groups lose their members on this peripheral while the groups are still filed.
    ForEachTrunkGroup([](TrunkGroupPerform& group) {
        group.LeaveNetworkTrunkGroup();
        return true;
    });
    // Trunks let go of their groups while both still exist; the groups are destroyed first below,
    // and no trunk should refer to one by then.
    ForEachTrunk([](Trunk& trunk) {
        trunk.DetachFromTrunkGroup();
        return true;
    });
    // With two tables per object, the first is emptied without a callback, so it only unlinks. The
    // second then destroys each object once. Destroying in both passes would free the same object
    // twice.
    m_TrunkGroupsByID.RemoveAll(nullptr);
    m_TrunkGroupsByNumber.RemoveAll([](StdObjectBase* group) { DestroyObject(group); });
    m_TrunksByID.RemoveAll(nullptr);
    m_TrunksByNumber.RemoveAll([](StdObjectBase* trunk) { DestroyObject(trunk); });
    m_DialedNumbers.RemoveAll();
    m_Monitors.RemoveAll([](StdObjectBase* monitor) { DestroyObject(monitor); });
    // Unbind needs a live route, so it comes before the object is destroyed.
    m_Routes.RemoveAll([](StdObjectBase* route) {
        static_cast<RoutePeriph*>(route)->Unbind();
        DestroyObject(route);
    });
    m_DialerPortMapsByStation.RemoveAll(nullptr);
    m_DialerPortMapsByID.RemoveAll([](StdObjectBase* map) { DestroyObject(map); });
    m_ServicesByID.RemoveAll(nullptr);
    m_ServicesByNumber.RemoveAll([](StdObjectBase* element) {
        auto* service = static_cast<ServicePerform*>(element);
        // The configured flag has to be read before the service is destroyed. Only configured
        // services are taken off the counter: with five filed and three configured, it drops by 3.
        if (service->IsConfigured())
            GetGlobalInformation()->DecrementOptionalPerfCounter(QVO_CONFIGURED_SERVICES);
        DestroyObject(service);
    });
    m_ServiceLevels.RemoveAll([](StdObjectBase* level) { DestroyObject(level); });
}

// ---- the lookups of the objects ----

namespace {

// The trunks and trunk groups of a peripheral in its own tables.
class OwnTrunkTables : public PeripheralTrunkTables {
  public:
    // Gives null both for a peripheral without tables and for an unknown trunk group ID, so a
    // caller cannot tell the two apart.
    TrunkGroupPerformBase* FindTrunkGroupPerform(PeripheralBase& peripheral, int32_t trunkGroupID) override {
        PeripheralTables* tables = GetPeripheralTablesOwner().TablesOf(peripheral);
        return tables != nullptr ? tables->FindTrunkGroup(trunkGroupID) : nullptr;
    }
    void HashInTrunk(PeripheralBase& peripheral, Trunk& trunk) override {
        // A peripheral without tables leaves the trunk unfiled without a report. The result of
        // HashInTrunk is dropped too, so a trunk already filed simply stays where it is.
        if (PeripheralTables* tables = GetPeripheralTablesOwner().TablesOf(peripheral))
            tables->HashInTrunk(&trunk);
    }
    void HashInTrunkGroup(PeripheralBase& peripheral, TrunkGroupPerform& group) override {
        if (PeripheralTables* tables = GetPeripheralTablesOwner().TablesOf(peripheral))
            tables->HashInTrunkGroup(&group);
    }
};

}  // namespace

// The adapter is static because its address is handed over and must stay valid after this function
// returns. Neither lookup holds on to a table: each asks the owner again on every call, so tables
// created or removed later are taken into account.
void InstallPeripheralTableLookups() {
    static OwnTrunkTables trunkTables;
    SetPeripheralTrunkTables(&trunkTables);
    SetDialedNumberTablesLookup([](PeripheralBase& peripheral) -> DialedNumberTables* {
        PeripheralTables* tables = GetPeripheralTablesOwner().TablesOf(peripheral);
        // The address returned is that of a member of the peripheral's tables, so it is valid only
        // as long as they exist.
        return tables != nullptr ? &tables->DialedNumbers() : nullptr;
    });
}
