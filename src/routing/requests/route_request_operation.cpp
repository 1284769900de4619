/*
 * Works out three things for a route request: its operation, its calling device and its peripheral
 * target. SelectRouteOperation runs in two stages: the third-party request behind the call may
 * first replace the operation, then checks on the call, its consultation original call, the CTI
 * servers and the agent data may turn it into a classic route. The order matters, since the first
 * stage can itself link the original call that the second one reads. No state is kept here, but
 * the Call is written to (request type, ANI, digits dialed, target), so a repeated request may
 * start from changed data.
 */
#include "routing/requests/route_request_operation.h"

#include <string>

#include "config/kq_config_tables.h"
#include "controller/global_information.h"
#include "controller/global_object.h"
#include "controller/qvo_ctrl_block.h"
#include "events/call_road/csta_call_handlers.h"
#include "events/dispatch/csta_lookups.h"
#include "foundation/lnq/lnq.h"
#include "model/agent/agent.h"
#include "model/agent/agent_line.h"
#include "model/call/call.h"
#include "model/peripheral/peripheral.h"
#include "model/peripheral/qtf_link/qtf_ctrl_block.h"
#include "model/peripheral/qtf_link/qtf_link_environment.h"
#include "model/peripheral/routing/new_call_request.h"
#include "model/peripheral/tables/peripheral_tables.h"
#include "model/peripheral_agents/peripheral_agents.h"

QVO_SEAM_DEFINE(RouteRequestInvocations)

namespace {

// Third-party request types, numbered apart from the route request types in
// RouteOperationFromRequestType: 51 gives a blind transfer here but a consult call there, so the
// two must not be mixed.
constexpr int32_t kConferenceCall = 11;
constexpr int32_t kConsultationCall = 13;
constexpr int32_t kTransferCall = 51;
// Skips the third-party lookup and the CTI server check in SelectRouteOperation, but still ends as
// a classic route without a call or a consultation original call.
constexpr uint16_t kOpFromRequestTypeOnly = 3;
// How long after its third-party request an original call lends its request type (milliseconds, as the
// request time is kept).
constexpr uint64_t kOriginalRequestWindowMs = 3000;

// Without a global object the trace counts as off, so callers need no null check of their own.
bool TraceNCT() {
    const GlobalObject* global = GetGlobalInformation()->PeekGlobalObject();
    return global != nullptr && global->GetTraceNCT() != 0;
}

bool NoText(const char* text) {
    return text == nullptr || text[0] == 0;
}

constexpr int32_t kRouteRequestEventType = 83;
constexpr int32_t kAgentLines = 11;

// The operation a request type names (unchanged for any other type), traced under `name` (none: the type
// alone).
uint16_t OperationOfRequestType(int32_t type, uint16_t operation, const char* name, int32_t requestID) {
    // The separating space belongs to the prefix, so a trace without a name shows no double space
    // before the request type.
    const std::string head = name != nullptr ? std::string(name) + " " : std::string();
    if (type == kConferenceCall || type == kConsultationCall) {
        if (TraceNCT())
            LNQTraceMessage(
                type == kConferenceCall
                    ? "CSTARouteRequest(%u) %sCSTA_CONFERENCE_CALL setting opcode = RC_OP_CONSULT_CALL"
                    : "CSTARouteRequest(%u) %sCSTA_CONSULTATION_CALL setting opcode = "
                      "RC_OP_CONSULT_CALL",
                static_cast<unsigned>(requestID), head.c_str());
        return kOpConsultCall;
    }
    if (type == kTransferCall) {
        if (TraceNCT())
            LNQTraceMessage("CSTARouteRequest(%u) %sCSTA_TRANSFER_CALL setting opcode = RC_OP_BLIND_TRANSFER",
                            static_cast<unsigned>(requestID), head.c_str());
        return kOpBlindTransfer;
    }
    return operation;
}

// qvo-tdm words the traces of the call's own request type and of its key's invocation its own way.
bool TvlWords() {
    return GetQtfLinkEnvironment().Settings().TVLFlavour;
}

// Lets the line scan pass over invocations whose type OperationOfRequestType would leave without
// effect. A type added there has to be added here too, or no agent line could decide by it.
bool DecidingType(int32_t type) {
    return type == kConferenceCall || type == kConsultationCall || type == kTransferCall;
}

// The lines of the call's agent: the first line whose router call key names an invocation of a deciding
// request type sets the operation and links the call to the line's call as its consultation original call.
uint16_t OperationFromAgentLines(Call& call, uint16_t operation, int32_t requestID,
                                 const char* currentRoute) {
    Peripheral* peripheral = call.GetPeripheral();
    if (peripheral == nullptr) return operation;
    const char* extension = NoText(call.GetDestinationAgentExtension()) ? call.GetSourceAgentExtension()
                                                                        : call.GetDestinationAgentExtension();
    if (NoText(extension)) return operation;
    Agent* agent = PeripheralAgents::Of(*peripheral).FindAgentByExtension(extension);
    AgentInstrument* instrument = agent != nullptr ? agent->GetInstrument() : nullptr;
    if (instrument == nullptr) return operation;
    for (int32_t handle = 0; handle < kAgentLines; ++handle) {
        const AgentLine* line = instrument->GetLineByIndex(handle);
        if (line == nullptr) continue;
        const RouterCallKey key{line->GetRouterCallKeyDay(), line->GetRouterCallKey()};
        if (!IsValidRouterCallKey(key)) continue;
        const int32_t type = GetRouteRequestInvocations().RequestTypeByPLQCallID(key);
        if (!DecidingType(type)) continue;
        const std::string name = "Agent:" + std::string(extension) + " line:" + std::to_string(handle);
        const AgentConnectionID& at = line->GetConnection();
        if (TraceNCT())
            LNQTraceMessage("CSTARouteRequest(%u) Agent:%s line:%d setting COC to callid:%d",
                            static_cast<unsigned>(requestID), extension, handle, at.m_CallID);
        CSTAConnectionRecord coc;
        MakeConnectionIDRecord(&coc, at.m_CallID, at.m_DeviceID.c_str());
        coc.deviceIDType = at.m_DeviceIDType;
        // The digits change only when the update reports a nonzero result, while the operation is
        // returned either way. If the call ends up without a consultation original call, the
        // checks in SelectRouteOperation turn that operation into a classic route.
        if (CSTAUpdateConsultativeCallsContext(*peripheral, &call, coc, kRouteRequestEventType, 0) != 0 &&
            currentRoute != nullptr)
            call.SetDigitsDialed(currentRoute, 0);
        return OperationOfRequestType(type, operation, name.c_str(), requestID);
    }
    return operation;
}

}  // namespace

uint16_t RouteOperationFromRequestType(int32_t requestType) {
    switch (requestType) {
        case 32:
            return kOpBlindTransfer;
        case 51:
            return kOpConsultCall;
        case 59:
            return kOpFromRequestTypeOnly;
        default:
            return kOpClassic;
    }
}

uint16_t SelectRouteOperation(Call* call, uint16_t operation, int32_t ctiServersConfigured, uint64_t nowMs,
                              int32_t requestID, const char* currentRoute) {
    if (call != nullptr && operation != kOpFromRequestTypeOnly) {
        Call* original = call->GetConsultationOriginalCall();
        // The borrowed type is stored in the call, so it still counts for later requests once the
        // window has closed. For a request time of 10000, a now of 13000 lends the type and 13001
        // does not. Adding the window to the request time, rather than subtracting that time from
        // now, keeps the unsigned arithmetic from wrapping when now is the earlier one.
        if (call->GetOriginalTPRequestType() == 0 && original != nullptr &&
            original->GetOriginalTPRequestType() != 0 &&
            nowMs <= original->GetOriginalTPRequestTime() + kOriginalRequestWindowMs)
            call->SetOriginalTPRequestType(original->GetOriginalTPRequestType());
        const int32_t type = call->GetOriginalTPRequestType();
        const RouterCallKey key = call->GetRouterCallKey();
        // The first source present is the only one asked. A nonzero type other than 11, 13 or 51
        // keeps the operation and still rules out the key and the agent's lines; a valid key
        // without a pending invocation rules out the lines in the same way.
        if (type != 0) {
            operation = OperationOfRequestType(
                type, operation, TvlWords() ? "OriginalTPRequestType" : "OriginalTPRequestType is",
                requestID);
        } else if (IsValidRouterCallKey(key)) {
            operation = OperationOfRequestType(GetRouteRequestInvocations().RequestTypeByPLQCallID(key),
                                               operation, TvlWords() ? "PLQCallID" : nullptr, requestID);
        } else {
            operation = OperationFromAgentLines(*call, operation, requestID, currentRoute);
        }
    }
    // A classic route has nothing to fall back from, so it leaves before the checks and their
    // traces.
    if (operation == kOpClassic) return operation;
    if (call == nullptr) {
        if (TraceNCT()) LNQTraceMessage("CSTARouteRequest() call is NULL, set RC_OP_CLASSIC");
        return kOpClassic;
    }
    // Read afresh, because OperationFromAgentLines may have linked an original call since the read
    // above.
    const Call* original = call->GetConsultationOriginalCall();
    if (original == nullptr) {
        if (TraceNCT())
            LNQTraceMessage("CSTARouteRequest(%u) COC is NULL, set RC_OP_CLASSIC",
                            static_cast<unsigned>(requestID));
        return kOpClassic;
    }
    // With one CTI server and both extensions of the original call empty, a blind transfer stays 1
    // while a consult call becomes 0. With no server both become 0.
    if (operation == kOpBlindTransfer || operation == kOpConsultCall) {
        const bool noAgent =
            NoText(original->GetSourceAgentExtension()) && NoText(original->GetDestinationAgentExtension());
        if (ctiServersConfigured <= 0 || (operation == kOpConsultCall && noAgent)) {
            if (TraceNCT())
                LNQTraceMessage(
                    "CSTARouteRequest(%u) No CTI Server or No Agent data for NCT Consult, set "
                    "RC_OP_CLASSIC",
                    static_cast<unsigned>(requestID));
            return kOpClassic;
        }
    }
    return operation;
}

std::string RouteRequestCallingDevice(Peripheral& peripheral, Call* call, const std::string& callingDevice) {
    if (call == nullptr || callingDevice.empty() ||
        peripheral.GetTables().FindDialerPortMapByStation(callingDevice) == nullptr)
        return callingDevice;
    const Call* original = call->GetConsultationOriginalCall();
    if (original == nullptr || NoText(original->GetANI())) return callingDevice;
    // A call with an ANI of its own keeps it, and that ANI, not the original call's, is then named
    // as the calling device.
    if (NoText(call->GetANI())) call->SetANI(original->GetANI());
    const std::string ani = call->GetANI();
    // An ANI of 63 characters is the longest handed back. From 64 on the station stays the calling
    // device, though the call keeps the ANI it may just have taken.
    return ani.size() < 64 ? ani : callingDevice;
}

PeripheralTarget* FindRouteRequestPeripheralTarget(Peripheral& peripheral, const RouteRequestRouteData& data,
                                                   const std::string& currentRoute, int32_t* trunkNumber) {
    QVOCtrlBlock* block = GetGlobalInformation()->PeekQVOCtrlBlock();
    // This return comes before the trunk case, so *trunkNumber keeps the caller's value even for
    // device type 70.
    if (block == nullptr) return nullptr;
    KQConfigTables tables(*block);
    const QTFCtrlBlock* qtf = CSTAGetQTFCtrlBlock(&peripheral);
    const bool map = qtf == nullptr || qtf->GetMapPeripheralTargetsWithoutTrunkGroup() != 0;
    if (data.deviceType == 71)
        return tables.FindPeripheralTargetForTrunkGroup(&peripheral, data.deviceNumber, data.dnis, map);
    if (data.deviceType == 70) {
        // Stored ahead of the lookup, so the caller gets the trunk number even when no target
        // matches.
        if (trunkNumber != nullptr) *trunkNumber = data.deviceNumber;
        return tables.FindPeripheralTargetForTrunk(&peripheral, data.deviceNumber, data.dnis, map);
    }
    const int32_t kqType = GetGlobalInformation()->GetClientType();
    // Decided before the mapping flag is looked at, and final: a miss on the current route is not
    // followed by a search for the DNIS.
    if (kqType == 51 || kqType == 52) return tables.FindPeripheralTargetByDNIS(currentRoute);
    if (!map) return nullptr;
    // The -1 takes the place of a trunk group number, leaving the DNIS to find the target; only a
    // miss here goes on to the current route.
    if (PeripheralTarget* target = tables.FindPeripheralTargetForTrunkGroup(&peripheral, -1, data.dnis, map))
        return target;
    if (GetGlobalInformation()->IsWBXREnabled() == 1) return tables.FindPeripheralTargetByDNIS(currentRoute);
    return nullptr;
}

// The route check keeps a call that is already routed from being given another target by a later
// request.
int32_t AssignRouteRequestTarget(Call& call, const PeripheralTarget* target) {
    if (target == nullptr || call.GetRoute() != nullptr) return 0;
    return call.AssignTargetFromPeripheralTarget(target, -1, 1, 1);
}
