// The IVR's routing client in a simplified deployment runs on its call managers' routing clients: the
// IVR's start request is answered from them, the router's halt of a call manager is passed to its IVRs.
// Messages go to the QTFs as VXRT relay messages (QTF message type 24). Main thread only.
#pragma once

#include <cstdint>

class Peripheral;

inline constexpr int32_t kRCStateInactive = 0;
inline constexpr int32_t kRCStateActive = 1;

// BEGIN_RC_REQ of the IVR's QTF: BEGIN_RC_RESP {the request's routing client and peripheral ids, state}
// with RC_STATE_ACTIVE when a call manager of the IVR has its routing-client service active; then the
// IVR's own service is active too (activated at `nowMs`). Returns the state sent.
int32_t ProcessVXRTBeginRCReqFromIVR(Peripheral& ivr, int32_t routingClientID, int32_t peripheralID,
                                     int64_t nowMs);
// The router's HALT_RC_REQ for a call manager: a copy to the QTF of every linked IVR. Returns their number.
int32_t ProcessVXRTHaltRCReqToIVR(Peripheral& callManager, int32_t routingClientID, int32_t peripheralID);
