// The route request (CSTA class 3, type 83) and the route end (event report 87) of TDM peripherals: the
// common routing of the peripheral (routing-client checks, the routed call, the network-consult operation,
// translation routes, the NEW_CALL to the router) with the route data of the ACD's own record, which the
// TDM dispatch read by the peripheral's client type (ATT, Aspect, NT Meridian, Spectrum, DMS100, or the
// generic private data). An ATT request keeps its SCT call reference id (client type 12) and its DNIS on
// the routed call. Main thread only.
#pragma once

#include "flavour/tdm/peripheral/tdm_csta_dispatch.h"
#include "routing/peripheral_routing.h"

class Peripheral;
struct RouteRequestEvent;

// The route data of the event as the dispatch read it: the generic private data is left to the common
// reader; a vendor record gives its request type, device, DNIS, variables, ECC and (Meridian) the call a
// consultation was made from; client types 47 and 48 give none.
RouteRequestPrivateFields TdmRouteRequestFields(const TdmCstaEvent& event);

// ATT (client types 1 and 12): the routed call is left alone when the routing client holds a request of the
// cross-reference id already, or when the dialed number is a translation route whose target's request
// waits for the router.
bool TdmSkipsRoutedCall(Peripheral& peripheral, const RouteRequestEvent& event,
                        const RouteRequestPrivateFields& fields);

void TdmRouteRequest(TdmCstaEvent& event, CstaEventHandlers& common);
void TdmRouteEnd(CstaEventContext& event, CstaEventHandlers& common);
// The call information event (68), which reads no vendor record, keeps the common handling of qvo-tvl.
void TdmCallInformationEvent(TdmCstaEvent& event, CstaEventHandlers& common);
