/*
 * Wraps the raw bytes of a router message to learn its type and length, then lets the owner's
 * client type decide the path. For an IVR the handler of the type runs first and may rewrite
 * fields in the buffer, which is then sent. For a simplified call manager the message is merely
 * observed, and the caller still has to route it.
 */
#include "routing/ivr_link/dialogue_delivery.h"

#include <memory>

#include "messages/central/vxrt/vxrt_wrap.h"
#include "model/peripheral/peripheral.h"
#include "routing/ivr_link/dialogue_events.h"
#include "routing/ivr_link/ivr_links.h"
#include "routing/ivr_link/linked_calls.h"
#include "routing/ivr_link/rc_start_halt.h"

bool DeliverVXRTMessage(IVRLinkContext& context, Peripheral& owner, std::span<uint8_t> message) {
    std::unique_ptr<vxrt::VXRTBaseMSG> msg = vxrt::WrapVXRTMessage(message.data(), message.size());
    if (!msg) return false;
    const int32_t type = msg->GetType();
    const size_t length = vxrt::kHeaderSize + static_cast<size_t>(msg->GetFixedLength()) +
                          static_cast<size_t>(msg->GetVariableLength());
    if (IsVRUClientType(owner.GetClientType())) {
        switch (type) {
            case vxrt::RUN_SCRIPT:
                // With the default matching there are no port entries to fold, so the script
                // request is just passed on.
                if (context.matchingMethod == kMatchByCallMatrix)
                    ProcessVXRTRunScriptToIVR(context, owner, message);
                break;
            case vxrt::CONNECT:
                ProcessVXRTConnectToIVR(context, owner, message);
                break;
            case vxrt::VRU_QUEUE_EVENT:
                ProcessVXRTVRUQueueEventToIVR(context, owner, message);
                break;
            case vxrt::VRU_QUEUE_SERVICE:
                ProcessVXRTVRUQueueServiceToIVR(context, owner, message);
                break;
            default:
                break;
        }
        // Comes after the handler so that a label it filled in goes along. The handler's result
        // does not hold the message back, and the declared length is capped at the buffer's size.
        owner.SendQTFVXRTMessage(type, message.data(), std::min(length, message.size()));
        return true;
    }
    if (!IsSimplifiedCallManager(owner.GetClientType())) return false;
    if (type == vxrt::HALT_RC_REQ) {
        ProcessVXRTHaltRCReqToIVR(owner, msg->GetRoutingClientID(), msg->GetPeripheralID());
    } else if (type == vxrt::CONNECT || type == vxrt::VRU_CONNECT) {
        const int32_t did = VXRTDialogIDAt(message, vxrt::kHeaderSize + 8);
        if (Call* call = ivr_link::FindPendingRouteCall(owner, did)) {
            ProcessVXRTConnectToWLK(context, owner, call, message);
        }
    }
    return false;
}
