// The router's positive answers to a route request of a peripheral's routing client: CONNECT and VRU_CONNECT
// carry the label the router chose, BLIND_TRANSFER_CONF answers a blind network transfer. Each finds the
// pending routed call by its cross-reference id (the dialog id, or the Data word of the blind transfer's
// call-id set), gives the router's call data (call key, variables, context, session data, user-to-user data)
// to the peripheral's call, completes the peripheral's route dialogue with a route select (private data by
// the peripheral's client type) or a route end, or answers the CTI client whose request the route serves,
// and ends the routed call: removal type 0 for an answered route (a CONNECT keeps it pending with the
// translation route chosen until the switch ends the route dialogue), 70 for a failed one. A peripheral whose
// QTF went inactive gets nothing and keeps its routed call for the monitor. Main thread only.
#pragma once

#include <cstdint>

class Call;
class Peripheral;
class RoutedCallObj;
namespace vxrt {
class VXRTMSGBlindTransferConf;
class VXRTMSGConnect;
class VXRTMSGVRUConnect;
}  // namespace vxrt

// The active call of the routed call's connection, or none.
Call* CallOfRoutedConnection(Peripheral& peripheral, const RoutedCallObj& routedCall);

void ProcessConnect(Peripheral& peripheral, const vxrt::VXRTMSGConnect& connect);
void ProcessVRUConnect(Peripheral& peripheral, const vxrt::VXRTMSGVRUConnect& connect);
// Returns 0 (no caller uses it).
int ProcessBlindTransferConf(Peripheral& peripheral, vxrt::VXRTMSGBlindTransferConf& conf);

// The CALL_EVENT_REPORT {DIDRelSeqNo -1, event 8, dialogue goes on} of the peripheral's routing client for
// the dialogue (Peripheral::SendCallEventReport: counted by the routing client): the router hears that the
// call of its CONNECT went on to its destination.
void SendConnectedCallEventReport(Peripheral& peripheral, int32_t dialogID);

// The error value of the route end that completes a blind transfer the router confirmed.
inline constexpr int32_t kErrorBlindTransferred = 279;
// The event cause of a call whose network blind transfer is in progress.
inline constexpr int32_t kCauseNetworkTransfer = 1034;
