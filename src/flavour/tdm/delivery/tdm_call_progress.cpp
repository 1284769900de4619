#include "flavour/tdm/delivery/tdm_call_progress.h"

#include <cstdio>
#include <mutex>
#include <string>

#include "controller/global_information.h"
#include "controller/qvo_ctrl_block.h"
#include "events/agent_line/csta_agent_steps.h"
#include "events/call_road/csta_call_handlers.h"
#include "events/call_road/csta_call_steps.h"
#include "events/call_road/csta_handler_support.h"
#include "events/call_road/csta_originating.h"
#include "events/call_road/csta_target_assignment.h"
#include "events/cti_relay/cti_csta_relay.h"
#include "events/dispatch/csta_event_body.h"
#include "events/dispatch/csta_lookups.h"
#include "flavour/tdm/clearing/tdm_cleared_events.h"
#include "messages/peripheral/csta/csta_private_data.h"
#include "model/agent/agent.h"
#include "model/call/call.h"
#include "model/call/seams/call_services.h"
#include "model/peripheral/peripheral.h"
#include "platform/message_table.h"

namespace {

using csta_handlers::CTIServersConfigured;

constexpr uint16_t kDiverted = 58;
constexpr uint16_t kNetworkReached = 62;
constexpr int32_t kPeripheralCallTypeDiverted = 5;
constexpr int32_t kTraceEventNetworkReached = 4;
constexpr int32_t kTraceStateTalking = 4;

bool HasDialerCallType(int32_t type) {
    return type == 7 || type == 17 || type == 18 || (type >= 27 && type <= 37);
}

// The event of a diverted call the model did not know: peripheral, call ID, trunk, "device\\service\\".
const platform::MessageText kTdmDeliveryTexts[] = {
    {kEventUnknownDivertedCall,
     "Peripheral %1: a diverted event names call %2 (trunk %3, device and service %4) that is not known: the "
     "call is made."},
};

bool ReportsUnknownCalls() {
    const QVOCtrlBlock* block = GetGlobalInformation()->PeekQVOCtrlBlock();
    return block != nullptr && block->GetReportUnknownEstablishedCalls() != 0;
}

// The call of the event's connection, else of its call id (with the stale-trunk check).
Call* FindCall(Peripheral& peripheral, uint16_t type, const CSTAConnectionRecord& connection, int32_t trunk) {
    Call* call = CSTAFindCallByConnection(peripheral, type, connection, trunk);
    if (call == nullptr) call = CSTAFindCallByCallID(peripheral, type, connection.callID, trunk);
    return call;
}

// The call follows the local connection state of the diverted connection: where the call now rings, waits
// or failed; other states leave it.
void FollowDivertedConnection(const CstaEventContext& event, Call& call, int32_t state) {
    if (state < 2 || state > 6) return;
    TdmSetCallStateFromConnectionState(event.connection, call, state);
}

}  // namespace

void AddTdmDeliveryEventTexts() {
    static std::once_flag once;
    std::call_once(once, [] {
        platform::BuiltInMessageTable().Add(kTdmDeliveryTexts,
                                            sizeof kTdmDeliveryTexts / sizeof kTdmDeliveryTexts[0]);
    });
}

void TdmDivertedEvent(TdmCstaEvent& tdm, CstaEventHandlers& /*common*/) {
    CstaEventContext& event = *tdm.context;
    if (event.peripheral == nullptr) return;
    Peripheral& peripheral = *event.peripheral;
    const CSTAEventBodyLayout& layout = *FindBodyLayout(kDiverted);
    const int32_t state = ReadBodyInt32(*event.image, LocalConnectionInfoOffset(layout));
    const int32_t cause = ReadBodyInt32(*event.image, CauseOffset(layout));
    const CSTAExtendedDevice diverting = ReadBodyDevice(*event.image, PartOffset(layout, 1));
    // Only the vendors that name a service in the event give one (ATT and the others none).
    const int32_t service = tdm.privateDataRead ? tdm.values.service : -1;
    Call* call = FindCall(peripheral, kDiverted, event.connection, -1);
    const bool newCall = call == nullptr;
    if (newCall) {
        // The event carries the diverting device and the service as "device\\service\\".
        if (ReportsUnknownCalls())
            CSTAReportUnknownCall(kEventUnknownDivertedCall, peripheral.GetPeripheralID(),
                                  event.connection.callID, -1, diverting.deviceID, service);
        call = CSTAAddActiveCall(event.handler, peripheral, event.connection);
        if (call == nullptr) return;
        call->SetSourceConnection(&event.connection, nullptr, -1, -1, LT_UNKNOWN, 0, state, 0);
        if (!HasDialerCallType(call->GetPeripheralCallType()))
            call->SetPeripheralCallType(kPeripheralCallTypeDiverted);
        call->SetInternalCallStatus(0);
    }
    event.call = call;
    call->SetEventCause(cause);
    const bool alerting = state == CS_ALERTING;
    // A redirection of a call that rings at client type 50 keeps its first service and route.
    const bool redirect = tdm.clientType == 50 && call->GetState() == CS_ALERTING;
    if (alerting) call->SetDivertedWithAlerting();
    if (service != -1) call->AssignTarget(service, call->IsInboundCall() ? 1 : 0, 1, redirect ? 1 : 0);
    if (alerting) call->ClearDivertedWithAlerting();
    if (!redirect) FollowDivertedConnection(event, *call, state);
    if (!CTIServersConfigured()) return;
    CSTANotifyCreatedOrUpdate(*call, newCall);
    // The peripheral number and skill target id of the call's service (-1 and -1 without one).
    int32_t arguments[2] = {-1, -1};
    CSTAServiceArguments(*call, -1, &arguments[0], &arguments[1]);
    SendCTICSTAMessage(&event.connection, 2, arguments, *event.image, call, nullptr, nullptr);
}

void TdmFailedEvent(TdmCstaEvent& tdm, CstaEventHandlers& common) {
    // The common handler: the cause into the call (1067 and above as -1) and the CTI clients told.
    common.Handle(*tdm.context);
}

void TdmNetworkReachedEvent(TdmCstaEvent& tdm, CstaEventHandlers& /*common*/) {
    CstaEventContext& event = *tdm.context;
    if (event.peripheral == nullptr) return;
    Peripheral& peripheral = *event.peripheral;
    const int32_t clientType = tdm.clientType;
    const CSTAEventBodyLayout& layout = *FindBodyLayout(kNetworkReached);
    const int32_t state = ReadBodyInt32(*event.image, LocalConnectionInfoOffset(layout));
    const CSTAExtendedDevice trunkUsed = ReadBodyDevice(*event.image, PartOffset(layout, 1));
    const CSTAExtendedDevice called = ReadBodyDevice(*event.image, PartOffset(layout, 2));
    const int32_t trunkValue = CSTATrunkNumberFromDevice(trunkUsed);
    Call* call = FindCall(peripheral, kNetworkReached, event.connection, -1);
    call = CSTAValidateOutboundTrunkAssignment(peripheral, kNetworkReached, call, trunkValue);
    const bool newCall = call == nullptr;
    if (newCall) {
        call = CSTAAddActiveCall(event.handler, peripheral, event.connection);
        if (call == nullptr) return;
        // An ATT call without a call id of its own is no CTI call.
        if ((clientType == 1 || clientType == 12) && event.connection.callID < 0) call->ClearCTICall();
        CSTAConnectionRecord source;
        MakeConnectionIDRecord(&source, event.connection.callID, "");
        call->SetSourceConnection(&source, nullptr, -1, -1, LT_UNKNOWN, 0, CS_CONNECT, 0);
        CSTAAssignTrunkToCall(peripheral, *call, -1);
        call->SetInternalCallStatus(0);
        CSTAAssignTarget(call, peripheral, trunkUsed, called, -1, 0);
    }
    event.call = call;
    if (!HasDialerCallType(call->GetPeripheralCallType())) call->SetPeripheralCallType(DBCD_OUT);
    call->AssignOutboundTrunk(trunkUsed.deviceID, trunkUsed.deviceIDType, trunkUsed.deviceIDStatus, 1);
    // The generic private data: the agent's extension, skill group, line and the consultation connection.
    int32_t skillGroup = -1;
    int32_t line = -1;
    int32_t lineType = LT_UNKNOWN;
    std::string extensionText;
    CSTAConnectionRecord agentConnection = event.connection;
    if (tdm.interpretation == AcdInterpretation::kPD && tdm.privateDataRead) {
        skillGroup = tdm.values.skillGroup;
        line = tdm.values.lineHandle;
        lineType = tdm.values.lineType;
        if (event.area2 != nullptr) {
            const CSTANetworkReachedEvent_PD data(event.area2);
            extensionText = std::string(data.GetText(CSTANetworkReachedEvent_PD::kAGExt)).substr(0, 16);
            if (data.GetCallID(CSTANetworkReachedEvent_PD::kSrcConn) != -1)
                agentConnection = CSTAConsultOriginalConnection(data, CSTANetworkReachedEvent_PD::kSrcConn);
        }
    }
    CSTANetworkReachedAgentAndState(peripheral, *call, event, extensionText, agentConnection, line, lineType,
                                    skillGroup, state, true);
    if (!CTIServersConfigured() || !call->IsCTICall()) return;
    CSTANotifyCreatedOrUpdate(*call, newCall);
    int32_t trunkNumber = -1;
    int32_t trunkGroup = -1;
    CSTATrunkArguments(trunkValue, &trunkNumber, &trunkGroup);
    const int32_t arguments[4] = {line, lineType, trunkNumber, trunkGroup};
    SendCTICSTAMessage(&event.connection, 4, arguments, *event.image, call, nullptr, nullptr);
}
