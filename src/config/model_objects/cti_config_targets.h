// What the configuration updates reach in the CTI subsystem: its CTI servers. The CTI subsystem installs
// its object at start-up (controller/seams/installed.h). Main thread only.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "controller/seams/installed.h"

// One CTI control block as a configuration update needs it.
struct CtiBlockRef {
    int32_t ctiNumber = 0;    // m_CTINumber, first field of the update header
    uint8_t xrbHandle = 255;  // the CTI server's XRB handle
};

// The CTI servers of the CTI subsystem.
class CtiConfigTargets {
  public:
    virtual ~CtiConfigTargets() = default;
    // The CTI control blocks in list order; none by default.
    virtual std::vector<CtiBlockRef> CtiBlocks() { return {}; }
    // Sends one configuration update to a CTI server: destination 3, the block's XRB handle, destination
    // system id 255, class 17, type 5, sub-header type 2; `body` is the 20-byte update header and records.
    virtual void SendCtiConfigUpdate(const CtiBlockRef& /*block*/, const uint8_t* /*body*/,
                                     size_t /*length*/) {}
};

QVO_SEAM(CtiConfigTargets)
