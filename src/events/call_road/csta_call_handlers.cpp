#include "events/call_road/csta_call_handlers.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <string>

#include "controller/global_information.h"
#include "controller/global_object.h"
#include "controller/qvo_ctrl_block.h"
#include "events/agent_line/csta_agent_steps.h"
#include "events/call_road/csta_call_cleared.h"
#include "events/call_road/csta_call_handlers_seams.h"
#include "events/call_road/csta_call_steps.h"
#include "events/call_road/csta_conferenced.h"
#include "events/call_road/csta_handler_support.h"
#include "events/call_road/csta_originating.h"
#include "events/call_road/csta_queued.h"
#include "events/call_road/csta_target_assignment.h"
#include "events/call_road/csta_transferred.h"
#include "events/cti_relay/cti_call_notice.h"
#include "events/cti_relay/cti_csta_relay.h"
#include "events/dispatch/csta_lookups.h"
#include "events/dispatch/vru_delivered_data.h"
#include "foundation/ctrl_trace/ctrl_trace.h"
#include "foundation/lnq/lnq.h"
#include "foundation/lnq/lnq_event.h"
#include "foundation/lnq/lnq_trace.h"
#include "messages/peripheral/csta/csta_private_data.h"
#include "model/agent/agent.h"
#include "model/call/active/active_calls.h"
#include "model/call/call.h"
#include "model/call/call_pool.h"
#include "model/call/conference_party.h"
#include "model/call/data/call_environment.h"
#include "model/call/data/call_port_maps.h"
#include "model/call/data/call_type_config.h"
#include "model/call/seams/call_services.h"
#include "model/call/seams/call_vru.h"
#include "model/call/termination/call_termination.h"
#include "model/call/termination/termination_services.h"
#include "model/peripheral/calls/peripheral_call.h"
#include "model/peripheral/device_target/device_target_abort.h"
#include "model/peripheral/peripheral.h"
#include "model/peripheral/qtf_link/qtf_ctrl_block.h"
#include "model/trunk/trunk.h"
#include "platform/field_text.h"

QVO_SEAM_DEFINE(IVRCallPorts)
QVO_SEAM_DEFINE(PreRoutedCallArrivals)
QVO_SEAM_DEFINE(NetworkConsultReconnection)

namespace {

// The parts of the delivered and established events that name the called and the last redirection device.
constexpr int kCalledDevice = 3;
constexpr int kLastRedirectionDevice = 4;

// Extended device id types of a call manager's CTI port and route point.
constexpr int32_t kCTIPortDeviceType = 73;
constexpr int32_t kRoutePointDeviceType = 74;

// Agent state trace records of a held and a retrieved call: event and state codes.
constexpr int32_t kTraceEventHeld = 10;
constexpr int32_t kTraceEventRetrieved = 11;
constexpr int32_t kTraceStateHeld = 10;
constexpr int32_t kTraceStateTalking = 4;

// The cause of a call that interflowed from another switch (EC_NEW_CALL_INTERFLOW).
constexpr int32_t kCauseNewCallInterflow = 36;

// The media routing domain of the pre-routed calls a delivered call is matched with.
constexpr int32_t kPreRoutedMRD = 1;

// The skill target id of the peripheral's skill group of that number (-1 for none or an unknown group).
int32_t SkillGroupTarget(Peripheral& peripheral, int32_t skillGroup) {
    return skillGroup == -1 ? -1 : GetTerminationTargets().SkillGroupSkillTargetID(peripheral, skillGroup);
}

const QVOCtrlBlock* Block() {
    return GetGlobalInformation()->PeekQVOCtrlBlock();
}

using csta_handlers::CTIServersConfigured;

// Whether the control block keeps inter-peripheral port maps (asked inline: most deployments keep none,
// and then a port map step changes nothing).
inline bool HasInterPeripheralPortMaps() {
    QVOCtrlBlock* block = GetGlobalInformation()->PeekQVOCtrlBlock();
    return block != nullptr && block->NumInterPeripheralPortMaps() > 0;
}

int32_t Setting(int32_t (QVOCtrlBlock::*getter)() const) {
    const QVOCtrlBlock* block = Block();
    return block != nullptr ? (block->*getter)() : 0;
}

// No connection: call id -1, no device, type 0 (as MakeConnectionIDRecord makes it of an empty id).
constexpr CSTAConnectionRecord kNoConnection{};

// The consultation context of the call from the COC field of its event's private data. A field without a
// device names no connection, with which the update changes nothing: its record is not made then.
void UpdateConsultContextFromCOC(Peripheral& peripheral, Call* call, const CSTABase_PD& data, int field,
                                 int32_t eventType) {
    if (data.GetDeviceID(field)[0] == '\0') return;
    CSTAUpdateConsultativeCallsContext(peripheral, call, CSTAConsultOriginalConnection(data, field),
                                       eventType, 0);
}

// The cause and the local connection state, read by most handlers on every event (inline).
inline int32_t Cause(const CstaEventContext& event, const CSTAEventBodyLayout& layout) {
    return ReadBodyInt32(*event.image, CauseOffset(layout));
}

inline int32_t LocalConnectionInfo(const CstaEventContext& event, const CSTAEventBodyLayout& layout) {
    return ReadBodyInt32(*event.image, LocalConnectionInfoOffset(layout));
}

CSTAExtendedDevice Device(const CstaEventContext& event, const CSTAEventBodyLayout& layout, int part) {
    return ReadBodyDevice(*event.image, PartOffset(layout, part));
}

// The 72-byte wire record of a part, for the readers that take what they need of it in place.
const uint8_t* PartRecord(const CstaEventContext& event, const CSTAEventBodyLayout& layout, int part) {
    return event.image->Fixed() + PartOffset(layout, part);
}

// What a VRU tells of a call offered to it: the service (replacing the private data's), the user-to-user
// data, the router DID and the ANI → the PTID the VRU gave (empty for none).
std::string ApplyVRUDeliveredData(Peripheral& peripheral, Call& call, const uint8_t* area, int32_t* service) {
    const VRUDeliveredData data = ReadVRUDeliveredData(area);
    *service = data.service;
    if (data.validUserToUser) call.SetUserToUser(data.userToUser.c_str());
    call.SetVRURouterDID(data.did);
    // A call manager's process takes the VRU's ANI whatever the call's source.
    const int32_t kq = call_env::KQClientType();
    if (kq == 51 || kq == 52) {
        if (!data.ani.empty()) call.SetANI(data.ani.c_str());
    } else {
        CSTATakeEventANI(peripheral, call, data.ani.c_str());
    }
    const GlobalObject* global = GetGlobalInformation()->PeekGlobalObject();
    if (global != nullptr && global->GetDisplayCSTACallEventMsg() != 0)
        LNQTraceMessage("VRUPrivateCallDeliveredData_t: Svc=%d UUI=%s ANI=%s DID=%d PTID=%s", data.service,
                        data.userToUser.c_str(), data.ani.c_str(), data.did, data.ptid.c_str());
    return data.ptid;
}

}  // namespace

void CSTASetCallStateFromConnectionState(const CSTAConnectionRecord& connection, Call& call, int32_t state) {
    const ConnectionIDRef object(connection);
    switch (state) {
        case 2:
            call.SetAlerting(&object, nullptr, -1, LT_UNKNOWN, -1, 0);
            return;
        case 3:
        case 4:
            call.SetConnected(&object, nullptr, -1, -1, LT_UNKNOWN, 0);
            return;
        case 5:
            call.SetQueued(&object, -1, 0, 0, 0);
            return;
        case 6:
            call.SetFailed(&object);
            return;
        default:
            call.SetNull();
            return;
    }
}

ClearedDispatch CSTAConnectionClearedDispatch(int32_t cause, int32_t localConnectionInfo, int32_t callState) {
    switch (cause) {
        case 20:
        case 21:
        case 28:
        case 30:
        case 1015:
            return ClearedDispatch::kRedirect;
        default:
            break;
    }
    if (localConnectionInfo == 6) return ClearedDispatch::kFailedEnd;
    if (cause == 5) return ClearedDispatch::kCancelled;
    if (cause == 24) return ClearedDispatch::kOverride;
    if (callState == 2) return ClearedDispatch::kAlertingIgnore;
    return ClearedDispatch::kOrdinary;
}

int32_t CSTACTIEventCause(int32_t cause, int32_t callEventCause, int32_t ronaReason, int32_t callState) {
    if (callEventCause == 1058 || ronaReason == 7) return 54;
    if (callEventCause == 1059 || ronaReason == 8) return 55;
    if (callEventCause == 1060 || ronaReason == 9) return callState == CS_CONNECT ? 54 : 56;
    if (callEventCause == 1061) return 57;
    if (callEventCause == 1062 || ronaReason == 10) return 58;
    return cause;
}

namespace {

// The dispatch trace of a call event reaching its handler, with its call (a delivered event's new call
// counts as found).
[[gnu::noinline]] void WriteHandledTrace(const CstaEventContext& event, uint16_t type) {
    LNQTraceMessage("%s - handled (PID=%d Class=%d Type=%d CallID=%d Call=%s)", event.handler,
                    event.peripheral->GetPeripheralID(), event.image->EventClass(), type,
                    event.connection.callID, event.call != nullptr ? "found" : "none");
}

// Untaken, the trace is dropped before its arguments are gathered (as the trace call would drop it).
inline void TraceHandled(const CstaEventContext& event, uint16_t type) {
    if (!LnqSkipUntakenEvent()) WriteHandledTrace(event, type);
}

}  // namespace

void CstaCallHandlers::Handle(CstaEventContext& event) {
    if (event.row == nullptr || event.row->eventClass != kCSTAClassUnsolicitedEvent ||
        event.peripheral == nullptr) {
        CstaEventHandlers::Handle(event);
        return;
    }
    const uint16_t type = event.image->EventType();
    // The conferenced, transferred and call information events whatever their preparation; the call
    // events of a call event's preparation. The trace of the events whose handler may make the call it
    // names follows the handler; the others' goes before it.
    const bool callEvent = event.row->preparation == CstaPreparation::kCallEvent;
    switch (type) {
        case 55: {
            CSTAConferenced conferenced(event);
            conferenced.run();
            return;
        }
        case 67: {
            CSTATransferred transferred(event);
            transferred.run();
            return;
        }
        case 68:
            CSTACallInformationEvent(event);
            return;
        case 54:
            if (!callEvent) break;
            TraceHandled(event, type);
            CSTACallClearedEvent(event);
            return;
        case 56:
            if (!callEvent) break;
            TraceHandled(event, type);
            ConnectionCleared(event);
            return;
        case 57:
            if (!callEvent) break;
            Delivered(event);
            TraceHandled(event, type);
            return;
        case 58:
            if (!callEvent) break;
            Diverted(event);
            TraceHandled(event, type);
            return;
        case 59:
            if (!callEvent) break;
            TraceHandled(event, type);
            Established(event);
            return;
        case 60:
            if (!callEvent) break;
            TraceHandled(event, type);
            Failed(event);
            return;
        case 61:
            if (!callEvent) break;
            TraceHandled(event, type);
            Held(event);
            return;
        case 62:
            if (!callEvent) break;
            CSTANetworkReachedEvent(event);
            TraceHandled(event, type);
            return;
        case 63:
            if (!callEvent) break;
            CSTAOriginatedEvent(event);
            TraceHandled(event, type);
            return;
        case 64:
            if (!callEvent || !CSTAQueuedEvent(event)) break;
            TraceHandled(event, type);
            return;
        case 65:
            if (!callEvent) break;
            TraceHandled(event, type);
            Retrieved(event);
            return;
        case 66:
            if (!callEvent) break;
            CSTAServiceInitiatedEvent(event);
            TraceHandled(event, type);
            return;
        default:
            break;
    }
    CstaEventHandlers::Handle(event);
}

// ---- delivered ----

namespace {

bool IsCallManager(int32_t clientType) {
    return clientType == 51 || clientType == 52 || clientType == 54;
}

int32_t MatchingMethod() {
    const GlobalObject* object = GetGlobalInformation()->PeekGlobalObject();
    return object != nullptr ? object->GetMethodForMatchingCalls() : 0x1111;
}

// The id of a device of that id type given in the event; empty otherwise.
std::string DeviceTextOfType(const CSTAExtendedDevice& device, int32_t type) {
    if (!IsDeviceIDProvided(device) || device.deviceIDType != type) return {};
    return std::string(device.deviceID, strnlen(device.deviceID, sizeof device.deviceID));
}

// The call-manager steps of a call at the device `at` by a matching method other than the default:
// offered or alerting at a CTI port, established at one, or offered at a route point → whether the call
// is handled there. Out of line: the device record is read only when a port is looked for.
[[gnu::noinline]] bool HandledAtCallManagerPort(Peripheral& peripheral, Call& call, const uint8_t* record,
                                                CallPortEvent event) {
    IVRCallPorts& ports = GetIVRCallPorts();
    const CSTAExtendedDevice at = ReadExtendedDevice(record);
    const std::string ctiPort = DeviceTextOfType(at, kCTIPortDeviceType);
    if (!ctiPort.empty()) return ports.CallAtCTIPort(peripheral, call, ctiPort, event);
    if (event != CallPortEvent::kOffered) return false;
    const std::string routePoint = DeviceTextOfType(at, kRoutePointDeviceType);
    if (!routePoint.empty()) return ports.CallArrivalAtWLK(peripheral, call, routePoint);
    return false;
}

// A conference controller found for an event: on a call manager, the call-manager call at the IVR's
// conference for the event's device `part` (the called or the last redirection device). Out of line: only a
// controller asks.
[[gnu::noinline]] Call* ConferencePartyCallAtIVR(Peripheral& peripheral, Call& controller,
                                                 const CstaEventContext& event,
                                                 const CSTAEventBodyLayout& layout, int part) {
    return CSTAConferencePartyCallAtIVR(peripheral, controller, event.connection.callID,
                                        Device(event, layout, part));
}

// Whether the call at the device record `at` is handled at a port, on any peripheral: only a call manager
// has such ports; by the default matching method the VRU component's queued test alone tells (asked
// inline: most calls have no component), by another the ports are looked for.
[[gnu::always_inline]] inline bool HandledAtPort(Peripheral& peripheral, Call& call, const uint8_t* at,
                                                 CallPortEvent event) {
    if (!IsCallManager(peripheral.GetClientType())) return false;
    if (MatchingMethod() == 0x1111) return call.HasVRUComponent() && GetIVRCallPorts().IsQueuedAtIVR(call);
    return HandledAtCallManagerPort(peripheral, call, at, event);
}

// A call without ANI takes a provided station calling device (its record) as its ANI.
void TakeCallingDeviceAsANI(Call& call, const uint8_t* calling) {
    const char* ani = call.GetANI();
    if (ani != nullptr && ani[0] != 0) return;
    if (!IsStationRecord(calling)) return;
    // An id that ends within its field is taken in place; one that fills the field is read out, which
    // ends it in a NUL.
    const char* deviceID = reinterpret_cast<const char*>(calling);
    if (platform::FieldTextLength(deviceID, kDeviceIDFieldSize) < kDeviceIDFieldSize) {
        call.SetANI(deviceID);
        return;
    }
    call.SetANI(ReadExtendedDevice(calling).deviceID);
}

// The match of an offered call with its pre-routed call of MRD 1: by the private data's agent and router
// call key, else by the network target its CorrData names when that is a device target of the control
// block. `lookedUp` tells whether the device-target lookup ran.
bool MatchPreRoutedCall(Peripheral& peripheral, Call& call, const CSTAImage& image,
                        const CSTADeliveredEvent_PD& data, bool* lookedUp) {
    *lookedUp = false;
    DeviceTargetPreCalls& preCalls = GetDeviceTargetPreCalls();
    const RouterCallKey key{static_cast<int32_t>(data.GetInt(CSTADeliveredEvent_PD::kDateOfCall)),
                            static_cast<int32_t>(data.GetInt(CSTADeliveredEvent_PD::kRouterCallID))};
    const int32_t agent = static_cast<int32_t>(data.GetInt(CSTADeliveredEvent_PD::kAGSTID));
    if (agent != -1) {
        if (PeripheralPreRoutedCall* pre = preCalls.FindByAgent(peripheral, kPreRoutedMRD, agent, key)) {
            GetPreRoutedCallArrivals().ProcessDeviceTargetCallArrival(peripheral, call, image, *pre);
            return true;
        }
    }
    const char* correlation = data.GetText(CSTADeliveredEvent_PD::kCorrData);
    if (correlation[0] == 0) return false;
    const int32_t networkTarget = static_cast<int32_t>(ParseHexOrDecimal(correlation));
    if (networkTarget <= 0 || !preCalls.DeviceTargetOf(peripheral, networkTarget).found) return false;
    *lookedUp = true;
    if (PeripheralPreRoutedCall* pre =
            preCalls.FindByNetworkTarget(peripheral, kPreRoutedMRD, networkTarget)) {
        GetPreRoutedCallArrivals().ProcessDeviceTargetCallArrival(peripheral, call, image, *pre);
        return true;
    }
    LNQTraceMessage(
        "CSTACallOfferedDevice - !ERROR! - A PreCallInd is not found for NetworkTargetID:%d "
        "RtrCallKey:(%d-%d).",
        networkTarget, key.dateOfCall, key.callID);
    return false;
}

// The call's VRU component lets the call-manager call go; a component left with neither call goes.
void DropVRUComponentOfWLKCall(Call& call) {
    StdObjectBase* component = call.GetVRUComponent();
    if (component == nullptr) return;
    VRUComponents& components = GetVRUComponents();
    components.UnlinkCall(*component, call);
    if (!components.LinksNoCall(*component)) return;
    call.ClearVRUComponent();
    components.Delete(*component);
}

// The IVR notes of a process of KQ client type 51 or 52 with simplified tracing.
bool IVRTraceSimplified() {
    const int32_t kq = call_env::KQClientType();
    return (kq == 51 || kq == 52) && call_env::TraceSimplified();
}

bool IVRProcessOfVRUCalls() {
    const int32_t kq = call_env::KQClientType();
    return kq == 51 || kq == 54;
}

}  // namespace

void CstaCallHandlers::Delivered(CstaEventContext& event) {
    Peripheral& peripheral = *event.peripheral;
    const CSTAEventBodyLayout& layout = *FindBodyLayout(57);
    const int32_t state = LocalConnectionInfo(event, layout);
    const int32_t cause = Cause(event, layout);
    const uint8_t* const alerting = PartRecord(event, layout, 1);
    const uint8_t* const calling = PartRecord(event, layout, 2);
    const bool alertingBranch = state == 2;
    const int32_t trunkValue = CSTATrunkNumberFromRecord(calling);
    const int32_t lookupTrunk = alertingBranch ? -1 : trunkValue;
    // The dispatcher's lookup by call id without a trunk to check found no call: no active call has the
    // call id, so none has the connection either.
    const bool noCallOfID =
        event.call == nullptr && event.newTrunk == -1 && event.row->lookup == CstaCallLookup::kByCallID;
    // The conference's party at the IVR is asked of the called device (offered) or the last redirection
    // device (alerting).
    const int conferenceDevice = alertingBranch ? kLastRedirectionDevice : kCalledDevice;
    Call* call =
        noCallOfID ? nullptr : CSTAFindCallByConnection(peripheral, 57, event.connection, lookupTrunk);
    if (call != nullptr && call->IsConferenceControllerCall())
        call = ConferencePartyCallAtIVR(peripheral, *call, event, layout, conferenceDevice);
    // Without a trunk the lookup above ends no call; without a call of the event, the consultation rule
    // changes nothing: a new call's connection is then known to be in no call.
    const bool connectionFree = noCallOfID || (call == nullptr && lookupTrunk == -1 && event.call == nullptr);
    if (call == nullptr) {
        call = CSTAApplyConsultRuleToFound(peripheral, event.call);
        // Alerting: a controller named by the blind connection of the call id too.
        if (alertingBranch && call != nullptr && call->IsConferenceControllerCall() &&
            IsBlindConnection(call->GetDestinationConnection()))
            call = ConferencePartyCallAtIVR(peripheral, *call, event, layout, conferenceDevice);
    }
    const bool newCall = call == nullptr;
    // The pre-call flags (a client type 5 peripheral gives them in its private data).
    PreCallFlags flags;
    flags.ReadFromPrivateData(57, event.area2, peripheral.GetClientType());
    if (newCall) {
        call = CSTAAddActiveCall(event.handler, peripheral, event.connection, !connectionFree);
        if (call == nullptr) return;
        if (flags.GetPreCallFlag() != 0) call->MakeShadowCall();
        call->SetCTICall(flags.GetCTICallFlag());
        call->SetTerminationCall(flags.GetTerminationCallFlag());
        call->SetSourceConnection(&event.connection, nullptr, -1, -1, LT_UNKNOWN, 0, 0, 0);
        if (alertingBranch) {
            call->SetPeripheralCallType(DBCD_OTHER_IN);
        } else {
            // A new call that interflowed (not a dialer's call), and a new call a VRU is offered in a
            // simplified deployment's IVR process, which takes its called device as its DNIS (before its
            // trunk: the IVR's trunk is the one owned for the DNIS).
            const int32_t type = call->GetPeripheralCallType();
            if (cause == kCauseNewCallInterflow && !IsDialerCustomerCallType(type) &&
                !IsDialerReservationCallType(type))
                call->SetInterflowCall();
            if (peripheral.GetClientType() == 13 && IVRProcessOfVRUCalls() && state != CS_CONNECT) {
                const char* dnis = call->GetDNIS();
                const CSTAExtendedDevice called = Device(event, layout, kCalledDevice);
                if ((dnis == nullptr || dnis[0] == '\0') && IsDeviceIDProvided(called))
                    call->SetDNIS(called.deviceID);
            }
        }
        CSTAAssignTrunkToCall(peripheral, *call, trunkValue);
    } else {
        // An offered shadow call is a call of its own now, unless the peripheral still marks it a pre-call.
        if (!alertingBranch && call->HasShadowCallData() && flags.GetPreCallFlag() == 0)
            call->MakeNonShadowCall();
        if (call->GetTrunk() == nullptr && trunkValue != -1)
            CSTAAssignTrunkToCall(peripheral, *call, trunkValue);
    }
    event.call = call;
    const CSTADeliveredEvent_PD data =
        event.area2 != nullptr ? CSTADeliveredEvent_PD(event.area2) : CSTADeliveredEvent_PD();
    const int32_t line = static_cast<int32_t>(data.GetInt(CSTADeliveredEvent_PD::kAlertLine));
    const int32_t lineType = static_cast<int32_t>(data.GetInt(CSTADeliveredEvent_PD::kAlertLineType));
    const int32_t skillGroup = static_cast<int32_t>(data.GetInt(CSTADeliveredEvent_PD::kSG));
    int32_t service = static_cast<int32_t>(data.GetInt(CSTADeliveredEvent_PD::kService));
    const int32_t multipleAlert = static_cast<int32_t>(data.GetInt(CSTADeliveredEvent_PD::kMultipleAlert));
    CSTATakeEventANI(peripheral, *call, data.GetText(CSTADeliveredEvent_PD::kANI));
    int32_t trunkNumber = -1;
    int32_t trunkGroup = -1;
    CSTATrunkArguments(trunkValue, &trunkNumber, &trunkGroup);
    if (alertingBranch) {
        const StationExtension extension(alerting);
        // An ACD call ringing at a mapped port of an inter-peripheral port map.
        if (IsStationRecord(alerting) && HasInterPeripheralPortMaps())
            call_port_maps::SetConnectionByPort(event.connection, peripheral.GetPeripheralID(),
                                                extension.Text());
        // A supervisor's silent-monitor line of the alerting agent.
        CSTAMarkSilentMonitorLine(peripheral, extension.Text(), line, lineType);
        // A call in queue at the IVR (through a CTI port or its VRU component) is handled there.
        const bool handled = HandledAtPort(peripheral, *call, alerting, CallPortEvent::kAlerting);
        TakeCallingDeviceAsANI(*call, calling);
        // Emergency and assist requests: the supervisor call types and the source agent's request.
        if (cause == kCauseEmergencyCall || cause == kCauseSupervisorAssist) {
            call->SetPeripheralCallType(cause == kCauseEmergencyCall ? 20 : 19);
            CSTASupervisorRequestDelivered(peripheral, *call, cause);
        }
        if (newCall) {
            CSTASetPeripheralCallTypeFromLineType(*call, lineType);
        } else if (call->GetPeripheralCallType() == DBCD_OTHER_IN && (lineType == 10 || lineType == 11)) {
            call->SetPeripheralCallType(DBCD_NON_ACD);
        } else if (call->GetPeripheralCallType() == DBCD_NON_ACD && lineType == 2) {
            call->SetPeripheralCallType(DBCD_AGENT_INSIDE);
        }
        // The call remains in its queue, or is handled at the IVR: no state change, nothing relayed.
        if (cause == 42 || handled) return;
        call->SetAlerting(&event.connection, extension.TextOrNull(), line, lineType, skillGroup, 0);
        UpdateConsultContextFromCOC(peripheral, call, data, CSTADeliveredEvent_PD::kCOC, 57);
        if (!CTIServersConfigured()) return;
        CSTANotifyCreatedOrUpdate(*call, newCall);
        int32_t serviceNumber = -1;
        int32_t serviceTarget = -1;
        CSTAServiceArguments(*call, service, &serviceNumber, &serviceTarget);
        const int32_t arguments[10] = {serviceNumber,
                                       serviceTarget,
                                       call->IsInboundCall() ? 1 : 0,
                                       line,
                                       lineType,
                                       multipleAlert,
                                       skillGroup,
                                       SkillGroupTarget(peripheral, skillGroup),
                                       trunkNumber,
                                       trunkGroup};
        SendCTICSTAMessage(&event.connection, 10, arguments, *event.image, call, nullptr, nullptr);
        return;
    }
    // Offered elsewhere. The call counts among the initiated calls (optional counters) however the
    // handler ends below, handled at a port or not relayed included.
    struct CountInitiated {
        ~CountInitiated() { GetGlobalInformation()->IncrementOptionalPerfCounter(QVO_INITIATED_CALLS); }
    } countInitiated;
    const int32_t clientType = peripheral.GetClientType();
    if (clientType == 13) {
        call->SetPeripheralCallType(DBCD_ACD_IN);
        const std::string ptid = ApplyVRUDeliveredData(peripheral, *call, event.area2, &service);
        if (IVRProcessOfVRUCalls()) {
            // A call answered at the IVR with a VRU component is no longer CTI-aware; any other call
            // arrives at the IVR with the peripheral target the VRU named.
            if (state == CS_CONNECT) {
                if (call->HasVRUComponent()) call->ClearCTIAware();
            } else {
                GetIVRCallPorts().CallArrivalAtIVR(peripheral, *call, ptid);
            }
        }
        // The VRU trunk's inter-peripheral port map takes the call as its VRU call.
        if (const Trunk* trunk = call->GetTrunk(); trunk != nullptr && HasInterPeripheralPortMaps())
            call_port_maps::SetVRUCall(trunk->GetTrunkID(), call->GetCallID());
    } else if (clientType == 30 || IsCallManager(clientType)) {
        bool handled = false;
        if (IsCallManager(clientType)) {
            // A CTI port or route point of a call manager that the call is offered to.
            handled = HandledAtPort(peripheral, *call, alerting, CallPortEvent::kOffered);
            TakeCallingDeviceAsANI(*call, calling);
        }
        bool deviceTargetLookedUp = false;
        const bool matched = MatchPreRoutedCall(peripheral, *call, *event.image, data, &deviceTargetLookedUp);
        const bool correlated = data.GetText(CSTADeliveredEvent_PD::kCorrData)[0] != 0;
        if (!matched && !deviceTargetLookedUp && !(correlated && handled) &&
            call->GetPeripheralCallType() == DBCD_OTHER_IN && (lineType == 10 || lineType == 11))
            call->SetPeripheralCallType(DBCD_NON_ACD);
        if (IsCallManager(clientType) && !matched) DropVRUComponentOfWLKCall(*call);
        if (handled) return;
    } else {
        QVOTraceMessage(FAIL_CSTA, "CSTACallOfferedDevice - Invalid ClientType %d specified", clientType);
    }
    const bool internal = IsStationRecord(PartRecord(event, layout, 4));
    call->SetInternalCallStatus(internal ? 1 : 0);
    const CallConnection& source = call->GetSourceConnection();
    if (call->GetState() == CS_CONNECT && source.CompareDevice(&event.connection) != 0) {
        LNQTraceMessage(
            "CSTACallOfferedDevice - Source connection (callID=%d Device=%s DevType=%s) getting "
            "redirected to (callID=%d Device=%s DevType=%s) for established call, ignoring call "
            "transition",
            source.GetCallID(), source.GetDeviceID(), source.GetDeviceIDType() == 0 ? "Static" : "Dynamic",
            event.connection.callID, event.connection.deviceID,
            event.connection.deviceIDType == 0 ? "Static" : "Dynamic");
    } else {
        if (!internal) call->SetInboundCall();
        CSTAAssignTarget(call, peripheral, Device(event, layout, 2), Device(event, layout, 3), service,
                         internal ? 0 : 1);
        CSTASetCallStateFromConnectionState(event.connection, *call, state);
    }
    // The QTF may ask an offered call's answer time to count from now.
    const QTFCtrlBlock* qtf = CSTAGetQTFCtrlBlock(&peripheral);
    if (qtf != nullptr && qtf->GetDeliveredEventsResetASACalculation() != 0)
        call->SetCallInitTime(call_env::Now(), true);
    UpdateConsultContextFromCOC(peripheral, call, data, CSTADeliveredEvent_PD::kCOC, 57);
    if (clientType == 13 && IVRProcessOfVRUCalls()) {
        // The IVR's own calls are not the CTI clients' calls in this process.
        const GlobalObject* object = GetGlobalInformation()->PeekGlobalObject();
        if (object != nullptr && object->GetTraceCTIMsg() != 0)
            LNQTraceMessage("CSTACallOferredDevice - CallID:%d (Src:%s Dest:%s) is NOT a CTI Call\n",
                            call->GetCallID(), call->GetSourceConnection().GetDeviceID(),
                            call->GetDestinationConnection().GetDeviceID());
        return;
    }
    if (!CTIServersConfigured() || !call->IsCTICall()) return;
    CSTANotifyCreatedOrUpdate(*call, newCall);
    int32_t serviceNumber = -1;
    int32_t serviceTarget = -1;
    CSTAServiceArguments(*call, service, &serviceNumber, &serviceTarget);
    const bool ipPeripheral = clientType == 30 || clientType == 51 || clientType == 52 || clientType == 54;
    const int32_t arguments[10] = {
        serviceNumber, serviceTarget, internal ? 0 : 1, -1, 3, ipPeripheral ? multipleAlert : 0, -1, -1,
        trunkNumber,   trunkGroup};
    SendCTICSTAMessage(&event.connection, 10, arguments, *event.image, call, nullptr, nullptr);
}

// ---- consultation context ----

CSTAConnectionRecord CSTAConsultOriginalConnection(const CSTABase_PD& data, int field) {
    CSTAConnectionRecord coc;
    // A field without a device (private data that does not give it) names no connection.
    coc.callID = data.GetDeviceID(field)[0] != 0 ? data.GetCallID(field) : -1;
    platform::CopyText(coc.deviceID, data.GetDeviceID(field));
    coc.deviceIDType = data.GetDeviceIDType(field);
    return coc;
}

int32_t CSTAUpdateConsultativeCallsContext(Peripheral& peripheral, Call* call,
                                           const CSTAConnectionRecord& coc, int32_t eventType,
                                           int32_t /*countFlag*/) {
    if (call == nullptr || coc.callID == -1) return 0;
    if (call->IsNCTLocalClear()) {
        const GlobalObject* global = GetGlobalInformation()->PeekGlobalObject();
        if (global != nullptr && global->GetTraceNCT() != 0)
            LNQTraceMessage(
                "CSTAUpdateConsultativeCallsContext(callid:%d) NCT Local Clear in progress, no-op",
                call->GetCallID());
        return 0;
    }
    const bool traced = call_env::TraceMaskBit(0x40);
    if (call->IsConsultContextUpdated()) {
        if (traced) {
            const CallConnection& source = call->GetSourceConnection();
            LNQTraceMessage(
                "CSTAUpdateConsultativeCallsContext - Call with SrcConnection (CallID=%d DeviceID=%s "
                "DevType=%s) "
                "already updated.",
                source.GetCallID(), source.GetDeviceID(),
                source.GetDeviceIDType() == 0 ? "Static" : "Dynamic");
        }
        return 1;
    }
    const ConnectionIDRef connection(coc);
    Call* original = CSTAFindCallByConnectionIDObj(peripheral, eventType, connection, -1);
    if (original == nullptr || original == call) {
        if (traced)
            LNQTraceMessage(
                "CSTAUpdateConsultativeCallsContext - consultationsOriginalCall (CallID=%d DeviceID=%s "
                "DevType=%s) not found.",
                coc.callID, coc.deviceID, coc.deviceIDType == 0 ? "Static" : "Dynamic");
        return 0;
    }
    // A network consultation the original call still has goes back to the network first.
    Call* network = original->GetConsultationCall();
    if (network != nullptr && network != call && network->IsNetworkConsult())
        GetNetworkConsultReconnection().ReconnectNCTCall(peripheral, *original, *network);
    call->CopyCallData(original, 0, 0);
    call->SetPeripheralCallType(DBCD_CONSULT);
    call->SetLinkKWVCallKeyParent(original->GetKWVCallKey());
    call->SetConsultContextUpdated();
    CSTAUpdateCOCPointers("CSTAUpdateConsultativeCallsContext", original, call);
    call->MarkConsultStart(eventType);
    return 1;
}

// ---- private data ----

namespace {

// The same for a handler that has asked whether its peripheral is an IP peripheral (inline).
inline void ProcessPrivateData(const Peripheral& peripheral, bool ipPeripheral, CSTABase_PD& data) {
    if (ipPeripheral) {
        if (call_env::DisplayCSTACallEventMsg()) data.Print();
        return;
    }
    const int32_t clientType = peripheral.GetClientType();
    if (clientType != 13)
        QVOTraceMessage(FAIL_CSTA, "CSTAEvent - Invalid ClientType %d specified", clientType);
}

}  // namespace

void CSTAProcessPrivateData(Peripheral& peripheral, CSTABase_PD& data) {
    ProcessPrivateData(peripheral, IsIPPeripheral(&peripheral), data);
}

// ---- reactivation ----

Call* CSTAReactivateCall(const CSTAConnectionRecord& connection, Peripheral& peripheral,
                         const char* extension) {
    Agent* agent = CSTAAgentOfExtension(peripheral, extension);
    if (agent == nullptr) return nullptr;
    const std::string agentID = agent->GetPeripheralNumber();
    auto* call = dynamic_cast<Call*>(peripheral.Calls().FindClearedCallByConnectionID(
        Call::KeyOf(ConnectionIDRef(connection)), agentID.c_str()));
    if (call == nullptr) return nullptr;
    peripheral.Calls().HashOutPendingClearedCall(*call);
    if (CTIServersConfigured()) call->SendCTICallReactivatedEvent(0);
    if (!call->IsPeripheralActiveCall()) peripheral.Calls().AddActiveCall(call);
    call->UnlinkRouteAndService();
    call->ClearCallCleared();
    call->ClearCallTerminated();
    const int32_t service = call->PeekServicePeripheralNumber();
    if (service != -1) call->AssignTarget(service, call->IsInboundCall() ? 1 : 0, 0);
    return call;
}

// ---- established ----

namespace {

// A station's extension as a number, as strtoll reads it with base 0 (-1 past 64 bits). Most extensions
// are a few decimal digits: those are read here directly (an extension holds at most 15 characters, so
// its digits never pass 64 bits).
long long ExtensionNumber(const StationExtension& extension) {
    static_assert(sizeof(StationExtension) <= 18, "an extension's digits fit in 64 bits");
    const char* text = extension.Text();
    if (text[0] >= '1' && text[0] <= '9') {
        long long value = text[0] - '0';
        for (const char* at = text + 1;; ++at) {
            const unsigned digit = static_cast<unsigned char>(*at) - static_cast<unsigned>('0');
            if (digit > 9) return value;
            value = value * 10 + digit;
        }
    }
    errno = 0;
    const long long number = std::strtoll(text, nullptr, 0);
    return errno == ERANGE ? -1 : number;
}

// The answering device is looked at in its record (`answering`): most are stations, whose extension the
// handler has taken; only a trunk's id is read out (out of line).
[[gnu::noinline]] long long AnsweringTrunkNumber(const uint8_t* answering) {
    return static_cast<long long>(ParseHexOrDecimal(ReadExtendedDevice(answering).deviceID));
}

// The instrument port number an answering device gives → false when it gives none: a station's extension
// read as a number (decimal, or hexadecimal or octal by its prefix), a trunk's id as its trunk number (the
// call keeps -1 for a number past 32 bits).
bool AnsweringInstrumentPort(const uint8_t* answering, const StationExtension& extension, int64_t* port) {
    if (!IsDeviceRecordProvided(answering)) return false;
    const int32_t type = DeviceRecordType(answering);
    long long number = 0;
    if (IsStationDeviceType(type)) {
        if (extension.Empty()) return false;
        number = ExtensionNumber(extension);
    } else if (IsTrunkDeviceType(type)) {
        number = AnsweringTrunkNumber(answering);
    } else {
        return false;
    }
    *port = number;
    return true;
}

// An ACD call answered at a mapped port (a station's extension) or on a mapped trunk of the peripheral takes
// its place on the inter-peripheral port map.
void AssociatePortMap(Peripheral& peripheral, const CSTAConnectionRecord& connection,
                      const uint8_t* answering, const StationExtension& extension) {
    if (!IsDeviceRecordProvided(answering) || !HasInterPeripheralPortMaps()) return;
    const int32_t type = DeviceRecordType(answering);
    if (IsStationDeviceType(type)) {
        call_port_maps::SetConnectionByPort(connection, peripheral.GetPeripheralID(), extension.Text());
    } else if (IsTrunkDeviceType(type)) {
        const Trunk* trunk =
            peripheral.FindTrunkByPeripheralNumber(static_cast<int32_t>(AnsweringTrunkNumber(answering)));
        if (trunk != nullptr) call_port_maps::SetConnection(connection, trunk->GetTrunkID());
    }
}

// The outbound trunk of a call answered on a trunk or a trunk group (provided): the device is read out for
// it; any other answer leaves the call's outbound trunk alone.
void AssignAnsweringOutboundTrunk(Call& call, const uint8_t* answering) {
    const int32_t type = DeviceRecordType(answering);
    if ((type != 70 && type != 71) || !IsDeviceRecordProvided(answering)) return;
    const CSTAExtendedDevice device = ReadExtendedDevice(answering);
    call.AssignOutboundTrunk(device.deviceID, device.deviceIDType, device.deviceIDStatus, 1);
}

}  // namespace

void CstaCallHandlers::Established(CstaEventContext& event) {
    Peripheral& peripheral = *event.peripheral;
    const CSTAEventBodyLayout& layout = *FindBodyLayout(59);
    const int32_t state = LocalConnectionInfo(event, layout);
    if (state != 3) {
        QVOTraceMessage(FAIL_CSTA, "CSTAEstablishedEvent - Invalid localConnectionInfo %d specified.", state);
        return;
    }
    const int32_t cause = Cause(event, layout);
    const CSTAEstablishedEvent_PD data =
        event.area2 != nullptr ? CSTAEstablishedEvent_PD(event.area2) : CSTAEstablishedEvent_PD();
    const int32_t skillGroup = static_cast<int32_t>(data.GetInt(CSTAEstablishedEvent_PD::kSG));
    const int32_t line = static_cast<int32_t>(data.GetInt(CSTAEstablishedEvent_PD::kLine));
    const int32_t lineType = static_cast<int32_t>(data.GetInt(CSTAEstablishedEvent_PD::kLineType));
    const int32_t service = static_cast<int32_t>(data.GetInt(CSTAEstablishedEvent_PD::kSvc));
    const int32_t removeQueued =
        static_cast<int32_t>(data.GetInt(CSTAEstablishedEvent_PD::kRemoveQueuedConnections));
    const uint8_t* const answering = PartRecord(event, layout, 1);
    const uint8_t* const calling = PartRecord(event, layout, 2);
    const StationExtension extension(answering);
    const int32_t trunkValue = CSTATrunkNumberFromRecord(calling);
    Call* call = CSTAFindCallByConnection(peripheral, 59, event.connection, trunkValue);
    if (call == nullptr) call = CSTAApplyConsultRuleToFound(peripheral, event.call);
    if (call != nullptr && call->IsConferenceControllerCall())
        call = ConferencePartyCallAtIVR(peripheral, *call, event, layout, kLastRedirectionDevice);
    // A call an agent's line still shows comes back from the pending cleared calls.
    if (call == nullptr) call = CSTAReactivateCall(event.connection, peripheral, extension.TextOrNull());
    const bool newCall = call == nullptr;
    bool queuedAtIVR = false;
    if (newCall) {
        if (Setting(&QVOCtrlBlock::GetReportUnknownEstablishedCalls) != 0)
            CSTAReportUnknownCall(kEventUnknownEstablishedCall, peripheral.GetPeripheralID(),
                                  event.connection.callID, trunkValue, Device(event, layout, 3).deviceID,
                                  service);
        call = CSTAAddActiveCall(event.handler, peripheral, event.connection);
        if (call == nullptr) return;
        CSTAConnectionRecord source;
        MakeConnectionIDRecord(&source, event.connection.callID, "");
        call->SetSourceConnection(&source, nullptr, -1, -1, LT_UNKNOWN, 0, CS_CONNECT, 0);
        CSTASetPeripheralCallTypeFromLineType(*call, lineType);
        CSTAAssignTrunkToCall(peripheral, *call, trunkValue);
        const bool internal = IsStationRecord(PartRecord(event, layout, 4));
        call->SetInternalCallStatus(internal ? 1 : 0);
        if (!internal) call->SetInboundCall();
        CSTAAssignTarget(call, peripheral, Device(event, layout, 2), Device(event, layout, 3), service,
                         internal ? 0 : 1);
    } else {
        // A call manager's call answered at a CTI port, or in queue at the IVR through its VRU component.
        queuedAtIVR = HandledAtPort(peripheral, *call, answering, CallPortEvent::kEstablished);
        call->ClearAlertingConnection();
        if (!queuedAtIVR) {
            // The QTF's switch is looked up only for a service to assign.
            const QTFCtrlBlock* qtf = service >= 0 ? CSTAGetQTFCtrlBlock(&peripheral) : nullptr;
            if (qtf != nullptr && qtf->GetEstablishedEventsAssignNewTarget() != 0)
                call->AssignTarget(service, call->IsInboundCall() ? 1 : 0, 0);
            if (call->GetTrunk() == nullptr && trunkValue != -1)
                CSTAAssignTrunkToCall(peripheral, *call, trunkValue);
        } else if (IVRTraceSimplified()) {
            LNQTraceMessage(
                "CSTAEstablishedEvent - !INFORM! - WLKCallID:%d(0x%x) on PID:%d is in QUEUED state, thus "
                "ignoring this event.",
                call->GetCallID(), static_cast<uint32_t>(call->GetCallID()), peripheral.GetPeripheralID());
        }
    }
    AssociatePortMap(peripheral, event.connection, answering, extension);
    const char* uniqueID = data.GetText(CSTAEstablishedEvent_PD::kUniqueID);
    if (uniqueID[0] != 0) call->SetSCT_CallReferenceID(uniqueID);
    CSTATakeEventANI(peripheral, *call, data.GetText(CSTAEstablishedEvent_PD::kANI));
    const char* extensionText = extension.TextOrNull();
    if (cause == 42) {
        // Remains in queue: only the destination connection, in its state.
        call->SetDestinationConnection(&event.connection, extensionText, skillGroup, line, lineType, 0,
                                       call->GetDestinationConnection().GetState());
        return;
    }
    if (queuedAtIVR) {
        // The call waits at the IVR: only its destination connection, connected.
        call->SetDestinationConnection(&event.connection, extensionText, skillGroup, line, lineType, 0,
                                       CS_CONNECT);
    } else {
        // A redirected call of a client type 30 peripheral: the established connection is the call's
        // source now; any other answer connects the call at the answering party.
        if (cause == 1015 && peripheral.GetClientType() == 30)
            call->SetSourceConnection(&event.connection, nullptr, -1, -1, LT_UNKNOWN, 0, CS_CONNECT, 0);
        else
            call->SetConnected(&event.connection, extensionText, skillGroup, line, lineType, 0);
        // A party update is no answer.
        if (cause != 50) call->SetAnsweredTime(call_env::Now());
        int64_t port = -1;
        if (AnsweringInstrumentPort(answering, extension, &port)) call->SetInstrumentPortNumber(port);
        AssignAnsweringOutboundTrunk(*call, answering);
        call->UpdateConferencePartyConnection(kNoConnection, event.connection);
        UpdateConsultContextFromCOC(peripheral, call, data, CSTAEstablishedEvent_PD::kCOC, 59);
    }
    // Supervisor causes give the supervisor call types.
    if (call->GetPeripheralCallType() != DBCD_CONFERENCE) {
        switch (cause) {
            case 43:
                call->SetPeripheralCallType(19);
                break;
            case 44:
                call->SetPeripheralCallType(20);
                break;
            case 46:
                call->SetPeripheralCallType(21);
                break;
            case 47:
                call->SetPeripheralCallType(22);
                break;
            case 48:
                call->SetPeripheralCallType(23);
                break;
            default:
                break;
        }
    }
    if (IsCountedSupervisorCause(cause))
        CSTASupervisorCallEstablished(peripheral, *call, cause, extension.Text(), line);
    if (queuedAtIVR || !CTIServersConfigured() || !CSTAIsCTIRelayCall(*call)) return;
    CSTANotifyCreatedOrUpdate(*call, newCall);
    int32_t serviceNumber = -1;
    int32_t serviceTarget = -1;
    CSTAServiceArguments(*call, service, &serviceNumber, &serviceTarget);
    int32_t trunkNumber = -1;
    int32_t trunkGroup = -1;
    CSTATrunkArguments(trunkValue, &trunkNumber, &trunkGroup);
    const int32_t arguments[9] = {line,          lineType,    serviceNumber,
                                  serviceTarget, skillGroup,  SkillGroupTarget(peripheral, skillGroup),
                                  removeQueued,  trunkNumber, trunkGroup};
    SendCTICSTAMessage(&event.connection, 9, arguments, *event.image, call, nullptr, nullptr);
}

// ---- failed ----

void CstaCallHandlers::Failed(CstaEventContext& event) {
    const CSTAEventBodyLayout& layout = *FindBodyLayout(60);
    Call* call = event.call;
    if (call == nullptr) call = CSTAFindCallByCallID(*event.peripheral, 60, event.connection.callID, -1);
    if (call == nullptr) return;
    call->SetEventCause(Cause(event, layout));
    if (CTIServersConfigured())
        SendCTICSTAMessage(&event.connection, 0, nullptr, *event.image, call, nullptr, nullptr);
}

// ---- diverted ----

namespace {

// The service a diverted event's private data names (-1: none): a VRU's first long, an IP peripheral's
// diverted data (traced with the display switch); any other peripheral gives none.
int32_t DivertedService(const Peripheral& peripheral, const uint8_t* area) {
    if (IsVRUPeripheral(&peripheral)) {
        const int32_t service = ReadVRUDivertedService(area);
        if (call_env::DisplayCSTACallEventMsg())
            LNQTraceMessage("VRUPrivateCallDivertedData_t: Svc=%d", service);
        return service;
    }
    if (IsIPPeripheral(&peripheral)) {
        CSTADivertedEvent_PD data = area != nullptr ? CSTADivertedEvent_PD(area) : CSTADivertedEvent_PD();
        if (call_env::DisplayCSTACallEventMsg()) data.Print();
        return static_cast<int32_t>(data.GetInt(CSTADivertedEvent_PD::kSvc));
    }
    QVOTraceMessage(FAIL_CSTA, "CSTADivertedEvent - Invalid ClientType %d specified",
                    peripheral.GetClientType());
    return -1;
}

}  // namespace

void CstaCallHandlers::Diverted(CstaEventContext& event) {
    Peripheral& peripheral = *event.peripheral;
    const CSTAEventBodyLayout& layout = *FindBodyLayout(58);
    const int32_t state = LocalConnectionInfo(event, layout);
    const int32_t cause = Cause(event, layout);
    const int32_t service = DivertedService(peripheral, event.area2);
    // By its connection (the dispatcher's lookup), else by its call id under the consult rule.
    Call* call = event.call;
    if (call == nullptr)
        call = CSTAApplyConsultRuleToFound(peripheral,
                                           CSTAFindCallByCallID(peripheral, 58, event.connection.callID, -1));
    const bool newCall = call == nullptr;
    if (newCall) {
        // A call the model missed: reported with the diverting device and the service, then made as an
        // overflow call that is not internal.
        if (Setting(&QVOCtrlBlock::GetReportUnknownEstablishedCalls) != 0)
            CSTAReportUnknownCall(kEventUnknownDivertedCall, peripheral.GetPeripheralID(),
                                  event.connection.callID, -1, Device(event, layout, 1).deviceID, service);
        call = CSTAAddActiveCall(event.handler, peripheral, event.connection);
        if (call == nullptr) return;
        call->SetSourceConnection(&event.connection, nullptr, -1, -1, LT_UNKNOWN, 0, state, 0);
        call->SetPeripheralCallType(DBCD_OVERFLOW_IN);
        call->SetInternalCallStatus(0);
    }
    event.call = call;
    // The party the call was offered to lets it go; the call moves to the service it was diverted to. A
    // call diverted while alerting is no ring-no-answer of the party it leaves.
    CallTermination::DestinationConnectionCleared(*call, cause, -1);
    const bool alerting = state == CS_ALERTING;
    if (alerting) call->SetDivertedWithAlerting();
    if (service != -1) call->AssignTarget(service, call->IsInboundCall() ? 1 : 0, 0);
    if (alerting) call->ClearDivertedWithAlerting();
    CSTASetCallStateFromConnectionState(event.connection, *call, state);
    if (!CTIServersConfigured()) return;
    CSTANotifyCreatedOrUpdate(*call, newCall);
    int32_t arguments[2] = {-1, -1};
    CSTAServiceArguments(*call, service, &arguments[0], &arguments[1]);
    SendCTICSTAMessage(&event.connection, 2, arguments, *event.image, call, nullptr, nullptr);
}

// ---- held and retrieved ----

namespace {

// Whether a party's extension (none for none) is the station's: the texts are short, compared in place.
inline bool IsExtension(const char* party, const char* extension) {
    if (party == nullptr) return false;
    for (size_t i = 0;; ++i) {
        if (party[i] != extension[i]) return false;
        if (party[i] == '\0') return true;
    }
}

// The skill group of the party whose extension is given: the source's, else the destination's, else -1.
[[gnu::always_inline]] inline int32_t PartySkillGroup(const Call& call, const StationExtension& extension,
                                                      int* party) {
    *party = 0;
    if (extension.Empty()) return -1;
    if (IsExtension(call.GetSourceAgentExtension(), extension.Text())) {
        *party = 1;
        return call.GetSourceConnection().GetSkillGroupPeripheralNumber();
    }
    if (IsExtension(call.GetDestinationAgentExtension(), extension.Text())) {
        *party = 2;
        return call.GetDestinationConnection().GetSkillGroupPeripheralNumber();
    }
    return -1;
}

}  // namespace

void CstaCallHandlers::Held(CstaEventContext& event) {
    const CSTAEventBodyLayout& layout = *FindBodyLayout(61);
    const int32_t state = LocalConnectionInfo(event, layout);
    if (state != 4) {
        QVOTraceMessage(FAIL_CSTA, "CSTAHeldEvent - Invalid localConnectionInfo %d specified.", state);
        return;
    }
    Call* call = event.call;
    if (call == nullptr) {
        if (Setting(&QVOCtrlBlock::GetReportUnknownHeldCalls) != 0)
            LNQEventI2(kEventUnknownHeldCall, 0, 0, event.peripheral->GetPeripheralID(),
                       event.connection.callID);
        return;
    }
    const StationExtension extension(PartRecord(event, layout, 1));
    const CSTAHeldEvent_PD data = event.area2 != nullptr ? CSTAHeldEvent_PD(event.area2) : CSTAHeldEvent_PD();
    int party = 0;
    const int32_t skillGroup = PartySkillGroup(*call, extension, &party);
    if (party == 1)
        call->SetHeldBySourceConnection();
    else if (party == 2)
        call->ClearHeldBySourceConnection();
    call->SetHeld(&event.connection, extension.TextOrNull(), skillGroup,
                  static_cast<int32_t>(data.GetInt(CSTAHeldEvent_PD::kLine)),
                  static_cast<int32_t>(data.GetInt(CSTAHeldEvent_PD::kLineType)), 0);
    // The holding agent's state trace: held (event 10, state 10), unless it holds a reservation call.
    // The agent is looked up once for both.
    Agent* agent = CSTAAgentOfExtension(*event.peripheral, extension.Text());
    if (agent != nullptr && !CSTAIsAgentOnReservationCall(agent, skillGroup))
        CSTASendAgentStateTrace(*event.peripheral, agent, skillGroup, kTraceEventHeld, 0, kTraceStateHeld,
                                call);
    if (CTIServersConfigured() && CSTAIsCTIRelayCall(*call))
        SendCTICSTAMessage(&event.connection, 0, nullptr, *event.image, call, nullptr, nullptr);
}

void CstaCallHandlers::Retrieved(CstaEventContext& event) {
    const CSTAEventBodyLayout& layout = *FindBodyLayout(65);
    const int32_t state = LocalConnectionInfo(event, layout);
    if (state != -1 && state != 3) {
        QVOTraceMessage(FAIL_CSTA, "CSTARetrieveEvent - Invalid localConnectionInfo %d specified.", state);
        return;
    }
    Call* call = event.call;
    if (call == nullptr) {
        if (Setting(&QVOCtrlBlock::GetReportUnknownRetrievedCalls) != 0)
            LNQEventI2(kEventUnknownRetrievedCall, 0, 0, event.peripheral->GetPeripheralID(),
                       event.connection.callID);
        return;
    }
    // A network consult retrieves its original call itself: the switch's own retrieve of it is dropped
    // once.
    const Call* consultation = call->GetConsultationCall();
    const bool networkConsult = consultation != nullptr && consultation->IsNetworkConsult();
    const GlobalObject* global = GetGlobalInformation()->PeekGlobalObject();
    const bool traceNCT = global != nullptr && global->GetTraceNCT() != 0;
    if (traceNCT)
        LNQTraceMessage("Call(%d) Consult:%s NCTLocalRetrieveInProgress:%s", call->GetCallID(),
                        consultation == nullptr ? "NULL"
                        : networkConsult        ? "Yes(Network)"
                                                : "Yes",
                        call->IsNCTRetrievePending() ? "TRUE" : "FALSE");
    if (networkConsult && call->IsNCTRetrievePending()) {
        if (traceNCT)
            LNQTraceMessage("Discard CSTARetrieveEvent from ACD for Call (%d) with Network Consult",
                            call->GetCallID());
        call->ClearNCTRetrievePending();
        return;
    }
    const StationExtension extension(PartRecord(event, layout, 1));
    const CSTARetrievedEvent_PD data =
        event.area2 != nullptr ? CSTARetrievedEvent_PD(event.area2) : CSTARetrievedEvent_PD();
    int party = 0;
    const int32_t skillGroup = PartySkillGroup(*call, extension, &party);
    call->SetRetrieved(&event.connection, extension.TextOrNull(), skillGroup,
                       static_cast<int32_t>(data.GetInt(CSTARetrievedEvent_PD::kLine)),
                       static_cast<int32_t>(data.GetInt(CSTARetrievedEvent_PD::kLineType)));
    // The retrieving agent's state trace: talking (event 11).
    if (Agent* agent = CSTAAgentOfExtension(*event.peripheral, extension.Text()))
        CSTASendAgentStateTrace(*event.peripheral, agent, skillGroup, kTraceEventRetrieved, 0,
                                kTraceStateTalking, call);
    if (CTIServersConfigured() && CSTAIsCTIRelayCall(*call))
        SendCTICSTAMessage(&event.connection, 0, nullptr, *event.image, call, nullptr, nullptr);
}

// ---- connection cleared ----

namespace {

// The relay of a connection cleared event with one argument. With a call, the cause is rewritten from
// the call in a copy of the image; the image itself (and the call's cause) stays as received.
void RelayConnectionCleared(const CstaEventContext& event, const Call* call, int32_t argument) {
    if (!CTIServersConfigured()) return;
    if (call == nullptr) {
        SendCTICSTAMessage(&event.connection, 1, &argument, *event.image, nullptr, nullptr, nullptr);
        return;
    }
    const size_t causeOffset = CauseOffset(*FindBodyLayout(56));
    const int32_t cause = ReadBodyInt32(*event.image, causeOffset);
    const int32_t relayed =
        CSTACTIEventCause(cause, call->GetEventCause(), call->GetRNAReasonCodeReceived(), call->GetState());
    if (relayed == cause) {
        SendCTICSTAMessage(&event.connection, 1, &argument, *event.image, call, nullptr, nullptr);
        return;
    }
    auto copy = std::make_unique<CSTAImage>(*event.image);
    WriteBodyInt32(*copy, causeOffset, relayed);
    SendCTICSTAMessage(&event.connection, 1, &argument, *copy, call, nullptr, nullptr);
}

bool IsDestination(const Call& call, const CSTAConnectionRecord& connection) {
    return call.GetDestinationConnection().Compare(&connection) == 0;
}

bool IsSource(const Call& call, const CSTAConnectionRecord& connection) {
    return call.GetSourceConnection().Compare(&connection) == 0;
}

bool CallManagerPeripheral(const Peripheral& peripheral) {
    const int32_t type = peripheral.GetClientType();
    return type == 51 || type == 52 || type == 54;
}

inline void CTIUpdate(Call& call) {
    if (CTIServersConfigured()) GetCtiCallEvents().SendCallDataUpdate(call, 0, 0);
}

// The call's CTI status after a party left → 1 when the relay of the event is skipped (the clearing waits
// for a network transfer, which leaves the CTI flags as they are). A retained call keeps its CTI presence;
// a cleared connection of cause 52 lets a network consultation call take this call's id as its old one and
// marks it cleared as the consultation's original call.
int32_t UpdateCTIStatus(Peripheral& peripheral, Call& call, int32_t retain, int32_t cause) {
    if (retain != 0) {
        call.SetRetainCTICall(1);
        return 0;
    }
    if (cause == 52) {
        Call* consult = call.GetConsultationCall();
        if (consult != nullptr && consult->IsNetworkConsult()) {
            consult->SaveOldCallID(call.GetCallID());
            consult->SetCOCCleared(1);
        }
    } else if (const int32_t skip = CSTANetworkTransferCallCleared(peripheral, call); skip != 0) {
        return skip;
    }
    call.ClearActiveCTICall();
    return 0;
}

}  // namespace

void CstaCallHandlers::ConnectionCleared(CstaEventContext& event) {
    Peripheral& peripheral = *event.peripheral;
    const CSTAEventBodyLayout& layout = *FindBodyLayout(56);
    const int32_t cause = Cause(event, layout);
    const int32_t state = LocalConnectionInfo(event, layout);
    CSTAConnectionClearedEvent_PD data =
        event.area2 != nullptr ? CSTAConnectionClearedEvent_PD(event.area2) : CSTAConnectionClearedEvent_PD();
    const bool ipPeripheral = IsIPPeripheral(&peripheral);
    ProcessPrivateData(peripheral, ipPeripheral, data);
    // The releasing device: its record is asked its kind in place, and the device is read out (once) only
    // where its id is compared or handed on.
    const uint8_t* const releasingRecord = PartRecord(event, layout, 1);
    std::optional<CSTAExtendedDevice> releasingDevice;
    const auto releasing = [&]() -> const CSTAExtendedDevice& {
        if (!releasingDevice) releasingDevice = ReadExtendedDevice(releasingRecord);
        return *releasingDevice;
    };
    const int32_t releasingType = DeviceRecordType(releasingRecord);
    // A CTI port of a call manager let its call go: the port's call matrix hears it.
    const int32_t kq = call_env::KQClientType();
    if (releasingType == 73 && (kq == 51 || kq == 52) && IsDeviceRecordProvided(releasingRecord))
        GetIVRCallPorts().ConnectionClearedAtCTIPort(peripheral, releasing().deviceID);
    Call* call = event.call;
    bool foundByCallID = false;
    if (call == nullptr && ipPeripheral && (cause == 24 || cause == 28 || cause == 1015)) {
        call = CSTAFindCallByCallID(peripheral, 56, event.connection.callID, -1);
        foundByCallID = call != nullptr;
    }
    if (call == nullptr) {
        if (call_env::TraceMaskBit(0x40))
            LNQTraceMessage(
                "CSTAConnectionCleared::FindActiveCall - Call not found for specified connection "
                "(CallID=%d, Device=%s DevType=%s) on Peripheral %d.",
                event.connection.callID, event.connection.deviceID,
                event.connection.deviceIDType == 0 ? "Static" : "Dynamic", peripheral.GetPeripheralID());
        RelayConnectionCleared(event, nullptr, -1);
        return;
    }
    // A dummy connection cleared was already processed for this one.
    if ((kq == 51 || kq == 52) && call->IsDummyConnectionClearedFired()) {
        call->ResetDummyConnectionClearedFired();
        return;
    }
    const char* alertingExtension = call->GetAlertingConnection().GetAgentExtension();
    const bool releasedByAlertingAgent =
        alertingExtension != nullptr && std::strcmp(releasing().deviceID, alertingExtension) == 0;
    if (foundByCallID) {
        RelayConnectionCleared(event, call, 1);
        // The agent the call rang at let it go while the call goes on: its leg ends with a record.
        if (releasedByAlertingAgent) call->ReportRONATCDCut();
        return;
    }
    const int32_t retain =
        call->HasConferenceControllerCall() || cause == 28 ||
                ((cause == 20 || cause == 21 || cause == 24 || cause == 30) && ipPeripheral)
            ? 1
            : 0;
    // The route-pending abandon notice (cause 296) for the routed call of the call's source connection.
    if (cause == 296 && !call->IsBlindConsult()) {
        NetworkTransferRouting& routing = GetNetworkTransferRouting();
        const int32_t crossRefID = routing.FindRoutedCall(peripheral, *call);
        if (crossRefID != -1) routing.SendRoutePendingAbandon(peripheral, crossRefID);
    }
    const int32_t skip = UpdateCTIStatus(peripheral, *call, retain, cause);
    // The call manager's call reference, unless the call has one.
    if (call->GetSCTCallReferenceID() == nullptr) {
        const char* uniqueID = data.GetText(CSTAConnectionClearedEvent_PD::kUniqueID);
        if (uniqueID[0] != 0) call->SetSCT_CallReferenceID(uniqueID);
    }
    // Without CTI servers there is nothing to relay (asked here: most calls clear on this road).
    if (skip == 0 && CTIServersConfigured()) RelayConnectionCleared(event, call, retain);
    if (IsDestination(*call, event.connection)) {
        CSTAReleaseSilentMonitorLine(peripheral, releasingRecord, event.connection,
                                     call->GetDestinationConnection());
    }
    // The party leaves the call: a conference shrinks or collapses, a simple call clears (and may wait for
    // the agent whose line still shows it).
    const ConnectionIDRef dropped(event.connection);
    switch (CSTAConnectionClearedDispatch(cause, state, call->GetState())) {
        case ClearedDispatch::kRedirect:
            call->SetActiveCTICall();
            CTIUpdate(*call);
            // The redirected party leaves: its agent's line lets the call go with it.
            if (IsDestination(*call, event.connection)) {
                CallTermination::DestinationConnectionCleared(*call, cause, -1);
                if (!CallManagerPeripheral(peripheral) || releasingType != 73) {
                    CSTASetCallStateFromConnectionState(event.connection, *call, state);
                    return;
                }
                // The IVR port of a call manager's conference left: the call keeps its state, and a
                // conferenced call waits on the blind connection.
                if (call->HasConferenceControllerCall()) {
                    CSTAConnectionRecord blind;
                    MakeConnectionIDRecord(&blind, call->GetCallID(), kBlindConnection);
                    call->SetDestinationConnection(&blind, nullptr, -1, -1, 3, 0, state);
                    if ((kq == 51 || kq == 52) && call_env::TraceSimplified())
                        LNQTraceMessage(
                            "CSTAConnectionClearedEvent  - !INFORM! - WLK Call:%d(0x%x) in State:%s on "
                            "PID:%d is "
                            "dropping conference connection to IVRPort:%s\n               New destination "
                            "(CallID:%d DeviceID:%s DeviceIDType:%s).",
                            call->GetCallID(), static_cast<uint32_t>(call->GetCallID()),
                            csta_handlers::LocalConnectionStateText(call->GetState()),
                            peripheral.GetPeripheralID(), releasing().deviceID, blind.callID, blind.deviceID,
                            csta_handlers::TypeText(blind.deviceIDType));
                }
            } else if (IsSource(*call, event.connection) && (cause == 28 || cause == 1015)) {
                if (releasingType == 0 && std::strcmp(releasing().deviceID, "-1") != 0 &&
                    releasedByAlertingAgent) {
                    call->ReportRONATCDCut();
                } else if (cause == 28) {
                    CallTermination::SourceConnectionCleared(*call);
                }
            }
            return;
        case ClearedDispatch::kFailedEnd:
            CTIUpdate(*call);
            GetCallEnding().EndCall(*call, 1, 1);
            return;
        case ClearedDispatch::kCancelled:
            // A cancelled call is a bad call in its termination record.
            call->SetEventCause(1026);
            call->SetBadCallTag();
            CTIUpdate(*call);
            call->ConnectionCleared(dropped, nullptr);
            return;
        case ClearedDispatch::kOverride:
            if (call->GetState() == 2 && IsDestination(*call, event.connection)) return;
            if (call->HasConferenceControllerCall()) {
                CTIUpdate(*call);
                call->ConnectionCleared(dropped, nullptr);
                return;
            }
            call->SetActiveCTICall();
            CTIUpdate(*call);
            // The overridden party leaves: its agent's line lets the call go with it.
            if (IsDestination(*call, event.connection)) {
                CallTermination::DestinationConnectionCleared(*call, cause, -1);
                CSTASetCallStateFromConnectionState(event.connection, *call, state);
            } else if (IsSource(*call, event.connection)) {
                CallTermination::SourceConnectionCleared(*call);
            }
            return;
        case ClearedDispatch::kAlertingIgnore:
            return;
        case ClearedDispatch::kOrdinary:
            // A supervisor's intercept: the intercepted party of the controller counts it.
            if (cause == 49) {
                if (Call* controller = call->GetConferenceControllerCall())
                    CSTAProcessSupervisorIntercept(peripheral, *controller, 24, event.connection);
            }
            // A supervisor's barge-in ending: the conference calls of the controller tell their data again.
            if (cause == 48) {
                if (Call* controller = call->GetConferenceControllerCall()) {
                    for (ConferenceParty* party = controller->FirstConferenceParty(); party != nullptr;
                         party = controller->NextConferenceParty(party)) {
                        Call* partyCall = party->GetCall();
                        if (partyCall != nullptr && partyCall->GetPeripheralCallType() == DBCD_CONFERENCE)
                            partyCall->SendCTICallDataUpdateEvent(0, 1);
                    }
                }
            }
            CTIUpdate(*call);
            if (call->GetEventCause() != 1034) call->SetEventCause(cause);
            if (CallManagerPeripheral(peripheral) && IsDestination(*call, event.connection) &&
                call->HasConferenceControllerCall() && call->HasVRUComponent() && (kq == 51 || kq == 52) &&
                call_env::TraceSimplified())
                LNQTraceMessage(
                    "CSTAConnectionClearedEvent  - !INFORM! - WLKCID:%d(0x%x) in state:%s on PID:%d is "
                    "dropping "
                    "conference connection to IVRPort:%s",
                    call->GetCallID(), static_cast<uint32_t>(call->GetCallID()),
                    csta_handlers::LocalConnectionStateText(call->GetState()), peripheral.GetPeripheralID(),
                    releasing().deviceID);
            call->ConnectionCleared(dropped, nullptr);
            return;
    }
}

void InstallCstaCallHandlers() {
    static CstaCallHandlers handlers;
    SetCstaEventHandlers(&handlers);
}

namespace {

class ForwardedCallCtiNotices : public CallCtiNotices {
  public:
    void SendCallCreated(Call& call, int32_t reason) override {
        GetCtiCallEvents().SendCallCreated(call, reason);
    }
    void SendCallDataUpdate(Call& call, int32_t reason, int32_t force) override {
        GetCtiCallEvents().SendCallDataUpdate(call, reason, force);
    }
    void SendCallDeactivated(Call& call, int32_t reason) override {
        GetCtiCallEvents().SendCallDeactivated(call, reason);
    }
    void SendCallReactivated(Call& call, int32_t reason) override {
        GetCtiCallEvents().SendCallReactivated(call, reason);
    }
    void SendCallReclassified(Call& call, int32_t reason, int32_t newCallID, const char* newSource,
                              int32_t newSourceType, const char* newDestination,
                              int32_t newDestinationType) override {
        GetCtiCallEvents().SendCallReclassified(call, reason, newCallID, newSource, newSourceType,
                                                newDestination, newDestinationType);
    }
    void SendTerminateAllCalls(Peripheral* peripheral, int32_t kqClientType, int32_t dkm,
                               int32_t trace) override {
        GetCtiCallEvents().SendTerminateAllCalls(peripheral, kqClientType, dkm, trace);
    }
};

}  // namespace

void InstallCallCtiNotices() {
    static ForwardedCallCtiNotices notices;
    SetCallCtiNotices(&notices);
}
