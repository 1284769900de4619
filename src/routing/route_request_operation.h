// The routing-client operation of a route request (classic route, blind transfer, consult call): first
// from the request's route request type, then from the third-party request that made the routed call, and
// checked against the call's consultation original call and the CTI servers. Main thread only.
#pragma once

#include <cstdint>

class Call;

// The operation the route request type names: 32 a blind transfer (1), 51 a consult call (2), 59 the third
// operation (3), any other a classic route (0).
uint16_t RouteOperationFromRequestType(int32_t requestType);

// The operation of a request on `call` (none: no call) whose route request type gave `operation`: unless
// it is 3, the call's original third-party request type (or, when it has none, that of its consultation
// original call made at most 3000 ms before `now`) names it: conference (11) and consultation (13) a consult
// call, transfer (51) a blind transfer. The checks then fall back to a classic route for a request
// without a call or without a consultation original call, and for a blind transfer or consult call when no
// CTI server is configured or (consult call) the original call has no agent on either side. `requestID`
// is the request's cross-reference id, for the traces.
uint16_t SelectRouteOperation(Call* call, uint16_t operation, int32_t ctiServersConfigured, uint64_t now,
                              int32_t requestID);
