/*
 * Connects routing to the intake and to the peripheral model. VXRT class messages go straight to
 * the router, routing client control records go to the routing object of their peripheral, and the
 * link object answers questions about a peripheral's routing client service. The link and the
 * control handler receive a PeripheralBase and act only if it is a Peripheral.
 */
#include "intake/node/vxrt_message_intake.h"

#include "controller/global_information.h"
#include "controller/global_object.h"
#include "intake/input/qtf_message_intake.h"
#include "intake/input/qvo_input.h"
#include "model/peripheral/peripheral.h"
#include "model/peripheral/services/peripheral_routing_services.h"
#include "operations/kq_link/peripheral_routing_link.h"
#include "routing/peripheral_routing.h"

namespace {

constexpr uint8_t kClassVXRT = 136;

class RoutingLink : public PeripheralRoutingLink {
  public:
    bool IsRCServiceActive(PeripheralBase& peripheral) override {
        auto* p = dynamic_cast<Peripheral*>(&peripheral);
        // Any other kind of peripheral reads as inactive, without the routing services being
        // asked.
        return p != nullptr && GetPeripheralRoutingServices().IsRCServiceActive(*p);
    }
    void DeactivateRCService(PeripheralBase& peripheral) override {
        if (auto* p = dynamic_cast<Peripheral*>(&peripheral))
            GetPeripheralRoutingServices().DeactivateRCService(*p);
    }
};

}  // namespace

bool RegisterVxrtMessageIntake(QVOInput& input) {
    return input.Classes().Register(
        kClassVXRT, {"ProcessVXRTMsgs",
                     [](const XrbHeader& header, const uint8_t* body) { ProcessVXRTMsgs(header, body); },
                     &GlobalObject::GetTraceRCMessages, kTraceTypeRC, ",", true});
}

bool RegisterRoutingClientControl(QtfMessageIntake& intake) {
    constexpr uint8_t kQTFRoutingClientControlInd = 20;
    return intake.RegisterType(
        kQTFRoutingClientControlInd,
        {0, [](PeripheralBase& peripheral, const uint8_t* data, size_t length, int32_t) {
             if (auto* p = dynamic_cast<Peripheral*>(&peripheral))
                 RoutingOf(*p).RoutingClientControl(data, length);
         }});
}

void InstallPeripheralRoutingLink() {
    // Static because the setter is given its address, which must stay valid after this function
    // returns.
    static RoutingLink link;
    SetPeripheralRoutingLink(&link);
}
