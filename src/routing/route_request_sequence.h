// The router call key sequence number that a request built from a call carries to the router (the QTF's and
// the CTI clients' route requests, an IVR's transfer NEW_CALL). The controller's router call key table hands
// out the numbers of a key shared by several calls, so a call's own number may be behind. Main thread only.
#pragma once

#include <cstdint>

class Call;

// The call's sequence number, or the larger number of the controller's object for the call's router call key
// when that object's number is positive. A call still ringing (CS_ALERTING) on an IP peripheral (client types
// 30, 51, 52, 54), whose request is a ring-no-answer requery, takes the key's next number instead: the call
// holds one more reference on the key (released when the call is reset) and keeps the number as its RONA
// sequence number for the termination record of the ringing leg. A result of 0 or less gives 1.
int32_t RouteRequestSequenceNumber(Call& call, int32_t clientType);

struct NewCallRequest;

// The call whose network data a route request carries: the call itself when it has a network routing client
// or has talked for more than 9 seconds, else its consultation original call when it has one.
const Call& RouteRequestNetworkCall(const Call& call);

// The network data of a route request built from `call` (the QTF's and the CTI clients' requests): the
// network call's JVN call id and JVN called party number, and its KQ call id, the node's identifier of the
// dialogue {physical controller id, routing client id, call id, group routing client id, Data = the
// cross-reference id}, by whose Data word the router's later messages about the dialogue find the request.
void TakeRouteRequestNetworkData(const Call& call, int32_t physicalControllerID, int32_t routingClientID,
                                 int32_t crossReferenceID, NewCallRequest& request);
