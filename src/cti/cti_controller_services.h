// What the CTI control blocks need of the controller core: every operation defaults to doing nothing (or to
// "not blocked"); the operations subsystem provides it over maintenance mode, the KQ link and the
// application paths (operations/kq_link/link_providers.h), installed by the program at start-up. Main
// thread only.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "controller/router_call_key.h"
#include "controller/seams/installed.h"
#include "transport/xrb/xrb_message.h"

// The controller core: maintenance mode, KQ status events, the side weights, the application paths and new
// router call keys.
class CtiControllerServices {
  public:
    virtual ~CtiControllerServices() = default;
    // A CTI server side went out of service while maintenance mode may run (the text names the side).
    virtual void HandleErrorsDuringMM(const std::string& /*text*/, bool /*sideA*/, int32_t /*kind*/) {}
    // The CTI server accepted (1) or rejected (0) the maintenance-mode request.
    virtual void ProceedMaintenanceMode(int32_t /*proceed*/) {}
    // Whether CTI_CSTA_MESSAGE requests are held while maintenance mode runs, and the queue they go to
    // (replayed later through the dispatcher in arrival order).
    virtual bool BlockTPRequestsForMM() { return false; }
    virtual void SaveCTIRequestForMM(const XrbHeader& /*header*/, const uint8_t* /*body*/,
                                     size_t /*length*/) {}
    // A KQ status event of a peripheral (code 3 on line, 4 off line).
    virtual void KQStatusEvent(int32_t /*code*/, int32_t /*peripheralID*/) {}
    // The weights of both duplex sides are recomputed after a client's state changed.
    virtual void CalculateWeightOnBothSides() {}
    // Every active application path goes out of service at `time` (contact with the CTI server lost).
    virtual void SetApplicationPathsOutOfService(uint64_t /*time*/) {}
    // Every application path drops its path sessions of one CTI server side.
    virtual void DropPathSessions(bool /*sideA*/) {}
    // A new router call key (day and key) from the controller's blocks of router call keys → false when
    // none is left.
    virtual bool GetNewRouterCallKey(RouterCallKey* /*key*/) { return false; }
};
QVO_SEAM(CtiControllerServices)
