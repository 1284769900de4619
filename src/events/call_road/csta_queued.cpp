/*
 * Takes a queued event from its raw body to the call model and on to the CTI clients. It checks
 * the reported state, finds or creates the call, completes its trunk, DNIS and target, queues it,
 * and builds the relay arguments last. The order matters: the DNIS has to be settled before target
 * assignment reads it, and the call must be in the event context before the early exits for VRU
 * calls. Those exits skip the CTI relay as well as the normal queueing step.
 */
#include "events/call_road/csta_queued.h"

#include <string>

#include "controller/global_information.h"
#include "controller/qvo_ctrl_block.h"
#include "events/call_road/csta_call_handlers.h"
#include "events/call_road/csta_call_handlers_seams.h"
#include "events/call_road/csta_call_steps.h"
#include "events/call_road/csta_handler_support.h"
#include "events/call_road/csta_target_assignment.h"
#include "events/cti_relay/cti_csta_relay.h"
#include "events/dispatch/csta_lookups.h"
#include "foundation/ctrl_trace/ctrl_trace.h"
#include "foundation/lnq/lnq.h"
#include "foundation/lnq/lnq_trace.h"
#include "messages/peripheral/csta/csta_private_data.h"
#include "model/call/call.h"
#include "model/call/data/call_environment.h"
#include "model/call/data/connection_id.h"
#include "model/call/termination/termination_services.h"
#include "model/peripheral/peripheral.h"
#include "model/peripheral/qtf_link/qtf_ctrl_block.h"
#include "model/peripheral/tables/service_perform.h"

namespace queued {

constexpr uint16_t kQueuedEventType = 64;
constexpr int32_t kStateQueued = 5;
constexpr int32_t kStateInitiate = 1;
constexpr uint32_t kCategoryFailure = 2;

// A queued call of a VRU peripheral in a process of client type 51 or 54 takes the called device as its
// DNIS when it has none.
void TakeCalledDeviceAsDNIS(Peripheral& peripheral, Call& call, const CSTAExtendedDevice& called) {
    const int32_t kq = call_env::KQClientType();
    if ((kq != 51 && kq != 54) || peripheral.GetClientType() != 13) return;
    // A null and an empty DNIS both count as missing; a DNIS already set is kept, whatever device
    // the event names.
    const char* dnis = call.GetDNIS();
    if ((dnis != nullptr && dnis[0] != '\0') || !IsDeviceIDProvided(called)) return;
    call.SetDNIS(called.deviceID);
}

// The call the event is about: by its connection, else by its call id with the consult rule (both with the
// calling trunk: a call that holds another trunk ends) → none for a new call.
Call* FindQueuedCall(Peripheral& peripheral, const CSTAConnectionRecord& connection, int32_t trunkValue) {
    // A match by connection wins, so the search by call id and the consult rule run only when it
    // finds nothing.
    if (Call* call = CSTAFindCallByConnection(peripheral, kQueuedEventType, connection, trunkValue))
        return call;
    return CSTAApplyConsultRule(
        peripheral, CSTAFindCallByCallID(peripheral, kQueuedEventType, connection.callID, trunkValue));
}

// The service statistics element of the calls queued now.
constexpr uint32_t kElementCallsQueuedNow = 12;

// What the CTI clients hear of the call's service queue: the calls its service has queued now (its
// statistics element 12; -1 when the service keeps no statistics), 0 when the call has no service.
int32_t QueuedNowElement(const Call& call) {
    StdObjectBase* object = call.GetService();
    // The cast also gives null for an object that is not a ServicePerform, so such a call reports
    // 0, just as one without a service does.
    auto* service = object != nullptr ? dynamic_cast<ServicePerform*>(object) : nullptr;
    return service != nullptr ? service->GetElement(kElementCallsQueuedNow) : 0;
}

}  // namespace queued

std::vector<int32_t> CSTAQueuedSkillGroups(const CSTAExtendedDevice& queue) {
    std::vector<int32_t> groups;
    if (queue.deviceIDStatus != kDeviceIDProvided || (queue.deviceIDType != 0 && queue.deviceIDType != 78))
        return groups;
    const std::string text(queue.deviceID);
    size_t at = 0;
    // For "12 0x1F 7" the pieces end at 2, 7 and 9 and give 12, 31 and 7; at then becomes 10, past
    // the size of 9, and the loop stops.
    while (at < text.size()) {
        const size_t blank = text.find(' ', at);
        const size_t end = blank == std::string::npos ? text.size() : blank;
        // A leading or repeated blank makes end equal to at; skipping that empty piece keeps a
        // false group number out of the list.
        if (end > at)
            groups.push_back(static_cast<int32_t>(ParseHexOrDecimal(text.substr(at, end - at).c_str())));
        at = end + 1;
    }
    // Numbers keep the device's order and are not made unique, so a group named twice is queued to
    // twice.
    return groups;
}

namespace queued {

bool Queued(CstaEventContext& event) {
    const CSTAEventBodyLayout* layout = FindBodyLayout(kQueuedEventType);
    const int32_t state = ReadBodyInt32(*event.image, LocalConnectionInfoOffset(*layout));
    // This test comes before the peripheral test, so an event with another state is traced and
    // counts as handled even when it has no peripheral.
    if (state != kStateQueued && state != kStateInitiate) {
        QVOTraceMessage(kCategoryFailure, "CSTAQueuedEvent - Invalid localConnectionInfo %d specified.",
                        state);
        return true;
    }
    if (event.peripheral == nullptr) return false;
    Peripheral& peripheral = *event.peripheral;
    // The value -1 means no service number. It stays so for a peripheral that is not an IP one:
    // target assignment then skips its service step, and a known call is not retargeted.
    int32_t service = -1;
    if (IsIPPeripheral(&peripheral)) {
        CSTAQueuedEvent_PD data =
            event.area2 != nullptr ? CSTAQueuedEvent_PD(event.area2) : CSTAQueuedEvent_PD();
        CSTAProcessPrivateData(peripheral, data);
        service = static_cast<int32_t>(data.GetInt(CSTAQueuedEvent_PD::kSvc));
    }
    const CSTAExtendedDevice calling = ReadBodyDevice(*event.image, PartOffset(*layout, 2));
    const CSTAExtendedDevice called = ReadBodyDevice(*event.image, PartOffset(*layout, 3));
    const int32_t trunkValue = CSTATrunkNumberFromDevice(calling);
    Call* call = FindQueuedCall(peripheral, event.connection, trunkValue);
    // Remembered here because call is no longer null after creation, while the CTI notification at
    // the end still has to tell a new call from a known one.
    const bool newCall = call == nullptr;
    if (newCall) {
        const QVOCtrlBlock* block = GetGlobalInformation()->PeekQVOCtrlBlock();
        // Without a control block nothing is reported, but the call is still created below.
        if (state != kStateInitiate && block != nullptr && block->GetReportUnknownQueuedCalls() != 0)
            CSTAReportUnknownCall(kEventUnknownQueuedCall, peripheral.GetPeripheralID(),
                                  event.connection.callID, trunkValue, called.deviceID, service);
        call = CSTAAddActiveCall(event.handler, peripheral, event.connection, false);
        if (call == nullptr) return true;
        // The source connection starts with state 5 even when the event itself reported state 1.
        call->SetSourceConnection(&event.connection, nullptr, -1, -1, LT_UNKNOWN, 0, kStateQueued, 0);
        call->SetPeripheralCallType(DBCD_ACD_IN);
        // This has to precede CSTAAssignTarget, which reads the call's DNIS to decide whether to
        // take one from the target or the called device.
        TakeCalledDeviceAsDNIS(peripheral, *call, called);
        CSTAAssignTrunkToCall(peripheral, *call, trunkValue);
        // A station in part 4 makes the call internal: status 1, no inbound mark, and 0 as the
        // incoming argument. Any other device gives status 0, the inbound mark and 1.
        const bool internal = IsStationDevice(ReadBodyDevice(*event.image, PartOffset(*layout, 4)));
        call->SetInternalCallStatus(internal ? 1 : 0);
        if (!internal) call->SetInboundCall();
        CSTAAssignTarget(call, peripheral, calling, called, service, internal ? 0 : 1);
    } else {
        const QTFCtrlBlock* qtf = CSTAGetQTFCtrlBlock(&peripheral);
        // Service number 0 is accepted here. Without a QTF block, or with the setting at 0, a
        // known call keeps the target it has.
        if (service >= 0 && qtf != nullptr && qtf->GetQueuedEventsAssignNewTarget() != 0)
            call->AssignTarget(service, call->IsInboundCall() ? 1 : 0, 0);
        // A known call that already has a trunk skips the DNIS step too, even if its DNIS is
        // empty. The mask governs the trace alone, not the assignment.
        if (call->GetTrunk() == nullptr) {
            if (call_env::TraceMaskBit(0x2))
                LNQTraceMessage(
                    "CSTAQueuedEvent: Trunk not assigned to CallID=%d (callingIDType=%d, callingDev=%s).",
                    call->GetCallID(), calling.deviceIDType, calling.deviceID);
            TakeCalledDeviceAsDNIS(peripheral, *call, called);
            CSTAAssignTrunkToCall(peripheral, *call, trunkValue);
        }
    }
    event.call = call;
    const ConnectionIDRef connection(event.connection);
    // A VRU's call of a simplified deployment that is already queued, or queued at the IVR through its VRU
    // component, stays as the IVR keeps it.
    const int32_t kq = call_env::KQClientType();
    if ((kq == 51 || kq == 54) && peripheral.GetClientType() == 13) {
        // Leaving here avoids a second SetQueued and a second relay for the same wait. Type 54
        // takes this exit too, but without a trace.
        if (call->GetState() == CS_QUEUED) {
            if (kq == 51 && call_env::TraceSimplified())
                LNQTraceMessage(
                    "CSTAQueuedEvent.1 - !INFORM! - IGNORED CID:%d(0x%x) PID:%d is already queued.",
                    call->GetCallID(), static_cast<uint32_t>(call->GetCallID()),
                    peripheral.GetPeripheralID());
            return true;
        }
        // The call is queued once without a skill group, so the groups named by the queue device
        // are not applied and the CTI clients are not told.
        if (call->HasVRUComponent() && GetIVRCallPorts().IsQueuedAtIVR(*call)) {
            call->SetQueued(&connection, -1, 0, 0, 0);
            return true;
        }
    }
    const std::vector<int32_t> groups =
        CSTAQueuedSkillGroups(ReadBodyDevice(*event.image, PartOffset(*layout, 1)));
    // Group -1 stands for no skill group, so the call is still queued when the device names none.
    if (groups.empty()) {
        call->SetQueued(&connection, -1, 0, 0, 0);
    } else {
        for (int32_t group : groups) call->SetQueued(&connection, group, 0, 0, 0);
    }
    if (!csta_handlers::CTIServersConfigured() || !CSTAIsCTIRelayCall(*call)) return true;
    CSTANotifyCreatedOrUpdate(*call, newCall);
    // The cap limits what is reported, not what is queued: with 25 groups the call is queued to
    // 25, and 20 are relayed.
    const size_t reported =
        groups.size() < kQueuedSkillGroupsReported ? groups.size() : kQueuedSkillGroupsReported;
    // The array has room for 4 + 2 * 20 = 44 values, which is why the loop below must run to
    // reported and not to groups.size().
    int32_t arguments[4 + 2 * kQueuedSkillGroupsReported] = {};
    int32_t serviceTarget = -1;
    CSTAServiceArguments(*call, service, &arguments[0], &serviceTarget);
    arguments[1] = serviceTarget;
    arguments[2] = QueuedNowElement(*call);
    arguments[3] = static_cast<int32_t>(reported);
    // Each group adds its number and its skill target id. Groups 12 and 31 fill slots 4 to 7, slot
    // 3 holds 2, and 8 arguments are sent.
    for (size_t i = 0; i < reported; ++i) {
        arguments[4 + 2 * i] = groups[i];
        arguments[5 + 2 * i] = GetTerminationTargets().SkillGroupSkillTargetID(peripheral, groups[i]);
    }
    SendCTICSTAMessage(&event.connection, static_cast<int32_t>(4 + 2 * reported), arguments, *event.image,
                       call, nullptr, nullptr);
    return true;
}

}  // namespace queued

bool CSTAQueuedEvent(CstaEventContext& event) {
    return queued::Queued(event);
}

int32_t CSTAQueuedNowElement(const Call& call) {
    return queued::QueuedNowElement(call);
}
