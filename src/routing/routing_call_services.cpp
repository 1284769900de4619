#include "routing/routing_call_services.h"

#include "controller/global_information.h"
#include "controller/global_object.h"
#include "controller/qvo_ctrl_block.h"
#include "model/agent/agent.h"
#include "model/call/call.h"
#include "model/call/termination/termination_services.h"
#include "model/peripheral/calls/call_list_services.h"
#include "model/peripheral/peripheral.h"
#include "model/peripheral_agents/peripheral_agents.h"
#include "routing/peripheral_routing.h"

namespace {

class RoutingCallListServices : public CallListServices {
  public:
    void SendCTITerminateAllCalls(PeripheralBase& base) override {
        GlobalInformation* info = GetGlobalInformation();
        const QVOCtrlBlock* block = info->PeekQVOCtrlBlock();
        const GlobalObject* global = info->PeekGlobalObject();
        Call::SendCTITerminateAllCalls(dynamic_cast<Peripheral*>(&base), info->GetClientType(),
                                       block != nullptr ? block->GetDKMEnabled() : 0,
                                       global != nullptr ? global->GetTraceCTIMsg() : 0);
    }
    void RemoveAllRoutedCalls(PeripheralBase& base) override {
        if (auto* peripheral = dynamic_cast<Peripheral*>(&base))
            RoutingOf(*peripheral).Client().RemoveAllRoutedCalls();
    }
    bool FindAgentSkillTargetID(PeripheralBase& base, const std::string& peripheralNumber,
                                int32_t* skillTargetID) override {
        PeripheralAgents* agents = PeripheralAgents::Of(base);
        const Agent* agent =
            agents != nullptr ? agents->FindAgentByPeripheralNumber(peripheralNumber.c_str()) : nullptr;
        if (agent == nullptr) return false;
        if (skillTargetID != nullptr) *skillTargetID = agent->GetSkillTargetID();
        return true;
    }
};

// The routed call of a clearing call with a pending route: the one registered for the call's routing
// cross-reference id, else the one registered for its source connection's call id. Without a network
// routing id it leaves the routing client and the clearing goes on; a call with one keeps its routed call
// for the network transfer, whose delayed clear comes with the routed calls' cleared mark.
class RoutedCallClearing : public PostRouteClearing {
  public:
    int32_t ClearRoutedCall(Call& call) override {
        Peripheral* peripheral = call.GetPeripheral();
        if (peripheral == nullptr) return 0;
        NodeRoutingClient& client = RoutingOf(*peripheral).Client();
        int32_t crossReferenceID = -1;
        if (call.GetRoutingCrossRefID() != -1 && client.FindRoutedCall(call.GetRoutingCrossRefID()))
            crossReferenceID = call.GetRoutingCrossRefID();
        if (crossReferenceID == -1) {
            const int32_t callID = call.GetSourceConnection().GetCallID();
            for (const PendingRoute& route : client.PendingRoutes())
                if (route.callID == callID) {
                    crossReferenceID = route.crossReferenceID;
                    break;
                }
        }
        if (crossReferenceID == -1) return 0;
        const Call* original = call.GetConsultationOriginalCall();
        const bool network = call.HasNetworkRCID() || (original != nullptr && original->HasNetworkRCID());
        if (!network) client.RemoveRoutedCall(crossReferenceID);
        return 0;
    }
};

}  // namespace

void InstallRoutingCallServices() {
    static RoutingCallListServices callLists;
    static RoutedCallClearing clearing;
    SetCallListServices(&callLists);
    SetPostRouteClearing(&clearing);
}
