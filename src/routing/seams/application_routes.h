// What the routing client asks of the call-manager route interface: a route request at a dialed number that
// a CTI application controls is offered to the CTI applications instead of the router, and the end of such a
// request at the switch is passed on to them. The KQ-wide route
// interface installs the provider; the default offers nothing (0: the request is not redirected and the
// routing client ends it with 1008). Main thread only.
#pragma once

#include <cstdint>
#include <string>

#include "controller/seams/installed.h"

class Call;
class Peripheral;

// One route request to offer: the routed call (none without one), the controlled dialed number, the
// request's cross-reference id, the consultation original call's connection of the private data, the user
// data and the routing-client operation (0 classic, 1 blind transfer, 2 consult call).
struct ApplicationRouteRequest {
    Call* call = nullptr;
    std::string controlledDN;
    int32_t crossReferenceID = 0;
    int32_t cocCallID = -1;
    std::string cocDeviceID;
    int16_t cocDeviceIDType = 0;
    std::string userData;
    int16_t operation = 0;
};

class ApplicationRoutes {
  public:
    virtual ~ApplicationRoutes() = default;
    // 1 when the request went to at least one CTI application; 0 when it was not redirected.
    virtual int32_t SendRouteRequest(Peripheral& /*peripheral*/, const ApplicationRouteRequest& /*request*/) {
        return 0;
    }
    // The switch ended a request that was offered to CTI applications: they are told with its error value.
    virtual void SendRouteEnd(Peripheral& /*peripheral*/, int32_t /*crossReferenceID*/, int16_t /*status*/) {}
};
QVO_SEAM(ApplicationRoutes)
