// What the third-party request handlers and confirmations ask of the subsystems above them, one small
// interface each: the VXRT dialogue requests of network-consult calls (to the router), the routing of a
// post-routed request by the peripheral's routing client, and the digit delay of a network take-back-and-
// transfer (a timer of the routing client's requests). Each default says what happens without its provider.
// Main thread only.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "controller/seams/installed.h"
#include "model/call/data/connection_id.h"

class Agent;
class Call;
class Peripheral;
class TPCSTARequestMsg;
class TPInvocation;

// Request kinds of a post-routed request.
inline constexpr int32_t kTPRouteMakeCall = 0;
inline constexpr int32_t kTPRouteTransfer = 1;
inline constexpr int32_t kTPRouteConsultation = 2;

// A request whose PostRoute flag is set goes to the router first: the peripheral's CTI route request with
// the request (carrying its QVO invoke id), its connection (none for a make call), its call and its kind.
// The routing client provides it (InstallCtiRouteRequests): the router's answer finds the request's
// invocation in the CTI clients' third-party services (TPServices); the default routes nothing and answers
// false.
class TPRouteRequests {
  public:
    virtual ~TPRouteRequests() = default;
    virtual bool CTIRouteRequest(Peripheral& /*peripheral*/, const TPCSTARequestMsg& /*request*/,
                                 const CSTAConnectionRecord* /*connection*/, Call* /*call*/, int32_t /*kind*/,
                                 const std::string& /*uniqueInstanceID*/) {
        return false;
    }
};
QVO_SEAM(TPRouteRequests)

// The digit delay of a take-back-and-transfer: the invocation's delay timer (made on first use) scheduled
// the peripheral QTF's delay per digit times `digits` ms ahead; on expiry the invocation's last step
// (SendNetTakeBacknXfer) runs. The routing client's invocation timers provide it; the default schedules
// nothing and returns 0.
class TPDigitDelay {
  public:
    virtual ~TPDigitDelay() = default;
    virtual uint32_t Start(Peripheral& /*peripheral*/, TPInvocation& /*invocation*/, size_t /*digits*/) {
        return 0;
    }
};
QVO_SEAM(TPDigitDelay)

// The answer to a CTI client's query of an agent's state, built from the model once the switch has
// confirmed (or refused) the query: CTI_GET_AGENT_STATE_RESP under the client's invoke id to every present
// CTI server, peripheral and agent possibly unknown. The CTI clients' agent requests provide it; the default
// answers nothing.
class CtiAgentStateAnswer {
  public:
    virtual ~CtiAgentStateAnswer() = default;
    virtual void ProcessCTIGetAgentStateResp(int32_t /*invokeID*/, Peripheral* /*peripheral*/,
                                             Agent* /*agent*/, int32_t /*mrdID*/,
                                             const std::string& /*uniqueInstanceID*/) {}
};
QVO_SEAM(CtiAgentStateAnswer)
