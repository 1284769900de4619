// The call-control requests of CTI clients, one handler per request type, registered with the third-party
// dispatcher. Each files the request as an invocation and forwards it to the peripheral's QTF, adding what
// its request needs: the service gate of five types, the replacement of a request the peripheral does not
// offer by a compound sequence of simpler requests (continued by the confirmations), the exchange of call
// data between the request and its call, post-routing, and for calls that run through a network consult a
// VXRT dialogue request or a refusal. Main thread only; nothing kept here between requests.
#pragma once

#include <cstdint>

#include "events/third_party/tp_request_dispatcher.h"

class Peripheral;
class TPCSTARequestMsg;
class TPCSTAConsultationCallMsg;
class TPCSTATransferCallMsg;

// Request types a peripheral offers only when its QTF lists them.
inline constexpr uint16_t kTPAssociateData = 132;
inline constexpr uint16_t kTPSupervisorAssist = 134;
inline constexpr uint16_t kTPEmergencyCall = 137;
inline constexpr uint16_t kTPSuperviseCall = 140;
inline constexpr uint16_t kTPSetDeviceAttributes = 156;
// The compound request types a hold, clear connection, conference or transfer may carry.
inline constexpr int32_t kCompoundAlternate = 1;
inline constexpr int32_t kCompoundConsultation = 13;
inline constexpr int32_t kCompoundReconnect = 39;
inline constexpr int32_t kCompoundSingleStepTransfer = 201;
inline constexpr int32_t kCompoundSingleStepConference = 202;

// The request to the QTF with its own private data.
void SendTPRequestToQTF(Peripheral& peripheral, TPCSTARequestMsg& request);
// A consultation the peripheral does not offer starts as a hold of its active call (compound 13).
void SendTPConsultationCallReq(Peripheral& peripheral, TPCSTAConsultationCallMsg& request);
// A transfer without a held call on a peripheral that offers the single-step transfer starts as a hold of
// its active call (compound 201); any other goes as it is.
void SendTPTransferCallReq(Peripheral& peripheral, TPCSTATransferCallMsg& request);

// Registers the handler of every request type of this file with the dispatcher.
void InstallTPRequestHandlers();
// How a clear connection of a network-consult call whose original call has not cleared is refused: with a
// universal failure 0 (qvo-tdm, as the clear call) instead of a clear-connection confirmation.
void SetNCTClearConnectionRefusedWithFailure(bool on);
bool IsNCTClearConnectionRefusedWithFailure();
