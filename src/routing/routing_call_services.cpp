/*
 * Stands between the call model and the routing, agent and CTI code, so that the model depends on
 * two interfaces only. The methods narrow the base object they get to its concrete type where
 * needed and forward the work, holding no state of their own. InstallRoutingCallServices registers
 * one static object for each interface and has to run before calls rely on them.
 */
#include "routing/routing_call_services.h"

#include "controller/global_information.h"
#include "controller/global_object.h"
#include "controller/qvo_ctrl_block.h"
#include "events/private/csta_private_events.h"
#include "model/agent/agent.h"
#include "model/call/call.h"
#include "model/call/seams/call_router_call_keys.h"
#include "model/peripheral/calls/call_list_services.h"
#include "model/peripheral/peripheral.h"
#include "model/peripheral_agents/peripheral_agents.h"
#include "routing/peripheral_routing.h"
#include "statistics/kq_statistics/router_call_keys.h"

namespace {

class RoutingCallListServices : public CallListServices {
  public:
    void SendCTITerminateAllCalls(PeripheralBase& base) override {
        GlobalInformation* info = GetGlobalInformation();
        // Either pointer may be null, and its flag is then passed as 0. The GlobalInformation
        // itself is not checked and must exist.
        const QVOCtrlBlock* block = info->PeekQVOCtrlBlock();
        const GlobalObject* global = info->PeekGlobalObject();
        Call::SendCTITerminateAllCalls(dynamic_cast<Peripheral*>(&base), info->GetClientType(),
                                       block != nullptr ? block->GetDKMEnabled() : 0,
                                       global != nullptr ? global->GetTraceCTIMsg() : 0);
    }
    void RemoveAllRoutedCalls(PeripheralBase& base) override {
        if (auto* peripheral = dynamic_cast<Peripheral*>(&base))
            peripheral->RoutingClientOf().RemoveAllRoutedCalls();
    }
    bool RoutingClientSupportsGracefulShutdown(PeripheralBase& base) override {
        auto* peripheral = dynamic_cast<Peripheral*>(&base);
        return peripheral != nullptr && peripheral->RCSupportsGracefulShutdown();
    }
    // The out parameter is optional, so a caller may pass null just to learn whether the agent
    // exists. It is left untouched when the result is false.
    bool FindAgentSkillTargetID(PeripheralBase& base, const std::string& peripheralNumber,
                                int32_t* skillTargetID) override {
        PeripheralAgents* agents = PeripheralAgents::Of(base);
        const Agent* agent =
            agents != nullptr ? agents->FindAgentByPeripheralNumber(peripheralNumber.c_str()) : nullptr;
        if (agent == nullptr) return false;
        if (skillTargetID != nullptr) *skillTargetID = agent->GetSkillTargetID();
        return true;
    }
    // The CSTA event processing's call id reassignment: reclassified event, new ID, reclassified mark.
    bool ReassignNCTCall(PeripheralCall& displaced, int32_t newCallID) override {
        // False means the object is not a Call and nothing was changed.
        auto* call = dynamic_cast<Call*>(&displaced);
        if (call == nullptr) return false;
        CSTAReassignCallID(*call, newCallID);
        return true;
    }
};

// A call's reference on its router call key, released in the controller's key table.
class RoutingCallRouterCallKeys : public CallRouterCallKeys {
  public:
    void Release(int32_t dateOfCall, int32_t routerCallID) override {
        // Without a control block there is no key table to release from, so the request is passed
        // over.
        QVOCtrlBlock* block = GetGlobalInformation()->PeekQVOCtrlBlock();
        if (block != nullptr) router_call_keys::Release(*block, dateOfCall, routerCallID);
    }
};

}  // namespace

// The static objects outlive this call, as the registered pointers require. A second call
// registers the same two objects again.
void InstallRoutingCallServices() {
    static RoutingCallListServices callLists;
    SetCallListServices(&callLists);
    static RoutingCallRouterCallKeys routerCallKeys;
    SetCallRouterCallKeys(&routerCallKeys);
}
