/*
 * Connects the router message path to the dialogue functions of the IVR link. Each call looks up
 * the control block and the client type afresh and builds a new link context, so the relay object
 * itself holds no state. Without a control block, or on another client type, messages pass by
 * untouched.
 */
#include "routing/ivr_link/relay_install.h"

#include "controller/global_information.h"
#include "controller/qvo_ctrl_block.h"
#include "model/peripheral/peripheral.h"
#include "routing/ivr_link/dialogue_delivery.h"
#include "routing/ivr_link/dialogue_relay.h"
#include "routing/ivr_link/linked_node.h"
#include "routing/seams/dialogue_relay_seam.h"

namespace {

class NodeDialogueRelay : public VXRTDialogueRelay {
  public:
    Peripheral* Inbound(Peripheral& routing, std::span<uint8_t> message) override {
        QVOCtrlBlock* block = Block();
        // Outside a simplified node the message stays with the peripheral it came for.
        if (block == nullptr || !Simplified()) return &routing;
        IVRLinkContext context = NodeIVRLinkContext(*block);
        return dynamic_cast<Peripheral*>(ProcessVXRTMessageIn(context, routing, message));
    }
    void Outbound(Peripheral& sender, std::span<uint8_t> message) override {
        QVOCtrlBlock* block = Block();
        if (block == nullptr || !Simplified()) return;
        IVRLinkContext context = NodeIVRLinkContext(*block);
        ProcessVXRTMessageOut(context, sender, message);
    }

    bool Deliver(Peripheral& owner, std::span<uint8_t> message) override {
        QVOCtrlBlock* block = Block();
        // False tells the caller that nothing was delivered here.
        if (block == nullptr || !Simplified()) return false;
        IVRLinkContext context = NodeIVRLinkContext(*block);
        return DeliverVXRTMessage(context, owner, message);
    }

  private:
    static QVOCtrlBlock* Block() { return GetGlobalInformation()->PeekQVOCtrlBlock(); }
    static bool Simplified() {
        const int32_t type = NodeKQClientType();
        return type == 51 || type == 52;
    }
};

}  // namespace

void InstallVXRTDialogueRelay() {
    // The seam is given a bare pointer, so the relay is static and outlives this call.
    static NodeDialogueRelay relay;
    SetVXRTDialogueRelay(&relay);
}
