// The call-cleared event: a whole call has ended at the switch. Its handler finds every model call of the
// call id, tells the CTI clients (with the cause rewritten from the call's ring-no-answer outcome), takes
// the final call data a VRU peripheral puts into the private data, decides whether the clearing waits for
// a network transfer or an IVR's call-manager call, and clears the call. Also the network-transfer delay
// rule and the transfer-fired test the routing side uses. Main thread only, nothing kept between events.
#pragma once

#include <cstdint>

#include "controller/seams/installed.h"
#include "events/dispatch/csta_dispatcher.h"
#include "messages/peripheral/csta/csta_read.h"
#include "messages/peripheral/csta/private_data.h"

class Call;
class Peripheral;

// The final call data of a VRU peripheral's call-cleared event, the first fields of area 2's data:
//   uint32 router call key date; uint32 router call key call id; int32 its sequence number; int32 call type
//   id; floating string called party number; ten floating strings PV1 to PV10 (each at most 40
//   characters); int32 ECC size (0 to 2000); the ECC bindata, padded to (size + 7) & ~3 bytes with its size
//   word; int32 peripheral call type; int32 ECC payload id.
// A floating string is {uint16 length L; L characters; NUL; zeros to (L + 6) & ~3 bytes}.
struct VRUCallClearedData {
    uint32_t routerDate = 0;
    uint32_t routerCallID = 0;
    int32_t sequenceNumber = -1;
    int32_t callTypeID = -1;
    char calledParty[64] = {};  // at most 63 characters kept
    char variables[kCallVariableCount][kCallVariableSize] = {};
    int32_t eccSize = 0;
    uint8_t ecc[2000] = {};
    int32_t peripheralCallType = 0;
    int32_t eccPayloadID = 0;
};
// Reads the record bounded by the area's used length → false (reported) when a field does not fit, the
// used length passes the area or the ECC size lies outside 0 to 2000; `data` is then unchanged.
bool ReadVRUCallClearedData(const uint8_t* area2, VRUCallClearedData* data, CSTAReadReporter* reporter);

// The routing client of the call's peripheral as the network-transfer rule reaches it: the routed calls
// that keep a network consult or blind transfer alive. The default has no routing client: nothing is
// registered or found (the call then clears at once).
class NetworkTransferRouting {
  public:
    virtual ~NetworkTransferRouting() = default;
    // A routed call for the call's source connection with a new CTI cross-reference id, marked cleared
    // at once → false when it could not be added.
    virtual bool AddRoutedCall(Peripheral& /*peripheral*/, Call& /*call*/) { return false; }
    virtual void RemoveRoutedCall(Peripheral& /*peripheral*/, Call& /*call*/) {}
    // The cross-reference id of the routed call of the call's source connection; -1 for none.
    virtual int32_t FindRoutedCall(Peripheral& /*peripheral*/, Call& /*call*/) { return -1; }
    virtual void MarkRoutedCallCleared(Peripheral& /*peripheral*/, Call& /*call*/) {}
    // A clear-connection request for the consultation call's source connection to the QTF, registered
    // as an invocation of the third-party services → false when the QTF does not offer the service.
    virtual bool ClearConsultCall(Peripheral& /*peripheral*/, Call& /*consult*/) { return false; }
    // The caller abandoned while the route request was pending: the router hears a DIALOG_FAIL of the
    // routed call's dialogue (its cross-reference id, relative sequence number 0, reason 18).
    virtual void SendRoutePendingAbandon(Peripheral& /*peripheral*/, int32_t /*crossRefID*/) {}
};
// The programs install the routing client's provider (InstallCtiRouteRequests): routed calls of the
// peripheral's routing client and the clear connection filed in the third-party invocation map; without it
// no routed call is kept and the call clears at once (tests install doubles).
QVO_SEAM(NetworkTransferRouting)

// The transferred event the process makes up for a network blind transfer's consultation call. The call
// periphery's made-up transferred events provide it (InstallCallPeripheryEvents); the default makes none.
class DummyTransferredEvents {
  public:
    virtual ~DummyTransferredEvents() = default;
    virtual void SendDummyTransferredEvent(Peripheral& /*peripheral*/, Call& /*consult*/) {}
};
QVO_SEAM(DummyTransferredEvents)

// The handler; the dispatcher has checked the header, found the peripheral and the call id.
void CSTACallClearedEvent(CstaEventContext& event);
// Applies the event to one call (`image` holds the cause as rewritten for the CTI clients).
void ProcessCSTACallClearedEvent(const CSTAConnectionRecord& cleared, Call& call, const CSTAImage& image,
                                 const uint8_t* area2);
// The clearing of a VRU call once its final call data is taken: local connection information 6 ends the
// call; on a call manager's node a call waiting for its call-manager call delays, a lingering VRU component
// is deleted and a linked one hands its context to the call-manager call; otherwise the call clears.
// `storeCause` stores the event's cause in the call by the program's rule.
void ProcessVRUCallClearing(Call& call, int32_t lci, int32_t cause, void (*storeCause)(Call&, int32_t));
// 1 when the call's clearing is delayed for a network transfer, else 0.
int32_t CSTANetworkTransferCallCleared(Peripheral& peripheral, Call& call);
// Whether the call, or its consultation original call, has had its dummy transfer or its QTF transfer for
// a network blind transfer fired.
bool CSTAIsTransferFired(const Call* call);
