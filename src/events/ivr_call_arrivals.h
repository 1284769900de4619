// A call offered to an IVR peripheral of a simplified deployment (KQ client type 51 or 54), as the CSTA
// handlers hand it on: the IVR link pairs it with the call manager's side of the same caller (one
// provider: kqwide/ivr_link). The default pairs nothing. Main thread only.
#pragma once

#include <string>

#include "controller/seams/installed.h"

class Call;
class Peripheral;

class IVRCallArrivals {
  public:
    virtual ~IVRCallArrivals() = default;
    // `call` arrived at a port of `ivr`; `ptid` is the peripheral target id text of the VRU's delivered
    // data (empty: none).
    virtual void CallArrivalAtIVR(Peripheral& /*ivr*/, Call& /*call*/, const std::string& /*ptid*/) {}
};
QVO_SEAM(IVRCallArrivals)
