// VXRT routing-client control messages: begin and halt of the routing-client service, routing enabled
// and disabled, a deviant message, the activity test, the meters and the gateway's graceful shutdown.
// None is a dialogue message. Field offsets are body offsets.
#pragma once

#include "messages/central/vxrt/vxrt_class.h"

namespace vxrt {

namespace activity_test_req {
inline constexpr VXRTField NumOfRequests = Int32("NumOfRequests", 8);
inline constexpr int32_t kCapacity = 256;
}  // namespace activity_test_req

namespace activity_test_resp {
inline constexpr VXRTField NumOfResponses = Int32("NumOfResponses", 8);
inline constexpr int32_t kCapacity = 256;
}  // namespace activity_test_resp

namespace kq_graceful_shutdown {
inline constexpr VXRTField NumPeripherals = Int16("NumPeripherals", 8);
inline constexpr int32_t kCapacity = 32;
}  // namespace kq_graceful_shutdown

VXRT_CLASS(BeginRCReq, PlainMSG, BEGIN_RC_REQ);
VXRT_CLASS(BeginRCResp, PlainMSG, BEGIN_RC_RESP);
VXRT_CLASS(HaltRCReq, PlainMSG, HALT_RC_REQ);
VXRT_CLASS(HaltRCResp, PlainMSG, HALT_RC_RESP);
VXRT_CLASS(DeviantMsgRcvd, PlainMSG, RC_DEVIANT_MSG_RCVD);
VXRT_CLASS(VXRTMeters, PlainMSG, VXRT_METERS);
VXRT_CLASS(ActivityTestReq, PlainMSG, ACTIVITY_TEST_REQ);
VXRT_CLASS(ActivityTestResp, PlainMSG, ACTIVITY_TEST_RESP);
VXRT_CLASS(RoutingEnabledEvent, PlainMSG, ROUTING_ENABLED_EVENT);
VXRT_CLASS(RoutingDisabledEvent, PlainMSG, ROUTING_DISABLED_EVENT);
VXRT_CLASS(KQGracefulShutdownInd, PlainMSG, KQ_GRACEFUL_SHUTDOWN);
VXRT_CLASS(KQGracefulShutdownResp, PlainMSG, KQ_GRACEFUL_SHUTDOWN_RESPONSE);

}  // namespace vxrt
