/*
 * Builds the context through which the route interface acts on one peripheral. Values such as the
 * service state and the monitor timeout are read once, when the context is made. The functions in
 * it do their work when called: they list the CTI clients, send to the CTI server or the router,
 * and turn route answers and route ends into CSTA images for the peripheral's QTF.
 */
#include "kqwide/ivr_link/route_interface_install.h"

#include "controller/global_information.h"
#include "controller/qvo_ctrl_block.h"
#include "cti/cti_ctrl_block.h"
#include "messages/peripheral/csta/csta_image.h"
#include "model/peripheral/peripheral.h"
#include "model/peripheral/peripheral_output.h"
#include "routing/peripheral_routing.h"

HBFOContext MakeHBFOContext(Peripheral& peripheral, HBFORouteCalls& calls) {
    PeripheralRouting& routing = RoutingOf(peripheral);
    // The control block may be missing; the monitor timeout is then 0.
    QVOCtrlBlock* block = GetGlobalInformation()->PeekQVOCtrlBlock();
    // The two route functions keep this pointer, so the peripheral must outlive the context and
    // its copies.
    Peripheral* p = &peripheral;
    return HBFOContext{
        .peripheralID = peripheral.GetPeripheralID(),
        .routingClientID = peripheral.GetRCServiceRoutingClientID(),
        .clientType = peripheral.GetClientType(),
        .client = routing.Client(),
        .calls = calls,
        .rcServiceActive = routing.Service().IsRCServiceActive(),
        .monitorTimeoutSeconds = block != nullptr ? block->GetRoutingClientMonitorTimeout() : 0,
        .ctiClients =
            [] {
                // The list is built anew on each call, so it follows CTI control blocks that come,
                // go or change their handle.
                std::vector<HBFOClient> clients;
                for (CTICtrlBlock* cti : CTICtrlBlock::GetCTICtrlBlockList()) {
                    if (cti == nullptr) continue;
                    // A client counts as present only if its control block says so and it also has
                    // a handle.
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
                // One image buffer serves the calls for all peripherals and is overwritten by
                // each, so the function must not be entered twice at once.
                static CSTAImage image{};
                // The answer came by value, so the id set here replaces the caller's without
                // changing the caller's own object.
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
