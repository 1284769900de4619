// The requests a CTI client makes on a call that runs through a network consult (alternate, reconnect,
// consultative transfer, conference) go to the router as VXRT requests, not to the QTF: each names the
// two calls by the network's call identifiers (as the calls keep them) and the node's own identifier of
// the dialogue (the call it is about, with the request's QVO invoke id). The third-party request handlers
// send them once the invocation is registered; the network's answer confirms the invocation later.
// Main thread only.
#pragma once

#include <cstdint>
#include <memory>

#include "controller/seams/installed.h"

class Call;
class Peripheral;
namespace vxrt {
class VXRTBaseMSG;
}

enum class NetworkCallRequest : int32_t {
    kAlternate,             // ALTERNATE_CALL_REQ_IND (41)
    kReconnect,             // RECONNECT_CALL_REQ_IND (44)
    kConsultativeTransfer,  // CONSULT_TRANSFER_REQ (47)
    kConference,            // CONFERENCE_CALL_REQ_IND (49)
};

// The 120-byte request of `kind` for the active and held calls a handler found (either may be missing: its
// identifier is then all zeros), with the peripheral's routing client id and the controller's physical
// controller id. Which call fills which record:
//   alternate: JVNActiveCallID the active call, JVNHeldCallID the other call, KQCallID the active call;
//   reconnect: the held call's network identifier at offset 8 and the active call's at 44, KQCallID the
//     held call;
//   consultative transfer: JVNActiveCallID the active call, JVNHeldCallID the held call, KQCallID the held
//     call;
//   conference: as the transfer, except that an active call with a consultation call swaps the two network
//     identifiers and names the active call in KQCallID.
// KQCallID is the call's Call::FillVXRTDialogData record: {PCID, RCID, Remote 0/0, DID the call id, RemDID
// 0, Grp the routing client id, Data the QVO invoke id, RtrData 0, CCID the call's network CCID}.
std::unique_ptr<vxrt::VXRTBaseMSG> BuildNetworkCallRequest(NetworkCallRequest kind, Peripheral& peripheral,
                                                           const Call* active, const Call* held,
                                                           int32_t qvoInvokeID);

// Builds the request, sends it to the router and, with DisplayCSTACallEventMsg or DisplayRouteMsg on,
// traces its text. Nothing goes to the QTF and nothing answers the requester here.
void SendNetworkCallRequest(NetworkCallRequest kind, Peripheral& peripheral, const Call* active,
                            const Call* held, int32_t qvoInvokeID);

// Where the requests go: the router, through the routing client's VXRT sender (the routing client installs
// it; without it nothing is sent).
class NetworkCallRequestSender {
  public:
    virtual ~NetworkCallRequestSender() = default;
    virtual void SendToRouter(const vxrt::VXRTBaseMSG& /*msg*/) {}
};
QVO_SEAM(NetworkCallRequestSender)
