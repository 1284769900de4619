#include "routing/network_call_request_routing.h"

#include "events/third_party/network_call_requests.h"
#include "routing/peripheral_routing.h"

namespace network_call_request_routing {

// No peripheral relays the requests: each goes straight to the router.
class RouterSender : public NetworkCallRequestSender {
  public:
    void SendToRouter(const vxrt::VXRTBaseMSG& msg) override { SendVXRTMessage(msg); }
};

RouterSender g_Sender;

}  // namespace network_call_request_routing

void InstallNetworkCallRequestRouting() {
    SetNetworkCallRequestSender(&network_call_request_routing::g_Sender);
}
