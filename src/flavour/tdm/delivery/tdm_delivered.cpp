#include "flavour/tdm/delivery/tdm_delivered.h"

#include <cstring>
#include <string>

#include "config/model_objects/dialed_number.h"
#include "controller/global_information.h"
#include "controller/global_object.h"
#include "events/agent_line/csta_agent_steps.h"
#include "events/call_road/csta_call_handlers.h"
#include "events/call_road/csta_call_handlers_seams.h"
#include "events/call_road/csta_call_steps.h"
#include "events/call_road/csta_handler_support.h"
#include "events/call_road/csta_target_assignment.h"
#include "events/cti_relay/cti_csta_relay.h"
#include "events/dispatch/csta_event_body.h"
#include "events/dispatch/csta_lookups.h"
#include "flavour/tdm/agent/priority_numbers.h"
#include "flavour/tdm/clearing/tdm_cleared_events.h"
#include "flavour/tdm/peripheral/tdm_delayed_call_created.h"
#include "foundation/ctrl_trace/ctrl_trace.h"
#include "foundation/lnq/lnq.h"
#include "model/agent/agent.h"
#include "model/agent/agent_skill_group.h"
#include "model/call/call.h"
#include "model/call/data/call_environment.h"
#include "model/call/data/call_port_maps.h"
#include "model/call/data/call_type_config.h"
#include "model/call/seams/call_vru.h"
#include "model/call/termination/termination_services.h"
#include "model/peripheral/peripheral.h"
#include "model/peripheral/qtf_link/qtf_ctrl_block.h"
#include "model/trunk/trunk.h"

namespace {

using csta_handlers::CTIServersConfigured;

constexpr uint16_t kDelivered = 57;
constexpr int32_t kCauseInterflow = 36;
constexpr int32_t kCauseStillQueued = 42;
constexpr int32_t DBCD_SUPERVISOR_ASSIST = 19;
constexpr int32_t DBCD_EMERGENCY_CALL = 20;

// The client types that keep the common delivered handling: the IP and call-manager peripherals (CTI
// ports, route points and pre-call matching), which qvo-tdm does not serve.
bool KeepsCommonHandling(int32_t clientType) {
    return clientType == 30 || clientType == 51 || clientType == 52 || clientType == 54;
}

bool IsGenericOffered(int32_t clientType) {
    return clientType == 11 || clientType == 19 || (clientType >= 26 && clientType <= 29) ||
           clientType == 32 || clientType == 49 || clientType == 50;
}

bool IsGenericAlerting(int32_t clientType) {
    return clientType == 19 || (clientType >= 26 && clientType <= 30) || clientType == 32 ||
           (clientType >= 49 && clientType <= 52) || clientType == 54;
}

bool IsDialerCallType(int32_t type) {
    return type == 7 || type == 17 || type == 18 || (type >= 27 && type <= 37);
}

// The parts of the delivered event's body.
struct DeliveredBody {
    int32_t state = -1;
    int32_t cause = -1;
    const uint8_t* alerting = nullptr;  // the alerting device's record
    const uint8_t* calling = nullptr;
    const uint8_t* called = nullptr;
    const uint8_t* lastRedirection = nullptr;
};

DeliveredBody ReadBody(const CstaEventContext& event) {
    const CSTAEventBodyLayout& layout = *FindBodyLayout(kDelivered);
    DeliveredBody body;
    body.state = ReadBodyInt32(*event.image, LocalConnectionInfoOffset(layout));
    body.cause = ReadBodyInt32(*event.image, CauseOffset(layout));
    const uint8_t* fixed = event.image->Fixed();
    body.alerting = fixed + PartOffset(layout, 1);
    body.calling = fixed + PartOffset(layout, 2);
    body.called = fixed + PartOffset(layout, 3);
    body.lastRedirection = fixed + PartOffset(layout, 4);
    return body;
}

// A connection of the record into `record`, a record made new (-1 call id aside) that takes no other: as
// MakeConnectionIDRecord makes it, the device id cut to 63 characters at its first NUL; most connections of
// a record have none, and a new record has no device id to clear. Written in place, the handlers' record
// is not made twice.
void TakeRecordOf(const AcdConnection& connection, CSTAConnectionRecord* record) {
    record->callID = connection.callID;
    if (!connection.deviceID.empty())
        std::memcpy(record->deviceID, connection.deviceID.data(), strnlen(connection.deviceID.c_str(), 63));
    record->deviceIDType = connection.devIDType;
}

// The ANI of the private data goes to the call unless the call comes from one of the peripheral's agents.
void TakeANI(Peripheral& peripheral, Call& call, const std::string& ani) {
    if (ani.empty()) return;
    const char* source = call.GetSourceConnection().GetDeviceID();
    if (source != nullptr && source[0] != '\0' && CSTAAgentOfExtension(peripheral, source) != nullptr) return;
    call.SetANI(ani.c_str());
}

void TakeDNIS(Peripheral& peripheral, Call& call, const std::string& dnis) {
    if (dnis.empty()) return;
    const QTFCtrlBlock* block = call_env::QtfBlockOf(&peripheral);
    const char* own = call.GetDNIS();
    if ((block != nullptr && block->GetNewCallOffersUpdateDNIS() != 0) || own == nullptr || own[0] == '\0')
        call.SetDNIS(dnis.c_str());
}

void TakeVariables(Call& call, const AcdWorkingValues& values) {
    if (!values.variablesPresent) return;
    Call::PeripheralVariables variables = {};
    for (size_t i = 0; i < kAcdVariableCount; ++i)
        std::strncpy(variables[i], values.variables[i].c_str(), sizeof variables[i] - 1);
    call.SetPeripheralVariables(&variables, 0, 0);
}

void TakeECC(Call& call, const AcdWorkingValues& values) {
    if (values.eccSize <= 0 || values.eccData == nullptr) return;
    call.MergeECCImage(std::vector<uint8_t>(values.eccData, values.eccData + values.eccSize),
                       "CSTACallOfferedDevice");
}

// The ATT record's call data (the offered and the alerting event alike).
void TakeATT(Peripheral& peripheral, Call& call, const AcdWorkingValues& values) {
    if (!values.callReferenceID.empty()) call.SetSCT_CallReferenceID(values.callReferenceID.c_str());
    if (!values.userToUser.empty()) call.SetUserToUser(values.userToUser.c_str());
    TakeANI(peripheral, call, values.ani);
    TakeDNIS(peripheral, call, values.dnis);
    if (!values.callerEnteredDigits.empty()) call.SetCallerEnteredDigits(values.callerEnteredDigits.c_str());
}

constexpr int32_t kVRUClientType = 13;

// A process of KQ client type 51 or 54 takes its VRU calls to the IVR; its VRU calls are no CTI calls.
bool IVRProcessOfVRUCalls() {
    const int32_t kq = call_env::KQClientType();
    return kq == 51 || kq == 54;
}

// The VRU call answered at the IVR lets its VRU component go; a component left with neither call goes.
void ReleaseVRUComponent(Call& call) {
    StdObjectBase* component = call.GetVRUComponent();
    if (component == nullptr) return;
    VRUComponents& components = GetVRUComponents();
    components.UnlinkCall(*component, call);
    call.ClearVRUComponent();
    if (components.LinksNoCall(*component)) components.Delete(*component);
}

// The VRU's delivered data: the service (returned), user-to-user data, the router DID and the ANI (taken
// whatever the caller is on a KQ of client type 51 or 52); on an IVR process the call arrives at the IVR
// (with the VRU's peripheral target when its text begins with 'P') or, answered, lets its VRU component go;
// the call's VRU trunk's port map records the call.
int32_t TakeVRUDelivered(Peripheral& peripheral, Call& call, const AcdWorkingValues& values, int32_t state) {
    if (values.userToUserHeader != 0 && !values.userToUser.empty())
        call.SetUserToUser(values.userToUser.c_str());
    call.SetVRURouterDID(values.did);
    const int32_t kq = call_env::KQClientType();
    if (kq == 51 || kq == 52) {
        if (!values.ani.empty()) call.SetANI(values.ani.c_str());
    } else {
        TakeANI(peripheral, call, values.ani);
    }
    if (IVRProcessOfVRUCalls()) {
        if (state != CS_CONNECT)
            GetIVRCallPorts().CallArrivalAtIVR(peripheral, call,
                                               values.ptid.rfind('P', 0) == 0 ? values.ptid : "");
        else
            ReleaseVRUComponent(call);
    }
    if (call_env::DisplayCSTACallEventMsg())
        LNQTraceMessage("VRUPrivateCallDeliveredData_t: Svc=%d uui=\"%s\" ani=\"%s\" DID=%d ptid=\"%s\"",
                        values.service, values.userToUser.c_str(), values.ani.c_str(), values.did,
                        values.ptid.c_str());
    if (const Trunk* trunk = call.GetTrunk())
        call_port_maps::SetVRUCall(trunk->GetTrunkID(), call.GetCallID());
    return values.service;
}

// The media routing domain of a media-routing record: its own, or (-1) that of its dialed number in the
// peripheral's table; none found leaves the call's.
void TakeMRDomain(Peripheral& peripheral, Call& call, const AcdWorkingValues& values) {
    int32_t domain = values.mrDomainID;
    if (domain == -1 && !values.dialedNumber.empty())
        if (const DialedNumber* number = peripheral.FindDialedNumber(values.dialedNumber))
            domain = number->GetMRDomainID();
    if (domain != -1) call.SetMRDomainID(domain);
}

// A new call is a shadow call for a pre-call, and a CTI call and a call with a termination record as the
// flags say.
void TakePreCallFlags(Call& call, const PreCallFlags& flags) {
    if (flags.GetPreCallFlag() != 0) call.MakeShadowCall();
    call.SetCTICall(flags.GetCTICallFlag());
    call.SetTerminationCall(flags.GetTerminationCallFlag());
}

// The call of the event's connection, else the call of the call id by the consultation rule → the call
// and whether it was made now (none: the pool gave none).
Call* FindOrMakeCall(CstaEventContext& event, int32_t lookupTrunk, bool* made) {
    Peripheral& peripheral = *event.peripheral;
    Call* call = CSTAFindCallByConnection(peripheral, kDelivered, event.connection, lookupTrunk);
    if (call == nullptr) call = CSTAApplyConsultRule(peripheral, event.call);
    *made = call == nullptr;
    if (call != nullptr) return call;
    // Looked up without a trunk just above, the connection has no call: the tables are as they were unless
    // the consultation rule ended the dispatcher's call.
    return CSTAAddActiveCall(event.handler, peripheral, event.connection,
                             lookupTrunk != -1 || event.call != nullptr);
}

// The skill target id of a skill group of the peripheral (-1 none).
int32_t SkillGroupTarget(Peripheral& peripheral, int32_t number) {
    return number == -1 ? -1 : GetTerminationTargets().SkillGroupSkillTargetID(peripheral, number);
}

// The trunk number and group of the CTI relay: the key split again, or the ATT numbers as they are.
void RelayTrunk(int32_t key, const AcdWorkingValues& values, int32_t* number, int32_t* group) {
    if (key < 1) {
        *number = values.trunkNumber;
        *group = values.trunkGroupNumber;
        return;
    }
    *number = key & 0x7FFF;
    *group = key / 0x8000;
}

// The supervisor request of a generic alerting event (cause 43 assist, 44 emergency): the common request
// of the source agent, and its base skill group counts it too when the line's skill group is a priority
// sub-group.
void SupervisorRequest(Peripheral& peripheral, Call& call, int32_t cause) {
    call.SetPeripheralCallType(cause == kCauseEmergencyCall ? DBCD_EMERGENCY_CALL : DBCD_SUPERVISOR_ASSIST);
    CSTASupervisorRequestDelivered(peripheral, call, cause);
    Agent* agent = CSTAAgentOfExtension(peripheral, call.GetSourceAgentExtension());
    if (agent == nullptr) return;
    const int32_t number =
        agent->GetLineSkillGroupPeripheralNumber(call.GetSourceConnection().GetLineHandle());
    if (!tdm_priority::CarriesPriority(number)) return;
    AgentSkillGroup* base = agent->FindSkillGroupByPeripheralNumber(tdm_priority::BaseNumber(number));
    if (base == nullptr) return;
    base->AddToElement(
        cause == kCauseEmergencyCall ? kElementEmergencyAssistCalls : kElementSupervisorAssistCalls, 1);
}

// The call began `delaySeconds` before now (an NT call waited that long in the network) when the delay is
// positive, or always when the QTF asks delivered events to restart the answer-time calculation.
void StartAfterNetworkDelay(Peripheral& peripheral, Call& call, int32_t delaySeconds) {
    const QTFCtrlBlock* block = call_env::QtfBlockOf(&peripheral);
    const bool reset = block != nullptr && block->GetDeliveredEventsResetASACalculation() != 0;
    if (!reset && delaySeconds <= 0) return;
    constexpr uint64_t kTicksPerSecond = 10000000;
    const uint64_t now = call_env::Now();
    const uint64_t delay = delaySeconds > 0 ? static_cast<uint64_t>(delaySeconds) * kTicksPerSecond : 0;
    call.SetCallInitTime(now > delay ? now - delay : 0, true);
}

}  // namespace

int32_t TdmATTTrunkKey(int32_t eventTrunk, int32_t trunkGroupNumber, int32_t trunkNumber) {
    if (eventTrunk != -1 || trunkGroupNumber == -1 || trunkNumber == -1) return -1;
    return static_cast<int32_t>(((static_cast<uint32_t>(trunkGroupNumber) & 0xFFFFFFu) << 15) |
                                (static_cast<uint32_t>(trunkNumber) & 0x7FFFu));
}

bool TdmPeripheralCallTypeFromLineType(Call* call, int32_t lineType) {
    int32_t type = DBCD_OTHER_IN;
    bool result = true;
    switch (lineType) {
        case 0:  // LT_INBOUND_ACD
        case 8:  // LT_DID
            type = DBCD_ACD_IN;
            result = false;
            break;
        case 1:  // LT_OUTBOUND_ACD
        case 7:  // LT_OUTBOUND
            type = DBCD_AGENT_OUT;
            result = false;
            break;
        case 2:  // LT_INSIDE
            type = DBCD_AGENT_INSIDE;
            break;
        case 9:  // LT_SILENT_MONITOR
            type = DBCD_SUPERVISOR_MONITOR;
            break;
        default:
            break;
    }
    if (call != nullptr) call->SetPeripheralCallType(type);
    return result;
}

void TdmCallOfferedDevice(TdmCstaEvent& tdm, CstaEventHandlers& common) {
    CstaEventContext& event = *tdm.context;
    if (event.peripheral == nullptr) {
        QVOTraceMessage(
            256, "CSTACallOfferedDevice  - Unable to find Peripheral for CallID=%d  DeviceID=%s DevType=%s",
            event.connection.callID, event.connection.deviceID,
            csta_handlers::TypeText(event.connection.deviceIDType));
        return;
    }
    Peripheral& peripheral = *event.peripheral;
    const int32_t clientType = tdm.clientType;
    if (KeepsCommonHandling(clientType)) {
        common.Handle(event);
        return;
    }
    const DeliveredBody body = ReadBody(event);
    const AcdWorkingValues& values = tdm.values;
    const int32_t eventTrunk = CSTATrunkNumberFromRecord(body.calling);
    // The pre-call, CTI-call and termination-call flags (an NT peripheral gives them in its record).
    PreCallFlags flags;
    flags.ReadFromPrivateData(kDelivered, event.area2, clientType);
    bool newCall = false;
    Call* call = FindOrMakeCall(event, eventTrunk, &newCall);
    if (call == nullptr) return;
    // An offered shadow call is a call of its own now, unless the peripheral still marks it a pre-call.
    if (!newCall && call->HasShadowCallData() && flags.GetPreCallFlag() == 0) call->MakeNonShadowCall();
    // The QTF offers again the calls it had when the peripheral switched over gracefully.
    if (!newCall && call->IsMarkedForGracefulShutdown()) {
        LNQTraceMessage(
            "Call::CSTACallOfferedDevice - Its a known call %ld (0x%p), QTF resubmitting after Graceful "
            "switchover",
            static_cast<long>(call->GetCallID()), static_cast<void*>(call));
        return;
    }
    event.call = call;
    if (newCall) {
        TakePreCallFlags(*call, flags);
        call->SetSourceConnection(&event.connection, nullptr, -1, -1, LT_UNKNOWN, 0, CS_CONNECT, 0);
        if (!IsDialerCallType(call->GetPeripheralCallType())) {
            if (body.cause == kCauseInterflow) {
                call->SetPeripheralCallType(DBCD_OTHER_IN);
                call->SetInterflowCall();
            } else {
                call->SetPeripheralCallType(DBCD_ACD_IN);
            }
        }
        // A call the IVR process's VRU is offered takes the called device as its DNIS.
        if (clientType == kVRUClientType && IVRProcessOfVRUCalls() && body.state != CS_CONNECT) {
            const char* dnis = call->GetDNIS();
            const CSTAExtendedDevice called = ReadExtendedDevice(body.called);
            if ((dnis == nullptr || dnis[0] == '\0') && IsDeviceIDProvided(called))
                call->SetDNIS(called.deviceID);
        }
        CSTAAssignTrunkToCall(peripheral, *call, eventTrunk);
    }
    int32_t service = -1;
    int32_t trunkKey = -1;
    CSTAConnectionRecord coc;
    coc.callID = -1;
    switch (tdm.interpretation) {
        case AcdInterpretation::kATT: {
            TakeATT(peripheral, *call, values);
            TakeRecordOf(values.coc, &coc);
            trunkKey = TdmATTTrunkKey(eventTrunk, values.trunkGroupNumber, values.trunkNumber);
            if (call->GetTrunk() == nullptr) {
                const int32_t trunk = eventTrunk != -1 ? eventTrunk : trunkKey;
                if (trunk != -1) {
                    if (call_env::TraceMaskBit(0x2))
                        LNQTraceMessage(
                            "CSTACallOfferedDevice: Assigning trunk to CallID=%d (callingDev=%s, "
                            "calledDev=%s).",
                            call->GetCallID(), ReadExtendedDevice(body.calling).deviceID,
                            ReadExtendedDevice(body.called).deviceID);
                    CSTAAssignTrunkToCall(peripheral, *call, trunk);
                }
            }
            break;
        }
        case AcdInterpretation::kAspect:
            service = values.service;
            TakeANI(peripheral, *call, values.ani);
            TakeVariables(*call, values);
            TakeECC(*call, values);
            break;
        case AcdInterpretation::kNT:
            if (tdm.privateDataRead && call_env::DisplayCSTACallEventMsg())
                LNQTraceMessage(
                    "NTPrivate: Svc=%d secondsDelayTime=%d shadow=%d CTI=%d Term=%d ANI=%s LineHdl=%d "
                    "LineType=%d SG=%d",
                    values.service, values.secondsDelayTime, flags.GetPreCallFlag(), flags.GetCTICallFlag(),
                    flags.GetTerminationCallFlag(), values.ani.c_str(), values.lineHandle, values.lineType,
                    values.skillGroup);
            service = values.service;
            TakeANI(peripheral, *call, values.ani);
            break;
        case AcdInterpretation::kDMS100:
            service = values.service;
            TakeANI(peripheral, *call, values.ani);
            break;
        case AcdInterpretation::kVRU:
            if (clientType == kVRUClientType)
                service = TakeVRUDelivered(peripheral, *call, values, body.state);
            break;
        case AcdInterpretation::kMR:
            service = values.service;
            call->SetRouterCallKey(RouterCallKey{values.routerCallKeyDay, values.routerCallID},
                                   values.routerCallKeySequence);
            TakeANI(peripheral, *call, values.ani);
            if (!values.callerEnteredDigits.empty())
                call->SetCallerEnteredDigits(values.callerEnteredDigits.c_str());
            if (!values.dialedNumber.empty()) call->SetDNIS(values.dialedNumber.c_str());
            TakeMRDomain(peripheral, *call, values);
            TakeVariables(*call, values);
            TakeECC(*call, values);
            call->SetSCT_CallOriginated(static_cast<uint8_t>(values.callOriginated));
            break;
        case AcdInterpretation::kPD:
            if (IsGenericOffered(clientType)) {
                service = values.service;
                TakeANI(peripheral, *call, values.ani);
                TakeRecordOf(values.coc, &coc);
                if (clientType == 50) TakeVariables(*call, values);
            }
            break;
        default:
            break;
    }
    // An unserved client type was traced by the dispatch (once); the call goes on with the defaults.
    const bool internal = IsStationRecord(body.called);
    call->SetInternalCallStatus(internal ? 1 : 0);
    CSTAAssignTarget(call, peripheral, ReadExtendedDevice(body.calling), ReadExtendedDevice(body.called),
                     service, internal ? 0 : 1);
    TdmSetCallStateFromConnectionState(event.connection, *call, body.state);
    StartAfterNetworkDelay(peripheral, *call, clientType == 5 ? values.secondsDelayTime : 0);
    CSTAUpdateConsultativeCallsContext(peripheral, call, coc, kDelivered, 0);
    // An offered call counts among the process's initiated calls (optional counters only), whether or not
    // the CTI clients hear of it below.
    GetGlobalInformation()->IncrementOptionalPerfCounter(QVO_INITIATED_CALLS);
    if (clientType == kVRUClientType && IVRProcessOfVRUCalls()) {
        // The IVR's own calls are not the CTI clients' calls in this process.
        const GlobalObject* global = GetGlobalInformation()->PeekGlobalObject();
        if (global != nullptr && global->GetTraceCTIMsg() != 0)
            LNQTraceMessage("CSTACallOferredDevice - CallID:%d (Src:%s Dest:%s) is NOT a CTI Call\n",
                            call->GetCallID(), call->GetSourceConnection().GetDeviceID(),
                            call->GetDestinationConnection().GetDeviceID());
        return;
    }
    if (!CTIServersConfigured() || (!call->IsCTICall() && clientType != 47)) return;
    TdmNotifyCreatedOrUpdate(*call, newCall, clientType, "CSTACallOfferedDevice");
    int32_t serviceNumber = -1;
    int32_t serviceTarget = -1;
    CSTAServiceArguments(*call, service, &serviceNumber, &serviceTarget);
    int32_t trunkNumber = -1;
    int32_t trunkGroup = -1;
    RelayTrunk(trunkKey, values, &trunkNumber, &trunkGroup);
    const int32_t arguments[10] = {serviceNumber,
                                   serviceTarget,
                                   internal ? 1 : 0,
                                   -1,
                                   3,
                                   values.multipleAlert,
                                   values.skillGroup,
                                   SkillGroupTarget(peripheral, values.skillGroup),
                                   trunkNumber,
                                   trunkGroup};
    SendCTICSTAMessage(&event.connection, 10, arguments, *event.image, call, nullptr, nullptr);
}

void TdmCallAlertingDevice(TdmCstaEvent& tdm, CstaEventHandlers& common) {
    CstaEventContext& event = *tdm.context;
    if (event.peripheral == nullptr) {
        QVOTraceMessage(
            256, "CSTACallAlertingDevice  - Unable to find Peripheral for CallID=%d  DeviceID=%s DevType=%s",
            event.connection.callID, event.connection.deviceID,
            csta_handlers::TypeText(event.connection.deviceIDType));
        return;
    }
    Peripheral& peripheral = *event.peripheral;
    const int32_t clientType = tdm.clientType;
    if (KeepsCommonHandling(clientType)) {
        common.Handle(event);
        return;
    }
    const DeliveredBody body = ReadBody(event);
    const AcdWorkingValues& values = tdm.values;
    const int32_t eventTrunk = CSTATrunkNumberFromRecord(body.calling);
    // The calling device is read whole only for the traces that name it.
    bool newCall = false;
    Call* call = CSTAFindCallByConnection(peripheral, kDelivered, event.connection, -1);
    if (call == nullptr) call = CSTAApplyConsultRule(peripheral, event.call);
    if (call != nullptr) {
        // A call without a trunk is traced as such, whether or not the event names one.
        if (call->GetTrunk() == nullptr) {
            if (call_env::TraceMaskBit(0x2)) {
                const CSTAExtendedDevice calling = ReadExtendedDevice(body.calling);
                LNQTraceMessage(
                    "CSTACallAlertingDevice: Trunk not assigned to CallID=%d (callingIDType=%d, "
                    "callingDev=%s).",
                    call->GetCallID(), calling.deviceIDType, calling.deviceID);
            }
            CSTAAssignTrunkToCall(peripheral, *call, eventTrunk);
        }
    } else {
        if (call_env::TraceMaskBit(0x40)) {
            const CSTAExtendedDevice calling = ReadExtendedDevice(body.calling);
            LNQTraceMessage(
                "CSTACallAlertingDevice: Alerting non-active callID=%d (alertingDev=%s callingIDType=%d, "
                "callingDev=%s calledDev=%s).",
                event.connection.callID, ReadExtendedDevice(body.alerting).deviceID, calling.deviceIDType,
                calling.deviceID, ReadExtendedDevice(body.called).deviceID);
        }
        // Looked up just above, the connection has no call: the tables are as they were unless the
        // consultation rule ended the dispatcher's call.
        call = CSTAAddActiveCall(event.handler, peripheral, event.connection, event.call != nullptr);
        if (call == nullptr) return;
        newCall = true;
        PreCallFlags flags;
        flags.ReadFromPrivateData(kDelivered, event.area2, clientType);
        TakePreCallFlags(*call, flags);
        call->SetSourceConnection(&event.connection, nullptr, -1, -1, LT_UNKNOWN, 0, CS_CONNECT, 0);
        call->SetPeripheralCallType(DBCD_ACD_IN);
        CSTAAssignTrunkToCall(peripheral, *call, eventTrunk);
    }
    event.call = call;
    const StationExtension extension(body.alerting);
    // An ACD call ringing at a mapped port of an inter-peripheral port map.
    if (IsStationRecord(body.alerting))
        call_port_maps::SetConnectionByPort(event.connection, peripheral.GetPeripheralID(), extension.Text());
    int32_t line = -1;
    int32_t lineType = LT_UNKNOWN;
    int32_t skillGroup = -1;
    int32_t trunkKey = -1;
    CSTAConnectionRecord coc;
    coc.callID = -1;
    switch (tdm.interpretation) {
        case AcdInterpretation::kATT:
            TakeATT(peripheral, *call, values);
            TakeRecordOf(values.coc, &coc);
            line = values.lineHandle;
            lineType = values.lineType;
            trunkKey = TdmATTTrunkKey(eventTrunk, values.trunkGroupNumber, values.trunkNumber);
            if (call->GetTrunk() == nullptr && trunkKey != -1)
                CSTAAssignTrunkToCall(peripheral, *call, trunkKey);
            break;
        case AcdInterpretation::kAspect:
            skillGroup = values.skillGroup;
            line = values.lineHandle;
            lineType = values.lineType;
            TakeANI(peripheral, *call, values.ani);
            TakeVariables(*call, values);
            TakeECC(*call, values);
            break;
        case AcdInterpretation::kNT:
            TakeRecordOf(values.coc, &coc);
            line = values.lineHandle;
            lineType = values.lineType;
            skillGroup = values.skillGroup;
            TakeANI(peripheral, *call, values.ani);
            break;
        case AcdInterpretation::kDMS100:
            line = values.lineHandle;
            lineType = values.lineType;
            TakeRecordOf(values.coc, &coc);
            TakeANI(peripheral, *call, values.ani);
            break;
        case AcdInterpretation::kPD:
            if (IsGenericAlerting(clientType)) {
                line = values.lineHandle;
                lineType = values.lineType;
                skillGroup = values.skillGroup;
                TakeANI(peripheral, *call, values.ani);
                TakeRecordOf(values.coc, &coc);
                // A supervisor's silent-monitor line of the alerting agent.
                CSTAMarkSilentMonitorLine(peripheral, extension.Text(), line, lineType);
                if (body.cause == kCauseSupervisorAssist || body.cause == kCauseEmergencyCall)
                    SupervisorRequest(peripheral, *call, body.cause);
                if (clientType == 49 || clientType == 50) {
                    const char* dnis = call->GetDNIS();
                    if (dnis == nullptr || dnis[0] == '\0') {
                        const CSTAExtendedDevice called = ReadExtendedDevice(body.called);
                        if (IsDeviceIDProvided(called)) call->SetDNIS(called.deviceID);
                    }
                }
            }
            break;
        default:
            break;
    }
    if (newCall) TdmPeripheralCallTypeFromLineType(call, lineType);
    if (body.cause != kCauseStillQueued) {
        call->SetAlerting(&event.connection, extension.TextOrNull(), line, lineType, skillGroup, 0);
        // Most records name no consultation's call (call id -1), which leaves the context as it is.
        if (coc.callID != -1) CSTAUpdateConsultativeCallsContext(peripheral, call, coc, kDelivered, 0);
    }
    if (!CTIServersConfigured()) return;
    TdmNotifyCreatedOrUpdate(*call, newCall, clientType, "CSTACallAlertingDevice");
    int32_t serviceNumber = -1;
    int32_t serviceTarget = -1;
    CSTAServiceArguments(*call, -1, &serviceNumber, &serviceTarget);
    int32_t trunkNumber = -1;
    int32_t trunkGroup = -1;
    RelayTrunk(trunkKey, values, &trunkNumber, &trunkGroup);
    const int32_t alertingGroup = call->GetAlertingConnection().GetSkillGroupPeripheralNumber();
    const int32_t arguments[10] = {serviceNumber,
                                   serviceTarget,
                                   call->IsInboundCall() ? 1 : 0,
                                   line,
                                   lineType,
                                   values.multipleAlert,
                                   alertingGroup,
                                   SkillGroupTarget(peripheral, alertingGroup),
                                   trunkNumber,
                                   trunkGroup};
    SendCTICSTAMessage(&event.connection, 10, arguments, *event.image, call, nullptr, nullptr);
}
