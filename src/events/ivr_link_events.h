// The CSTA events of a simplified deployment that the IVR link hears (one provider: kqwide/ivr_link): a call
// offered to an IVR port (KQ client type 51 or 54), paired with the call manager's side of the same caller;
// the trunk of an IVR port, found on the call managers; a CTI port of a call manager letting its call go
// (KQ client type 51 or 52). The default pairs nothing, finds no trunk and keeps no matrix. Main thread
// only.
#pragma once

#include <cstdint>
#include <string>

#include "controller/seams/installed.h"

class Call;
class Peripheral;
class Trunk;

class IVRLinkEvents {
  public:
    virtual ~IVRLinkEvents() = default;
    // `call` arrived at a port of `ivr`; `ptid` is the peripheral target id text of the VRU's delivered
    // data (empty: none).
    virtual void CallArrivalAtIVR(Peripheral& /*ivr*/, Call& /*call*/, const std::string& /*ptid*/) {}
    // The trunk of that number that the IVR's port is on: a trunk of a call manager's CTI port group (the
    // one that has the dialed number configured first). None: the IVR has no such trunk.
    virtual Trunk* FindOwnedTrunk(Peripheral& /*ivr*/, int32_t /*trunkNumber*/,
                                  const char* /*dialedNumber*/) {
        return nullptr;
    }
    // The CTI port `port` (a device of id type 73) of `callManager` released its connection.
    virtual void ConnectionClearedAtCTIPort(Peripheral& /*callManager*/, const std::string& /*port*/) {}
};
QVO_SEAM(IVRLinkEvents)
