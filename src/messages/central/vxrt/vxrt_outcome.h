// VXRT dialogue outcome and queueing messages: CALL_EVENT_REPORT, DIALOG_FAIL, DIALOG_ERROR_CONF,
// RELEASE_IND, TERMINATE_DIALOG_REQ and _RESP, VRU_QUEUE_SERVICE and VRU_QUEUE_EVENT, GET_QUEUED_TASK_REQ
// and _RESP. All but DIALOG_FAIL are dialogue messages. Field offsets are body offsets.
#pragma once

#include "messages/central/vxrt/vxrt_class.h"

namespace vxrt {

namespace dialog_fail {
inline constexpr VXRTField FailureType = Int32("FailureType", 8);
inline constexpr VXRTField NumOfEvents = Int32("NumOfEvents", 12);
inline constexpr VXRTField RtrDate = Int32("RtrDate", 3092);
inline constexpr VXRTField RtrCID = Int32("RtrCID", 3096);
inline constexpr VXRTField RCKSeqNo = Int32("RCKSeq#", 3100);
inline constexpr int32_t kCapacity = 256;
}  // namespace dialog_fail

namespace terminate_dialog_resp {
inline constexpr VXRTField RtrDate = Int32("RtrDate", 24);
inline constexpr VXRTField RtrCID = Int32("RtrCID", 28);
inline constexpr VXRTField RCKSeqNo = Int32("RCKSeq#", 32);
}  // namespace terminate_dialog_resp

namespace vru_queue_event {
inline constexpr VXRTField NumQueued = Int16("NumQueued", 40);
inline constexpr int32_t kCapacity = 20;
}  // namespace vru_queue_event

VXRT_CLASS(CallEventReport, DialogMSG, CALL_EVENT_REPORT);
VXRT_CLASS(DialogFail, PlainMSG, DIALOG_FAIL);
VXRT_CLASS(DialogErrorConf, DialogMSG, DIALOG_ERROR_CONF);
VXRT_CLASS(ReleaseInd, DialogMSG, RELEASE_IND);
VXRT_CLASS(VRUQueueService, DialogMSG, VRU_QUEUE_SERVICE);
VXRT_CLASS(VRUQueueEvent, DialogMSG, VRU_QUEUE_EVENT);
VXRT_CLASS(TerminateDialogueReq, DialogMSG, TERMINATE_DIALOG_REQ);
VXRT_CLASS(TerminateDialogueResp, DialogMSG, TERMINATE_DIALOG_RESP);
VXRT_CLASS(GetQueuedTaskReq, DialogMSG, GET_QUEUED_TASK_REQ);
VXRT_CLASS(GetQueuedTaskResp, DialogMSG, GET_QUEUED_TASK_RESP);

}  // namespace vxrt
