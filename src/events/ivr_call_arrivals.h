// A call offered to an IVR peripheral of a simplified deployment (KQ client type 51 or 54), as the CSTA
// handlers hand it on: the IVR link pairs it with the call manager's side of the same caller and finds the
// trunk of its port on the call managers (one provider: kqwide/ivr_link). The default pairs nothing and
// finds no trunk. Main thread only.
#pragma once

#include <cstdint>
#include <string>

#include "controller/seams/installed.h"

class Call;
class Peripheral;
class Trunk;

class IVRCallArrivals {
  public:
    virtual ~IVRCallArrivals() = default;
    // `call` arrived at a port of `ivr`; `ptid` is the peripheral target id text of the VRU's delivered
    // data (empty: none).
    virtual void CallArrivalAtIVR(Peripheral& /*ivr*/, Call& /*call*/, const std::string& /*ptid*/) {}
    // The trunk of that number that the IVR's port is on: a trunk of a call manager's CTI port group (the
    // one that has the dialed number configured first). None: the IVR has no such trunk.
    virtual Trunk* FindOwnedTrunk(Peripheral& /*ivr*/, int32_t /*trunkNumber*/,
                                  const char* /*dialedNumber*/) {
        return nullptr;
    }
};
QVO_SEAM(IVRCallArrivals)
