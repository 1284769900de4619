// VXRT routing dialogue messages: NEW_CALL, REQUEST_INSTRUCTION, CONNECT, VRU_CONNECT, SERVICE_UPDATE,
// REROUTE_REQ and CALL_GAP. All are dialogue messages; NEW_CALL, CONNECT and VRU_CONNECT carry expanded
// call context; VRU_CONNECT and SERVICE_UPDATE end with a tail of int16 agent services. Field offsets
// are body offsets.
#pragma once

#include "messages/central/vxrt/vxrt_class.h"

namespace vxrt {

namespace new_call {
inline constexpr VXRTField MRDomainID = Int32("MRDomainID", 32);
inline constexpr VXRTField ECCDataLen = Int32("ECCDataLen", 864);
inline constexpr VXRTField ECCData = Bytes("ECCData", 868, 2000);
inline constexpr VXRTField PstnChannel = Int32("Chann#", 3124);
inline constexpr VXRTField RouteRequestValue = Int32("(unnamed)", 3384);
inline constexpr VXRTField QueueType = Int32("QueueType", 3428);
}  // namespace new_call

namespace connect {
inline constexpr VXRTField ECCDataLen = Int32("ECCDataLen", 1332);
inline constexpr VXRTField ECCData = Bytes("ECCData", 1336, 2000);
}  // namespace connect

namespace vru_connect {
inline constexpr VXRTField ECCDataLen = Int32("ECCDataLen", 1252);
inline constexpr VXRTField ECCData = Bytes("ECCData", 1256, 2000);
inline constexpr VXRTField NumAgentServices = Int16("NumAgentServices", 3816);
}  // namespace vru_connect

namespace service_update {
inline constexpr VXRTField NumAgentServices = Int16("NumAgentServices", 16);
}  // namespace service_update

VXRT_CLASS(NewCall, ContextDialogMSG, NEW_CALL);
VXRT_CLASS(Connect, ContextDialogMSG, CONNECT);
VXRT_CLASS(ReRouteReq, DialogMSG, REROUTE_REQ);
VXRT_CLASS(CallGap, DialogMSG, CALL_GAP);
VXRT_CLASS(RequestInstr, DialogMSG, REQUEST_INSTRUCTION);
VXRT_CLASS(VRUConnect, ContextDialogMSG, VRU_CONNECT);
VXRT_CLASS(ServiceUpdate, DialogMSG, SERVICE_UPDATE);

}  // namespace vxrt
