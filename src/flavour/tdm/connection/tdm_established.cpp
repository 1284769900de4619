#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "controller/global_information.h"
#include "controller/qvo_ctrl_block.h"
#include "events/agent_line/csta_agent_steps.h"
#include "events/call_road/csta_call_handlers.h"
#include "events/call_road/csta_call_steps.h"
#include "events/call_road/csta_handler_support.h"
#include "events/call_road/csta_target_assignment.h"
#include "events/cti_relay/cti_csta_relay.h"
#include "events/dispatch/csta_event_body.h"
#include "events/dispatch/csta_lookups.h"
#include "flavour/tdm/clearing/tdm_call_clearing.h"
#include "flavour/tdm/connection/tdm_connection_events.h"
#include "flavour/tdm/connection/tdm_connection_support.h"
#include "foundation/ctrl_trace/ctrl_trace.h"
#include "foundation/lnq/lnq.h"
#include "foundation/lnq/lnq_event.h"
#include "foundation/lnq/lnq_trace.h"
#include "messages/peripheral/csta/csta_private_data.h"
#include "model/call/call.h"
#include "model/call/data/call_environment.h"
#include "model/call/data/call_port_maps.h"
#include "model/call/termination/termination_services.h"
#include "model/peripheral/peripheral.h"
#include "model/peripheral/qtf_link/qtf_ctrl_block.h"
#include "model/peripheral/tables/peripheral_tables.h"
#include "model/trunk/trunk.h"
#include "statistics/kq_statistics/router_call_keys.h"

namespace tdm_established_local {

using csta_handlers::CTIServersConfigured;

constexpr uint16_t kEstablished = 59;
constexpr int32_t kCauseStillQueued = 42;

// A device's text read as a number with its automatic base; false past 64 bits or for no digits.
bool NumberOf(const char* text, int64_t* value) {
    if (text == nullptr || text[0] == '\0') return false;
    // A plain decimal of up to 18 digits (no sign, no leading 0, which would name another base) is read
    // here; anything else as strtoll reads it.
    if (text[0] >= '1' && text[0] <= '9') {
        int64_t number = 0;
        for (size_t n = 0; n <= 18; ++n) {
            // One unsigned comparison tells a digit; the 19th character may only end the text.
            const unsigned digit = static_cast<unsigned char>(text[n]) - unsigned{'0'};
            if (digit <= 9 && n < 18) {
                number = number * 10 + static_cast<int64_t>(digit);
                continue;
            }
            if (text[n] == '\0') {
                *value = number;
                return true;
            }
            break;
        }
    }
    errno = 0;
    char* end = nullptr;
    const long long number = std::strtoll(text, &end, 0);
    if (errno == ERANGE || end == text) return false;
    *value = number;
    return true;
}

// The answering device: a station keeps its extension and gives the answering port (unless the private
// data gave one) and the inter-peripheral port map entry; a trunk gives the port and its port map entry.
void TakeAnsweringDevice(Peripheral& peripheral, const CstaEventContext& event,
                         const CSTAExtendedDevice& answering, const StationExtension& extension,
                         int64_t* port) {
    if (!IsDeviceIDProvided(answering)) return;
    if (answering.deviceIDType == 0) {
        int64_t value = -1;
        if (*port == -1 && !extension.Empty() && NumberOf(extension.Text(), &value)) *port = value;
        if (!extension.Empty())
            call_port_maps::SetConnectionByPort(event.connection, peripheral.GetPeripheralID(),
                                                extension.Text());
    } else if (answering.deviceIDType == 70) {
        const int32_t trunk = static_cast<int32_t>(ParseHexOrDecimal(answering.deviceID));
        if (*port == -1) *port = trunk;
        if (const Trunk* object = peripheral.FindTrunkByPeripheralNumber(trunk))
            call_port_maps::SetConnection(event.connection, object->GetTrunkID());
    }
}

// The unknown-call event of an established call, with the VarBlock of an Aspect record after the text.
void ReportUnknownCall(Peripheral& peripheral, const CstaEventContext& event, const TdmCstaEvent& tdm,
                       int32_t trunk, const CSTAExtendedDevice& called) {
    const int32_t service = tdm.values.service;
    if (tdm.interpretation != AcdInterpretation::kAspect || !tdm.values.variablesPresent) {
        CSTAReportUnknownCall(kEventUnknownEstablishedCall, peripheral.GetPeripheralID(),
                              event.connection.callID, trunk, called.deviceID, service);
        return;
    }
    char head[82];
    std::snprintf(head, sizeof head, "%s\\%d\\", called.deviceID, service);
    std::string text = head;
    for (size_t i = 0; i < kAcdVariableCount; ++i) {
        if (i != 0) text += ',';
        text += tdm.values.variables[i];
    }
    LNQEventI3S1(kEventUnknownEstablishedCall, 0, 0, peripheral.GetPeripheralID(), event.connection.callID,
                 trunk, text.c_str());
}

bool ReportsUnknownEstablishedCalls() {
    const QVOCtrlBlock* block = GetGlobalInformation()->PeekQVOCtrlBlock();
    return block != nullptr && block->GetReportUnknownEstablishedCalls() != 0;
}

// The media-routing values of a client type 47 record go to the call.
void TakeMediaRoutingData(Call& call, const AcdWorkingValues& values) {
    call.SetRouterCallKey(RouterCallKey{values.routerCallKeyDay, values.routerCallID},
                          values.routerCallKeySequence);
    if (values.variablesPresent) {
        Call::PeripheralVariables variables = {};
        for (size_t i = 0; i < kAcdVariableCount; ++i)
            std::strncpy(variables[i], values.variables[i].c_str(), sizeof variables[i] - 1);
        call.SetPeripheralVariables(&variables, 0, 0);
    }
    if (values.eccSize > 0 && values.eccData != nullptr)
        call.MergeECCImage(std::vector<uint8_t>(values.eccData, values.eccData + values.eccSize),
                           "CSTAEstablishedEvent");
    call.SetTaskDestinationSkillTargetID(values.destSkillTargetID);
}

// The router call key of a media-routing record is filed in the controller's key table as soon as the
// record is read, whatever becomes of the call; the key's first use (sequence 1) is filed as sequence 0.
void RegisterRouterCallKey(const AcdWorkingValues& values) {
    QVOCtrlBlock* block = GetGlobalInformation()->PeekQVOCtrlBlock();
    if (block == nullptr) return;
    const int32_t sequence = values.routerCallKeySequence == 1 ? 0 : values.routerCallKeySequence;
    router_call_keys::Add(*block, values.routerCallKeyDay, values.routerCallID, sequence,
                          call_env::KQClientType(), call_env::Now());
}

// The ANI of the ATT record goes to the call unless the call comes from a dialer port's station.
void TakeANI(Peripheral& peripheral, Call& call, const std::string& ani) {
    if (ani.empty()) return;
    const char* source = call.GetSourceConnection().GetDeviceID();
    if (source != nullptr && source[0] != '\0' &&
        peripheral.GetTables().FindDialerPortMapByStation(source) != nullptr)
        return;
    call.SetANI(ani.c_str());
}

void SetSupervisorCallType(Call& call, int32_t cause) {
    if (call.GetPeripheralCallType() == DBCD_CONFERENCE) return;
    switch (cause) {
        case 43:
            call.SetPeripheralCallType(19);
            break;
        case 44:
            call.SetPeripheralCallType(20);
            break;
        case 46:
            call.SetPeripheralCallType(21);
            break;
        case 47:
            call.SetPeripheralCallType(22);
            break;
        case 48:
            call.SetPeripheralCallType(23);
            break;
        default:
            break;
    }
}

}  // namespace tdm_established_local

using namespace tdm_established_local;

int32_t TdmConnectionCallType(int32_t lineType, bool* internal) {
    *internal = false;
    switch (lineType) {
        case 0:
        case 8:
            return DBCD_ACD_IN;
        case 1:
        case 7:
            return DBCD_AGENT_OUT;
        case 2:
            *internal = true;
            return DBCD_AGENT_INSIDE;
        case 9:
            *internal = true;
            return DBCD_SUPERVISOR_MONITOR;
        default:
            *internal = true;
            return DBCD_OTHER_IN;
    }
}

int32_t TdmEstablishedTrunk(int32_t callingTrunk, const AcdWorkingValues& values) {
    if (callingTrunk != -1) return callingTrunk;
    if (values.trunkGroupNumber == -1 || values.trunkNumber == -1) return -1;
    return static_cast<int32_t>(((static_cast<uint32_t>(values.trunkGroupNumber) & 0xFFFFFFu) << 15) |
                                (static_cast<uint32_t>(values.trunkNumber) & 0x7FFFu));
}

void TdmRelayTrunk(int32_t trunk, const AcdWorkingValues& values, int32_t* number, int32_t* group) {
    if (trunk >= 1) {
        *number = trunk & 0x7FFF;
        *group = trunk >> 15;
        return;
    }
    *number = values.trunkNumber;
    *group = values.trunkGroupNumber;
}

void TdmEstablishedEvent(TdmCstaEvent& tdm, CstaEventHandlers& common) {
    CstaEventContext& event = *tdm.context;
    const int32_t clientType = tdm.clientType;
    if (event.peripheral == nullptr || tdm_connection::KeepsCommonHandling(clientType)) {
        common.Handle(event);
        return;
    }
    Peripheral& peripheral = *event.peripheral;
    const AcdWorkingValues& values = tdm.values;
    const CSTAEventBodyLayout& layout = *FindBodyLayout(kEstablished);
    const CSTAImage& image = *event.image;
    const int32_t cause = ReadBodyInt32(image, CauseOffset(layout));
    const uint8_t* fixed = image.Fixed();
    const CSTAExtendedDevice answering = ReadExtendedDevice(fixed + PartOffset(layout, 1));
    // The calling device is looked at in place for its trunk; it is read whole only where more of it is
    // needed (a new call, a trace).
    const uint8_t* callingRecord = fixed + PartOffset(layout, 2);
    const StationExtension extension(fixed + PartOffset(layout, 1));
    // An unserved client type was traced by the dispatch; the event goes on with the defaults.
    if (clientType == 47 && tdm.interpretation == AcdInterpretation::kMR) RegisterRouterCallKey(values);
    // The generic private data's extras: the consultation's original call and the value passed on.
    int32_t extraValue = 1;
    CSTAConnectionRecord consultOriginal = tdm_connection::RecordOf(values.consultationsOrigCall);
    if (tdm.interpretation == AcdInterpretation::kPD && event.area2 != nullptr) {
        const CSTAEstablishedEvent_PD data(event.area2);
        extraValue = static_cast<int32_t>(data.GetInt(CSTAEstablishedEvent_PD::kRemoveQueuedConnections));
        consultOriginal = CSTAConsultOriginalConnection(data, CSTAEstablishedEvent_PD::kCOC);
    }
    int64_t port = values.answerPort;
    TakeAnsweringDevice(peripheral, event, answering, extension, &port);
    const int32_t trunk = TdmEstablishedTrunk(CSTATrunkNumberFromRecord(callingRecord), values);
    // The call: by the original destination connection (ATT), by the event's connection, by call id,
    // and last from the calls an agent still shows.
    Call* call = nullptr;
    if (values.originalDestConn.callID != -1)
        call = CSTAFindCallByConnection(peripheral, kEstablished,
                                        tdm_connection::RecordOf(values.originalDestConn), trunk);
    if (call == nullptr) call = CSTAFindCallByConnection(peripheral, kEstablished, event.connection, trunk);
    if (call == nullptr) call = CSTAApplyConsultRule(peripheral, event.call);
    if (call != nullptr && call->IsConferenceControllerCall())
        call = CSTAConferencePartyCallAtIVR(peripheral, *call, event.connection.callID,
                                            ReadExtendedDevice(fixed + PartOffset(layout, 4)));
    if (call == nullptr) call = CSTAReactivateCall(event.connection, peripheral, extension.TextOrNull());
    const bool newCall = call == nullptr;
    const bool nonMonitored = values.nonMonitoredCallID != 0;
    if (newCall) {
        const CSTAExtendedDevice calling = ReadExtendedDevice(callingRecord);
        const CSTAExtendedDevice called = ReadExtendedDevice(fixed + PartOffset(layout, 3));
        if (!nonMonitored && ReportsUnknownEstablishedCalls())
            ReportUnknownCall(peripheral, event, tdm, trunk, called);
        call = CSTAAddActiveCall(event.handler, peripheral, event.connection);
        if (call == nullptr) return;
        if ((clientType == 1 || clientType == 12) && event.connection.callID < 0) call->SetCTICall(0);
        CSTAConnectionRecord source;
        MakeConnectionIDRecord(&source, event.connection.callID, "");
        call->SetSourceConnection(&source, nullptr, -1, -1, LT_UNKNOWN, 0, CS_CONNECT, 0);
        bool internalLine = false;
        call->SetPeripheralCallType(TdmConnectionCallType(values.lineType, &internalLine));
        CSTAAssignTrunkToCall(peripheral, *call, trunk);
        if (nonMonitored) call->SetNonMonitoredCallID();
        const bool internal = !IsTrunkDevice(calling);
        call->SetInternalCallStatus(internal ? 1 : 0);
        CSTAAssignTarget(call, peripheral, calling, called, values.service, internal ? 0 : 1);
        if (values.duration >= 1) call->SetCallInitTime(-values.duration);
    } else {
        if (clientType == 11 && (values.lineType == 1 || values.lineType == 7)) {
            // The switch moved the call to another line of the agent: the line data follow it.
            call->SetPeripheralCallType(9);
            CSTAReworkLineHandle(&peripheral, call, values.lineHandle, values.lineType, values.skillGroup,
                                 values.service);
        }
        call->ClearAlertingConnection();
        // The QTF's setting matters only for an event that names a service: most name none.
        if (values.service >= 0) {
            const QTFCtrlBlock* qtf = CSTAGetQTFCtrlBlock(&peripheral);
            if (qtf != nullptr && qtf->GetEstablishedEventsAssignNewTarget() != 0)
                call->AssignTarget(values.service, call->IsInboundCall() ? 1 : 0, 0);
        }
        // A call without a trunk is traced as such, whether or not the event names one.
        if (call->GetTrunk() == nullptr) {
            if (call_env::TraceMaskBit(0x2)) {
                const CSTAExtendedDevice calling = ReadExtendedDevice(callingRecord);
                LNQTraceMessage(
                    "CSTAEstablishedEvent: Trunk not assigned to CallID=%d (callingIDType=%d, "
                    "callingDev=%s).",
                    call->GetCallID(), calling.deviceIDType, calling.deviceID);
            }
            CSTAAssignTrunkToCall(peripheral, *call, trunk);
        }
    }
    event.call = call;
    if (tdm.interpretation == AcdInterpretation::kATT) TakeANI(peripheral, *call, values.ani);
    int32_t skillGroup = values.skillGroup;
    if (skillGroup == -1 && call->GetDialerPortMapSkillGroup() != -1) {
        skillGroup = call->GetDialerPortMapSkillGroup();
        if (call_env::TraceMaskBit(0x2))
            LNQTraceMessage("CSTAEstablishedEvent - Call %d answered by %s is assigned to Skill Group %d\n",
                            call->GetCallID(), extension.Text(), skillGroup);
    }
    const char* extensionText = extension.TextOrNull();
    if (cause == kCauseStillQueued) {
        call->SetDestinationConnection(&event.connection, extensionText, skillGroup, values.lineHandle,
                                       values.lineType, values.duration,
                                       call->GetDestinationConnection().GetState());
    } else {
        call->SetConnected(&event.connection, extensionText, skillGroup, values.lineHandle, values.lineType,
                           values.duration);
        call->AssignOutboundTrunk(answering.deviceID, answering.deviceIDType, answering.deviceIDStatus, 1);
        if (port != -1) call->SetInstrumentPortNumber(port >= INT32_MIN && port <= INT32_MAX ? port : -1);
        call->UpdateConferencePartyConnection(tdm_connection::RecordOf(values.originalDestConn),
                                              event.connection);
        // Most events name no consultation's call (call id -1), which leaves the context as it is.
        if (consultOriginal.callID != -1)
            CSTAUpdateConsultativeCallsContext(peripheral, call, consultOriginal, kEstablished, 0);
        if (!values.digitsDialed.empty()) call->SetDigitsDialed(values.digitsDialed.c_str(), 0);
        SetSupervisorCallType(*call, cause);
        if (IsCountedSupervisorCause(cause))
            CSTASupervisorCallEstablished(peripheral, *call, cause, extension.Text(), values.lineHandle);
    }
    if (clientType == 12 && !values.callReferenceID.empty())
        call->SetSCT_CallReferenceID(values.callReferenceID.c_str());
    if (clientType == 47 && tdm.interpretation == AcdInterpretation::kMR) TakeMediaRoutingData(*call, values);
    if (!CTIServersConfigured() || (!CSTAIsCTIRelayCall(*call) && clientType != 47)) return;
    CSTANotifyCreatedOrUpdate(*call, newCall);
    int32_t serviceNumber = -1;
    int32_t serviceTarget = -1;
    CSTAServiceArguments(*call, values.service, &serviceNumber, &serviceTarget);
    int32_t trunkNumber = -1;
    int32_t trunkGroup = -1;
    TdmRelayTrunk(trunk, values, &trunkNumber, &trunkGroup);
    const int32_t groupTarget =
        skillGroup == -1 ? -1 : GetTerminationTargets().SkillGroupSkillTargetID(peripheral, skillGroup);
    const int32_t arguments[9] = {values.lineHandle, values.lineType, serviceNumber,
                                  serviceTarget,     skillGroup,      groupTarget,
                                  extraValue,        trunkNumber,     trunkGroup};
    CSTAConnectionRecord connection = event.connection;
    if (IsDeviceIDProvided(answering) && answering.deviceIDType == 70 &&
        CSTATrunkNumberFromDevice(answering) == -1)
        MakeConnectionIDRecord(&connection, connection.callID, answering.deviceID);
    SendCTICSTAMessage(&connection, 9, arguments, image, call, nullptr, nullptr);
}
