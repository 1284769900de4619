// What the intake hands to the routing subsystem. Every operation defaults to doing
// nothing; the subsystem implements the interface and installs it at start-up (controller/seams/installed.h)
// before the intake starts. Main dispatch thread only.
#pragma once

#include <cstddef>
#include <cstdint>

#include "controller/seams/installed.h"

// The routing subsystem: pre-routed calls and router call keys.
class RoutingIntake {
  public:
    virtual ~RoutingIntake() = default;
    // The pre-routed call of the router call key is removed and given back to its pool → false when
    // there is none.
    virtual bool ReleasePreRoutedCall(uint32_t /*routerCallKey*/) { return false; }
    // A pre-routed call notification of the router (the IC record as received, `length` bytes).
    virtual void ProcessICCallPreRouteInd(const uint8_t* /*record*/, size_t /*length*/) {}
    // The cancellation of a day's router call keys.
    virtual void CancelRouterCallKeys(uint32_t /*taskDay*/) {}
};
// The programs install the intake's provider (InstallPreRouteIntake), which hands each to the routing
// client's pre-route processing or the task ids; the default does nothing (tests install doubles).
QVO_SEAM(RoutingIntake)
