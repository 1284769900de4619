// What the router's dialogue messages and the CSTA events at CTI ports change in the linked model: the VRU
// component of a call at the call manager (CONNECT, VRU_CONNECT), the call matrices or VRU components of
// an IVR call (VRU_QUEUE_EVENT), and the calls held by the call matrices (offered, alerting, established
// and cleared at CTI ports, arrival at an IVR port). Messages are in the internal layout of the relay;
// every field is read within the message's bytes. Main thread only.
#pragma once

#include <cstdint>
#include <span>
#include <string>

#include "routing/ivr_link/dialogue_relay.h"

class Call;
class CallMatrix;
class PeripheralBase;
class VRUComponent;

// The call matrix of a dialogue of the IVR: the IVR call with that VRU router dialog id, the matrix of its
// trunk on the first call-manager peripheral (created when missing). None when a partner is missing.
CallMatrix* FindCallMatrixByDialogID(IVRLinkContext& context, PeripheralBase& ivr, int32_t dialogID);

// CONNECT or VRU_CONNECT from the router for `call` at the call manager: the call's VRU component is
// refreshed (or replaced by a new one) with the message's data and marked at the call manager. Returns it
// (none for a message too short to read).
VRUComponent* ProcessVXRTConnectToWLK(IVRLinkContext& context, PeripheralBase& callManager, Call* call,
                                      std::span<const uint8_t> message);

// CONNECT from the router for the IVR (the caller goes from the IVR to a target, often an agent). An empty
// first label takes the extension of the agent the message names (written into the message). Call-matrix
// matching: the dialogue's matrix validates the router call key. Default matching: a configured target
// (an agent, or a dialed number of a call manager) drops the at-IVR components of that agent; the IVR
// call of the dialogue gets (or refreshes) its VRU component, marked at the IVR and filed, and hands the
// message's variables and ECC to the call-manager call. 1 when applied, else 0.
int32_t ProcessVXRTConnectToIVR(IVRLinkContext& context, PeripheralBase& ivr, std::span<uint8_t> message);

// VRU_QUEUE_EVENT from the router for the IVR: the event code is rewritten for the IVR (5 to 1, 6 to 2) and
// the queue state goes to the call matrix or the VRU component. 1 when applied, else 0.
int32_t ProcessVXRTVRUQueueEventToIVR(IVRLinkContext& context, PeripheralBase& ivr,
                                      std::span<uint8_t> message);

// REQUEST_INSTRUCTION of the IVR: an empty correlation id takes the call-manager call's (the call's event
// selector then goes to 0). 1 when the matrix was found, else 0.
int32_t ProcessVXRTRequestInstrFromIVR(IVRLinkContext& context, PeripheralBase& ivr,
                                       std::span<uint8_t> message);
// RUN_SCRIPT for the IVR (call-matrix matching): the trunk matrix of the dialogue takes in the port entries
// of its call and the IVR call takes the CallTypeID. 1 when the matrix was found, else 0.
int32_t ProcessVXRTRunScriptToIVR(IVRLinkContext& context, PeripheralBase& ivr,
                                  std::span<const uint8_t> message);

// VRU_QUEUE_SERVICE for the IVR: the call of the dialogue takes the router call key and its sequence number
// (default matching: its VRU component is re-keyed and filed again, at the IVR). 1 when applied, else 0.
int32_t ProcessVXRTVRUQueueServiceToIVR(IVRLinkContext& context, PeripheralBase& ivr,
                                        std::span<const uint8_t> message);

// A connection cleared at a CTI port: the port's matrix drops its call, which takes the IVR context of the
// call on the matrix's trunk at `ivr` (none: at any IVR of the call manager).
void ProcessCallConnectionClearedAtCTIPort(IVRLinkContext& context, PeripheralBase& callManager,
                                           const std::string& port, PeripheralBase* ivr);
// A trunk of the IVR loses its call: on every call manager, the trunk's matrix forgets its dialogue (its
// DialogID object goes) and its call, which takes the IVR context first.
void ProcessCallClearedOnTrunk(IVRLinkContext& context, PeripheralBase& ivr, int32_t trunkNumber);

// A call-manager call offered, alerting or established at a CTI port: the port's matrix takes the call.
// Returns whether the call is in queue at the IVR.
enum class CTIPortEvent { kOffered, kAlerting, kEstablished };
bool ProcessCallAtCTIPort(IVRLinkContext& context, PeripheralBase& callManager, Call* call,
                          const std::string& port, CTIPortEvent event);
// A call offered at the call manager: whether it is in queue at the IVR by its matrices.
bool ProcessCallArrivalAtWLK(IVRLinkContext& context, PeripheralBase& callManager, Call* call);
// The final clearing of a call-manager call: its matrices drop it (after the IVR call on each one's trunk
// handed the call its context), and the router hears that its dialogue ended when it asked to
// (SendFinalCallEventReport).
void ProcessCallClearedFinalWalk(IVRLinkContext& context, PeripheralBase& callManager, Call* call);
// A call offered at an IVR port. Call-matrix matching: the matrix of its trunk on every call manager (its
// call-manager call looked for, whose event selector goes to 0). Default matching: the call's routing-client
// peripheral (where it came from, the routing client serving it, or the first call manager); `ptid`, the
// peripheral target id text the VRU delivered, helps find where it came from.
void ProcessCallArrivalAtIVR(IVRLinkContext& context, PeripheralBase& ivr, Call* call,
                             const std::string& ptid = {});
