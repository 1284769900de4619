// The get-queued-task exchange of qvo-tdm: a media-routing QTF asks, within the dialogue of a call, for a
// task queued for an agent (GET_QUEUED_TASK_REQ, VXRT type 55); the request is filed on the call and goes
// on to the router; the router's answer (GET_QUEUED_TASK_RESP, type 56) goes back to the QTF, a failed pick
// or pull ends in a termination call detail record of disposition 66, and the answered request is dropped
// from the call. A request the node cannot take is answered to the QTF here (reason 36: the dialogue has no
// active call; reason 8: the routing-client service is not active). Main thread only.
//
// Bodies after the 16-byte dialogue header (RCID, PID, DID, DIDRelSeqNo; 32-bit little-endian words):
//   type 55: InvokeId @16, QueueType @20, QueueID @24, PreferredAgent @28, ServiceRequested @32 (36 bytes)
//   type 56: InvokeId @16, Reason @20, pick-or-pull code @24 (8 pick, 9 pull) (28 bytes)
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>

class Call;
class Peripheral;
namespace vxrt {
class VXRTBaseMSG;
class VXRTMSGGetQueuedTaskReq;
class VXRTMSGGetQueuedTaskResp;
}  // namespace vxrt

namespace tdm_vxrt {

// Reasons of the answers the node gives itself.
inline constexpr int32_t kReasonNoActiveCall = 36;
inline constexpr int32_t kReasonRCServiceInactive = 8;
// The requested call disposition of a failed pick or pull ("DBCD_PICK_PULL_ERROR") and the call types of
// its record ("DBCD_PICK", "DBCD_PULL").
inline constexpr int32_t kDispositionPickPullError = 66;
inline constexpr uint8_t kCallTypePick = 44;
inline constexpr uint8_t kCallTypePull = 45;
// Bytes into the termination call detail record that the record of a failed pick or pull overwrites.
inline constexpr int32_t kTCDPeriphCallTypeOffset = 12;
inline constexpr int32_t kTCDAgentSkillTargetIDOffset = 88;
// Warning events: a QTF dialogue message refused while the routing-client service is not active (RCID,
// type); a router message for a peripheral that takes none (RCID).
inline constexpr uint32_t kEventQTFMessageRefused = 0xA108802F;
inline constexpr uint32_t kEventRouterMessageRefused = 0xA108802E;

// The call of a dialogue as the dialogue handlers of qvo-tdm find it.
Call* CallOfDialogue(Peripheral& peripheral, int32_t dialogID);

// A QTF's GET_QUEUED_TASK_REQ → 1 when it went on to the router; otherwise the QTF is answered.
int32_t ProcessQTFGetQueuedTaskReq(Peripheral& peripheral, vxrt::VXRTBaseMSG& msg);
// Files the request on the dialogue's call → 1 filed, 0 no call.
int32_t ProcessGetQueuedTaskReq(Peripheral& peripheral, const vxrt::VXRTMSGGetQueuedTaskReq& msg);
// The router's answer on the dialogue's call → 1 handled or ignored (reasons 0 and 36), 0 no call. `call`
// (may be null) takes the call it found.
int32_t ProcessGetQueuedTaskResp(Peripheral& peripheral, const vxrt::VXRTMSGGetQueuedTaskResp& msg,
                                 Call** call = nullptr);
// The node's own answer to the QTF: DID with relative sequence number -1, the reason as a 16-bit value.
void SendGetQueuedTaskRespToQTF(Peripheral& peripheral, int32_t rcid, int32_t pid, int32_t invokeID,
                                int32_t did, int32_t reason);
// Drops the answered request from `call` (the call the answer's dialogue named; none: nothing).
void DropPendingGetQueuedTaskRequest(Call* call, int32_t invokeID);
// The record of a failed pick or pull: the call's termination call detail record built with the requested
// disposition, its PeriphCallType byte (offset 12) and AGSTID (offset 88) overwritten, queued on the
// peripheral's stream of termination records.
void SendQueuedTaskTerminationRecord(Call& call, int32_t disposition, uint8_t peripheralCallType,
                                     int32_t agentSkillTargetID);
// Where the records go instead of the peripheral's stream (tests; an empty function restores the stream).
using QueuedTaskRecordSink =
    std::function<void(Peripheral& peripheral, const uint8_t* record, size_t length)>;
void SetQueuedTaskRecordSink(QueuedTaskRecordSink sink);
// The record itself into `record` of `size` bytes (the call's record size) → the bytes written (0: none).
int32_t WriteQueuedTaskTerminationRecord(Call& call, uint8_t* record, int32_t size, int32_t disposition,
                                         uint8_t peripheralCallType, int32_t agentSkillTargetID);

}  // namespace tdm_vxrt
