// The call-manager route interface: a CTI application that registered for a dialed number of a call-manager
// peripheral is offered the route requests at that number (route request event, CTI channel type 108, to
// every present CTI server client) and answers with a route select or a route end; a route end with error
// 1008 gives the call back to the router as a NEW_CALL. A request is registered with the routing client
// once, whatever the number of clients; the operation answers 1 only when an event went out. Main thread
// only.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <vector>

#include "model/peripheral/routing/new_call_request.h"
#include "routing/route_answers.h"

class Call;
class RoutingClient;
class Peripheral;
namespace vxrt {
class VXRTBaseMSG;
}

inline constexpr uint8_t kHBFORouteRequestEvent = 108;
inline constexpr uint8_t kHBFORouteEndEvent = 110;
inline constexpr int32_t kHBFORouteRegisterOK = 0;
inline constexpr int32_t kHBFORouteRegisterDNNotConfigured = 4;
inline constexpr int32_t kHBFORouteRegisterControlNotPermitted = 5;
inline constexpr int32_t kErrorRoutingClientInactive = 1008;
inline constexpr int32_t kRemovedByApplicationRouteEnd = 70;

// A connection as the event carries it.
struct HBFOConnection {
    int32_t callID = -1;
    std::string deviceID;
    int16_t deviceIDType = 0;
};

// The route request event's record (after the CTI server number of its header).
struct HBFORouteRequest {
    int32_t invokeID = 0;
    int32_t peripheralID = -1;
    int32_t crossReferenceID = 0;
    int32_t callID = -1;
    int16_t sourceDeviceIDType = 0;
    int16_t monitorTimeout = 0;  // the routing-client monitor time-out times 1000, low 16 bits
    HBFOConnection routed;       // call id -1 and type 0 without a routed connection
    int16_t transfer = 0;
    std::string controlledDN, ani, sourceDeviceID, ced;
    std::array<std::string, 10> variables;
    std::vector<uint8_t> ecc;
};
// Header {int32 CTI server number} and record; the record's size is 28 + the five texts and ten variables
// as floating strings + (ECC length + 7) & ~3.
std::vector<uint8_t> EncodeHBFORouteRequestEvent(int32_t ctiServerNumber, const HBFORouteRequest& request);
// Header {int32 CTI server number}, record {int32 invoke id, int32 cross-reference id, int16 status, int16
// 0}.
std::vector<uint8_t> EncodeHBFORouteEndEvent(int32_t ctiServerNumber, int32_t invokeID,
                                             int32_t crossReferenceID, int16_t status);

// The application's route select (the fields used here); none for a record too short or malformed.
struct HBFORouteSelect {
    int32_t requery = 0;
    int32_t enterpriseQueueTime = 0;
    std::string label;
    std::array<std::string, 10> variables;  // each at most 40 characters
    std::vector<uint8_t> ecc;
};
bool DecodeHBFORouteSelect(std::span<const uint8_t> record, HBFORouteSelect& out);

// What the interface reads and changes of calls: the peripheral's call model (CallModelRouteCalls) in the
// node, doubles in tests.
class HBFORouteCalls {
  public:
    virtual ~HBFORouteCalls() = default;
    virtual int32_t GetCallID(const Call* call) = 0;
    virtual Call* FindCall(int32_t callID) = 0;
    virtual std::string GetDNIS(const Call* call) = 0;
    virtual std::string GetANI(const Call* call) = 0;
    virtual std::string GetCED(const Call* call) = 0;
    virtual std::string GetCurrentRoute(const Call* call) = 0;
    virtual void SetCurrentRoute(Call* call, const std::string& route) = 0;
    virtual HBFOConnection GetSourceConnection(const Call* call) = 0;
    virtual std::array<std::string, 10> GetPeripheralVariables(const Call* call) = 0;
    virtual void SetPeripheralVariables(Call* call, const std::array<std::string, 10>& variables) = 0;
    virtual std::vector<uint8_t> GetECC(const Call* call) = 0;
    virtual void MergeECC(Call* call, const std::vector<uint8_t>& ecc) = 0;
    virtual void EnableRequery(Call* call) = 0;
    virtual void SetEnterpriseQueueTime(Call* call, int32_t seconds) = 0;
    virtual void SendCallDataUpdate(Call* call) = 0;
    // The call's KQ call id: its dialogue data with the node's physical controller id and routing client id
    // (also the group key), the call id and the cross-reference id in its Data word, by which the router's
    // later messages about the dialogue find the request.
    virtual CallIdSet GetKQCallID(const Call* call, int32_t physicalControllerID, int32_t routingClientID,
                                  int32_t crossReferenceID) {
        CallIdSet set;
        set.pcid = static_cast<int16_t>(physicalControllerID);
        set.rcid = static_cast<int16_t>(routingClientID);
        set.did = GetCallID(call);
        set.grp = routingClientID;
        set.data = crossReferenceID;
        return set;
    }
};

// A CTI server client: its number, its XRB handle and whether it is present.
struct HBFOClient {
    int32_t ctiServerNumber = 0;
    uint8_t xrbHandle = 0;
    bool present = false;
};

// Everything the interface works with for one call-manager peripheral.
struct HBFOContext {
    int32_t peripheralID = 0;
    int32_t routingClientID = 0;
    int32_t clientType = 51;
    RoutingClient& client;
    HBFORouteCalls& calls;
    bool rcServiceActive = false;
    int32_t monitorTimeoutSeconds = 0;
    int32_t physicalControllerID = 0;  // the NEW_CALL's peripheral id word for the router
    std::function<std::vector<HBFOClient>()> ctiClients;
    // CTI channel message to a client's handle (type, priority, body).
    std::function<void(uint8_t, uint8_t, uint8_t, const std::vector<uint8_t>&)> sendToCTI;
    // The CSTA route select and route end requests to the QTF.
    std::function<void(const RouteSelectAnswer&)> sendRouteSelect;
    std::function<void(int32_t crossReferenceID, int32_t errorValue)> sendRouteEnd;
    std::function<void(const vxrt::VXRTBaseMSG&)> sendToRouter;
};

// The route register request of an application for `dn` of `peripheral`: 0, 4 or 5.
int32_t PermissibleForApplicationControl(Peripheral& peripheral, const std::string& dn, uint32_t request);

// 1 when the request went to at least one present CTI server client; 0 when it was not redirected (no call,
// no present client, a refused registration, an encoding failure): the caller routes it itself.
int32_t SendHBFORouteRequestEvent(HBFOContext& context, Call* call, const std::string& controlledDN,
                                  int32_t crossReferenceID, const HBFOConnection& routed,
                                  const std::string& ced, int16_t transfer);
// The route end event to every present CTI server client; the number of events sent.
int32_t SendHBFORouteEndEvent(HBFOContext& context, int32_t crossReferenceID, int16_t status);
// The application's route select for the routed request `crossReferenceID` (routed connection's call id).
void ProcessHBFORouteSelectEvent(HBFOContext& context, int32_t crossReferenceID, int32_t routedCallID,
                                 const HBFORouteSelect& select);
// The application's route end: error 1008 with an active routing client gives the call to the router.
// `routedDeviceIDType` is the routed connection's device id type (the NEW_CALL's OrigType).
void ProcessHBFORouteEndEvent(HBFOContext& context, int32_t crossReferenceID, int32_t routedCallID,
                              int32_t errorValue, int16_t routedDeviceIDType = 0);
