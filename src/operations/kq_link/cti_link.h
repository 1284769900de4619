// CtiLink: what the KQ agent link and maintenance mode ask of the CTI control blocks of the CTI subsystem
// (one per CTI server client, in list order). Provided over the CTI control blocks by
// operations/kq_link/link_providers.h and installed by the program at start-up; the default knows no CTI
// control block. Sides: 1 side A, 0 side B, unless an active side (1 A, 2 B).
#pragma once

#include <cstdint>
#include <vector>

#include "controller/seams/installed.h"

// One CTI control block as seen here.
struct CtiBlockView {
    int32_t ctiNumber = 0;
    uint8_t xrbHandle = 255;
    int32_t state = 0;       // 2: active
    int32_t activeSide = 0;  // 1 side A, 2 side B
    int32_t sideAPresent = 0;
    int32_t sideBPresent = 0;
};

class CtiLink {
  public:
    virtual ~CtiLink() = default;
    virtual std::vector<CtiBlockView> Blocks() { return {}; }
    // The block of an XRB handle takes the presence of a side → false when no block has the handle.
    virtual bool SetCTIPresentState(uint8_t /*handle*/, int32_t /*side*/, int32_t /*present*/) {
        return false;
    }
    // Every block marked not present on the side.
    virtual void ResetSide(int32_t /*side*/) {}
    // Every block drops its connection through the side.
    virtual void SideOutOfService(int32_t /*side*/) {}
    // Maintenance mode of the block at `index` of the list.
    virtual void SendMaintenanceModeReq(int32_t /*index*/, int32_t /*maintainedSide*/) {}
    virtual void SendMaintenanceInProgress(int32_t /*index*/, int32_t /*inProgress*/, int32_t /*side*/) {}
    // Sets the block's active side (1, 2) and sends it the set-active request.
    virtual void SetActiveSide(int32_t /*index*/, int32_t /*activeSide*/) {}
    // Sends the block the set-idle request towards the side.
    virtual void SendSetIdle(int32_t /*index*/, int32_t /*side*/) {}
    // A held-back third-party request handed to the CTI dispatcher as if it had just arrived.
    virtual void ProcessCTIMsg(int32_t /*ctiNumber*/, const std::vector<uint8_t>& /*message*/) {}
};
QVO_SEAM(CtiLink)
