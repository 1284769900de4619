// The routing-client operation of a route request (classic route, blind transfer, consult call): first
// from the request's route request type, then from the third-party request that made the routed call, and
// checked against the call's consultation original call and the CTI servers. Main thread only.
#pragma once

#include <cstdint>
#include <string>

#include "controller/router_call_key.h"
#include "controller/seams/installed.h"

class Call;
class Peripheral;
class PeripheralTarget;

// The CTI clients' third-party invocations as a route request meets them: the request type (a TPCSTA
// request type, 0 when none) of the pending invocation whose PLQ (IVR) call id is the router call key.
class RouteRequestInvocations {
  public:
    virtual ~RouteRequestInvocations() = default;
    virtual int32_t RequestTypeByPLQCallID(const RouterCallKey& /*key*/) { return 0; }
};
// The programs install the routing client's provider over the CTI clients' map of pending third-party
// requests (InstallPeripheralRouting); the default knows no invocation (tests install doubles).
QVO_SEAM(RouteRequestInvocations)

// The operation the route request type names: 32 a blind transfer (1), 51 a consult call (2), 59 the third
// operation (3), any other a classic route (0).
uint16_t RouteOperationFromRequestType(int32_t requestType);

// The operation of a request on `call` (none: no call) whose route request type gave `operation`: unless
// it is 3, the call's original third-party request type (or, when it has none, that of its consultation
// original call made at most 3000 ms before `nowMs`, the current time in milliseconds as the request times
// are kept) names it: conference (11) and consultation (13) a consult
// call, transfer (51) a blind transfer. The checks then fall back to a classic route for a request
// without a call or without a consultation original call, and for a blind transfer or consult call when no
// CTI server is configured or (consult call) the original call has no agent on either side. `requestID`
// is the request's cross-reference id, for the traces.
//
// Without an original third-party request type the invocations decide: the one of the call's router call key
// when that is valid, else, line by line (0 to 10), those of the router call keys on the lines of the call's
// destination agent (its source agent when it has no destination agent extension). A line that decides links
// the call to the call of the line's connection as its consultation original call, and the call's digits
// dialed become `currentRoute` (none: kept).
uint16_t SelectRouteOperation(Call* call, uint16_t operation, int32_t ctiServersConfigured, uint64_t nowMs,
                              int32_t requestID, const char* currentRoute = nullptr);

// The calling device of a route request from a dialer port: when `callingDevice` is the station of one of
// the peripheral's dialer port maps and the call's consultation original call has an ANI, a call without
// ANI takes that ANI, and the request names it as its calling device when it has fewer than 64 characters.
// Any other request keeps `callingDevice`.
std::string RouteRequestCallingDevice(Peripheral& peripheral, Call* call, const std::string& callingDevice);

// The route data of a route request's private data (DevNum, DevIDType, DNIS).
struct RouteRequestRouteData {
    int32_t deviceNumber = 0;
    int32_t deviceType = 0;
    std::string dnis;
};

// The peripheral target of a route request: of the trunk group (device type 71) or of the trunk (70, whose
// number goes to *trunkNumber) the route data names, for its DNIS; otherwise, on a KQ not of client type 51
// or 52, when the QTF maps peripheral targets without trunk group (as it does without a QTF control block),
// the target of the DNIS alone and, when there is none and WBXR is enabled, that of the current route; on
// a KQ of client type 51 or 52 the target of the current route. None when nothing matches.
PeripheralTarget* FindRouteRequestPeripheralTarget(Peripheral& peripheral, const RouteRequestRouteData& data,
                                                   const std::string& currentRoute, int32_t* trunkNumber);
// A routed call without a route takes the peripheral target's target (an incoming call) → 1 when the target
// took effect; 0 without a target or when the call has a route already.
int32_t AssignRouteRequestTarget(Call& call, const PeripheralTarget* target);
