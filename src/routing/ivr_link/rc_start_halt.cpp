/*
 * Answers an IVR's request to start its routing client, and copies a halt of a call manager's
 * routing client to the linked IVRs. The start answer is worked out from the routing services of
 * the IVR's agent peripherals. It is sent first, and only an active answer then changes the IVR's
 * own service and client. The halt path touches no service state here: it builds and sends one
 * message per linked peripheral.
 */
#include "routing/ivr_link/rc_start_halt.h"

#include "foundation/lnq/lnq_trace.h"
#include "messages/central/vxrt/vxrt_control.h"
#include "model/peripheral/peripheral.h"
#include "model/peripheral/routing/rc_service.h"
#include "model/peripheral/services/peripheral_routing_services.h"
#include "routing/peripheral_routing.h"

namespace {

// The length counts the header and the fixed part only, so a message with variable data cannot be
// sent through this helper.
void SendToQTF(Peripheral& peripheral, const vxrt::VXRTBaseMSG& msg) {
    const size_t length = vxrt::kHeaderSize + static_cast<size_t>(msg.GetFixedLength());
    peripheral.SendQTFVXRTMessage(msg.GetType(), msg.GetBuffer(), length);
}

const char* StateName(int32_t state) {
    return state == kRCStateActive ? "RC_STATE_ACTIVE" : "RC_STATE_INACTIVE";
}

}  // namespace

int32_t ProcessVXRTBeginRCReqFromIVR(Peripheral& ivr, int32_t routingClientID, int32_t peripheralID,
                                     int64_t nowMs) {
    StdObjectArray& callManagers = ivr.GetAgentPeripherals();
    int32_t state = kRCStateInactive;
    for (int32_t i = 0; i < callManagers.GetSize(); ++i) {
        auto* cm = dynamic_cast<Peripheral*>(callManagers.GetAt(i));
        // One active call manager is enough, so the search stops at the first; with an empty list
        // the state stays inactive.
        if (cm != nullptr && GetPeripheralRoutingServices().IsRCServiceActive(*cm)) {
            state = kRCStateActive;
            break;
        }
    }
    vxrt::VXRTMSGBeginRCResp response;
    response.SetRoutingClientAndPeripheralID(routingClientID, peripheralID);
    response.SetInt(vxrt::begin_rc_resp::State, state);
    if (callManagers.GetSize() == 0) {
        LNQTraceMessage(
            "ProcessVXRTBeginRCReqFromIVR(PID=%d): NO Agent Peripheral Sending VXRTMSGBeginRCResp "
            "State:%s",
            ivr.GetPeripheralID(), StateName(state));
    } else {
        LNQTraceMessage("ProcessVXRTBeginRCReqFromIVR(PID=%d): Sending VXRTMSGBeginRCResp PID=%d State=%s",
                        ivr.GetPeripheralID(), peripheralID, StateName(state));
    }
    SendToQTF(ivr, response);
    // An inactive answer leaves the IVR's service, its activation time and its client as they
    // were.
    if (state == kRCStateActive) {
        PeripheralRouting& routing = RoutingOf(ivr);
        RCService& service = routing.Service();
        service.m_RCServiceActivatedTime = nowMs;
        // Only two bits change: configured is cleared and active is set, while the other status
        // bits are kept.
        service.m_RCServiceStatus = (service.m_RCServiceStatus & ~kRCConfigured) | kRCActive;
        routing.Client().SetActive();
    }
    return state;
}

int32_t ProcessVXRTHaltRCReqToIVR(Peripheral& callManager, int32_t routingClientID, int32_t peripheralID) {
    StdObjectArray& ivrs = callManager.GetIVRPeripherals();
    int32_t sent = 0;
    for (int32_t i = 0; i < ivrs.GetSize(); ++i) {
        auto* ivr = dynamic_cast<Peripheral*>(ivrs.GetAt(i));
        // An entry that is no Peripheral is skipped and is not counted in the result.
        if (ivr == nullptr) continue;
        vxrt::VXRTMSGHaltRCReq halt;
        halt.SetRoutingClientAndPeripheralID(routingClientID, peripheralID);
        LNQTraceMessage("Peripheral::ProcessVXRTHaltRCReqToIVR(PID=%d): Sending VXRTMSGHaltRCReq IVRPID=%d",
                        callManager.GetPeripheralID(), ivr->GetPeripheralID());
        SendToQTF(*ivr, halt);
        ++sent;
    }
    return sent;
}
