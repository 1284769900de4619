/*
 * Turns a list of skill target ids into a change of the model call's queue membership and one
 * made-up CSTA message for the CTI clients. Both reports take the same path: copy the call's
 * source connection, resolve the ids to skill groups, change the call group by group, fill the
 * argument array and send the image. A queue report may first run two made-up clearing events
 * through the normal CSTA event handling, which can end the call, so the call pointer is only used
 * again after a fresh lookup. The resolved groups, not the caller's raw list, feed the call, the
 * arguments and the dequeue record, which keeps the three consistent.
 */
#include "events/call_periphery/vru_queue_reports.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

#include "events/call_road/csta_call_steps.h"
#include "events/cti_relay/call_cleared_simulation.h"
#include "events/cti_relay/cti_csta_relay.h"
#include "events/dispatch/csta_dispatcher.h"
#include "events/dispatch/csta_event_body.h"
#include "events/dispatch/csta_lookups.h"
#include "foundation/lnq/lnq.h"
#include "messages/peripheral/csta/csta_event_template.h"
#include "messages/peripheral/csta/private_data.h"
#include "model/agent/seams/agent_config_peripheral.h"
#include "model/call/call.h"
#include "model/call/data/call_environment.h"
#include "model/call/termination/termination_services.h"
#include "model/peripheral/peripheral.h"
#include "model/peripheral/tables/service_perform.h"
#include "model/peripheral/tables/service_statistics_hooks.h"
#include "platform/byte_order.h"

namespace {

constexpr int32_t kVoiceMRD = 1;
constexpr int32_t kStateQueued = 5;
constexpr uint16_t kConnectionCleared = 56;
constexpr uint32_t kElementCallsQueuedNow = 12;
constexpr int32_t kNoStatistics = -1;

// Traces of the reports are written in the processes of an IVR's call manager (client types 51 and 52).
bool CallManagerProcess() {
    const int32_t kq = call_env::KQClientType();
    return kq == 51 || kq == 52;
}

bool SimplifiedTrace() {
    return CallManagerProcess() && call_env::TraceSimplified();
}

// Returns a copy, so the caller still holds the connection after the call changes state.
CSTAConnectionRecord SourceConnection(const Call& call) {
    CSTAConnectionRecord record;
    call.GetSourceConnection().GetConnectionID(&record);
    return record;
}

// The text must not be null, so callers test it first. A text longer than the device id field is
// cut and still terminated.
CSTAExtendedDevice ProvidedDevice(const char* text, int32_t type) {
    CSTAExtendedDevice device;
    std::snprintf(device.deviceID, sizeof device.deviceID, "%s", text);
    device.deviceIDType = type;
    device.deviceIDStatus = kDeviceIDProvided;
    return device;
}

bool HasText(const char* text) {
    return text != nullptr && text[0] != '\0';
}

// The four leading arguments: the call's service (peripheral number, skill target id, calls queued now), or
// three -1 without a service; then the number of skill groups.
void ServiceArguments(const Call& call, int32_t groups, int32_t* arguments) {
    // The cast gives null both for a call without a service and for a service of another class; in
    // either case the values looked up here are dropped and -1 is passed on.
    int32_t number = -1, skillTarget = -1;
    CSTAServiceArguments(call, -1, &number, &skillTarget);
    auto* service = dynamic_cast<ServicePerform*>(call.GetService());
    arguments[0] = service != nullptr ? number : -1;
    arguments[1] = service != nullptr ? skillTarget : -1;
    arguments[2] = service != nullptr ? service->GetElement(kElementCallsQueuedNow) : kNoStatistics;
    arguments[3] = groups;
}

// A made-up event processed as one of the QTF's; its own image (the caller's may be in use).
void ProcessMadeUpEvent(const CSTAImage& image) {
    CSTAEvent(image, image.Area2());
}

// The image is zeroed before the header and the two private-data areas are set up, so body fields
// a caller does not write stay zero.
std::unique_ptr<CSTAImage> NewEventImage(const Peripheral& peripheral, uint16_t type) {
    auto image = std::make_unique<CSTAImage>();
    std::memset(image->bytes, 0, sizeof image->bytes);
    image->SetHeader(static_cast<uint16_t>(peripheral.GetPeripheralID()), kCSTAClassUnsolicited, type);
    image->SetInvokeIDs(-1, -1);
    InitPrivateData(image->Area1());
    InitPrivateData(image->Area2());
    return image;
}

// The VRU leg of an alerting call-manager call ends before the call is queued: a made-up connection-cleared
// event (redirected) and call-cleared event of that leg. → the call, or none when the clearing ended it.
Call* ClearVRULeg(Peripheral& peripheral, Call& call) {
    // The id is kept by value because the call may no longer exist once the first event has been
    // processed.
    const int32_t callID = call.GetCallID();
    if (call_env::TraceSimplified())
        LNQTraceMessage(
            "ReportQueueEvent !WARNING! - Received VRU_QUEUED_EVENT for Call %ld (0x%x) in Alerting state.",
            static_cast<long>(callID), static_cast<uint32_t>(callID));
    const CSTAConnectionRecord source = SourceConnection(call);
    auto cleared = NewEventImage(peripheral, kConnectionCleared);
    const CSTAEventBodyLayout& layout = *FindBodyLayout(kConnectionCleared);
    WriteBodyConnection(*cleared, PartOffset(layout, 0), source);
    // The releasing side is given as the alerting agent's extension; the caller has already
    // checked that it is not empty.
    WriteBodyDevice(*cleared, PartOffset(layout, 1),
                    ProvidedDevice(call.GetAlertingConnection().GetAgentExtension(), 0));
    WriteBodyInt32(*cleared, LocalConnectionInfoOffset(layout), -1);
    WriteBodyInt32(*cleared, CauseOffset(layout), kVRULegRedirected);
    ProcessMadeUpEvent(*cleared);
    // Only the address is compared here. The call is not touched until the lookup returns the same
    // object, since the event just processed may have ended it.
    Call* still = CSTAGetCallByCallID(peripheral, callID);
    if (still != &call) return nullptr;
    call.MarkDummyConnectionClearedFired();
    auto callCleared = std::make_unique<CSTAImage>();
    // If the image cannot be built, the call goes on to be queued with only its connection-cleared
    // event made, and the call-cleared flag stays unset.
    if (!BuildCallClearedImage(static_cast<uint16_t>(peripheral.GetPeripheralID()), callID,
                               kVRULegCallCleared, callCleared.get()))
        return &call;
    ProcessMadeUpEvent(*callCleared);
    still = CSTAGetCallByCallID(peripheral, callID);
    if (still != &call) return nullptr;
    // The QTF's own call-cleared event of this leg, which follows, is then absorbed.
    call.MarkDummyCallClearedFired();
    return &call;
}

const char* ConnectionStateName(int32_t state) {
    static const char* const kNames[] = {"CS_NONE",    "CS_NULL", "CS_INITIATE", "CS_ALERTING",
                                         "CS_CONNECT", "CS_HOLD", "CS_QUEUED",   "CS_FAIL"};
    // The table starts at state -1, hence the shift by one: -1 gives entry 0 (CS_NONE) and 6 gives
    // entry 7 (CS_FAIL).
    return state >= -1 && state <= 6 ? kNames[state + 1] : "UnkownState";
}

}  // namespace

VRUReportedGroups VRUReportedSkillGroups(Peripheral& peripheral, const int32_t* skillTargetIDs,
                                         int32_t count) {
    VRUReportedGroups groups;
    if (skillTargetIDs == nullptr) return groups;
    // A count of 25 becomes 20 and a negative one becomes 0, which also bounds the result arrays,
    // as each id adds at most one entry.
    const int32_t used = std::clamp<int32_t>(count, 0, kVRUQueueReportGroupsMax);
    bool defaultUsed = false;
    for (int32_t i = 0; i < used; ++i) {
        int32_t id = skillTargetIDs[i];
        TerminationAgent agent;
        if (GetTerminationAgents().FindAgentBySkillTargetID(peripheral, id, &agent)) {
            // An agent stands for the default skill group of the voice domain, once per report.
            if (defaultUsed) continue;
            // Set before the default group is known to exist, so if it cannot be found, later
            // agents are skipped as well. For example, agent, agent, group 5003 gives the default
            // group and then 5003. Only agents are merged this way: a skill group listed twice is
            // reported twice.
            defaultUsed = true;
            id = GetAgentConfigPeripheral().FindDefaultSkillGroupSkillTargetID(peripheral, kVoiceMRD);
        }
        int32_t number = -1;
        // The count moves on only for a group that was found, so skipped ids leave no gaps and
        // both arrays stay paired by index.
        if (id == -1 || !GetServiceStatisticsHooks().FindSkillGroup(peripheral, id, &number)) continue;
        groups.numbers[groups.count] = number;
        groups.skillTargetIDs[groups.count] = id;
        ++groups.count;
    }
    return groups;
}

void BuildVRUDequeueRecord(const CSTAConnectionRecord& source, const int32_t* skillTargetIDs, int32_t count,
                           uint8_t out[kVRUDequeueRecordSize]) {
    // Zeroing first leaves the unused group slots and the rest of the record at zero.
    std::memset(out, 0, kVRUDequeueRecordSize);
    const int32_t n = std::clamp<int32_t>(count, 0, kVRUQueueReportGroupsMax);
    platform::StoreU32(out, static_cast<uint32_t>(kVRUDequeueNotification));
    WriteConnectionRecord(source, out + kVRUDequeueConnection);
    platform::StoreU32(out + kVRUDequeueConnectionInfo, static_cast<uint32_t>(-1));
    platform::StoreU32(out + kVRUDequeueNumGroups, static_cast<uint32_t>(n));
    // With three ids they land at offsets 84, 88 and 92. With a count of zero the list is never
    // read, so it may then be null.
    for (int32_t i = 0; i < n; ++i)
        platform::StoreU32(out + kVRUDequeueGroups + 4 * static_cast<size_t>(i),
                           static_cast<uint32_t>(skillTargetIDs[i]));
}

void ReportQueueEvent(const int32_t* skillTargetIDs, int32_t count, Peripheral& peripheral, Call* call,
                      const char* queueText) {
    if (call == nullptr) {
        if (SimplifiedTrace())
            LNQTraceMessage("ReportQueueEvent !WARNING! - Received VRU_QUEUED_EVENT for an invalid call");
        return;
    }
    // A call-manager call still alerting at an agent: its VRU leg is cleared first.
    if (CallManagerProcess() && call->GetState() == CS_ALERTING &&
        HasText(call->GetAlertingConnection().GetAgentExtension())) {
        const int32_t callID = call->GetCallID();
        call = ClearVRULeg(peripheral, *call);
        if (call == nullptr) {
            LNQTraceMessage("ReportQueueEvent !WARNING! - Call %ld ended with its VRU leg; not queued.",
                            static_cast<long>(callID));
            return;
        }
    }
    auto image = std::make_unique<CSTAImage>();
    PrepareCSTAEventTemplate(*image, static_cast<uint16_t>(peripheral.GetPeripheralID()), CSTA_QUEUED);
    // Read after the leg clearing above, so the event carries the connection the call has now.
    const CSTAConnectionRecord source = SourceConnection(*call);
    WriteBodyConnection(*image, kCSTAQueuedConnection, source);
    if (queueText != nullptr)
        WriteBodyDevice(*image, kCSTAQueuedQueue, ProvidedDevice(queueText, kVRUQueueDeviceType));
    if (HasText(call->GetANI()))
        WriteBodyDevice(*image, kCSTAQueuedCallingDevice, ProvidedDevice(call->GetANI(), 0));
    // When neither text is present, the field keeps what the event template put there.
    const char* redirection = HasText(call->GetACDDevice()) ? call->GetACDDevice() : call->GetDNIS();
    if (HasText(redirection))
        WriteBodyDevice(*image, kCSTAQueuedLastRedirectionDevice, ProvidedDevice(redirection, 0));
    WriteBodyInt32(*image, kCSTAQueuedLocalConnectionInfo, kStateQueued);
    WriteBodyInt32(*image, kCSTAQueuedCause, -1);

    const VRUReportedGroups groups = VRUReportedSkillGroups(peripheral, skillTargetIDs, count);
    const ConnectionIDRef connection(source);
    // Four leading slots and up to 20 pairs make 44. With two groups, slots 4 and 5 hold the first
    // number and id, slots 6 and 7 the second, and 8 arguments are sent.
    int32_t arguments[4 + 2 * kVRUQueueReportGroupsMax] = {};
    for (int32_t i = 0; i < groups.count; ++i) {
        call->SetQueued(&connection, groups.numbers[i], 0, 0, 0);
        arguments[4 + 2 * i] = groups.numbers[i];
        arguments[5 + 2 * i] = groups.skillTargetIDs[i];
    }
    // Runs after the loop, so the calls-queued-now figure is read once the call has joined its
    // groups.
    ServiceArguments(*call, groups.count, arguments);
    platform::StoreU16(image->Fixed() + kCSTAQueuedNumberQueued, static_cast<uint16_t>(groups.count));
    const int32_t argumentCount = 4 + 2 * groups.count;
    if (SimplifiedTrace()) {
        CSTATraceCallEventReport(*image, CSTA_QUEUED);
        LNQTraceMessage("ReportQueueEvent - !INFORM! - WLKCID:%d(0x%x) on PID:%d is QUEUED.",
                        call->GetCallID(), static_cast<uint32_t>(call->GetCallID()),
                        peripheral.GetPeripheralID());
        for (int32_t i = 0; i < argumentCount; ++i) LNQTraceMessage("     args[%d]:%d", i, arguments[i]);
    }
    // Sent even when no id resolved to a skill group; the message then has just the four leading
    // arguments and a number queued of 0.
    SendCTICSTAMessage(&source, argumentCount, arguments, *image, call, nullptr, nullptr);
}

void ReportDeQueueEvent(const int32_t* skillTargetIDs, int32_t count, Peripheral& peripheral, Call* call) {
    if (call == nullptr) return;
    auto image = std::make_unique<CSTAImage>();
    PrepareCSTAEventTemplate(*image, static_cast<uint16_t>(peripheral.GetPeripheralID()), CSTA_PRIVATE);
    // Copied before the call can go to the null state below, so the record and the message still
    // name its connection.
    const CSTAConnectionRecord source = SourceConnection(*call);
    const VRUReportedGroups groups = VRUReportedSkillGroups(peripheral, skillTargetIDs, count);
    int32_t arguments[4 + 2 * kVRUQueueReportGroupsMax] = {};
    for (int32_t i = 0; i < groups.count; ++i) {
        arguments[4 + 2 * i] = groups.numbers[i];
        arguments[5 + 2 * i] = groups.skillTargetIDs[i];
        call->RemoveQueuedSkillGroups(groups.numbers[i]);
    }
    // The test is on the groups the call still has, not on the list: a call queued to three groups
    // and taken out of two keeps its state.
    if (call->GetNumQueuedSkillGroups() == 0) call->SetNull();
    ServiceArguments(*call, groups.count, arguments);
    uint8_t record[kVRUDequeueRecordSize];
    BuildVRUDequeueRecord(source, groups.skillTargetIDs, groups.count, record);
    // Emptying the area first makes the dequeue record its only content.
    InitPrivateData(image->Area2());
    AppendPrivateData(image->Area2(), record, sizeof record, kPrivateArea2Size);
    if (SimplifiedTrace()) {
        std::string list;
        // The longest entry, eight hex digits and an eleven-character decimal, takes 24 characters
        // plus the terminator.
        char one[32];
        for (int32_t i = 0; i < groups.count; ++i) {
            std::snprintf(one, sizeof one, "0x%x(%d),", static_cast<uint32_t>(groups.skillTargetIDs[i]),
                          groups.skillTargetIDs[i]);
            list += one;
            // Breaks the traced list after every fifth group.
            if ((i + 1) % 5 == 0) list += "\n           ";
        }
        LNQTraceMessage(
            "ReportDeQueueEvent - Connection=(CallID=%d Device=%s Type=%s) ConnectionInfo=%s NumGroups=%d\n"
            "               Groups=%s",
            source.callID, source.deviceID,
            source.deviceIDType == 0   ? "Static"
            : source.deviceIDType == 1 ? "Dynamic"
                                       : "Unknown",
            ConnectionStateName(-1), groups.count, list.c_str());
    }
    // Unlike the queued event, this one also hands over the private-data area, because the dequeue
    // record travels there.
    SendCTICSTAMessage(&source, 4 + 2 * groups.count, arguments, *image, call, image->Area2(), nullptr);
}
