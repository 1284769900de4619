// The routing-client part of a peripheral row, the PROCESSOR_OFFLINE report, the rows of the peripheral's
// own tables (routes and the default route: model/peripheral/tables/route_periph.h; dialer port maps:
// model/peripheral/tables/dialer_port_map.h; peripheral targets told to the QTFs through the installed
// PeripheralTargetAnnouncer), and what the KQ link asks of the peripheral when the logger data updates are
// suspended.
#include "config/decoders/config_table_rows.h"
#include "controller/peripheral_base/peripheral_config_record.h"
#include "foundation/lnq/lnq.h"
#include "model/peripheral/peripheral.h"
#include "model/peripheral/peripheral_services.h"
#include "model/peripheral/peripheral_timer.h"
#include "model/peripheral/services/peripheral_target_services.h"
#include "model/peripheral/tables/dialer_port_map.h"
#include "model/peripheral/tables/route_periph.h"
#include "model/peripheral/tables/service_perform.h"

QVO_SEAM_DEFINE(PeripheralTargetAnnouncer)

void Peripheral::ConfigureRCService(const config_rows_kq::PeripheralConfigRecord& record) {
    if (record.Operation != 1 && record.Operation != 3) {
        LNQTraceMessage("ConfigureRCService:: Invalid ConfigOP Specified %d for RoutingClient %d",
                        record.Operation, record.RoutingClientID);
        return;
    }
    m_RCServiceRoutingClientID = record.RoutingClientID;
    GetPeripheralRoutingServices().ConfigureRCService(*this, record.Operation, record.RoutingClientID);
}

void Peripheral::ReportProcessorOffline() {
    GetPeripheralCtiServices().ReportProcessorOffline(*this);
}

void Peripheral::ConfigureRouteTable(const config_rows_kq::RouteConfigRecord& record,
                                     RoutePerformBase* route) {
    const bool present = m_Tables.FindRoute(record.RouteID) != nullptr;
    ApplyRouteRow(m_Tables, *this, m_PeripheralID, record, route);
    // The peripheral targets of an updated route are told again (UpdatePeripheralTargetsToActiveQTFs).
    if (present && record.Operation == 3) GetPeripheralTargetAnnouncer().RouteChanged(*this, record);
}

void Peripheral::ConfigureDefaultRoute(const config_rows::DefaultRouteConfigRecord& record) {
    ApplyDefaultRouteRow(m_Tables, m_PeripheralID, record);
}

void Peripheral::ConfigureDialerPortMapTable(const config_rows::DialerPortMapConfigRecord& record) {
    ApplyDialerPortMapRow(m_Tables, *this, m_PeripheralID, record);
}

bool Peripheral::HasRoute(int32_t routeID) {
    return m_Tables.FindRoute(routeID) != nullptr;
}

int32_t Peripheral::GetRouteServiceSkillTargetID(int32_t routeID) {
    const RoutePeriph* route = m_Tables.FindRoute(routeID);
    return route != nullptr ? route->GetServiceSkillTargetID() : -1;
}

bool Peripheral::HasService(int32_t serviceSkillTargetID) {
    return m_Tables.FindService(serviceSkillTargetID) != nullptr;
}

int32_t Peripheral::GetServicePeripheralNumber(int32_t serviceSkillTargetID) {
    const ServicePerform* service = m_Tables.FindService(serviceSkillTargetID);
    return service != nullptr ? service->GetPeripheralNumber() : -1;
}

void Peripheral::UpdatePeripheralTargetToActiveQTFs(
    const config_rows_kq::PeripheralTargetConfigRecord& record, PeripheralTarget* target) {
    GetPeripheralTargetAnnouncer().TargetChanged(*this, record, target);
}

void Peripheral::SetTempIDRangeNeeded() {
    m_TempIDRangeNeeded = 1;
}

void Peripheral::StopServiceRequestTimers() {
    for (int32_t kind : {PeripheralTimer::kStartPD, PeripheralTimer::kStartRC}) {
        if (PeripheralTimer* timer = GetTimer(kind)) timer->Cancel();
    }
}
