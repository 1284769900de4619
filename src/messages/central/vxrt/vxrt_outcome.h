// VXRT dialogue outcome and queueing messages: CALL_EVENT_REPORT, DIALOG_FAIL, DIALOG_ERROR_CONF,
// RELEASE_IND, TERMINATE_DIALOG_REQ and _RESP, VRU_QUEUE_SERVICE and VRU_QUEUE_EVENT, GET_QUEUED_TASK_REQ
// and _RESP. All but DIALOG_FAIL are dialogue messages. Field offsets are body offsets.
#pragma once

#include "messages/central/vxrt/vxrt_class.h"

namespace vxrt {

namespace call_event_report {
inline constexpr VXRTField LabelIndex = Int32("LabelIndex", 16);
inline constexpr VXRTField Event = Int32("Event", 20);
inline constexpr VXRTField DialogEnds = Int32("DialogEnds", 24);
inline constexpr VXRTField Cause = Int32("Cause", 28);
}  // namespace call_event_report

namespace dialog_fail {
inline constexpr int32_t kCapacity = 256;
inline constexpr VXRTField FailureType = Int32("FailureType", 8);
inline constexpr VXRTField NumOfEvents = Int32("NumOfEvents", 12);
inline constexpr VXRTField Carried16 = Int32("Carried16", 16);
inline constexpr VXRTField DID = Int32("DID", 20, kCapacity, 12);
inline constexpr VXRTField DIDRelSeqNo = Int32("DIDRelSeqNo", 24, kCapacity, 12);
inline constexpr VXRTField ReasonCode = Int16("ReasonCode", 28, kCapacity, 12);
inline constexpr VXRTField RtrDate = Int32("RtrDate", 3092);
inline constexpr VXRTField RtrCID = Int32("RtrCID", 3096);
inline constexpr VXRTField RCKSeqNo = Int32("RCKSeq#", 3100);
}  // namespace dialog_fail

namespace dialog_error_conf {
inline constexpr VXRTField InvokeID = Int32("InvokeID", 16);
inline constexpr VXRTField ErrorCode = Int32("ErrorCode", 20);
}  // namespace dialog_error_conf

namespace release_ind {
inline constexpr VXRTField Cause = Int32("Cause", 16);
inline constexpr VXRTField Carried = Int32("Carried", 20, 4);
}  // namespace release_ind

namespace terminate_dialog_req {
inline constexpr VXRTField InvokeID = Int32("InvokeID", 16);
inline constexpr VXRTField Reason = Int32("Reason", 20);
}  // namespace terminate_dialog_req

namespace terminate_dialog_resp {
inline constexpr VXRTField InvokeID = Int32("InvokeID", 16);
inline constexpr VXRTField Status = Int32("Status", 20);
inline constexpr VXRTField RtrDate = Int32("RtrDate", 24);
inline constexpr VXRTField RtrCID = Int32("RtrCID", 28);
inline constexpr VXRTField RCKSeqNo = Int32("RCKSeq#", 32);
}  // namespace terminate_dialog_resp

namespace vru_queue_service {
inline constexpr VXRTField RtrDate = Int32("RtrDate", 16);
inline constexpr VXRTField RtrCID = Int32("RtrCID", 20);
inline constexpr VXRTField RCKSeqNo = Int32("RCKSeq#", 24);
inline constexpr VXRTField STID = Int32("STID", 28);
inline constexpr VXRTField RouteID = Int32("RouteID", 32);
inline constexpr VXRTField Carried36 = Int32("Carried36", 36);
inline constexpr VXRTField Carried40 = Text("Carried40", 40, 40);
}  // namespace vru_queue_service

namespace vru_queue_event {
inline constexpr int32_t kCapacity = 20;
inline constexpr VXRTField Event = Int32("Event", 16);
inline constexpr VXRTField Info = Int32("Info", 20);
inline constexpr VXRTField CallTypeID = Int32("CallTypeID", 24);
inline constexpr VXRTField Carried = Int32("Carried", 28, 3);
inline constexpr VXRTField NumQueued = Int16("NumQueued", 40);
inline constexpr VXRTField QueuePoint = Int32("QueuePoint", 44, kCapacity);
}  // namespace vru_queue_event

namespace get_queued_task_req {
inline constexpr VXRTField InvokeId = Int32("InvokeId", 16);
inline constexpr VXRTField QueueType = Int32("QueueType", 20);
inline constexpr VXRTField QueueID = Int32("QueueID", 24);
inline constexpr VXRTField PreferredAgent = Int32("PreferredAgent", 28);
inline constexpr VXRTField ServiceRequested = Int32("ServiceRequested", 32);
}  // namespace get_queued_task_req

namespace get_queued_task_resp {
inline constexpr VXRTField InvokeId = Int32("InvokeId", 16);
inline constexpr VXRTField Reason = Int32("Reason", 20);
inline constexpr VXRTField Carried24 = Int32("Carried24", 24);
}  // namespace get_queued_task_resp

VXRT_CLASS(CallEventReport, DialogMSG, CALL_EVENT_REPORT);

VXRT_CLASS_BEGIN(DialogFail, PlainMSG, DIALOG_FAIL)
// 1 and event i (the reason code widened) for 0 <= i < min(NumOfEvents, 256); else 0 and the outputs
// unchanged.
int GetEvent(int32_t i, int32_t& did, int32_t& relSeqNo, int32_t& reasonCode) const;
// Writes event i (the reason code as int16) below the count → 1; else 0 and nothing changes.
int SetEvent(int32_t did, int32_t relSeqNo, int32_t reasonCode, int32_t i);
void SetNumOfEvents(int32_t count);
};

VXRT_CLASS(DialogErrorConf, DialogMSG, DIALOG_ERROR_CONF);
VXRT_CLASS(ReleaseInd, DialogMSG, RELEASE_IND);
VXRT_CLASS(VRUQueueService, DialogMSG, VRU_QUEUE_SERVICE);

VXRT_CLASS_BEGIN(VRUQueueEvent, DialogMSG, VRU_QUEUE_EVENT)
// 1 and queue point i for 0 <= i < min(NumQueued, 20); else 0.
int GetQueuePoint(int32_t i, int32_t& point) const;
int SetQueuePoint(int32_t i, int32_t point);
void SetNumQueued(int32_t count);
}
;

VXRT_CLASS(TerminateDialogueReq, DialogMSG, TERMINATE_DIALOG_REQ);
VXRT_CLASS(TerminateDialogueResp, DialogMSG, TERMINATE_DIALOG_RESP);
VXRT_CLASS(GetQueuedTaskReq, DialogMSG, GET_QUEUED_TASK_REQ);
VXRT_CLASS(GetQueuedTaskResp, DialogMSG, GET_QUEUED_TASK_RESP);

// Where a DIALOG_FAIL for a peripheral's QTF goes: the peripheral model implements it (QTF message type
// 24) and hands it to SendVXRTDialogFail.
class VXRTPeripheralLink {
  public:
    virtual ~VXRTPeripheralLink() = default;
    virtual void SendVXRTToQTF(const VXRTBaseMSG& msg) = 0;
};

// Builds a new one-event DIALOG_FAIL (RCID, PID, event 0 = {did, relSeqNo, reasonCode}), sends it to the
// peripheral's QTF and destroys it.
void SendVXRTDialogFail(VXRTPeripheralLink& peripheral, int32_t rcid, int32_t pid, int32_t did,
                        int32_t relSeqNo, int32_t reasonCode);

}  // namespace vxrt
