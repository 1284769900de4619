/*
 * Hooks the route request, route end and call information handlers into the TDM dispatch by event
 * kind or number.
 */
#include "flavour/tdm/routing/tdm_routing_install.h"

#include "flavour/tdm/peripheral/tdm_csta_dispatch.h"
#include "flavour/tdm/routing/tdm_route_request.h"

void InstallTdmRoutingForms() {
    SetTdmCallEventHandler(AcdEventKind::kRouteRequest, &TdmRouteRequest);
    SetTdmEventReportHandler(87, &TdmRouteEnd);
    SetTdmUnreadCallEventHandler(68, &TdmCallInformationEvent);
}
