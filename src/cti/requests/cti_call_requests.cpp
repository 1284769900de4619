/*
 * Decodes call and device requests from CTI clients, applies them to the peripheral model and
 * writes the answers. A handler reads the body in wire order, gives up before touching the model
 * if the body does not read, then looks up its target and turns the outcome into a result code.
 * The handlers that name a connection fill a RequestedCall and pass it to FindRequestedCall with
 * an order of searches, so the difference between releasing, validating and marking a call lies
 * mostly in that order. Setting device attributes works on a dialer port map instead, and may
 * leave its answer to the switch's confirmation.
 */
#include "cti/requests/cti_call_requests.h"

#include "controller/global_information.h"
#include "controller/global_object.h"
#include "controller/qvo_ctrl_block.h"
#include "cti/cti_ctrl_block.h"
#include "cti/cti_support.h"
#include "cti/requests/cti_agent_requests.h"
#include "cti/requests/cti_request_body.h"
#include "events/third_party/tp_invocations.h"
#include "foundation/lnq/lnq.h"
#include "messages/peripheral/tpcsta/tpcsta_request.h"
#include "model/agent/data/agent_codes.h"
#include "model/call/call.h"
#include "model/call/termination/call_termination.h"
#include "model/peripheral/peripheral.h"
#include "model/peripheral/tables/dialer_port_map.h"
#include "model/peripheral/tables/peripheral_tables.h"
#include "model/peripheral/tables/service_perform.h"
#include "model/peripheral_agents/peripheral_agents.h"
#include "statistics/skill_group/agent_group_perform.h"

namespace cti_requests {

namespace {

using cti_support::TraceCTIMsg;

// The trace of CTI_SET_APP_DATA_REQ indexes vars[0] to vars[9] by hand, so this count and that
// format string have to change together.
constexpr int32_t kTextVariables = 10;
constexpr size_t kVariableMax = 40;

// Turns an empty agent id into the null that the wrap-up and cleared lists take as "any agent".
// The pointer borrows the string's buffer, so it is valid only while agentID lives unchanged.
const char* AgentOrAny(const std::string& agentID) {
    return agentID.empty() ? nullptr : agentID.c_str();
}

// Runs one step of a search order. The agent id narrows the wrap-up and cleared searches only; the
// active search goes by connection, and the call id search uses nothing but key.callID.
Call* Search(Peripheral& peripheral, CallSearch search, const ConnectionKey& key,
             const std::string& agentID) {
    const PeripheralCallLists& calls = peripheral.Calls();
    PeripheralCall* found = nullptr;
    switch (search) {
        case CallSearch::kActive:
            found = calls.FindCallByConnectionID(key);
            break;
        case CallSearch::kWrapup:
            found = calls.FindWrapupDataCallByConnectionID(key, AgentOrAny(agentID));
            break;
        case CallSearch::kCleared:
            found = calls.FindClearedCallByConnectionID(key, AgentOrAny(agentID));
            break;
        case CallSearch::kCallID:
            found = calls.FindCall(key.callID);
            break;
    }
    // The cast is unchecked and relies on these lists holding Call objects; a null result stays
    // null.
    return static_cast<Call*>(found);
}

// The strings of a request read as a unique instance id may be long; a device id is cut to 64.
std::string Device(BodyReader& reader) {
    return reader.Text(kDeviceIDMax);
}

// Called once after the last read of a body, so a failure in any earlier field is caught here
// before a value is used. When it returns true the handler returns at once, and the client gets no
// answer, since even the invoke id may not have been read.
bool Dropped(const BodyReader& reader, CTICtrlBlock& block, const char* handler, const char* request) {
    if (reader.Ok()) return false;
    CtiTrace(0, "%s - %s from CTIServer %d does not read: dropped", handler, request, block.GetCTINumber());
    return true;
}

// The answer {invoke id, result, echoed value, unique instance id} (flags 0 after the result with flags).
void SendSimpleAnswer(CTICtrlBlock& block, uint8_t type, int32_t invokeID, int32_t result, bool withFlags,
                      int32_t echoed, const std::string& uniqueInstanceID) {
    // The order of the writes is the wire layout, so a field may not be moved or left out for one
    // request alone; withFlags exists because CTI_SET_APP_DATA_RESP carries an extra value between
    // the result and the echoed one.
    AnswerWriter answer(block.GetCTINumber());
    answer.I32(invokeID);
    answer.I32(result);
    if (withFlags) answer.I32(0);
    answer.I32(echoed);
    answer.Text(uniqueInstanceID);
    SendTo(block, type, answer);
}

}  // namespace

// Only the value 1 selects active calls. Others, -1 included, look at ended calls alone, so a call
// that is still active then validates as not found.
std::vector<CallSearch> ValidateCallSearches(int32_t searchActive) {
    if (searchActive == 1) return {CallSearch::kActive};
    return {CallSearch::kWrapup, CallSearch::kCleared};
}

// Unlike validation, 1 and -1 both cover the three connection searches and differ in which goes
// first: 1 prefers an active call, -1 an ended one. Any other value, such as 0, leaves active
// calls out.
std::vector<CallSearch> ReleaseCallSearches(int32_t searchActive) {
    if (searchActive == 1) return {CallSearch::kActive, CallSearch::kWrapup, CallSearch::kCleared};
    if (searchActive == -1) return {CallSearch::kWrapup, CallSearch::kCleared, CallSearch::kActive};
    return {CallSearch::kWrapup, CallSearch::kCleared};
}

// The call id search comes last because it ignores the device: it can match a call whose
// connection differs from the one named, so the exact searches get their chance first.
std::vector<CallSearch> BadCallSearches() {
    return {CallSearch::kActive, CallSearch::kWrapup, CallSearch::kCleared, CallSearch::kCallID};
}

Call* FindRequestedCall(Peripheral& peripheral, const RequestedCall& request,
                        const std::vector<CallSearch>& order) {
    // The call lists key a connection's device id type as dynamic (1) or not (0).
    const ConnectionKey a{request.callID, request.deviceA, request.typeA == 1 ? 1 : 0};
    // Only type 1 counts as dynamic; a type of 2, say, gives key type 0 just as 0 does. B's key is
    // built even when hasB is false, but is not used then.
    const ConnectionKey b{request.callID, request.deviceB, request.typeB == 1 ? 1 : 0};
    // With two connections and the order wrapup, cleared, active, the tries are wrapup B, wrapup
    // A, cleared B, cleared A, active B, active A. The step outranks the connection: a wrap-up
    // match on A wins over a cleared match on B.
    for (CallSearch search : order) {
        // Both keys carry the same call id, so a call id search for B would only repeat the one
        // for A.
        if (request.hasB && search != CallSearch::kCallID)
            if (Call* call = Search(peripheral, search, b, request.agentID)) return call;
        if (Call* call = Search(peripheral, search, a, request.agentID)) return call;
    }
    return nullptr;
}

// An indication without an answer: an unknown peripheral or call ends it silently. It names one
// connection and no agent, and looks among active calls only.
void ProcessCTISendCallDataInd(CTICtrlBlock& block, const uint8_t* body, size_t length) {
    BodyReader reader(body, length);
    // The first value of the body is read and discarded; the read must stay, because it moves the
    // reader on to the fields that follow.
    reader.I32();
    const int32_t peripheralID = reader.I32();
    RequestedCall request;
    request.callID = reader.I32();
    request.typeA = reader.I32();
    request.deviceA = Device(reader);
    if (Dropped(reader, block, "ProcessCTISendCallDataInd", "CTI_SEND_CALL_DATA_IND")) return;
    if (TraceCTIMsg())
        LNQTraceMessage("CTI_SEND_CALL_DATA_IND  CallID=%d DeviceID=%s", request.callID,
                        request.deviceA.c_str());
    Peripheral* peripheral = RequestPeripheral(peripheralID);
    if (peripheral == nullptr) return;
    if (Call* call = FindRequestedCall(*peripheral, request, {CallSearch::kActive}))
        call->SendCTICallDataUpdateEvent(5, 1);
}

// Answers any request that reads, whether or not a call was released. An unknown peripheral is
// reported ahead of an unknown call.
void ProcessCTIReleaseCallReq(CTICtrlBlock& block, const uint8_t* body, size_t length) {
    BodyReader reader(body, length);
    reader.I32();
    const int32_t invokeID = reader.I32();
    const int32_t peripheralID = reader.I32();
    RequestedCall request;
    // Set by hand because this body has room for two connections; without it FindRequestedCall
    // would ignore deviceB and typeB.
    request.hasB = true;
    request.callID = reader.I32();
    request.typeA = reader.I32();
    request.typeB = reader.I32();
    const int32_t searchActive = reader.I32();
    const int32_t echoed = reader.I32();
    // The fixed-size values come first and the texts after them, in this order; swapping two reads
    // would shift the later fields without necessarily failing the reader.
    const std::string uniqueInstanceID = reader.InstanceID();
    request.agentID = reader.Text();
    request.deviceA = Device(reader);
    request.deviceB = Device(reader);
    if (Dropped(reader, block, "ProcessCTIReleaseCallReq", "CTI_RELEASE_CALL_REQ")) return;
    Peripheral* peripheral = RequestPeripheral(peripheralID, false);
    int32_t result = kResultOK;
    if (peripheral == nullptr) {
        // This branch has to come first, as the search below dereferences the peripheral.
        result = kResultInvalidPeripheral;
    } else if (request.callID == -1) {
        // A call id of -1 stands for no call and is refused before any list is searched.
        result = kResultCallNotFound;
    } else if (Call* call = FindRequestedCall(*peripheral, request, ReleaseCallSearches(searchActive))) {
        // The call is handed to CallTermination, which does the releasing; the result stays
        // kResultOK whatever happens there.
        CallTermination::CTIClientReleaseCall(*call);
    } else {
        result = kResultCallNotFound;
    }
    if (TraceCTIMsg())
        LNQTraceMessage("CTI_RELEASE_CALL_RESP InvokeID=0x%x CallID=%d ResultCode=%d",
                        static_cast<unsigned>(invokeID), request.callID, result);
    SendSimpleAnswer(block, kReleaseCallResp, invokeID, result, false, echoed, uniqueInstanceID);
}

// Changes nothing in the model: it runs the searches and reports whether they found a call. Its
// answer repeats the request's connections, so it has its own layout and does not use
// SendSimpleAnswer.
void ProcessCTIValidateCallReq(CTICtrlBlock& block, const uint8_t* body, size_t length) {
    BodyReader reader(body, length);
    reader.I32();
    const int32_t invokeID = reader.I32();
    const int32_t peripheralID = reader.I32();
    RequestedCall request;
    request.hasB = true;
    request.callID = reader.I32();
    request.typeA = reader.I32();
    request.typeB = reader.I32();
    const int32_t searchActive = reader.I32();
    request.agentID = reader.Text();
    request.deviceA = Device(reader);
    request.deviceB = Device(reader);
    if (Dropped(reader, block, "ProcessCTIValidateCallReq", "CTI_VALIDATE_CALL_REQ")) return;
    Peripheral* peripheral = RequestPeripheral(peripheralID, false);
    int32_t result = kResultOK;
    if (peripheral == nullptr) {
        result = kResultInvalidPeripheral;
    } else if (request.callID == -1 ||
               FindRequestedCall(*peripheral, request, ValidateCallSearches(searchActive)) == nullptr) {
        result = kResultCallNotFound;
    }
    AnswerWriter answer(block.GetCTINumber());
    answer.I32(invokeID);
    answer.I32(result);
    answer.I32(peripheralID);
    answer.I32(request.callID);
    answer.I32(request.typeA);
    answer.I32(request.typeB);
    // The flag is reduced to 0 or 1 here: a request with -1 is answered with 0, the same as one
    // with 0.
    answer.U16(searchActive == 1 ? 1 : 0);
    answer.U16(0);
    answer.Text(request.deviceA);
    answer.Text(request.deviceB);
    if (TraceCTIMsg())
        LNQTraceMessage("CTI_VALIDATE_CALL_RESP InvokeID=0x%x CallID=%d ResultCode=%d",
                        static_cast<unsigned>(invokeID), request.callID, result);
    SendTo(block, kValidateCallResp, answer);
}

// Names its call by call id alone, so it uses neither RequestedCall nor the search orders. It goes
// through the controller's peripherals and gives the call type and pre-call invoke id to the first
// active call with that id.
void ProcessCTISetAppDataReq(CTICtrlBlock& block, const uint8_t* body, size_t length) {
    BodyReader reader(body, length);
    reader.I32();
    const int32_t invokeID = reader.I32();
    reader.I32();
    const int32_t echoed = reader.I32();
    const int32_t preCallInvokeID = reader.I32();
    const int32_t callTypeID = reader.I32();
    const int32_t callID = reader.I32();
    const std::string uniqueInstanceID = reader.InstanceID();
    std::string vars[kTextVariables];
    // All ten texts are read before the reader is checked, so a body that ends early in the
    // variables is dropped as a whole. Each is cut to 40 characters.
    for (std::string& var : vars) var = reader.Text(kVariableMax);
    if (Dropped(reader, block, "ProcessCTISetAppDataReq", "CTI_SET_APP_DATA_REQ")) return;
    if (TraceCTIMsg()) {
        const GlobalObject* flags = GetGlobalInformation()->PeekGlobalObject();
        // The variables' contents are traced only when the global object asks for it; otherwise
        // the line carries the invoke id alone.
        if (flags != nullptr && flags->GetTracePeriphVars() != 0)
            LNQTraceMessage(
                "CTI_SET_APP_DATA_REQ  InvokeID=0x%x Var1=%s Var2=%s Var3=%s Var4=%s Var5=%s\n"
                "                      Var6=%s Var7=%s Var8=%s Var9=%s Var10=%s",
                static_cast<unsigned>(invokeID), vars[0].c_str(), vars[1].c_str(), vars[2].c_str(),
                vars[3].c_str(), vars[4].c_str(), vars[5].c_str(), vars[6].c_str(), vars[7].c_str(),
                vars[8].c_str(), vars[9].c_str());
        else
            LNQTraceMessage("CTI_SET_APP_DATA_REQ  InvokeID=0x%x ", static_cast<unsigned>(invokeID));
        if (UniqueInstanceIDCarried())
            LNQTraceMessage("CallTypeId=%ld, PreCallInvokeId=%ld, SetAppDataCallId=%ld, UniqueInstanceID=%s",
                            static_cast<long>(callTypeID), static_cast<long>(preCallInvokeID),
                            static_cast<long>(callID), uniqueInstanceID.c_str());
        else
            LNQTraceMessage("CallTypeId=%ld, PreCallInvokeId=%ld, SetAppDataCallId=%ld",
                            static_cast<long>(callTypeID), static_cast<long>(preCallInvokeID),
                            static_cast<long>(callID));
    }
    // Starts as not found and is changed only by a match, so a missing controller, no peripherals
    // and a call id of -1 all end in the same answer.
    int32_t result = kResultCallNotFound;
    QVOCtrlBlock* controller = GetGlobalInformation()->PeekQVOCtrlBlock();
    // The controller is tested on every pass before its count is read, which lets a null
    // controller skip the loop without a separate branch.
    for (int32_t i = 0; controller != nullptr && i < controller->GetNumPeripherals(); ++i) {
        // GetPeripheral may yield an object that is not a Peripheral; the cast gives null for it
        // and the loop moves on.
        auto* peripheral = dynamic_cast<Peripheral*>(controller->GetPeripheral(i));
        if (peripheral == nullptr || callID == -1) continue;
        auto* call = static_cast<Call*>(peripheral->Calls().FindCall(callID));
        if (call == nullptr) continue;
        call->SetCallTypeID(callTypeID);
        call->SetPreCallInvokeId(preCallInvokeID);
        result = kResultOK;
        // The first match ends the walk, so if two peripherals hold the same call id, only the one
        // with the lower index is changed.
        break;
    }
    if (result != kResultOK) LNQTraceMessage("ProcessCTISetAppDataReq - call not found");
    if (TraceCTIMsg() && UniqueInstanceIDCarried())
        LNQTraceMessage("CTI_SET_APP_DATA_RESP  InvokeID=0x%x ResultCode=%d Flags=%d uniqueInstanceID=%s",
                        static_cast<unsigned>(invokeID), result, 0, uniqueInstanceID.c_str());
    else if (TraceCTIMsg())
        LNQTraceMessage("CTI_SET_APP_DATA_RESP  InvokeID=0x%x ResultCode=%d Flags=%d",
                        static_cast<unsigned>(invokeID), result, 0);
    // The answer goes out on both outcomes, and true adds the zero flags value that this response
    // has after the result.
    SendSimpleAnswer(block, kSetAppDataResp, invokeID, result, true, echoed, uniqueInstanceID);
}

// Names one connection, but searches more widely than the other requests: after the three
// connection searches it falls back to the call id alone. For a call still active under another
// device, the first three steps miss and the fourth finds it.
void ProcessCTIBadCallReq(CTICtrlBlock& block, const uint8_t* body, size_t length) {
    BodyReader reader(body, length);
    reader.I32();
    const int32_t invokeID = reader.I32();
    const int32_t peripheralID = reader.I32();
    RequestedCall request;
    request.callID = reader.I32();
    request.typeA = reader.I32();
    const int32_t echoed = reader.I32();
    const std::string uniqueInstanceID = reader.InstanceID();
    request.agentID = reader.Text();
    request.deviceA = Device(reader);
    if (Dropped(reader, block, "ProcessCTIBadCallReq", "CTI_BAD_CALL_REQ")) return;
    if (TraceCTIMsg() && UniqueInstanceIDCarried())
        LNQTraceMessage(
            "CTI_BAD_CALL_REQ InvokeID=0x%x PeripheralID=%d CallID=%d AgentID=%s DeviceIDType=%d DeviceID=%s "
            "UniqueInstanceID=%s\n",
            static_cast<unsigned>(invokeID), peripheralID, request.callID, request.agentID.c_str(),
            request.typeA, request.deviceA.c_str(), uniqueInstanceID.c_str());
    else if (TraceCTIMsg())
        LNQTraceMessage(
            "CTI_BAD_CALL_REQ InvokeID=0x%x PeripheralID=%d CallID=%d AgentID=%s DeviceIDType=%d "
            "DeviceID=%s\n",
            static_cast<unsigned>(invokeID), peripheralID, request.callID, request.agentID.c_str(),
            request.typeA, request.deviceA.c_str());
    Peripheral* peripheral = RequestPeripheral(peripheralID, false);
    int32_t result = kResultOK;
    if (peripheral == nullptr) {
        result = kResultInvalidPeripheral;
    } else if (request.callID == -1) {
        LNQTraceMessage(
            "ProcessCTIBadCallReq: Invalid Call ID=%d is requested with InvokeID=0x%x PeripheralID=%d",
            request.callID, static_cast<unsigned>(invokeID), peripheralID);
        result = kResultCallNotFound;
    } else if (Call* call = FindRequestedCall(*peripheral, request, BadCallSearches())) {
        // Only the tag is set here; the call stays in the list where it was found.
        call->SetBadCallTag();
    } else {
        // A call no search finds is not marked: the client hears that it was not found.
        LNQTraceMessage("ProcessCTIBadCallReq: Call ID=%d does not exist on Peripheral ID=%d", request.callID,
                        peripheralID);
        result = kResultCallNotFound;
    }
    if (TraceCTIMsg())
        LNQTraceMessage("CTI_BAD_CALL_RESP InvokeID=0x%x PeripheralID=%d ResultCode=%d\n",
                        static_cast<unsigned>(invokeID), peripheralID, result);
    SendSimpleAnswer(block, kBadCallResp, invokeID, result, false, echoed, uniqueInstanceID);
}

namespace {

// Results used by the device attribute request alone. They go to the client as they are, so their
// values are part of the protocol.
constexpr int32_t kResultSkillGroupNotFound = -6;
constexpr int32_t kResultServiceNotFound = -7;
constexpr int32_t kResultSkillGroupMismatch = -8;
constexpr int32_t kResultServiceMismatch = -9;
constexpr int32_t kResultDeviceNotFound = -11;
constexpr int32_t kSetDeviceAttributesService = 156;
constexpr int32_t kDefaultSkillGroupClientType = 30;

// A request as read, kept together so that the service and skill group steps can share it. For the
// service and skill group fields -1 means "not named", which is why those start at -1 and the rest
// at 0.
struct DeviceAttributes {
    int32_t invokeID = 0;
    int32_t peripheralID = 0;
    int32_t serviceNumber = -1;
    int32_t serviceID = -1;
    int32_t skillGroupNumber = -1;
    int32_t skillGroupID = -1;
    int32_t echoed = 0;
    int32_t callType = 0;
    int32_t deviceType = 0;
    std::string uniqueInstanceID;
    std::string device;
};

// The port map takes the service the request names → the result of that step (0 when it names none).
int32_t ApplyService(Peripheral& peripheral, DialerPortMap& map, const DeviceAttributes& request) {
    PeripheralTables& tables = peripheral.GetTables();
    ServicePerform* service = nullptr;
    // The id decides when both are given, and the number then only has to agree. With id 5001 and
    // number 12, a service found under 5001 whose own number is 14 gives -9, and the map is left
    // as it was.
    if (request.serviceID != -1) {
        service = tables.FindService(request.serviceID);
        if (service == nullptr) return kResultServiceNotFound;
        if (request.serviceNumber != -1 && request.serviceNumber != service->GetPeripheralNumber())
            return kResultServiceMismatch;
    } else if (request.serviceNumber != -1) {
        service = tables.FindServiceByPeripheralNumber(request.serviceNumber);
        if (service == nullptr) return kResultServiceNotFound;
    }
    // Reached only after the checks pass. The map stores the service's peripheral number even if
    // the request gave just the id; a request naming no service keeps the map's present number and
    // still returns 0.
    if (service != nullptr) map.SetServiceNumber(service->GetPeripheralNumber());
    return kResultOK;
}

// The port map takes the skill group the request names (on a peripheral of client type 30 without one, the
// default skill group of the voice MRD) → the result of that step.
int32_t ApplySkillGroup(Peripheral& peripheral, DialerPortMap& map, const DeviceAttributes& request) {
    PeripheralAgents* agents = PeripheralAgents::Of(static_cast<PeripheralBase&>(peripheral));
    // Tested before looking at the request, so a peripheral without agents gives -6 even when no
    // skill group was named.
    if (agents == nullptr) return kResultSkillGroupNotFound;
    AgentGroupPerform* group = nullptr;
    // Same precedence as for services: look up by id, then hold a given number against the group's
    // own.
    if (request.skillGroupID != -1) {
        group = agents->FindAgentGroupPerformBySkillTargetID(request.skillGroupID);
        if (group == nullptr) return kResultSkillGroupNotFound;
        if (request.skillGroupNumber != -1 && request.skillGroupNumber != group->GetPeripheralNumber())
            return kResultSkillGroupMismatch;
    } else if (request.skillGroupNumber != -1) {
        group = agents->FindAgentGroupPerformByPeripheralNumber(request.skillGroupNumber);
        if (group == nullptr) return kResultSkillGroupNotFound;
    } else if (peripheral.GetClientType() == kDefaultSkillGroupClientType) {
        const int32_t id = agents->FindDefaultSkillGroupSkillTargetID(kVoiceMRD);
        // An id of -1 means there is no default and is not looked up. Having no default counts as
        // skill group not found, so such a request fails although it named no group.
        group = id != -1 ? agents->FindAgentGroupPerformBySkillTargetID(id) : nullptr;
        if (group == nullptr) return kResultSkillGroupNotFound;
    }
    if (group != nullptr) map.SetSkillGroupNumber(group->GetPeripheralNumber());
    return kResultOK;
}

}  // namespace

// Works in two stages: first the local port map is updated, then, if that succeeded and the
// peripheral offers the service, the request is passed on. It answers directly on each path that
// does not reach the switch.
void ProcessCTISetDeviceAttributesReq(CTICtrlBlock& block, const uint8_t* body, size_t length) {
    BodyReader reader(body, length);
    reader.I32();
    DeviceAttributes request;
    request.invokeID = reader.I32();
    request.peripheralID = reader.I32();
    request.serviceNumber = reader.I32();
    request.serviceID = reader.I32();
    request.skillGroupNumber = reader.I32();
    request.skillGroupID = reader.I32();
    request.echoed = reader.I32();
    // Call type and device type are 16-bit on the wire, unlike the ids before them; reading 32
    // bits here would misplace the texts that follow.
    request.callType = reader.U16();
    request.deviceType = reader.U16();
    request.uniqueInstanceID = reader.InstanceID();
    request.device = Device(reader);
    if (Dropped(reader, block, "ProcessCTISetDeviceAttributesReq", "CTI_SET_DEVICE_ATTRIBUTES_REQ")) return;
    if (TraceCTIMsg() && UniqueInstanceIDCarried())
        LNQTraceMessage(
            "CTI_SET_DEVICE_ATTRIBUTES_REQ  InvokeID=0x%x Peripheral=%d DeviceType=%d DeviceID=%s\n"
            "          ServiceNumber=%d ServiceID=%d SkillGroupNumber=%d SkillGroupID=%d CallType=%d, "
            "UniqueInstanceID=%s\n",
            static_cast<unsigned>(request.invokeID), request.peripheralID, request.deviceType,
            request.device.c_str(), request.serviceNumber, request.serviceID, request.skillGroupNumber,
            request.skillGroupID, request.callType, request.uniqueInstanceID.c_str());
    else if (TraceCTIMsg())
        LNQTraceMessage(
            "CTI_SET_DEVICE_ATTRIBUTES_REQ  InvokeID=0x%x Peripheral=%d DeviceType=%d DeviceID=%s\n"
            "          ServiceNumber=%d ServiceID=%d SkillGroupNumber=%d SkillGroupID=%d CallType=%d\n",
            static_cast<unsigned>(request.invokeID), request.peripheralID, request.deviceType,
            request.device.c_str(), request.serviceNumber, request.serviceID, request.skillGroupNumber,
            request.skillGroupID, request.callType);
    Peripheral* peripheral = RequestPeripheral(request.peripheralID);
    if (peripheral == nullptr) {
        if (TraceCTIMsg())
            LNQTraceMessage(
                "CTI_SET_DEVICE_ATTRIBUTES_RESP !!ERROR!! Peripheral Not Found InvokeID=0x%x ResultCode=%d\n",
                static_cast<unsigned>(request.invokeID), kResultInvalidPeripheral);
        SendSimpleAnswer(block, kSetDeviceAttributesResp, request.invokeID, kResultInvalidPeripheral, false,
                         request.echoed, request.uniqueInstanceID);
        return;
    }
    int32_t result = kResultOK;
    // The device is looked up as a dialer station; the steps below write straight into the map
    // found here.
    if (DialerPortMap* map = peripheral->GetTables().FindDialerPortMapByStation(request.device)) {
        const int32_t service = ApplyService(*peripheral, *map, request);
        // Runs even if the service step failed, and the call type is set in any case. With an
        // unknown service and a valid group, the map takes the group and call type while the
        // client is told -7.
        const int32_t group = ApplySkillGroup(*peripheral, *map, request);
        map->SetCallType(request.callType);
        // One result has to stand for two steps: the service's failure hides the group's, so -7
        // and -6 together answer -7.
        result = service != kResultOK ? service : group;
    } else {
        result = kResultDeviceNotFound;
    }
    // Two cases share this branch: a failed step, and a success on a peripheral without the
    // service. In the second the result is still 0, since the update of the map was all there was
    // to do.
    if (result != kResultOK || !peripheral->IsThirdPartyServiceSupported(kSetDeviceAttributesService)) {
        if (TraceCTIMsg())
            LNQTraceMessage("CTI_SET_DEVICE_ATTRIBUTES_RESP  InvokeID=0x%x ResultCode=%d\n",
                            static_cast<unsigned>(request.invokeID), result);
        SendSimpleAnswer(block, kSetDeviceAttributesResp, request.invokeID, result, false, request.echoed,
                         request.uniqueInstanceID);
        return;
    }
    // The switch answers: its confirmation finds the invocation and answers under the request's ids.
    TPCSTASetDeviceAttributesMsg msg(static_cast<uint16_t>(peripheral->GetPeripheralID()), request.invokeID,
                                     request.echoed);
    // The message carries the request's own values, not the resolved ones: a -1 goes out as -1,
    // even where the map has just taken a default skill group.
    msg.SetText(TPCSTASetDeviceAttributesMsg::kDev, request.device.c_str());
    msg.SetInt(TPCSTASetDeviceAttributesMsg::kType, request.deviceType);
    msg.SetInt(TPCSTASetDeviceAttributesMsg::kSvcNumber, request.serviceNumber);
    msg.SetInt(TPCSTASetDeviceAttributesMsg::kSvcID, request.serviceID);
    msg.SetInt(TPCSTASetDeviceAttributesMsg::kSGNumber, request.skillGroupNumber);
    msg.SetInt(TPCSTASetDeviceAttributesMsg::kSGID, request.skillGroupID);
    msg.SetInt(TPCSTASetDeviceAttributesMsg::kCallType, request.callType);
    // Filed before sending so that the confirmation has an invocation to find. The CTI number
    // recorded with it tells which client asked.
    GetTPInvocationMap().AddInvocationByCTIInvokeID(*peripheral, msg, "", TPInvokeSource::kCTIClient,
                                                    block.GetCTINumber());
    peripheral->SendCSTAToQTF(msg.Image(), msg.Area2());
}

}  // namespace cti_requests
