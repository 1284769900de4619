// PeripheralTables: the configuration tables a peripheral keeps of its own, each an array of 37 buckets of
// intrusive lists (new entries at the tail; integer keys taken unsigned mod 37):
//   dialed numbers by ID and by string, and dialed number plan items by ID (DialedNumberTables; the string
//   bucket is the byte value of the string's last character mod 37);
//   trunk groups by peripheral number and by ID (TrunkGroupPerform; peripheral number -1 is never found);
//   trunks by peripheral number and by trunk ID (Trunk);
//   peripheral monitors by ID (PeripheralMonitor);
//   dialer port maps by dialer ID and by station (DialerPortMap);
//   routes by route ID (RoutePeriph; the default route is the route marked default);
//   services by peripheral number and by skill target ID (ServicePerform; peripheral number -1 is never
//   found), and the service levels of the media routing domains by domain ID (MRDServiceLevelObject).
// Beside the buckets each table keeps an index by key (BucketTable, TextIndex), so a lookup costs the same
// at every table size and finds the first element of the key in bucket order. The tables are not
// transferred: their objects file themselves again after a transfer (PeripheralTablesOwner).
//
// Ownership: RemoveAll destroys every object filed. The destructor destroys the dialed numbers and plan
// items (they unfile themselves when destroyed first) and leaves the trunks, trunk groups, monitors,
// routes, dialer port maps, services and service levels alone: the peripheral removes them with RemoveAll
// before it is deleted. Main thread only.
#pragma once

#include <cstdint>
#include <functional>

#include "config/model_objects/dialed_number.h"
#include "controller/bucket_table.h"

class DialerPortMap;
class PeripheralMonitor;
class RoutePeriph;
class ServicePerform;
class MRDServiceLevelObject;
class Trunk;
class TrunkGroupPerform;

class PeripheralTables {
  public:
    static constexpr int32_t kBuckets = 37;

    PeripheralTables();
    PeripheralTables(const PeripheralTables&) = delete;
    PeripheralTables& operator=(const PeripheralTables&) = delete;

    // ---- dialed numbers and plan items ----
    DialedNumberTables& DialedNumbers() { return m_DialedNumbers; }
    // The first dialed number of the string's bucket with that string; none for an unknown one.
    DialedNumber* FindDialedNumber(const std::string& text) {
        return m_DialedNumbers.FindDialedNumberByString(text);
    }
    DialedNumber* FindDialedNumberByID(int32_t id) { return m_DialedNumbers.FindDialedNumber(id); }
    DialedNumberPlan* FindDialedNumberPlan(int32_t id) { return m_DialedNumbers.FindDialedNumberPlan(id); }
    int32_t GetNumDialedNumbers() const { return m_DialedNumbers.GetNumDialedNumbers(); }
    int32_t GetNumDialedNumberPlanItems() const { return m_DialedNumbers.GetNumDialedNumberPlans(); }

    // ---- trunk groups ----
    // Files the group in both tables under its current ID and number; false when it is filed already.
    // Whether another group has that ID or number is the caller's to check.
    bool HashInTrunkGroup(TrunkGroupPerform* group);
    // Unlinks the group from both tables (nothing when it is not filed).
    void UnhashTrunkGroup(TrunkGroupPerform* group);
    TrunkGroupPerform* FindTrunkGroup(int32_t trunkGroupID);
    TrunkGroupPerform* FindTrunkGroupByPeripheralNumber(int32_t peripheralNumber);
    int32_t GetNumTrunkGroups() const { return m_TrunkGroupsByNumber.GetCount(); }

    // ---- trunks ----
    // Files the trunk in both tables under its current ID and number; false when it is filed already.
    // The key of an element must not change while it is filed: unhash, change, hash in again.
    bool HashInTrunk(Trunk* trunk);
    void UnhashTrunk(Trunk* trunk);
    Trunk* FindTrunk(int32_t trunkID);
    Trunk* FindTrunkByPeripheralNumber(int32_t peripheralNumber);
    int32_t GetNumTrunks() const { return m_TrunksByNumber.GetCount(); }

    // ---- peripheral monitors ----
    // False when the monitor is filed already.
    bool HashInMonitor(PeripheralMonitor* monitor);
    void UnhashMonitor(PeripheralMonitor* monitor);
    PeripheralMonitor* FindMonitor(int32_t peripheralMonitorID);
    int32_t GetNumMonitors() const { return m_Monitors.GetCount(); }

    // ---- dialer port maps ----
    // False when the map is filed already.
    bool HashInDialerPortMap(DialerPortMap* map);
    void UnhashDialerPortMap(DialerPortMap* map);
    DialerPortMap* FindDialerPortMap(int32_t dialerID, int32_t portNumber);
    // The first map of the station's bucket with exactly that station; none for an empty station.
    DialerPortMap* FindDialerPortMapByStation(const std::string& station);
    int32_t GetNumDialerPortMaps() const { return m_DialerPortMapsByID.GetCount(); }

    // ---- routes ----
    // False when the route is filed already.
    bool HashInRoute(RoutePeriph* route);
    void UnhashRoute(RoutePeriph* route);
    RoutePeriph* FindRoute(int32_t routeID);
    // The route marked default, or none.
    RoutePeriph* FindDefaultRoute();
    // Every route filed, configured or not.
    int32_t GetNumRoutes() const { return m_Routes.GetCount(); }
    // The routes filed and configured.
    int32_t GetNumConfiguredRoutes();

    // ---- services and service levels ----
    // False when the service is filed already.
    bool HashInService(ServicePerform* service);
    void UnhashService(ServicePerform* service);
    ServicePerform* FindService(int32_t skillTargetID);
    ServicePerform* FindServiceByPeripheralNumber(int32_t peripheralNumber);
    // Every service filed, configured or not.
    int32_t GetNumServices() const { return m_ServicesByNumber.GetCount(); }
    int32_t GetNumConfiguredServices();
    bool HashInServiceLevel(MRDServiceLevelObject* level);
    void UnhashServiceLevel(MRDServiceLevelObject* level);
    MRDServiceLevelObject* FindMRDServiceLevelObject(int32_t mrDomainID);
    int32_t GetNumServiceLevels() const { return m_ServiceLevels.GetCount(); }

    // ---- walks: bucket 0 upwards, each bucket's chain from its head ----
    void ForEachTrunkGroup(const std::function<bool(TrunkGroupPerform&)>& visit);
    void ForEachTrunk(const std::function<bool(Trunk&)>& visit);
    void ForEachDialedNumber(const std::function<bool(DialedNumber&)>& visit);
    void ForEachDialedNumberPlan(const std::function<bool(DialedNumberPlan&)>& visit);
    void ForEachMonitor(const std::function<bool(PeripheralMonitor&)>& visit);
    void ForEachRoute(const std::function<bool(RoutePeriph&)>& visit);
    // Services by peripheral number.
    void ForEachService(const std::function<bool(ServicePerform&)>& visit);

    // Destroys every object of every table: trunk groups (their trunks detached first), trunks, dialed
    // numbers and plan items, monitors, routes, dialer port maps, services (a configured one leaves the
    // optional count of configured services) and service levels.
    void RemoveAll();
    // The bucket lists, for walks and tests (37 buckets each).
    BucketTable& TrunkGroupsByNumber() { return m_TrunkGroupsByNumber; }
    BucketTable& TrunkGroupsByID() { return m_TrunkGroupsByID; }
    BucketTable& TrunksByNumber() { return m_TrunksByNumber; }
    BucketTable& TrunksByID() { return m_TrunksByID; }
    BucketTable& Monitors() { return m_Monitors; }
    BucketTable& Routes() { return m_Routes; }
    BucketTable& DialerPortMapsByID() { return m_DialerPortMapsByID; }
    BucketTable& DialerPortMapsByStation() { return m_DialerPortMapsByStation; }
    BucketTable& ServicesByNumber() { return m_ServicesByNumber; }
    BucketTable& ServicesByID() { return m_ServicesByID; }
    BucketTable& ServiceLevels() { return m_ServiceLevels; }

  private:
    DialedNumberTables m_DialedNumbers;
    BucketTable m_TrunkGroupsByNumber{kBuckets};
    BucketTable m_TrunkGroupsByID{kBuckets};
    BucketTable m_TrunksByNumber{kBuckets};
    BucketTable m_TrunksByID{kBuckets};
    BucketTable m_Monitors{kBuckets};
    BucketTable m_Routes{kBuckets};
    BucketTable m_DialerPortMapsByID{kBuckets};
    BucketTable m_DialerPortMapsByStation{kBuckets};
    BucketTable m_ServicesByNumber{kBuckets};
    BucketTable m_ServicesByID{kBuckets};
    BucketTable m_ServiceLevels{kBuckets};
};

// Makes the objects of the tables find the tables of their peripheral through the installed
// PeripheralTablesOwner: the dialed number tables (DialedNumberTablesOf) and the trunk tables of the trunks
// and trunk groups (PeripheralTrunkTables). Called once at start-up by the peripheral model.
void InstallPeripheralTableLookups();

// The walk of one bucket table: bucket 0 upwards, each chain from its head; stops when visit answers false.
template <class T, class Visit>
void WalkBuckets(BucketTable& table, Visit&& visit) {
    for (int32_t b = 0; b < table.GetBucketCount(); ++b) {
        ObjectList& bucket = table.GetBucket(b);
        for (StdObjectBase* element = bucket.first; element != nullptr;) {
            StdObjectBase* next = bucket.Next(element);
            if (!visit(*static_cast<T*>(element))) return;
            element = next;
        }
    }
}
