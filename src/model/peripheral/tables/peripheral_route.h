// PeripheralRoute: one route of a peripheral's route table, as the central controller's route rows and
// the peripheral's default route row configure it. The peripheral files its routes in one 37-bucket table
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
// Default route rows (ApplyDefaultRouteRow), inserts route ID and peripheral ID: add sets the default to
// the route of that ID (0x61080031) or to none for an unknown route (0x61080030); delete clears it
// (0x61080032); update sets it to the route found or none (0x61080033); another operation 0xE108C00F
// (operation, peripheral ID).
#pragma once

#include <cstdint>
#include <string>

#include "foundation/object/object_list.h"
#include "foundation/object/std_object.h"

class PeripheralBase;
class PeripheralTables;
class RoutePerformBase;
namespace config_rows {
class DefaultRouteConfigRecord;
}
namespace config_rows_kq {
struct RouteConfigRecord;
}

class PeripheralRoute : public StdObject {
    DECLARE_STD_CLASS(PeripheralRoute)
  public:
    static constexpr uint32_t kEventRoutePresent = 0xA1088044;
    static constexpr uint32_t kEventRouteDeleteMissing = 0xA1088045;
    static constexpr uint32_t kEventRouteUpdateMissing = 0xA1088046;
    static constexpr uint32_t kEventRouteBadOperation = 0xE108C00F;
    static constexpr uint32_t kEventRouteBadTargetType = 0xA108C00E;
    static constexpr uint32_t kEventDefaultRouteUnknown = 0x61080030;
    static constexpr uint32_t kEventDefaultRouteSet = 0x61080031;
    static constexpr uint32_t kEventDefaultRouteCleared = 0x61080032;
    static constexpr uint32_t kEventDefaultRouteUpdated = 0x61080033;

    PeripheralRoute() = default;
    PeripheralRoute(int32_t routeID, PeripheralBase* peripheral, RoutePerformBase* routePerform);
    void DefineFields(int16_t version, int32_t withStatics) override;
    // Without peripheral: traced, not filed. Else filed again in the peripheral's route table.
    void TransferComplete(int16_t version) override;

    // Copies the service, target and target type of the row (of this route's ID).
    void SetConfiguration(const config_rows_kq::RouteConfigRecord& record, RoutePerformBase* routePerform);

    int32_t GetRouteID() const { return m_RouteID; }
    bool IsConfigured() const { return m_Configured != 0; }
    void SetConfigured(bool configured) { m_Configured = configured ? 1 : 0; }
    bool IsDefault() const { return m_Default != 0; }
    void SetDefault(bool isDefault) { m_Default = isDefault ? 1 : 0; }
    int32_t GetServiceSkillTargetID() const { return m_ServiceSkillTargetID; }
    int32_t GetSkillTargetID() const { return m_SkillTargetID; }
    int32_t GetSkillTargetType() const { return m_SkillTargetType; }
    RoutePerformBase* GetRoutePerform() const { return m_RoutePerform; }
    PeripheralBase* GetPeripheral() const { return m_Peripheral; }

    ObjectLink m_Link;  // the route table; not described

  private:
    PeripheralBase* m_Peripheral = nullptr;
    RoutePerformBase* m_RoutePerform = nullptr;
    int32_t m_RouteID = -1;
    int32_t m_Configured = 0;
    int32_t m_Default = 0;
    int32_t m_ServiceSkillTargetID = -1;
    int32_t m_SkillTargetID = -1;
    int32_t m_SkillTargetType = -1;
};

// One route row of the peripheral (see above). `routePerform` is the KQ-wide route of the row's route ID
// (may be null); `peripheralID` names the peripheral in events and traces.
void ApplyRouteRow(PeripheralTables& tables, PeripheralBase& peripheral, int32_t peripheralID,
                   const config_rows_kq::RouteConfigRecord& record, RoutePerformBase* routePerform);
// One default route row of the peripheral (see above).
void ApplyDefaultRouteRow(PeripheralTables& tables, int32_t peripheralID,
                          const config_rows::DefaultRouteConfigRecord& record);
