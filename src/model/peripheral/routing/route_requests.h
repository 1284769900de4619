// Route requests of a peripheral to the router: a QTF's route request and a CTI client's routed
// consultation, make-call or transfer request become a NEW_CALL once the routing-client service is
// active; the router's answers to a CTI route request (CONNECT, failure, network confirmations) go back to
// the CTI client. The pending third-party invocations and the CTI answers are reached through the typed
// interfaces below. Main thread only.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "model/peripheral/routing/new_call_request.h"
#include "model/peripheral/routing/rc_service.h"
#include "model/peripheral/routing/routing_client.h"

// CSTA request types a CTI client's routed request can have.
inline constexpr int32_t kCstaConferenceCall = 11;
inline constexpr int32_t kCstaConsultationCall = 13;
inline constexpr int32_t kCstaMakeCall = 23;
inline constexpr int32_t kCstaTransferCall = 51;

// Error codes given to CTI clients for routed requests.
inline constexpr int32_t kErrorRCNotActive = 1008;
inline constexpr int32_t kErrorRouteNotRegistered = 17;
inline constexpr int32_t kRouterErrorBase = 1000;
inline constexpr int32_t kErrorLabelUnusable = 31;
inline constexpr int32_t kErrorLabelType4 = 33;
inline constexpr int32_t kErrorLabelType5 = 34;
inline constexpr int kNoInvocation = 'F';

// A CTI client's pending third-party request, as the route requests use it.
struct RoutedInvocation {
    int32_t qvoInvokeID = 0;
    int32_t ctiInvokeID = 0;
    int32_t requestType = 0;  // CSTA request type
    int32_t activeCallID = -1;
    int32_t rtrDate = -1;  // router call key of the router's answer
    int32_t rtrCID = -1;
};

// The pending third-party invocations of the peripheral, by QVO invoke id.
class RoutedInvocations {
  public:
    virtual ~RoutedInvocations() = default;
    virtual RoutedInvocation* Find(int32_t qvoInvokeID) = 0;
    virtual void Remove(int32_t qvoInvokeID) = 0;
};

// What a CTI route answer does towards the CTI client, the QTF and the call.
class RoutingCtiLink {
  public:
    virtual ~RoutingCtiLink() = default;
    // A universal failure confirmation carrying error to the requester of the invocation.
    virtual void SendUniversalFailureConf(const RoutedInvocation& invocation, int32_t error) = 0;
    // The original request rebuilt with the label as its called device, the call variables and (when
    // not empty) the ECC, sent to the QTF; the invocation stays pending.
    virtual void ReissueWithLabel(const RoutedInvocation& invocation, const std::string& label,
                                  const std::array<std::string, 10>& variables,
                                  const std::vector<uint8_t>& ecc) = 0;
    // A CSTA_SEND_DTMF request with the digits on the call of the active connection (dtmfd: the label
    // began with "DTMFD", the take-back mark).
    virtual void SendDTMF(const RoutedInvocation& invocation, const std::string& digits, bool dtmfd) = 0;
    // The router's call data for the call of a consultation or transfer: router call key (when valid),
    // call variables and ECC; then a CTI call data update event.
    virtual void UpdateCallFromRouter(int32_t callID, int32_t rtrDate, int32_t rtrCID,
                                      const std::array<std::string, 10>& variables,
                                      const std::vector<uint8_t>& ecc) = 0;
    // A network confirmation (consultation or transfer) to the client; the invocation is then removed.
    virtual void ConfirmNetwork(const RoutedInvocation& invocation, const char* traceName) = 0;
    // Whether the QTF supports CSTA_TAKEBACKNXFER_CALL.
    virtual bool QTFSupportsTakeBack() const { return false; }
};

// What the router's CONNECT means for a CTI route request.
struct ConnectVerdict {
    int32_t error = 0;  // 0: the label is usable
    std::string label;
    bool dtmf = false;  // the label goes out as DTMF digits
    bool dtmfd = false;
    std::string digits;
};
ConnectVerdict JudgeConnect(const vxrt::VXRTMSGConnect& connect, bool consultOrTransfer,
                            bool takeBackSupported);

// A QTF's route request, as gathered by the CSTA route request handler.
struct RouteRequestInput {
    NewCallRequest request;  // form Route; the fields of both QTF forms
    uint16_t requestedOperation = kOpClassic;
    bool validRouterCallKey = false;
    bool alerting = false;    // the call is in CS_ALERTING
    int32_t consultType = 0;  // the call's consult type
    // The routed connection's device (its call id is the request's).
    std::string routedDeviceID;
    int32_t routedDeviceIDType = -1;
};

// A CTI client's routed request.
struct CTIRouteInput {
    NewCallRequest request;  // form CTI
    int32_t qvoInvokeID = 0;
    int32_t requestType = 0;  // CSTA request type
    uint16_t requestedOperation = kOpClassic;
    bool validRouterCallKey = false;
    bool networkData = false;  // the request carries a call's network data: its KQ call id takes the id
    // The request's active connection (call id -1 for a make call): the routed call's connection, through
    // which the router's answer finds the call and the invocation it answers.
    RoutedConnection connection;
};

class RouteRequests {
  public:
    RouteRequests(RCService& service, RCServiceLink& link, RoutingClient& client,
                  RoutedInvocations& invocations, RoutingCtiLink& cti)
        : m_Service(service), m_Link(link), m_Client(client), m_Invocations(invocations), m_Cti(cti) {}

    // Sends the NEW_CALL of a QTF's route request; false when nothing went to the router (registration
    // refused: route end with 1008; congested).
    bool RequestRoutingServices(RouteRequestInput input);
    // A CTI client's routed request; true when a NEW_CALL went to the router.
    bool CTIRouteRequest(CTIRouteInput input);
    // The router's CONNECT for a CTI route request: 0 handled, 'F' no invocation, else the error given.
    int CTIRouteResponse(const vxrt::VXRTMSGConnect& connect, int32_t qvoInvokeID);
    // The router's dialogue failure or release for a CTI route request: error + 1000.
    int FailCTIRouteRequest(int32_t error, int32_t qvoInvokeID);
    // The network confirmations: the router's error (0 confirmed), 'F' no invocation.
    int ConfirmNetworkTransfer(int32_t routerError, int32_t qvoInvokeID);
    int ConfirmNetworkConsult(int32_t routerError, int32_t qvoInvokeID);

  private:
    int ConfirmNetwork(int32_t routerError, int32_t qvoInvokeID, bool consult);
    void Send(const NewCallRequest& request);
    // A consultation the network cannot take goes to the router as a classic new call.
    void TraceConsultTurnedClassic() const;

    RCService& m_Service;
    RCServiceLink& m_Link;
    RoutingClient& m_Client;
    RoutedInvocations& m_Invocations;
    RoutingCtiLink& m_Cti;
};
