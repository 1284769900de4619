// The controller's graceful-shutdown notice to the router (VXRT type 57, KQ_GRACEFUL_SHUTDOWN) listing the
// MR peripherals that keep their calls through maintenance mode. The TDM VXRT dialogue dispatch provides
// the sender; until it is installed the default sends nothing and answers false, so maintenance mode does
// not wait for a router answer that cannot come. Main thread only.
#pragma once

#include <cstdint>
#include <vector>

#include "controller/seams/installed.h"

class TdmGracefulShutdownNotice {
  public:
    virtual ~TdmGracefulShutdownNotice() = default;
    // → true when the notice went to the router.
    virtual bool SendKQGracefulShutdownInd(const std::vector<int32_t>& /*peripheralIDs*/) { return false; }
};
QVO_SEAM(TdmGracefulShutdownNotice)
