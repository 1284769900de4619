/*
 * Carries get-queued-task requests from a QTF to the router and deals with the answers. A request
 * is filed on the call of its dialogue and then forwarded; one that cannot be filed is answered at
 * once with a reason. An answer with a real failure looks up the filed request to learn the agent
 * and writes a termination record for the call. Looking up does not remove the request, so
 * DropPendingGetQueuedTaskRequest must come after ProcessGetQueuedTaskResp, or the record would
 * carry agent 0.
 */
#include "flavour/tdm/vxrt/tdm_queued_tasks.h"

#include <cstring>
#include <utility>
#include <vector>

#include "foundation/lnq/lnq.h"
#include "messages/central/vxrt/vxrt_outcome.h"
#include "model/call/call.h"
#include "model/call/termination/tcd_record.h"
#include "model/peripheral/peripheral.h"
#include "model/peripheral/routing/rc_service.h"
#include "platform/byte_order.h"
#include "reporting/streams/record_streams.h"
#include "routing/peripheral_routing.h"

namespace tdm_vxrt {

namespace gq = vxrt::get_queued_task_req;
namespace gr = vxrt::get_queued_task_resp;

namespace {
constexpr int32_t kPick = 8;
constexpr int32_t kPull = 9;

// Empty until a sink is set, and an empty sink selects the peripheral's record stream.
QueuedTaskRecordSink& RecordSink() {
    static QueuedTaskRecordSink sink;
    return sink;
}
}  // namespace

void SetQueuedTaskRecordSink(QueuedTaskRecordSink sink) {
    RecordSink() = std::move(sink);
}

// Null means that no call was found or that the object found is not a Call, so callers must check
// the result.
Call* CallOfDialogue(Peripheral& peripheral, int32_t dialogID) {
    // The common lookup (the first active call with the VRU router dialogue id); the peripheral's own
    // dialogue lookup of qvo-tdm takes its place once its call lists provide it.
    return dynamic_cast<Call*>(peripheral.Calls().FindCallByVRURouterDID(dialogID));
}

int32_t ProcessGetQueuedTaskReq(Peripheral& peripheral, const vxrt::VXRTMSGGetQueuedTaskReq& msg) {
    const int32_t did = msg.GetDialogID();
    Call* call = CallOfDialogue(peripheral, did);
    if (call == nullptr) {
        LNQTraceMessage("ProcessGetQueuedTaskReq - !ERROR! - DID:%d on PID:%d HAS NO ACTIVE CALL.", did,
                        peripheral.GetPeripheralID());
        return 0;
    }
    // Only the invoke id and the preferred agent are kept: the first matches the answer to the
    // request, the second goes into the record of a failure.
    auto* request = new GetQTaskReqMsg(msg.GetInt(gq::InvokeId), msg.GetInt(gq::PreferredAgent));
    request->Register();
    call->AddPendingGetQueuedTaskRequest(request);
    return 1;
}

// Checks the service before touching the call, so a refused request leaves nothing filed. Filing
// comes before sending, so the request is already on the call when the router's answer arrives.
// Both refusals share the reply at the end and differ only in the reason.
int32_t ProcessQTFGetQueuedTaskReq(Peripheral& peripheral, vxrt::VXRTBaseMSG& base) {
    auto& msg = static_cast<vxrt::VXRTMSGGetQueuedTaskReq&>(base);
    int32_t reason = kReasonRCServiceInactive;
    if ((peripheral.RCState().m_RCServiceStatus & kRCActive) != 0) {
        if (ProcessGetQueuedTaskReq(peripheral, msg) == 1) {
            SendCountedVXRTMessageFrom(msg, &peripheral);
            return 1;
        }
        reason = kReasonNoActiveCall;
    } else {
        // Only the inactive service raises this event; a missing call has already been traced by
        // ProcessGetQueuedTaskReq.
        LNQEventI2(kEventQTFMessageRefused, 0, 0, msg.GetRoutingClientID(), msg.GetType());
    }
    // The ids are echoed from the request so that the QTF can match the refusal to it.
    SendGetQueuedTaskRespToQTF(peripheral, msg.GetRoutingClientID(), msg.GetPeripheralID(),
                               msg.GetInt(gq::InvokeId), msg.GetDialogID(), reason);
    return 0;
}

// Sets `found` before judging the reason, so the caller gets the call for ignored answers too and
// can drop the request from it.
int32_t ProcessGetQueuedTaskResp(Peripheral& peripheral, const vxrt::VXRTMSGGetQueuedTaskResp& msg,
                                 Call** found) {
    if (found != nullptr) *found = nullptr;
    const int32_t did = msg.GetDialogID();
    Call* call = CallOfDialogue(peripheral, did);
    if (found != nullptr) *found = call;
    const int32_t reason = msg.GetInt(gr::Reason);
    // Tested before the null check on purpose of order: with reason 0 or 36 a missing call is no
    // error and still returns 1.
    if (reason == 0 || reason == kReasonNoActiveCall) return 1;
    if (call == nullptr) {
        LNQTraceMessage("ProcessGetQueuedTaskResp - !ERROR! - DID:%d on PID:%d HAS NO ACTIVE CALL.", did,
                        peripheral.GetPeripheralID());
        return 0;
    }
    // Reached only for a real failure on an existing call; the ignored reasons leave the mark as
    // it was.
    call->ClearMarkedForGracefulShutdown();
    const int32_t code = msg.GetInt(gr::Carried24);
    // Code 8 gives call type 44, code 9 gives 45, and any other code gives 0, with the record
    // still written.
    const uint8_t callType = code == kPick ? kCallTypePick : code == kPull ? kCallTypePull : 0;
    const GetQTaskReqMsg* pending = call->FindPendingGetQueuedTaskRequest(msg.GetInt(gr::InvokeId));
    SendQueuedTaskTerminationRecord(*call, kDispositionPickPullError, callType,
                                    pending != nullptr ? pending->m_AgentSkillTargetID : 0);
    return 1;
}

void SendGetQueuedTaskRespToQTF(Peripheral& peripheral, int32_t rcid, int32_t pid, int32_t invokeID,
                                int32_t did, int32_t reason) {
    vxrt::VXRTMSGGetQueuedTaskResp answer;  // revision 0x1261 in its header
    answer.SetRoutingClientAndPeripheralID(rcid, pid);
    answer.SetDialogID(did, -1);
    answer.SetInt(gr::InvokeId, invokeID);
    // The cast keeps the low 16 bits as a signed number: 36 and 8 pass unchanged, while 40000
    // would become -25536.
    answer.SetInt(gr::Reason, static_cast<int16_t>(reason));
    // The length counts the header as well as the fixed and variable parts, since the whole buffer
    // is sent.
    const size_t length = vxrt::kHeaderSize + static_cast<size_t>(answer.GetFixedLength()) +
                          static_cast<size_t>(answer.GetVariableLength());
    peripheral.SendQTFVXRTMessage(answer.GetType(), answer.GetBuffer(), length);
}

void DropPendingGetQueuedTaskRequest(Call* call, int32_t invokeID) {
    if (call != nullptr) call->RemovePendingGetQueuedTaskRequest(invokeID);
}

// Does nothing when the call has no peripheral or its record size is not positive. Sink and stream
// get their bytes from the same writer, so both see the same record layout.
void SendQueuedTaskTerminationRecord(Call& call, int32_t disposition, uint8_t peripheralCallType,
                                     int32_t agentSkillTargetID) {
    Peripheral* peripheral = call.GetPeripheral();
    if (peripheral == nullptr) return;
    const int32_t size = GetClosedCallRecordSize(call);
    if (size <= 0) return;
    if (RecordSink()) {
        std::vector<uint8_t> record(static_cast<size_t>(size), 0);
        const int32_t written = WriteQueuedTaskTerminationRecord(call, record.data(), size, disposition,
                                                                 peripheralCallType, agentSkillTargetID);
        // Passes on the length actually written, which may differ from the size reserved.
        if (written > 0) RecordSink()(*peripheral, record.data(), static_cast<size_t>(written));
        return;
    }
    // The lambda refers to this function's parameters and locals, so it must have run by the time
    // Append returns.
    RecordStreams::Process().Append(*peripheral, record_streams::kTCD, size, true, [&](uint8_t* at) {
        return WriteQueuedTaskTerminationRecord(call, at, size, disposition, peripheralCallType,
                                                agentSkillTargetID);
    });
}

int32_t WriteQueuedTaskTerminationRecord(Call& call, uint8_t* record, int32_t size, int32_t disposition,
                                         uint8_t peripheralCallType, int32_t agentSkillTargetID) {
    const int32_t written = BuildClosedCallRecord(call, record, size, disposition);
    // Both fields are patched only if the agent id fits, that is from 88 + 4 = 92 bytes on. A
    // 91-byte record is returned as built, and a result of 0 passes through the same way. The call
    // type at offset 12 lies below that limit, so one test covers both writes.
    if (written < kTCDAgentSkillTargetIDOffset + 4) return written;
    record[kTCDPeriphCallTypeOffset] = peripheralCallType;
    platform::StoreU32(record + kTCDAgentSkillTargetIDOffset, static_cast<uint32_t>(agentSkillTargetID));
    return written;
}

}  // namespace tdm_vxrt
