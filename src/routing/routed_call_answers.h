// How the routing client ends or answers a peripheral's route dialogue: the two CSTA requests to the QTF
// (route end, route select), the common end of the router's answers (HandleRouteCallResponse) and the
// answer to a route request while the central controller signals congestion. Main thread only.
//   route end (class 7, type 88): uint16 peripheral id at 0, uint16 class 7 at 2, uint16 type at 4, int32
//     route register request id at 8, int32 routing cross-reference id at 12, int32 error value at 16.
//   route select (class 7, type 84): the same first 16 bytes, the selected route as a NUL-terminated text of
//     at most 64 bytes at 16, uint16 remaining retries at 80, the two set-up information words at 84, uint8
//     route-used request at 92.
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "controller/router_call_key.h"
#include "controller/seams/installed.h"
#include "messages/central/vxrt/vxrt_outcome.h"
#include "messages/peripheral/csta/csta_image.h"

class Peripheral;
class RoutedCallObj;

// A peripheral's QTF as the receiver of the VXRT messages the routing client answers it with (a
// DIALOG_FAIL, say): the message goes whole, header and body, as QTF message type 24.
class QTFVXRTLink final : public vxrt::VXRTPeripheralLink {
  public:
    explicit QTFVXRTLink(Peripheral& peripheral) : m_Peripheral(peripheral) {}
    void SendVXRTToQTF(const vxrt::VXRTBaseMSG& msg) override;

  private:
    Peripheral& m_Peripheral;
};

// The removal type of a routed call whose route the router failed (a CONNECT with an error code).
inline constexpr int32_t kRemovalRouteFailed = 70;
// The error value of a route end sent for a congested request (24 + 1000).
inline constexpr int32_t kErrorCongested = 1024;
// The reason code of a dialogue failure sent for a congested VXRT request.
inline constexpr int32_t kReasonCongested = 24;

// The request records (area 2 cleared; `area2`, when given, is the private data sent).
void BuildCSTARouteEndRequest(CSTAImage& image, int32_t peripheralID, int32_t routeRegisterReqID,
                              int32_t routingCrossRefID, int32_t errorValue);
void BuildCSTARouteSelectRequest(CSTAImage& image, int32_t peripheralID, int32_t routeRegisterReqID,
                                 int32_t routingCrossRefID, const char* selectedRoute,
                                 uint16_t remainingRetries, const std::array<int32_t, 2>* setupInformation,
                                 uint8_t routeUsedRequest);
// Sent to the active QTF of the peripheral with the id (an unknown peripheral: nothing). Both return 0.
int32_t SendCSTARouteEndRequest(int32_t peripheralID, int32_t routeRegisterReqID, int32_t routingCrossRefID,
                                int32_t errorValue, const uint8_t* area2);
int32_t SendCSTARouteSelectRequest(int32_t peripheralID, int32_t routeRegisterReqID,
                                   int32_t routingCrossRefID, const char* selectedRoute,
                                   uint16_t remainingRetries, const std::array<int32_t, 2>* setupInformation,
                                   uint8_t routeUsedRequest, const uint8_t* area2);

// The common end of the router's answers: a removal type other than 0 removes the routed call; 0 keeps it
// pending with the translation route the router chose; an answer whose request is no longer pending gives
// a chosen translation route back at once (release code 2).
void HandleRouteCallResponse(Peripheral& peripheral, RoutedCallObj* routedCall, int32_t crossReferenceID,
                             int32_t removalType, const RouterCallKey& key, int32_t peripheralTargetID);

// Congestion treatment of one route request: the CSTA route request event (vxrt false) or an IVR's VXRT
// NEW_CALL or REQUEST_INSTRUCTION (vxrt true). Mode 1 the dialed number's default label, 2 the routing
// client's, 3 the KQ-wide label; any other mode, or no label, a route end (1024) or a dialogue failure
// (reason 24). Counts meters 63 and 0.
void HandleCongestedRequest(Peripheral& peripheral, const CSTAImage* routeRequest,
                            const vxrt::VXRTBaseMSG* newCall);
void SendRouteSelectOrVXRTConnect(Peripheral& peripheral, const CSTAImage* routeRequest,
                                  const vxrt::VXRTBaseMSG* newCall, const std::string& label);
void SendRouteEndOrDailogFailure(Peripheral& peripheral, const CSTAImage* routeRequest,
                                 const vxrt::VXRTBaseMSG* newCall);

// The VXRT CONNECT with which an IVR's NEW_CALL is answered when the router is congested. The programs
// install the IVR peripherals' VXRT messages (InstallIVRVXRTMessages); the default sends nothing (tests).
class CongestionVXRTConnect {
  public:
    virtual ~CongestionVXRTConnect() = default;
    virtual void SendCongestionVXRTConnect(Peripheral& /*peripheral*/, const vxrt::VXRTBaseMSG& /*newCall*/,
                                           const std::string& /*label*/) {}
};
QVO_SEAM(CongestionVXRTConnect)
