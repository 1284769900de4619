// The routing client of each peripheral of the running node: the routing-client service (start requests
// every 4 seconds until the router enables routing), the route requests of the peripheral's QTF that
// become NEW_CALLs, and the router's class-136 answers (routing enabled, halt, CONNECT, dialogue failure,
// release) carried back to the service and to the QTF as route selects or route ends. The service's state
// is the peripheral's (RCState, carried by state transfer); the objects that work on it live beside the
// peripheral, one set per peripheral id, made on first use and dropped with the peripheral object. The
// routing client itself (pending route requests, meters, congestion data) is the peripheral's, so a standby
// side that takes over answers the router for them; a CTI route answer finds the CTI client's invocation in
// the controller block's third-party map. Main thread only.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "model/peripheral/routing/route_requests.h"
#include "model/peripheral/routing/routing_client.h"
#include "transport/xrb/xrb_message.h"

class Peripheral;
class Call;
struct CSTAImage;
struct RouteRequestEvent;
struct RouteRequestRouteData;

class PeripheralRouting;

// The route data of a request as a flavour's own reader of the switch's private data took it (qvo-tdm reads
// the ACD's vendor record that the peripheral's client type chooses, and has already refused the client types
// it does not serve). With `readGeneric` the generic private data of area 2 is read as the common handling
// reads it; otherwise the fields below are the request's (none when `present` is false).
struct RouteRequestPrivateFields {
    bool readGeneric = false;
    bool present = false;
    int32_t requestType = 0;
    int32_t deviceNumber = 0;
    int32_t deviceType = 0;
    std::string dnis;
    std::array<std::string, 10> variables;
    std::vector<uint8_t> ecc;
    int32_t cocCallID = -1;  // the call a consultation was made from (-1: none)
    std::string cocDeviceID;
    int32_t cocDeviceIDType = 0;
    int32_t preferredAgent = -1;
    // The routed call is neither looked up nor made (the routing client holds a request of the same
    // cross-reference id already, or its translation route waits for the router).
    bool skipCallStep = false;
};

// The routing of a peripheral (made on first use).
PeripheralRouting& RoutingOf(Peripheral& peripheral);
// Forgets the routing objects of every peripheral (tests whose peripherals went without the routing services
// installed: a later peripheral of the same id at the same address must not find them).
void ForgetAllRoutings();
// How many peripherals have their routing objects kept (tests check that theirs went with their peripherals).
size_t NumRoutings();
// The peripheral of the control block whose routing client id is `routingClientID`, or none.
Peripheral* FindPeripheralByRoutingClientID(int32_t routingClientID);

class PeripheralRouting {
  public:
    explicit PeripheralRouting(Peripheral& peripheral);
    ~PeripheralRouting();

    RCService& Service() { return *m_Service; }
    RoutingClient& Client() { return m_Client; }
    RouteRequests& Requests() { return *m_Requests; }
    Peripheral& GetPeripheral() { return m_Peripheral; }

    // The service takes the peripheral's routing client id from its configuration (unless active).
    void FollowConfiguration();
    // A CSTA route request event of the peripheral's QTF (image and its area 2, may be none); `fields`: the
    // route data a flavour's reader took (none: the generic private data, on IP and VRU peripherals only).
    // → the routed call (none without one).
    Call* RouteRequest(const CSTAImage& image, const uint8_t* area2,
                       const RouteRequestPrivateFields* fields = nullptr);
    // A CSTA route end event of the peripheral's QTF: the pending request ends (the CTI applications it was
    // offered to are told).
    void RouteEnd(const CSTAImage& image);
    // A router message whose routing client id is the peripheral's: counted in the routing client's meters
    // and dispatched by its type (router_dispatch.h).
    void RouterMessage(vxrt::VXRTBaseMSG& msg);
    // The QTF's routing-client control message: the body after the peripheral id, four 32-bit words
    // {notify pre-routed calls, notify device-target pre-calls, QVO-activate flag, the QTF's revision}. A
    // shorter body is traced and dropped. The notify flags are the peripheral's.
    void RoutingClientControl(const uint8_t* data, size_t length);
    // The QTF's routing-client call meters (the record of its private event, `length` bytes) to the router.
    void RoutingClientMeters(const uint8_t* record, size_t length);
    // The time-out scan of the pending route requests: with a monitor time-out of 1 second or more, each
    // request older than it is removed (the router's late answer then finds none) and traced.
    void MonitorRoutedCalls(int32_t timeoutSeconds);

  private:
    void SendRouteEnd(int32_t routeRegisterReqID, int32_t crossReferenceID, int32_t error);
    // A request at a dialed number a CTI application controls goes to the applications (the route
    // interface); one that none took is ended with 1008.
    // A request at a translation route is answered from the router's pre-route, or kept for it → true;
    // false when routing goes on (to the router with `input`, which a simplified KQ's label may have
    // replaced).
    bool AnswerTranslationRoute(const RouteRequestEvent& event, Call* call,
                                const RouteRequestRouteData& routeData, RouteRequestInput& input);
    void PostRoute(const CSTAImage& image, const RouteRequestEvent& event, Call* call, uint16_t operation,
                   const uint8_t* area2, bool traceSimplified);

    class Link;
    Peripheral& m_Peripheral;
    RoutingClient& m_Client;
    std::unique_ptr<Link> m_Link;
    // The CTI clients' invocations the route requests answer (the controller block's TPServices).
    std::unique_ptr<RoutedInvocations> m_Invocations;
    std::unique_ptr<RoutingCtiLink> m_Cti;
    std::unique_ptr<RCService> m_Service;
    std::unique_ptr<RouteRequests> m_Requests;
    int32_t m_CurrentRouteRegisterReqID = 0;
    // The route request being handled and its call (for the congestion treatment).
    const CSTAImage* m_CurrentRouteRequest = nullptr;
    Call* m_CurrentCall = nullptr;
};

// Warning events of router messages the node cannot take, with the routing client id.
inline constexpr uint32_t kEventBeginForUnknownRoutingClient = 0xA108802C;
inline constexpr uint32_t kEventHaltForUnknownRoutingClient = 0xA108802D;
inline constexpr uint32_t kEventRouterMessageNotTaken = 0xA108802E;

// The node's physical controller id (the PID field of the messages the node itself answers the router with).
int32_t NodePhysicalControllerID();

// The VKT priority of a VXRT type the node sends (the sub-header's priority byte): 0 for VXRT_METERS, 1 for
// the types the node sends on to the router, -1 for the router's own types and every other value (traced;
// types outside 1 to 60 are invalid).
int32_t GetVXRTMsgVKTPriority(int32_t type);

// Encodes a VXRT message in its wire form and sends it to the router (XRB class 136, the VXRT type as the
// message type, to the central controller). Types outside 1 to 60 are refused with a trace.
// The message is counted in the VXRT meters of the routing client that its routing client id names.
void SendVXRTMessage(const vxrt::VXRTBaseMSG& msg);
// The same for a message that `sender` relays (the relay sees it as the sender's; none: the peripheral of the
// message's routing client id). traceUnderDefault false: the message is traced only under the routing-client
// messages' flag, never under the default trace flag alone.
void SendCountedVXRTMessageFrom(const vxrt::VXRTBaseMSG& msg, Peripheral* sender,
                                bool traceUnderDefault = true);
// The same, not counted: for a caller that counted the message in its own peripheral's meters.
void SendVXRTMessageFrom(const vxrt::VXRTBaseMSG& msg, Peripheral* sender);
// The same as SendVXRTMessage for a message that carries the dialog id the router knows already: it passes no
// relay.
void SendVXRTMessageToRouter(const vxrt::VXRTBaseMSG& msg);
// RC_DEVIANT_MSG_RCVD {routing client id, the node's physical controller id, the type not served}.
void SendVXRTDeviantMsgRcvd(int32_t type, int32_t rcid);
// A DIALOG_FAIL of one event {did, relSeqNo, reason} to the router.
void SendVXRTDialogFailToRouter(int32_t rcid, int32_t pid, int32_t did, int32_t relSeqNo, int32_t reason);
// Where the wire forms go instead of XRB (tests; an empty function restores XRB).
using VXRTRouterSink = std::function<void(int32_t type, const std::vector<uint8_t>& wire)>;
void SetVXRTRouterSink(VXRTRouterSink sink);
// The class-136 handler: the router's message (8-byte sub-header, then the wire form) to the peripheral
// whose routing client id it carries. A message that does not decode is dropped (the codec traces why).
void ProcessVXRTMsgs(const XrbHeader& header, const uint8_t* body);

// The private type of the QTF's private event that carries its routing-client call meters.
inline constexpr int32_t kCSTAPrivateRCCallMeters = 4;

// The route end error of a route request whose peripheral no one has.
inline constexpr int32_t kErrorUnknownPID = 1004;
// A route end request {peripheral id word of the event, routeRegisterReqID, routingCrossRefID, error} sent
// through the QTF of `via` (none: nothing is sent, traced).
void SendRouteEndRequest(Peripheral* via, int32_t peripheralID, int32_t routeRegisterReqID,
                         int32_t routingCrossRefID, int32_t errorValue);

// Installs the routing client as the peripheral's routing services, as the QTF's route request and
// routing-client meters handler (in front of the CSTA handlers installed so far) and as the writer of the
// QTF's routing-client configuration entry. Call after the CSTA handlers are installed.
void InstallPeripheralRouting();
