// RoutePeriph: one route of a peripheral's route table, as the central controller's route rows and
// the peripheral's default route row configure it, and the binding of the KQ-wide route statistics to
// this peripheral. It remembers how much this peripheral contributes to the route's current levels (calls
// in progress, queued now, agents talking, ...) so that the contribution can be withdrawn when the
// peripheral is reset or the route goes, and keeps a Route bucket as the image of the today counters the
// peripheral itself last reported (its QTF's route table). Every change of the route's statistics from
// call processing and from the QTF's route table enters here and goes on, as a delta, to the route's
// statistics (RouteStatistics, below). The peripheral files its routes in one 37-bucket table
// by route ID (PeripheralTables). A delete row marks a route unconfigured and keeps it (its real-time data
// stays, and a later add configures it again); only RemoveAll destroys routes. The default route is the
// one route of the table whose m_Default is 1 (none when no route has it). A route is state-transferred
// and files itself again. Main thread only.
//
// Route rows (ApplyRouteRow), the operation carried by the row:
//   1 add: a new route is created configured; a present one is reported (0xA1088044: route ID, peripheral
//     ID) and reconfigured from the row. Either way the route is configured afterwards. A target type
//     other than 1 (skill group), 2 (service), 3 (agent) or 4 reports 0xA108C00E (type, route ID); the
//     route stays created but is not traced as added.
//   2 delete: marks the route unconfigured; missing: 0xA1088045 (route ID, peripheral ID) and the trace
//     "Peripheral::RemoveRoutePeriph - route %d not found on PID:%d!" (category 8); already unconfigured:
//     traced under bit 0x1.
//   3 update: reconfigures a present route; missing: 0xA1088046 (route ID, peripheral ID).
//   other: 0xE108C00F (operation, peripheral ID).
// The configured-route count changes only when a route goes from unconfigured to configured or back: it
// is the number of configured routes of the table, so an add of a configured route does not count twice.
//
// A new route binds itself to the route's statistics (peripheral count +1); RemoveAll unbinds every route
// (contributions withdrawn, count -1) before it destroys them.
//
// Route elements (AddToElement, SetElement, GetElement): levels 1 calls in progress, 12 calls queued now,
// 15 agents talking, 20 service-level calls held in queue, 24/25 overflow in/out now (kept here as this
// peripheral's contribution); 7 the longest call in queue (a maximum); the others are counters of the
// Route image (route_counters.h). No peripheral type supplies route elements itself, so every add counts.
// A level the peripheral reports passes its difference to the route, or its whole value when it was not
// reported before (-1), so that withdrawing the contribution never takes the route below 0. A counter
// that would go backwards is traced "Periph %d Route %d: Invalid delta ...", passes 0 and keeps the new
// value as the image.
//
// Default route rows (ApplyDefaultRouteRow), inserts route ID and peripheral ID: add sets the default to
// the route of that ID (0x61080031) or to none for an unknown route (0x61080030); delete clears it
// (0x61080032); update sets it to the route found or none (0x61080033); another operation 0xE108C00F
// (operation, peripheral ID).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "foundation/object/object_list.h"
#include "foundation/object/std_object.h"

class PeripheralBase;
class PeripheralTables;
class Route;
class RoutePerformBase;
class ServicePerform;
namespace config_rows {
class DefaultRouteConfigRecord;
}
namespace config_rows_kq {
struct RouteConfigRecord;
}

// What a peripheral's route does to the KQ-wide route's statistics: the route statistics (RoutePerform,
// statistics/route) implement it beside RoutePerformBase; a route object without it keeps no statistics.
class RouteStatistics {
  public:
    // One route element moves by delta (an invalid type is traced there).
    virtual void AddToElement(int32_t type, int32_t delta) = 0;
    // The route's current longest call in queue (seconds, -1 none), and setting it.
    virtual int32_t GetLongestCallQ() = 0;
    virtual void SetLongestCallQ(int32_t seconds) = 0;
    // The half-hour maxima take a greater value.
    virtual void RaiseLongestCallAbandTime(int32_t seconds) = 0;
    virtual void RaiseLongestCallDelayQTime(int32_t seconds) = 0;
    // Peripherals bound to the route.
    virtual void AdjustPeripheralCount(int32_t delta) = 0;
    virtual int32_t GetPeripheralCount() const = 0;
    // The route's buckets as made (the peripheral's statistics were reset).
    virtual void ResetPerfBuckets(PeripheralBase* peripheral) = 0;
    // More than one peripheral's routes are bound to the route; the central controller's last half-hour
    // update time (packed date-time).
    virtual bool IsShared() const = 0;
    virtual void SetLastHHUpdateTime(uint32_t dosDateTime) = 0;
    virtual void SetTracing(int32_t tracing) = 0;
    // The route's call queue: a call joins it; leaves it by call id (returns its seconds queued).
    virtual void AddQueuedCall(StdObjectBase& call) = 0;
    virtual int32_t RemoveQueuedCall(int32_t callID) = 0;

  protected:
    ~RouteStatistics() = default;
};

class RoutePeriph final : public StdObject {
    DECLARE_STD_CLASS(RoutePeriph)
  public:
    static constexpr uint32_t kEventRoutePresent = 0xA1088044;
    // The route's service is not a service of the peripheral (route ID, target type, service peripheral
    // number, target ID).
    static constexpr uint32_t kEventRouteServiceMissing = 0xA1088030;
    static constexpr uint32_t kEventRouteDeleteMissing = 0xA1088045;
    static constexpr uint32_t kEventRouteUpdateMissing = 0xA1088046;
    static constexpr uint32_t kEventRouteBadOperation = 0xE108C00F;
    static constexpr uint32_t kEventRouteBadTargetType = 0xA108C00E;
    static constexpr uint32_t kEventDefaultRouteUnknown = 0x61080030;
    static constexpr uint32_t kEventDefaultRouteSet = 0x61080031;
    static constexpr uint32_t kEventDefaultRouteCleared = 0x61080032;
    static constexpr uint32_t kEventDefaultRouteUpdated = 0x61080033;

    // The route table record of the peripheral's QTF: 228 bytes, route id @24, the peripheral's half-hour
    // number @28 (0 starts a new day), element values at their offsets (ElementRecordOffset).
    static constexpr size_t kRouteTableRecordSize = 228;
    // The offset of an element's value in that record; -1 for 28 to 30 and unknown types.
    static int32_t ElementRecordOffset(int32_t type);

    RoutePeriph() = default;
    // Creates the Route image for the route id, initialised for the peripheral's client type.
    RoutePeriph(int32_t routeID, PeripheralBase* peripheral, RoutePerformBase* routePerform);
    ~RoutePeriph() override;
    RoutePeriph(const RoutePeriph&) = delete;
    RoutePeriph& operator=(const RoutePeriph&) = delete;
    void DefineFields(int16_t version, int32_t withStatics) override;
    // Without peripheral: traced, not filed. Else filed again in the peripheral's route table.
    void TransferComplete(int16_t version) override;

    // A row of another route id is traced (category 8) and ignored. Else copies target, target type and
    // service, finds the service among the peripheral's (0xA1088030 when it is not there and the target
    // type is not 4) and marks the route configured. A non-null routePerform replaces the route object.
    void SetConfiguration(const config_rows_kq::RouteConfigRecord& record, RoutePerformBase* routePerform);

    // The statistics of the route element types (see above).
    void AddToElement(int32_t type, int32_t delta);
    void SetElement(int32_t type, int32_t value);
    int32_t GetElement(int32_t type);
    // One record of the QTF's route table: a new half-hour number of 0 starts the image's new day; then
    // elements 1 to 27 from the record.
    void UpdateFromRouteTable(const uint8_t* record);
    // Withdraws this peripheral's levels from the route (and its longest call in queue when it was the
    // route's).
    void RemoveContributions();
    // The peripheral's statistics were reset: contributions withdrawn; with resetRoute the route's buckets
    // are made anew when this peripheral is its only one; a fresh image.
    void Reset(bool resetRoute);
    // Binds the route's statistics to this peripheral (count +1) or unbinds it (contributions withdrawn,
    // count -1); each happens once.
    void Bind();
    void Unbind();
    void AddQueuedCall(StdObjectBase& call);
    int32_t RemoveQueuedCall(int32_t callID);
    void RaiseLongestCallAbandTime(int32_t seconds);
    void RaiseLongestCallDelayQTime(int32_t seconds);
    void SetTracing(int32_t tracing);
    // The service's threshold, 0 without a service.
    int32_t GetServiceLevelThreshold() const;

    int32_t GetRouteID() const { return m_RouteID; }
    bool IsConfigured() const { return m_Configured != 0; }
    // With trace bit 0x1: "RoutePeriph::SetConfigured - Route ID %d ADDED to %s in the KQ configuration."
    void SetConfigured(bool configured);
    bool IsDefault() const { return m_Default != 0; }
    void SetDefault(bool isDefault) { m_Default = isDefault ? 1 : 0; }
    int32_t GetServiceSkillTargetID() const { return m_ServiceSkillTargetID; }
    int32_t GetSkillTargetID() const { return m_SkillTargetID; }
    int32_t GetSkillTargetType() const { return m_SkillTargetType; }
    RoutePerformBase* GetRoutePerform() const { return m_RoutePerform; }
    PeripheralBase* GetPeripheral() const { return m_Peripheral; }
    ServicePerform* GetServiceObject() const { return m_ServiceObject; }
    int32_t GetServicePeripheralNumber() const { return m_ServicePeripheralNumber; }
    Route* GetRoute() const { return m_Route; }
    int32_t GetTracing() const { return m_Tracing; }
    bool IsBound() const { return m_Bound != 0; }
    // A restart of the peripheral's services: the route's statistics take the central controller's last
    // half-hour update time when no other peripheral shares them.
    void SetLastHHUpdateTime(uint32_t dosDateTime);

    ObjectLink m_Link;  // the route table; not described

  private:
    RouteStatistics* Statistics() const;
    // The level member of a level type (1, 12, 15, 20, 24, 25), or null.
    int32_t* LevelOf(int32_t type);
    int32_t ClientType() const;

    int32_t m_RouteID = -1;
    int32_t m_SkillTargetID = -1;
    int32_t m_SkillTargetType = -1;
    ServicePerform* m_ServiceObject = nullptr;
    int32_t m_ServiceSkillTargetID = -1;
    int32_t m_ServicePeripheralNumber = -1;
    PeripheralBase* m_Peripheral = nullptr;
    RoutePerformBase* m_RoutePerform = nullptr;
    Route* m_Route = nullptr;
    int32_t m_CallsInProgress = -1;
    int32_t m_LongestCallQ = -1;
    int32_t m_CallsQNow = -1;
    int32_t m_AgentsTalking = -1;
    int32_t m_OverflowInNow = -1;
    int32_t m_OverflowOutNow = -1;
    int32_t m_ServiceLevelCallsQHeld = -1;
    int32_t m_Tracing = 0;
    int32_t m_Configured = 0;
    int32_t m_Default = 0;
    int32_t m_Bound = 0;
};

// One route row of the peripheral (see above). `routePerform` is the KQ-wide route of the row's route ID
// (may be null); `peripheralID` names the peripheral in events and traces.
void ApplyRouteRow(PeripheralTables& tables, PeripheralBase& peripheral, int32_t peripheralID,
                   const config_rows_kq::RouteConfigRecord& record, RoutePerformBase* routePerform);
// One default route row of the peripheral (see above).
void ApplyDefaultRouteRow(PeripheralTables& tables, int32_t peripheralID,
                          const config_rows::DefaultRouteConfigRecord& record);
