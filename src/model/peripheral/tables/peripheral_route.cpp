/*
 * Applies configuration rows to the routes of one peripheral and puts a route back into its table
 * after a state transfer. ApplyRouteRow looks the route up in the caller's tables, creates and
 * files it on a first add, and otherwise changes only the fields and flags of the object it found.
 * ApplyDefaultRouteRow moves the default flag between routes already filed and creates none.
 * Neither returns a result, so a refused row shows only as an event or trace.
 */
#include "model/peripheral/tables/peripheral_route.h"

#include "config/config_table_objects.h"
#include "config/config_tables.h"
#include "config/decoders/config_rows.h"
#include "config/decoders/config_table_rows.h"
#include "foundation/ctrl_trace/ctrl_trace.h"
#include "foundation/ctrl_trace/lnq_entry.h"
#include "foundation/lnq/lnq.h"
#include "foundation/lnq/lnq_state.h"
#include "model/peripheral/tables/peripheral_tables.h"
#include "model/peripheral/tables/peripheral_tables_owner.h"

IMPLEMENT_STD_CLASS(PeripheralRoute, StdObject)

PeripheralRoute::PeripheralRoute(int32_t routeID, PeripheralBase* peripheral, RoutePerformBase* routePerform)
    : m_Peripheral(peripheral), m_RoutePerform(routePerform), m_RouteID(routeID) {}

// The version alone gates the fields: at version 0 or below only the base class describes its own.
// The table link is left out, which is why TransferComplete has to file the route again.
void PeripheralRoute::DefineFields(int16_t version, int32_t withStatics) {
    StdObject::DefineFields(version, 0);
    if (version <= 0) return;
    STD_FIELD(m_Peripheral, FT_OBJECT_REF);
    STD_FIELD(m_RoutePerform, FT_OBJECT_REF);
    STD_FIELD(m_RouteID, FT_LONG);
    STD_FIELD(m_Configured, FT_LONG);
    STD_FIELD(m_Default, FT_LONG);
    STD_FIELD(m_ServiceSkillTargetID, FT_LONG);
    STD_FIELD(m_SkillTargetID, FT_LONG);
    STD_FIELD(m_SkillTargetType, FT_LONG);
    (void)withStatics;
}

void PeripheralRoute::TransferComplete(int16_t version) {
    StdObject::TransferComplete(version);
    // The reset must come before HashInRoute, which refuses a route whose link still counts as
    // linked.
    m_Link.Reset();
    if (m_Peripheral == nullptr) {
        LNQTraceMessage("PeripheralRoute::TransferComplete - invalid state transfer!");
        return;
    }
    // A peripheral without tables leaves the route unfiled, and no trace is written for it.
    if (PeripheralTables* tables = GetPeripheralTablesOwner().TablesOf(*m_Peripheral))
        tables->HashInRoute(this);
}

void PeripheralRoute::SetConfiguration(const config_rows_kq::RouteConfigRecord& record,
                                       RoutePerformBase* routePerform) {
    // A null argument keeps the reference set earlier, while the three values below are
    // overwritten by every row.
    if (routePerform != nullptr) m_RoutePerform = routePerform;
    m_ServiceSkillTargetID = record.ServiceSkillTargetID;
    m_SkillTargetID = record.SkillTargetID;
    m_SkillTargetType = record.SkillTargetType;
}

namespace {

bool AcceptedTargetType(int32_t type) {
    return type >= 1 && type <= 4;
}

}  // namespace

void ApplyRouteRow(PeripheralTables& tables, PeripheralBase& peripheral, int32_t peripheralID,
                   const config_rows_kq::RouteConfigRecord& record, RoutePerformBase* routePerform) {
    const int32_t routeID = record.RouteID;
    PeripheralRoute* route = tables.FindRoute(routeID);
    switch (record.Operation) {
        case 1: {
            // A route left behind by a delete row is found here unconfigured and is taken up again
            // without an event. One that is still configured is reported, yet the row is applied
            // to it all the same.
            if (route != nullptr) {
                if (route->IsConfigured())
                    LNQ::ReportEventI2(PeripheralRoute::kEventRoutePresent, 0, 0, routeID, peripheralID);
            } else {
                route = new PeripheralRoute(routeID, &peripheral, routePerform);
                route->Register();
                // Filing before SetConfiguration is fine because the table key is the route ID,
                // which the constructor set and SetConfiguration does not touch.
                tables.HashInRoute(route);
            }
            route->SetConfiguration(record, routePerform);
            route->SetConfigured(true);
            // The type is checked only after the row has been stored. A row with type 7, for
            // example, leaves a configured route holding target type 7, raises the event and skips
            // the ADDED trace.
            if (!AcceptedTargetType(record.SkillTargetType)) {
                LNQ::ReportEventI2(PeripheralRoute::kEventRouteBadTargetType, 0, 0, record.SkillTargetType,
                                   routeID);
                break;
            }
            if (config_tables::TraceConfigOutcome())
                LNQTraceMessage("Route ID %d ADDED to Peripheral %d configuration.", routeID, peripheralID);
            break;
        }
        case 2:
            if (route == nullptr) {
                LNQ::ReportEventI2(PeripheralRoute::kEventRouteDeleteMissing, 0, 0, routeID, peripheralID);
                QVOTraceMessage(FAIL_CONFIG, "Peripheral::RemoveRoutePeriph - route %d not found on PID:%d!",
                                routeID, peripheralID);
                break;
            }
            if (!route->IsConfigured()) {
                if ((LNQGetTraceMask() & 0x1) != 0)
                    LNQTraceMessage(
                        "Route ID %d is NOT CONFIGURED in the Peripheral %d configuration and trying to "
                        "REMOVE",
                        routeID, peripheralID);
                break;
            }
            // Only the flag changes; the route stays filed with its targets, so FindRoute still
            // returns it and a later add reuses the object.
            route->SetConfigured(false);
            break;
        case 3:
            if (route == nullptr) {
                LNQ::ReportEventI2(PeripheralRoute::kEventRouteUpdateMissing, 0, 0, routeID, peripheralID);
                break;
            }
            // An update leaves the configured flag alone, so an unconfigured route takes the new
            // values and stays unconfigured. The target type is not checked here.
            route->SetConfiguration(record, routePerform);
            if (config_tables::TraceConfigOutcome())
                LNQTraceMessage("Route ID %d configuration UPDATED on Peripheral %d.", routeID, peripheralID);
            break;
        default:
            LNQ::ReportEventI2(PeripheralRoute::kEventRouteBadOperation, 0, 0, record.Operation,
                               peripheralID);
            break;
    }
}

void ApplyDefaultRouteRow(PeripheralTables& tables, int32_t peripheralID,
                          const config_rows::DefaultRouteConfigRecord& record) {
    const int32_t routeID = record.GetRouteID();
    const int32_t operation = record.GetOperation();
    // The range check comes before anything is changed, so a row with an unknown operation leaves
    // the current default in place.
    if (operation < 1 || operation > 3) {
        LNQ::ReportEventI2(PeripheralRoute::kEventRouteBadOperation, 0, 0, operation, peripheralID);
        return;
    }
    // Clearing the old default first keeps at most one route marked. If route 5 is the default and
    // an add names unknown route 9, the peripheral ends with no default. A row naming the current
    // default clears it and marks it again below.
    if (PeripheralRoute* previous = tables.FindDefaultRoute()) previous->SetDefault(false);
    if (operation == 2) {
        LNQ::ReportEventI2(PeripheralRoute::kEventDefaultRouteCleared, 0, 0, routeID, peripheralID);
        return;
    }
    PeripheralRoute* route = tables.FindRoute(routeID);
    if (route != nullptr) route->SetDefault(true);
    // An update reports the same event whether or not the route was found; only an add tells the
    // two cases apart.
    const uint32_t event = operation == 3     ? PeripheralRoute::kEventDefaultRouteUpdated
                           : route != nullptr ? PeripheralRoute::kEventDefaultRouteSet
                                              : PeripheralRoute::kEventDefaultRouteUnknown;
    LNQ::ReportEventI2(event, 0, 0, routeID, peripheralID);
}
