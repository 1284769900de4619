/*
 * Applies three connection events of a TDM switch (call originated, call queued, service
 * initiated) to the call model and passes the outcome on to the CTI clients. Each handler first
 * leaves the event to the common handlers when it has no peripheral or a client type kept there.
 * Otherwise it reads devices and state from the event body, takes the values already parsed into
 * the TdmCstaEvent, and finds the call or adds one. The call found or added is stored in the event
 * context before its state is set, and the relay comes last, so clients see the updated call. An
 * originated or service initiated event stops before its state change when the call's transfer has
 * already fired.
 */
#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "controller/global_information.h"
#include "controller/global_object.h"
#include "controller/qvo_ctrl_block.h"
#include "events/agent_line/csta_agent_steps.h"
#include "events/call_road/csta_call_cleared.h"
#include "events/call_road/csta_call_handlers.h"
#include "events/call_road/csta_call_handlers_seams.h"
#include "events/call_road/csta_call_steps.h"
#include "events/call_road/csta_handler_support.h"
#include "events/call_road/csta_queued.h"
#include "events/call_road/csta_target_assignment.h"
#include "events/cti_relay/cti_csta_relay.h"
#include "events/dispatch/csta_event_body.h"
#include "events/dispatch/csta_lookups.h"
#include "flavour/tdm/connection/tdm_connection_events.h"
#include "flavour/tdm/connection/tdm_connection_support.h"
#include "foundation/ctrl_trace/ctrl_trace.h"
#include "foundation/lnq/lnq.h"
#include "foundation/lnq/lnq_event.h"
#include "messages/peripheral/csta/csta_private_data.h"
#include "model/call/call.h"
#include "model/call/data/call_environment.h"
#include "model/call/data/call_type_config.h"
#include "model/call/termination/termination_services.h"
#include "model/peripheral/peripheral.h"
#include "model/peripheral/qtf_link/qtf_ctrl_block.h"
#include "model/trunk/trunk.h"
#include "platform/byte_order.h"

namespace tdm_originating_local {

using csta_handlers::CTIServersConfigured;

// The event numbers select the body layout and are handed to the call lookups, the pre-call flags
// and the consult update, so each handler must use its own one throughout.
constexpr uint16_t kOriginated = 63;
constexpr uint16_t kQueued = 64;
constexpr uint16_t kServiceInitiated = 66;
// A queued event in this local state is left out of the unknown-call report, though its call is
// still added.
constexpr int32_t kStateInitiate = 1;
constexpr int32_t kLineTypeSilentMonitor = 9;
constexpr int32_t kTraceEventInitiated = 9;
constexpr int32_t kTraceStateInitiatedTalking = 4;

// Tells whether a new queued call already carries a type that must not be overwritten with the
// plain inbound one. Types 17 and 30 match, for example, while 19 and 38 do not.
bool IsDialerCallType(int32_t type) {
    return type == 7 || type == 17 || type == 18 || (type >= 27 && type <= 37);
}

// A skill group of -1 means none and is passed through as target -1 without a lookup.
int32_t SkillGroupTarget(Peripheral& peripheral, int32_t skillGroup) {
    return skillGroup == -1 ? -1 : GetTerminationTargets().SkillGroupSkillTargetID(peripheral, skillGroup);
}

// A consult call whose transfer the network already reported changes nothing more (traced with TraceNCT).
bool BlockedByFiredTransfer(const Call& call, const char* text) {
    // The caller must return at once on true, before it changes the connection state or relays
    // anything.
    if (!CSTAIsTransferFired(&call)) return false;
    if (tdm_connection::TraceNCT()) {
        const Call* original = call.GetConsultationOriginalCall();
        // The text is used as the format, so it must hold exactly two %ld fields: the consult
        // call's id, then the original call's id, or -1 when there is no original.
        LNQTraceMessage(text, static_cast<long>(call.GetCallID()),
                        static_cast<long>(original != nullptr ? original->GetCallID() : -1));
    }
    return true;
}

// A station's extension as the instrument port number (automatic base); -1 past 64 bits.
int64_t PortNumber(const char* text) {
    // strtoll sets errno only on failure and never clears it, so a stale ERANGE would otherwise
    // turn a good number into -1.
    errno = 0;
    // Base 0 lets the prefix choose the base: "4001" gives 4001, "0x1F" gives 31 and "010" gives
    // 8. Reading stops at the first character that does not fit, and a text without a leading
    // number gives 0.
    const long long number = std::strtoll(text, nullptr, 0);
    return errno == ERANGE ? -1 : number;
}

// The four integers of a relay that carry a 16-byte text (at most 15 characters, zero-filled).
void PackExtension(const std::string& extension, int32_t* slots) {
    // The zero fill pads short texts, and as at most 15 characters are copied the last byte stays
    // zero and ends the text.
    uint8_t bytes[16] = {};
    std::memcpy(bytes, extension.data(), extension.size() < 15 ? extension.size() : 15);
    // Slot i takes bytes 4i to 4i+3, so "4001" fills slot 0 alone and slots 1 to 3 are 0. The
    // caller must provide room for four slots.
    for (int i = 0; i < 4; ++i) slots[i] = static_cast<int32_t>(platform::LoadU32(bytes + 4 * i));
}

void TellCTIClients(const CstaEventContext& event, Call& call, bool newCall, int32_t count,
                    const int32_t* arguments) {
    // Without CTI servers neither the created-or-updated notice nor the message goes out.
    if (!CTIServersConfigured()) return;
    // The notice goes first, so that clients have heard of the call before the event that refers
    // to it.
    CSTANotifyCreatedOrUpdate(call, newCall);
    SendCTICSTAMessage(&event.connection, count, arguments, *event.image, &call, nullptr, nullptr);
}

// The unknown-call event of a queued call, with the VarBlock of an Aspect record after the text.
void ReportUnknownQueuedCall(Peripheral& peripheral, const TdmCstaEvent& tdm, int32_t trunk,
                             const CSTAExtendedDevice& called) {
    const CstaEventContext& event = *tdm.context;
    char head[82];
    std::snprintf(head, sizeof head, "%s\\%d\\", called.deviceID, tdm.values.service);
    std::string text = head;
    // The variables follow the second backslash, as in 4001\12\a,,c. The comma is written for an
    // empty variable too, so each one keeps its position.
    if (tdm.interpretation == AcdInterpretation::kAspect && tdm.values.variablesPresent) {
        for (size_t i = 0; i < kAcdVariableCount; ++i) {
            if (i != 0) text += ',';
            text += tdm.values.variables[i];
        }
    }
    LNQEventI3S1(kEventUnknownQueuedCall, 0, 0, peripheral.GetPeripheralID(), event.connection.callID, trunk,
                 text.c_str());
}

// The state a connection event leaves the call in: alerting, connected (only when `connect`; else the
// source connection connects), queued, failed; other states clear the alerting data.
void ApplyState(Call& call, const CstaEventContext& event, int32_t state, const char* extension, int32_t line,
                int32_t lineType, int32_t skillGroup, bool mayConnect, bool connect) {
    // The queued and failed steps take this reference form of the connection, while the others
    // take the event's own record.
    const ConnectionIDRef connection(event.connection);
    switch (state) {
        case CS_ALERTING:
            call.SetAlerting(&event.connection, extension, line, lineType, skillGroup, 0);
            break;
        // A held local connection is treated here like a connected one.
        case CS_CONNECT:
        case CS_HOLD:
            // Without mayConnect the event leaves the call's connections as they are, which
            // protects a known call from an event about another connection.
            if (!mayConnect) break;
            if (connect)
                call.SetConnected(&event.connection, extension, skillGroup, line, lineType, 0);
            else
                call.SetSourceConnection(&event.connection, extension, skillGroup, line, lineType, 0,
                                         CS_CONNECT, 0);
            break;
        // The queue times are passed as 0, because the events handled through this function supply
        // none to it.
        case CS_QUEUED:
            call.SetQueued(&connection, skillGroup, 0, 0, 0);
            break;
        case CS_FAIL:
            call.SetFailed(&connection);
            break;
        default:
            call.ClearAlertingConnection();
            break;
    }
}

}  // namespace tdm_originating_local

using namespace tdm_originating_local;

// Finds or creates the call, fills in its caller, trunk and target data, then applies the local
// connection state. A known call skips the creation block but still gets the outbound trunk, port,
// digits and consult updates below.
void TdmOriginatedEvent(TdmCstaEvent& tdm, CstaEventHandlers& common) {
    CstaEventContext& event = *tdm.context;
    const int32_t clientType = tdm.clientType;
    if (event.peripheral == nullptr || tdm_connection::KeepsCommonHandling(clientType)) {
        common.Handle(event);
        return;
    }
    Peripheral& peripheral = *event.peripheral;
    const CSTAEventBodyLayout& layout = *FindBodyLayout(kOriginated);
    const int32_t state = ReadBodyInt32(*event.image, LocalConnectionInfoOffset(layout));
    const CSTAExtendedDevice calling = ReadBodyDevice(*event.image, PartOffset(layout, 1));
    const CSTAExtendedDevice called = ReadBodyDevice(*event.image, PartOffset(layout, 2));
    const AcdWorkingValues& values = tdm.values;
    // Line handle, line type and digits are copied because the interpretation may replace them
    // just below, while the parsed values stay unchanged.
    int32_t line = values.lineHandle;
    int32_t lineType = values.lineType;
    std::string digitsDialed = values.digitsDialed;
    // A VRU call is given no line handle and line type 1, whatever was parsed.
    if (tdm.interpretation == AcdInterpretation::kVRU) {
        line = -1;
        lineType = 1;
    } else if (tdm.interpretation == AcdInterpretation::kPD && IsDeviceIDProvided(called)) {
        // With generic private data, the called device of the event body takes precedence over the
        // parsed digits when it is provided.
        digitsDialed = called.deviceID;
    }
    PreCallFlags flags;
    flags.ReadFromPrivateData(kOriginated, event.area2, clientType);
    // The connection is tried first. Only when it finds nothing does the call already in the event
    // context count, after the consult rule has been applied to it.
    Call* call = CSTAFindCallByConnection(peripheral, kOriginated, event.connection, -1);
    if (call == nullptr) call = CSTAApplyConsultRule(peripheral, event.call);
    // The calling station gives the ANI and the instrument port; a calling trunk its trunk and group.
    std::string extension;
    int64_t port = -1;
    // A separate flag tells whether the calling device gave a port at all; without it the call's
    // instrument port number is left untouched.
    bool havePort = false;
    int32_t trunkValue = -1;
    int32_t trunkGroup = -1;
    if (IsDeviceIDProvided(calling)) {
        if (calling.deviceIDType == 0) {
            extension = calling.deviceID;
            if (!extension.empty()) {
                port = PortNumber(extension.c_str());
                havePort = true;
            }
        } else if (IsTrunkDevice(calling)) {
            // The trunk number doubles as the port. When the device yields none (-1), havePort
            // stays false, and the trunk group stays -1 unless the peripheral knows the trunk.
            trunkValue = CSTATrunkNumberFromDevice(calling);
            port = trunkValue;
            havePort = trunkValue != -1;
            if (const Trunk* trunk = peripheral.FindTrunkByPeripheralNumber(trunkValue))
                trunkGroup = trunk->GetTrunkGroupPeripheralNumber();
        }
    }
    // The calls below get a null pointer, not an empty text, when there is no extension. The
    // pointer refers into extension, which must therefore stay unchanged until the handler ends.
    const char* extensionText = extension.empty() ? nullptr : extension.c_str();
    const bool newCall = call == nullptr;
    if (newCall) {
        call = CSTAAddActiveCall(event.handler, peripheral, event.connection, false);
        if (call == nullptr) return;
        if (flags.GetPreCallFlag() != 0) call->MakeShadowCall();
        call->SetCTICall(flags.GetCTICallFlag());
        call->SetTerminationCall(flags.GetTerminationCallFlag());
        call->SetSourceConnection(&event.connection, extensionText, values.skillGroup, line, lineType, 0,
                                  state, 0);
        // The port map lookup gets its own copy of the skill group. The steps after this block go
        // on with the parsed group.
        int32_t skillGroup = values.skillGroup;
        int32_t internal = 0;
        // A result of 0 means the dialer port map did not set the call type, so it is derived from
        // the line type, which also tells whether the line is internal. A call typed by the map
        // counts as not internal and gets no service target here.
        if (CSTASetPeripheralCallTypeFromDialerPortMap(peripheral, *call, extensionText, &skillGroup) == 0) {
            bool internalLine = false;
            call->SetPeripheralCallType(TdmConnectionCallType(lineType, &internalLine));
            internal = internalLine ? 1 : 0;
            if (values.service != -1) call->AssignTarget(values.service, internal == 0 ? 1 : 0, 0);
        }
        call->SetInternalCallStatus(internal);
        CSTAAssignTrunkToCall(peripheral, *call, trunkValue);
        if (extensionText != nullptr) call->SetANI(extensionText);
    }
    // Stored before the transfer check, so the event context names the call even when the rest of
    // the event is blocked.
    event.call = call;
    if (BlockedByFiredTransfer(
            *call,
            "CSTAOriginatedEvent !INFORM! - KWV Tx event already sent for NBT, Blocking "
            "OriginatedEvent Event. CallID(ConsultCall)=%ld, CallID(ConsultOriginalCall)=%ld"))
        return;
    // The call's own DNIS is handed back in, so that only the trunk group is new here; the group
    // is -1 when the caller is not a known trunk.
    call->SetPeripheralTarget(trunkGroup, call->GetDNIS(), -1);
    call->AssignOutboundTrunk(called.deviceID, called.deviceIDType, called.deviceIDStatus, 1);
    if (havePort) call->SetInstrumentPortNumber(port);
    // VRU and DMS100 calls connect at their source; the others only set the source connection.
    const bool connect = clientType == 13 || tdm.interpretation == AcdInterpretation::kDMS100;
    // A new call may always connect. A known one may do so only when comparing its source
    // connection with the event's gives 0.
    const bool mayConnect = newCall || call->GetSourceConnection().Compare(&event.connection) == 0;
    ApplyState(*call, event, state, extensionText, line, lineType, values.skillGroup, mayConnect, connect);
    // Empty parsed texts are skipped here and for the digits below, so they cannot wipe what the
    // call already holds.
    if (!values.userToUser.empty()) call->SetUserToUser(values.userToUser.c_str());
    if (!digitsDialed.empty()) call->SetDigitsDialed(digitsDialed.c_str(), 0);
    // For these two client types the extension fills in a missing ANI on a known call too, but
    // never replaces one that is there.
    if (clientType == 49 || clientType == 50) {
        const char* ani = call->GetANI();
        if ((ani == nullptr || ani[0] == '\0') && extensionText != nullptr) call->SetANI(extensionText);
    }
    CSTAUpdateConsultativeCallsContext(
        peripheral, call, tdm_connection::RecordOf(values.consultationsOrigCall), kOriginated, 0);
    int32_t serviceNumber = -1;
    int32_t serviceTarget = -1;
    CSTAServiceArguments(*call, values.service, &serviceNumber, &serviceTarget);
    // The order is fixed for the receiver: line, line type, service number, service target, skill
    // group, and the skill group's target.
    const int32_t arguments[6] = {
        line,          lineType,          serviceNumber,
        serviceTarget, values.skillGroup, SkillGroupTarget(peripheral, values.skillGroup)};
    TellCTIClients(event, *call, newCall, 6, arguments);
}

// Finds the call by up to three lookups or creates it, then queues it to each skill group the
// event lists. Client type 13 is left to the common handler here, unlike in the other two
// handlers.
void TdmQueuedEvent(TdmCstaEvent& tdm, CstaEventHandlers& common) {
    CstaEventContext& event = *tdm.context;
    const int32_t clientType = tdm.clientType;
    if (event.peripheral == nullptr || tdm_connection::KeepsCommonHandling(clientType) || clientType == 13) {
        common.Handle(event);
        return;
    }
    Peripheral& peripheral = *event.peripheral;
    const CSTAEventBodyLayout& layout = *FindBodyLayout(kQueued);
    const int32_t state = ReadBodyInt32(*event.image, LocalConnectionInfoOffset(layout));
    const CSTAExtendedDevice calling = ReadBodyDevice(*event.image, PartOffset(layout, 2));
    const CSTAExtendedDevice called = ReadBodyDevice(*event.image, PartOffset(layout, 3));
    const AcdWorkingValues& values = tdm.values;
    const int32_t service = values.service;
    // Both times are copied because the delay is cleared below once it has been counted into the
    // start of a new call.
    int32_t secondsBeforeQueued = values.secondsBeforeQueued;
    int32_t secondsDelayTime = values.secondsDelayTime;
    const int32_t trunkValue = CSTATrunkNumberFromDevice(calling);
    Call* call = nullptr;
    // An ATT queued event of a conference names the conference's call id alone.
    if (clientType == 1 || clientType == 12) {
        Call* byID = CSTAFindCallByCallID(peripheral, kQueued, event.connection.callID, -1);
        // A call found by its id alone is accepted at this point only if it is a conference
        // controller; otherwise the lookup by connection decides.
        if (byID != nullptr && byID->IsConferenceControllerCall()) call = byID;
    }
    // The connection is the closer match and is tried before the call id alone, whose result must
    // still pass through the consult rule.
    if (call == nullptr) call = CSTAFindCallByConnection(peripheral, kQueued, event.connection, trunkValue);
    if (call == nullptr)
        call = CSTAApplyConsultRule(
            peripheral, CSTAFindCallByCallID(peripheral, kQueued, event.connection.callID, trunkValue));
    const bool newCall = call == nullptr;
    if (newCall) {
        const QVOCtrlBlock* block = GetGlobalInformation()->PeekQVOCtrlBlock();
        // Reporting is optional and needs the control block, which may be null. The report goes
        // out before the call is added, so it is sent even if adding fails.
        if (state != kStateInitiate && block != nullptr && block->GetReportUnknownQueuedCalls() != 0)
            ReportUnknownQueuedCall(peripheral, tdm, trunkValue, called);
        call = CSTAAddActiveCall(event.handler, peripheral, event.connection, false);
        if (call == nullptr) return;
        if (((clientType == 1 || clientType == 12) && event.connection.callID < 0) || clientType == 5)
            call->SetCTICall(0);
        // The queued event gives no agent side yet, so the source connection starts without
        // extension, skill group or line.
        call->SetSourceConnection(&event.connection, nullptr, -1, -1, LT_UNKNOWN, 0, CS_QUEUED, 0);
        // A dialer type already on the call is kept; any other type becomes the plain ACD inbound
        // one.
        if (!IsDialerCallType(call->GetPeripheralCallType())) call->SetPeripheralCallType(DBCD_ACD_IN);
        CSTAAssignTrunkToCall(peripheral, *call, trunkValue);
        // A station in the layout's fourth part makes the call internal. Otherwise it is marked
        // inbound, and the target is assigned with flag 1 instead of 0.
        const bool internal = IsStationDevice(ReadBodyDevice(*event.image, PartOffset(layout, 4)));
        call->SetInternalCallStatus(internal ? 1 : 0);
        if (!internal) call->SetInboundCall();
        CSTAAssignTarget(call, peripheral, calling, called, service, internal ? 0 : 1);
        // The time the switch had the call before it was queued counts from the call's start.
        const int64_t before = static_cast<int64_t>(secondsBeforeQueued) + secondsDelayTime;
        // With 20 seconds before queuing and 10 of delay the start is set to -30. The sum is
        // formed in 64 bits so it cannot overflow, and is limited to -INT32_MAX. The delay is then
        // cleared, so that the queuing below does not count it again.
        if (before >= 1) {
            call->SetCallInitTime(before > INT32_MAX ? INT32_MIN + 1 : -static_cast<int32_t>(before));
            secondsDelayTime = 0;
        }
    } else {
        const QTFCtrlBlock* qtf = CSTAGetQTFCtrlBlock(&peripheral);
        // A known call keeps its target unless the peripheral's setting asks for a new one and the
        // event names a service.
        if (service >= 0 && qtf != nullptr && qtf->GetQueuedEventsAssignNewTarget() != 0)
            call->AssignTarget(service, call->IsInboundCall() ? 1 : 0, 0);
        // A trunk already assigned is never replaced; only a call without one takes the trunk of
        // the calling device.
        if (call->GetTrunk() == nullptr) {
            if (call_env::TraceMaskBit(0x2))
                LNQTraceMessage(
                    "CSTAQueuedEvent: Trunk not assigned to CallID=%d (callingIDType=%d, callingDev=%s).",
                    call->GetCallID(), calling.deviceIDType, calling.deviceID);
            CSTAAssignTrunkToCall(peripheral, *call, trunkValue);
        }
    }
    event.call = call;
    const ConnectionIDRef connection(event.connection);
    const std::vector<int32_t> groups =
        CSTAQueuedSkillGroups(ReadBodyDevice(*event.image, PartOffset(layout, 1)));
    // The call must be queued even when the event names no group, so it is then queued once with
    // group -1.
    if (groups.empty()) {
        call->SetQueued(&connection, -1, secondsBeforeQueued, secondsDelayTime, 0);
    } else {
        for (int32_t group : groups)
            call->SetQueued(&connection, group, secondsBeforeQueued, secondsDelayTime, 0);
    }
    // Unlike the other two handlers, this one also requires the call itself to be one that is
    // relayed.
    if (!CTIServersConfigured() || !CSTAIsCTIRelayCall(*call)) return;
    CSTANotifyCreatedOrUpdate(*call, newCall);
    // Only the message is limited to this many groups; the call has already been queued to all of
    // them.
    const size_t reported =
        groups.size() < kQueuedSkillGroupsReported ? groups.size() : kQueuedSkillGroupsReported;
    // Four leading elements are followed by a pair for each group. With two groups, elements 4 and
    // 5 hold the first group and its target, 6 and 7 the second, and the count sent is 8.
    int32_t arguments[4 + 2 * kQueuedSkillGroupsReported] = {};
    int32_t serviceTarget = -1;
    CSTAServiceArguments(*call, service, &arguments[0], &serviceTarget);
    arguments[1] = serviceTarget;
    arguments[2] = CSTAQueuedNowElement(*call);
    arguments[3] = static_cast<int32_t>(reported);
    for (size_t i = 0; i < reported; ++i) {
        arguments[4 + 2 * i] = groups[i];
        arguments[5 + 2 * i] = SkillGroupTarget(peripheral, groups[i]);
    }
    SendCTICSTAMessage(&event.connection, static_cast<int32_t>(4 + 2 * reported), arguments, *event.image,
                       call, nullptr, nullptr);
}

// Sets up the source connection of a call that is just starting. A call already known by this
// connection is traced and then updated as well, but takes no pre-call flags and no pre-call
// match.
void TdmServiceInitiatedEvent(TdmCstaEvent& tdm, CstaEventHandlers& common) {
    CstaEventContext& event = *tdm.context;
    const int32_t clientType = tdm.clientType;
    if (event.peripheral == nullptr || tdm_connection::KeepsCommonHandling(clientType)) {
        common.Handle(event);
        return;
    }
    Peripheral& peripheral = *event.peripheral;
    const CSTAEventBodyLayout& layout = *FindBodyLayout(kServiceInitiated);
    const int32_t state = ReadBodyInt32(*event.image, LocalConnectionInfoOffset(layout));
    const AcdWorkingValues& values = tdm.values;
    int32_t skillGroup = values.skillGroup;
    const int32_t line = values.lineHandle;
    const int32_t lineType = values.lineType;
    // The extension is cut to 16 characters, as is the one from the generic private data below.
    std::string extension = values.agentExtension.substr(0, 16);
    int32_t device = values.dev;
    CSTAConnectionRecord consultOriginal = tdm_connection::RecordOf(values.consultationsOrigCall);
    if (tdm.interpretation == AcdInterpretation::kPD && event.area2 != nullptr) {
        // The generic private data's extension, device and consultation's original call.
        const CSTAServiceInitiatedEvent_PD data(event.area2);
        extension = std::string(data.GetText(CSTAServiceInitiatedEvent_PD::kAGExt)).substr(0, 16);
        const int64_t dev = data.GetInt(CSTAServiceInitiatedEvent_PD::kDev);
        // A device number outside 32 bits becomes -1, which below means no device, rather than
        // being cut to some other number.
        device = dev >= INT32_MIN && dev <= INT32_MAX ? static_cast<int32_t>(dev) : -1;
        consultOriginal = CSTAConsultOriginalConnection(data, CSTAServiceInitiatedEvent_PD::kCOC);
    }
    // The text "-1" names no extension.
    if (extension == "-1") extension.clear();
    const char* extensionText = extension.empty() ? nullptr : extension.c_str();
    if (tdm.interpretation == AcdInterpretation::kPD && lineType == kLineTypeSilentMonitor)
        CSTAMarkSilentMonitorLine(peripheral, extension.c_str(), line, lineType, 1);
    PreCallFlags flags;
    flags.ReadFromPrivateData(kServiceInitiated, event.area2, clientType);
    Call* call = CSTAFindCallByConnection(peripheral, kServiceInitiated, event.connection, -1);
    const bool newCall = call == nullptr;
    if (!newCall) {
        QVOTraceMessage(
            FAIL_CSTA,
            "CSTAServiceInitiatedEvent - Originating connection (callID=%d DeviceID=%s DevType=%s) "
            "already exist from Peripheral %d.",
            event.connection.callID, event.connection.deviceID,
            csta_handlers::TypeText(event.connection.deviceIDType), peripheral.GetPeripheralID());
    } else {
        call = CSTAAddActiveCall(event.handler, peripheral, event.connection, false);
        if (call == nullptr) return;
        if (flags.GetPreCallFlag() != 0) call->MakeShadowCall();
        // A call that starts at the device the generic private data names takes the router's pre-call for
        // that device target.
        const int32_t kq = call_env::KQClientType();
        // Only a new call with a device number is matched. On a known call the match would run
        // again for a call that has already started.
        if (tdm.interpretation == AcdInterpretation::kPD && device != -1 &&
            (kq == 30 || kq == 51 || kq == 52))
            GetPreRoutedCallArrivals().MatchDeviceTargetPreCall(peripheral, *call, *event.image, device);
        call->SetServiceInitated();
    }
    event.call = call;
    if (newCall) {
        call->SetCTICall(flags.GetCTICallFlag());
        call->SetTerminationCall(flags.GetTerminationCallFlag());
    }
    if (clientType == 12 && !values.callReferenceID.empty())
        call->SetSCT_CallReferenceID(values.callReferenceID.c_str());
    // This must follow the flags set above: for these client types a negative call id overrides
    // the CTI flag taken from the private data.
    if ((clientType == 1 || clientType == 12) && event.connection.callID < 0) call->SetCTICall(0);
    bool internalLine = false;
    // The port map is asked first in either case and may change skillGroup, which the steps below
    // then use. A silent monitor line takes its type from the line even if the map set one.
    if (CSTASetPeripheralCallTypeFromDialerPortMap(peripheral, *call, extensionText, &skillGroup) == 0 ||
        lineType == kLineTypeSilentMonitor)
        call->SetPeripheralCallType(TdmConnectionCallType(lineType, &internalLine));
    // A nonzero result from the consult update clears the digits dialed.
    if (CSTAUpdateConsultativeCallsContext(peripheral, call, consultOriginal, kServiceInitiated, 0) != 0)
        call->SetDigitsDialed(nullptr, 1);
    if (BlockedByFiredTransfer(
            *call,
            "CSTAServiceInitiatedEvent !INFORM! - KWV Tx event already sent for NBT, Blocking "
            "ServiceInitiated Event. CallID(ConsultCall)=%ld, CallID(ConsultOriginalCall)=%ld"))
        return;
    CSTASendAgentStateTraceByExtension(peripheral, extension.c_str(), skillGroup, kTraceEventInitiated, 0,
                                       kTraceStateInitiatedTalking, call);
    // The source connection is first set as initiated; ApplyState then moves it on if the event's
    // local state says more.
    call->SetSourceConnection(&event.connection, extensionText, skillGroup, line, lineType, 0, CS_INITIATE,
                              0);
    call->SetInternalCallStatus(internalLine ? 1 : 0);
    call->SetInstrumentPortNumber(device);
    // Only a new call may connect here, and it does so through SetConnected. For a known call, a
    // connected or held state changes nothing further.
    ApplyState(*call, event, state, extensionText, line, lineType, skillGroup, newCall, true);
    // Elements 2 and 3, the service number and target in the originated message, stay -1 as no
    // service is known yet. Elements 6 to 9 are filled by the packed extension, of which at most
    // 15 characters are sent.
    int32_t arguments[10] = {line, lineType, -1, -1, skillGroup, SkillGroupTarget(peripheral, skillGroup)};
    PackExtension(extension, arguments + 6);
    TellCTIClients(event, *call, newCall, 10, arguments);
}
