// The call information event: the switch's call variables and ECC for a call (an active one, or one that
// an agent's line still shows or whose wrap-up data is awaited). A party of a conference hands them to
// every call of its conference. Not relayed as a CTI CSTA message; the CTI clients get the call's data
// update.
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "events/agent_line/csta_agent_steps.h"
#include "events/call_road/csta_call_handlers.h"
#include "events/call_road/csta_handler_support.h"
#include "events/cti_relay/cti_call_notice.h"
#include "events/dispatch/csta_lookups.h"
#include "foundation/ctrl_trace/ctrl_trace.h"
#include "foundation/lnq/lnq.h"
#include "messages/peripheral/csta/csta_private_data.h"
#include "model/agent/agent.h"
#include "model/call/call.h"
#include "model/call/data/call_environment.h"
#include "model/call/data/call_port_maps.h"
#include "model/call/data/connection_id.h"
#include "model/peripheral/peripheral.h"
#include "model/trunk/trunk.h"

namespace {

// The source kind of variables the switch gives.
constexpr int32_t kVariableSourcePeripheral = 1;
// The account info field of the event body (behind the connection and the device).
constexpr size_t kAccountInfoSize = 32;

// The agent's peripheral number of the event's device (by its station extension on client types 30, 51
// and 54, else by the whole device id); "0" when no agent has it.
std::string AgentNumberOfDevice(Peripheral& peripheral, const CSTAExtendedDevice& device) {
    const int32_t clientType = peripheral.GetClientType();
    Agent* agent = nullptr;
    if (clientType == 30 || clientType == 51 || clientType == 54) {
        const StationExtension extension(device);
        agent = CSTAAgentOfExtension(peripheral, extension.Text());
    } else {
        agent = CSTAAgentOfExtension(peripheral, device.deviceID);
    }
    return agent != nullptr ? agent->GetPeripheralNumber() : std::string("0");
}

Call* FindInformedCall(Peripheral& peripheral, const CSTAConnectionRecord& connection,
                       const CSTAExtendedDevice& device) {
    if (Call* call = CSTAFindCallByConnection(peripheral, 68, connection, -1)) return call;
    if (!IsDeviceIDProvided(device)) return nullptr;
    const std::string agentID = AgentNumberOfDevice(peripheral, device);
    const ConnectionKey key = Call::KeyOf(ConnectionIDRef(connection));
    if (auto* cleared =
            dynamic_cast<Call*>(peripheral.Calls().FindClearedCallByConnectionID(key, agentID.c_str())))
        return cleared;
    return dynamic_cast<Call*>(peripheral.Calls().FindWrapupDataCallByConnectionID(key, agentID.c_str()));
}

PortMapCallSide PortMapSideOf(const Call& call) {
    PortMapCallSide side;
    side.peripheralID = call.GetPeripheralID();
    side.callID = call.GetCallID();
    side.trunkID = call.GetTrunk() != nullptr ? call.GetTrunk()->GetTrunkID() : -1;
    if (const char* extension = call.GetDestinationAgentExtension()) side.destinationExtension = extension;
    const CallConnection& destination = call.GetDestinationConnection();
    side.destination =
        PortMapConnection{destination.GetCallID(), destination.GetDeviceID(), destination.GetDeviceIDType()};
    Call::PeripheralVariables variables{};
    call.GetPeripheralVariables(&variables);
    for (size_t i = 0; i < side.data.variables.size(); ++i) side.data.variables[i] = variables[i];
    if (call.GetECCDataSize() > 0)
        side.data.ecc.assign(call.GetECCData(), call.GetECCData() + call.GetECCDataSize());
    return side;
}

}  // namespace

void CSTACallInformationEvent(CstaEventContext& event) {
    Peripheral& peripheral = *event.peripheral;
    const CSTAEventBodyLayout& layout = *FindBodyLayout(68);
    CSTAConnectionRecord connection;
    ReadConnectionRecord(event.image->Fixed() + PartOffset(layout, 0), &connection);
    const CSTAExtendedDevice device = ReadBodyDevice(*event.image, PartOffset(layout, 1));
    Call* call = FindInformedCall(peripheral, connection, device);
    if (call == nullptr) {
        QVOTraceMessage(FAIL_CSTA,
                        "CSTACallInformationEvent - Unable to find call (callID=%d deviceID=%s devIDType=%s "
                        "PeripheralID=%d",
                        connection.callID, connection.deviceID,
                        csta_handlers::TypeText(connection.deviceIDType), peripheral.GetPeripheralID());
        return;
    }
    event.call = call;
    CSTACallInformationEvent_PD data =
        event.area2 != nullptr ? CSTACallInformationEvent_PD(event.area2) : CSTACallInformationEvent_PD();
    if (call_env::DisplayCSTACallEventMsg()) {
        const GlobalObject* global = GetGlobalInformation()->PeekGlobalObject();
        data.Print(call_env::TracePeriphVars() ? 1 : 0,
                   global != nullptr && global->GetTraceECCVars() != 0 ? 1 : 0);
    }
    Call::PeripheralVariables variables{};
    for (int i = 0; i < 10; ++i)
        std::snprintf(variables[i], sizeof variables[i], "%s", data.GetCallVariable(i));
    const int32_t eccSize = data.GetECCSize();
    if (call->HasConferenceControllerCall()) {
        // The variables of a conference are the same on every call of it.
        call->UpdateAllCallVariables(&variables, kVariableSourcePeripheral, eccSize, data.GetECC());
    } else {
        call->SetPeripheralVariables(&variables, kVariableSourcePeripheral, 0);
        if (eccSize >= 1)
            call->MergeECCImage(std::vector<uint8_t>(data.GetECC(), data.GetECC() + eccSize),
                                "CSTACallInformationEvent");
    }
    // The wrap-up data: the event's account info (32 characters behind the device) on peripherals other
    // than client types 49 and 50 (an empty one leaves the call's as it is). (The wrap-up text those two
    // client types give in the private data, which a party call hands to its conference with
    // UpdateCallData, is not in the private data this node reads.)
    const int32_t clientType = peripheral.GetClientType();
    if (clientType != 49 && clientType != 50) {
        const char* account = reinterpret_cast<const char*>(event.image->Fixed() + PartOffset(layout, 2));
        const std::string text(account, strnlen(account, kAccountInfoSize));
        if (!text.empty()) call->SetWrapupData(text.c_str());
    }
    if (csta_handlers::CTIServersConfigured()) GetCtiCallEvents().SendCallDataUpdate(*call, 0, 0);
    // The call on the other side of the call's inter-peripheral port map takes the data too.
    call_port_maps::UpdateCallDataOnInterPeripheralPortMap(PortMapSideOf(*call),
                                                           clientType == 13 || clientType == 15);
}
