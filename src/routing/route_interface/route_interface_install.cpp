/*
 * Connects the route interface to the running node. MakeHBFOContext gathers a peripheral's ids,
 * settings, routing client and output callbacks into a context, and NodeRouteInterface builds one
 * on the stack for an operation that sends or processes a route message, together with a
 * CallModelRouteCalls for that peripheral. The object itself keeps no state between operations;
 * what lasts is the registration in the routing client. InstallRouteInterface has to run before
 * requests and answers can reach the object through the two seams.
 */
#include "routing/route_interface/route_interface_install.h"

#include "controller/global_information.h"
#include "controller/qvo_ctrl_block.h"
#include "cti/cti_ctrl_block.h"
#include "foundation/lnq/lnq_trace.h"
#include "messages/peripheral/csta/csta_image.h"
#include "model/peripheral/peripheral.h"
#include "model/peripheral/peripheral_output.h"
#include "model/peripheral/qtf_link/qtf_link_environment.h"
#include "routing/cti_route_events.h"
#include "routing/peripheral_routing.h"
#include "routing/route_interface/call_model_route_calls.h"
#include "routing/seams/application_routes.h"

// The result borrows: it refers to calls and to the routing client, and its closures point at the
// peripheral, so it must not outlive them. The ids and rcServiceActive are values read now, which
// suits a context made anew for an operation. The designated initializers have to follow the
// member order of HBFOContext.
HBFOContext MakeHBFOContext(Peripheral& peripheral, HBFORouteCalls& calls) {
    PeripheralRouting& routing = RoutingOf(peripheral);
    // Without a control block the time-out becomes 0 and the physical controller id comes from the
    // QTF link settings.
    QVOCtrlBlock* block = GetGlobalInformation()->PeekQVOCtrlBlock();
    Peripheral* p = &peripheral;
    return HBFOContext{
        .peripheralID = peripheral.GetPeripheralID(),
        .routingClientID = peripheral.GetRCServiceRoutingClientID(),
        .clientType = peripheral.GetClientType(),
        .client = routing.Client(),
        .calls = calls,
        .rcServiceActive = routing.Service().IsRCServiceActive(),
        .monitorTimeoutSeconds = block != nullptr ? block->GetRoutingClientMonitorTimeout() : 0,
        .physicalControllerID = block != nullptr ? block->GetPhysicalControllerID()
                                                 : GetQtfLinkEnvironment().Settings().PhysicalControllerID,
        .ctiClients =
            [] {
                // The list is read when the callback runs, not when the context is made. Absent
                // clients stay in it, marked as such, so that SendHBFORouteEndEvent can tell them
                // from an empty list.
                std::vector<HBFOClient> clients;
                for (CTICtrlBlock* cti : CTICtrlBlock::GetCTICtrlBlockList()) {
                    if (cti == nullptr) continue;
                    // A client without an XRB handle counts as absent, since an event could not be
                    // addressed to it.
                    clients.push_back({cti->GetCTINumber(), cti->GetXRBHandle(),
                                       cti->IsPresent() && cti->GetXRBHandle() != kCtiNoHandle});
                }
                return clients;
            },
        .sendToCTI =
            [](uint8_t handle, uint8_t type, uint8_t priority, const std::vector<uint8_t>& body) {
                GetPeripheralOutput().SendToCTIServer(handle, type, priority, body);
            },
        .sendRouteSelect =
            [p](RouteSelectAnswer answer) {
                // One image is reused by the calls of this closure, across peripherals as well,
                // which relies on the interface running on the main thread alone.
                static CSTAImage image{};
                // answer is a by-value copy, so filling in the id leaves the caller's answer
                // unchanged.
                answer.routeRegisterReqID = p->GetPeripheralID();
                if (BuildRouteSelectImage(p->GetPeripheralID(), answer, image) == RouteSelectBuild::kBuilt)
                    p->SendCSTAToQTF(image, image.Area2());
            },
        .sendRouteEnd =
            [p](int32_t crossReferenceID, int32_t errorValue) {
                static CSTAImage image{};
                // The node's route requests carry the peripheral id as their route register request id.
                BuildRouteEndImage(p->GetPeripheralID(), p->GetPeripheralID(), crossReferenceID, errorValue,
                                   image);
                p->SendCSTAToQTF(image, image.Area2());
            },
        .sendToRouter = [](const vxrt::VXRTBaseMSG& msg) { SendVXRTMessage(msg); }};
}

namespace {

// The route interface of the peripheral a request or an answer concerns, on the peripheral's own calls.
class NodeRouteInterface final : public ApplicationRoutes, public CtiRouteInterface {
  public:
    int32_t SendRouteRequest(Peripheral& peripheral, const ApplicationRouteRequest& request) override {
        CallModelRouteCalls calls(peripheral);
        HBFOContext context = MakeHBFOContext(peripheral, calls);
        const HBFOConnection routed{request.cocCallID, request.cocDeviceID, request.cocDeviceIDType};
        return SendHBFORouteRequestEvent(context, request.call, request.controlledDN,
                                         request.crossReferenceID, routed, request.userData,
                                         request.operation);
    }
    void SendRouteEnd(Peripheral& peripheral, int32_t crossReferenceID, int16_t status) override {
        CallModelRouteCalls calls(peripheral);
        HBFOContext context = MakeHBFOContext(peripheral, calls);
        SendHBFORouteEndEvent(context, crossReferenceID, status);
    }
    int32_t PermissibleForApplicationControl(Peripheral& peripheral, const std::string& dn,
                                             uint32_t value) override {
        // The leading :: picks the free function; without it the name would resolve to this
        // member, which would call itself without end.
        return ::PermissibleForApplicationControl(peripheral, dn, value);
    }
    CtiRoutedConnection RoutedConnection(Peripheral& peripheral, int32_t callID) override {
        CallModelRouteCalls calls(peripheral);
        Call* call = calls.FindCall(callID);
        // A call that is not found still gives a connection: the id asked for, no device and type
        // 0.
        if (call == nullptr) return {callID, "", 0};
        const HBFOConnection source = calls.GetSourceConnection(call);
        return {callID, source.deviceID, source.deviceIDType};
    }
    void ProcessRouteSelect(Peripheral& peripheral, int32_t crossReferenceID, int32_t callID,
                            std::span<const uint8_t> record) override {
        HBFORouteSelect select;
        // Decoded before a context is built, so a malformed record changes neither the call nor
        // the registration.
        if (!DecodeHBFORouteSelect(record, select)) {
            // The request stays pending: the application may answer again, or the monitor time-out ends it.
            LNQTraceMessage(
                "ProcessHBFORouteSelectEvent(PID=%d): XRefID=%d route select of %u bytes does not decode: "
                "dropped",
                peripheral.GetPeripheralID(), crossReferenceID, static_cast<unsigned>(record.size()));
            return;
        }
        CallModelRouteCalls calls(peripheral);
        HBFOContext context = MakeHBFOContext(peripheral, calls);
        ProcessHBFORouteSelectEvent(context, crossReferenceID, callID, select);
    }
    void ProcessRouteEnd(Peripheral& peripheral, int32_t crossReferenceID, int32_t callID,
                         int32_t status) override {
        CallModelRouteCalls calls(peripheral);
        HBFOContext context = MakeHBFOContext(peripheral, calls);
        // Becomes the NEW_CALL's OrigType when the call is given back; the route end passed on
        // otherwise does not carry it.
        const int16_t routedType = static_cast<int16_t>(RoutedConnection(peripheral, callID).deviceIDType);
        ProcessHBFORouteEndEvent(context, crossReferenceID, callID, status, routedType);
    }
};

}  // namespace

// The function-local static is built on the first call and lives until the program ends, so the
// pointers handed out stay valid while it runs. Both seams get the same object, and a repeated
// call sets it again.
void InstallRouteInterface() {
    static NodeRouteInterface routeInterface;
    SetApplicationRoutes(&routeInterface);
    SetCtiRouteInterface(&routeInterface);
}
