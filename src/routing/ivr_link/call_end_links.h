// What the end of a call and the conference of an IVR port change in a simplified deployment: the router is
// told that an IVR dialogue ended (a CALL_EVENT_REPORT with the router's own dialog id, which passes no
// relay), the call-manager call of an IVR call is found among the IVR call's conference parties, and a
// call-manager call whose clearing waited for its IVR side is cleared. Main thread only.
#pragma once

#include <cstdint>
#include <string>

#include "routing/ivr_link/dialogue_relay.h"

class Call;
class PeripheralBase;

// A device of a CSTA event as the conference lookup reads it: the connection {call id, device id}, the
// device id type (0 static) and the device's kind word (73: a CTI port of the call manager).
struct ConferenceDevice {
    int32_t callID = -1;
    std::string deviceID;
    int32_t deviceIDType = 0;
    int32_t kind = 0;
};
inline constexpr int32_t kDeviceKindCTIPort = 73;

// The call-manager call at the IVR's conference. Call-matrix matching: the call of the IVR call's
// conference party of a static CTI-port device. Default matching: the one party call, or of several the
// first whose destination is {the IVR call's call id, "BLIND_CONNECTION"}. None otherwise.
Call* GetConferencePartyCallAtIVR(IVRLinkContext& context, PeripheralBase& ivr, Call& ivrCall,
                                  const ConferenceDevice& device);

// A CALL_EVENT_REPORT ending the dialogue `dialogID` (the router's) through `peripheral`'s routing
// client; its DialogID object goes. False (nothing sent) for the id -1.
bool SendDialogueEndReport(IVRLinkContext& context, PeripheralBase& peripheral, int32_t dialogID);

// A call that ended abruptly: the router hears that its IVR dialogue ended (call-matrix matching: the
// dialogue of its trunk's matrix; default: its routing cross-reference id through its routing-client
// peripheral). Default matching then moves the IVR context to the call-manager call of the call's VRU
// component and clears that call when its clearing waited, with the cause of ClearingCauseOf. Returns 1
// when a report was sent.
int32_t AbnormalCallTermination(IVRLinkContext& context, Call& call);

// The cause of the simulated clearing of a call-manager call whose IVR call `ending` ended: from its event
// cause (1058 → 54, 1059 → 55, 1060 → 54 when `ending` is connected (state 3) else 56, 1061 → 57, 1062 → 58)
// or else its ring-no-answer reason (7 → 54, 8 → 55, 9 → as 1060, 10 → 58); -1 otherwise.
int32_t ClearingCauseOf(const Call& wlkCall, const Call& ending);

// The final call event report at the final clearing of a call: with event selector bit 0x20, on a
// call-manager peripheral (51, 52, 54, or a KQ still of the initial client type 42), unless the call's
// new-transaction value is 3 or its VXRT service type 4, the dialogue of its routing cross-reference id
// ends. Returns 1 when it was sent.
int32_t SendFinalCallEventReport(IVRLinkContext& context, PeripheralBase& peripheral, Call& call);
