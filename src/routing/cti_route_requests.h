// The routing client's side of the CTI clients' third-party requests: a post-routed consultation, transfer
// or make call goes to the router as a CTI NEW_CALL under its invocation's QVO invoke id, and the router's
// answer (CONNECT, failure, network confirmation) reaches the client through the same invocation of the
// controller block's TPServices; the routed calls that keep a network consult or blind transfer alive while
// the original call clears. Main thread only.
#pragma once

#include <cstdint>
#include <memory>

#include "model/peripheral/routing/route_requests.h"

class Peripheral;

// The pending invocations and the answers of one peripheral's CTI route requests (PeripheralRouting's).
std::unique_ptr<RoutedInvocations> MakeTPRoutedInvocations();
std::unique_ptr<RoutingCtiLink> MakeTPRoutingCtiLink(Peripheral& peripheral);

// Installs the providers of the post-routed requests (TPRouteRequests) and of the network transfer's routed
// calls (NetworkTransferRouting). Once at start-up, with the routing client.
void InstallCtiRouteRequests();
