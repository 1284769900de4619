/*
 * Matches a call that has reached an agent's device with the pre-call the router announced for it.
 * UpdateCallAtDeviceTarget finds the pending pre-call in media routing domain 1, works out the
 * extension the call must be at, and picks the peripheral's call with that call ID and extension.
 * It then moves the router's data into that call and retires the pre-call. Until a call has
 * matched, each early return leaves the pre-call pending and the call unchanged. The local helpers
 * read the trace switches, sort client and call types, and write the arrival trace.
 */
#include "model/peripheral/device_target/device_target_call.h"

#include <string>
#include <vector>

#include "controller/global_information.h"
#include "controller/global_object.h"
#include "foundation/lnq/lnq.h"
#include "messages/central/ecc/expanded_call_context.h"
#include "model/peripheral/calls/peripheral_call.h"
#include "model/peripheral/device_target/device_target_abort.h"
#include "model/peripheral/peripheral.h"
#include "model/peripheral/qtf_link/qtf_link_environment.h"
#include "model/peripheral/table_config/qtf_table_data.h"
#include "model/peripheral/tables/route_periph.h"
#include "model/peripheral/tables/service_perform.h"

namespace {

bool Traced() {
    // The global object can be absent; tracing then counts as off.
    const GlobalObject* global = GetGlobalInformation()->PeekGlobalObject();
    return global != nullptr && global->GetDisplayRouteMsg() != 0;  // also answers the default flag
}

// Only the value 1 switches this on, whereas Traced accepts any nonzero flag: a flag of 2 is on
// there and off here.
bool TracedVariables() {
    const GlobalObject* global = GetGlobalInformation()->PeekGlobalObject();
    return global != nullptr && global->GetTracePeriphVars() == 1;
}

bool TracedECC() {
    const GlobalObject* global = GetGlobalInformation()->PeekGlobalObject();
    return global != nullptr && global->GetTraceECCVars() == 1;
}

// The router's expanded call variables of the call, as a table under the arrival's name; bindata that does
// not load is not traced.
void TraceArrivalECC(const std::vector<uint8_t>& bindata) {
    // Checked before any decoding, so a call without expanded variables, or with the switch off,
    // costs no parse.
    if (bindata.empty() || !TracedECC()) return;
    ecc::ExpandedCallContext context;
    std::string text;
    if (context.SetECCBindata(static_cast<int32_t>(bindata.size()), bindata.data()) != 0 ||
        context.FormatVariables(text) != 0)
        return;
    LNQTraceMessage("PROCESS_DEVICE_TARGET_CALL_ARRIVAL:%s", text.c_str());
}

// The answer steers two choices in UpdateCallAtDeviceTarget: whether the call type may be
// overwritten, and whether the network queue time is added or set.
bool IsCallManager(int32_t clientType) {
    return clientType == 51 || clientType == 52 || clientType == 54;
}

// Peripheral call types that a call at a device target keeps.
bool KeepsCallType(int32_t type) {
    // Both ends of the range count: 27 and 37 are kept, while 26 and 38 are not and become type 2
    // on a peripheral that is no call manager.
    return type == 7 || type == 12 || type == 17 || type == 18 || (type >= 27 && type <= 37);
}

void TraceArrival(Peripheral& peripheral, PeripheralCall& call, const PreCallRouterData& data) {
    const int32_t routingClient = peripheral.GetRCServiceRoutingClientID();
    // qvo-tdm's texts name the call id in full after a dash.
    const bool tvl = GetQtfLinkEnvironment().Settings().TVLFlavour;
    // One argument list serves both formats, so their conversions must stay the same in number,
    // order and type.
    LNQTraceMessage(
        tvl ? "PROCESS_DEVICE_TARGET_CALL_ARRIVAL(%s): RCID=%d CID=%d ANI=%s XrefID=%d RouteID=%d "
              "NetworkTargetID=%d PeriphActive=%c ECCSize=%d"
            : "PROCESS_DEVICE_TARGET_CALL_ARRIVAL(%s)-RCID=%d CallID=%d ANI=%s XrefID=%d RouteID=%d "
              "NetworkTargetID=%d PeriphActive=%c ECCSize=%d",
        "MATCH AFTER CALL ESTABLISHED", routingClient, call.GetCallID(), data.ani.c_str(), data.xrefID,
        data.routeID, data.networkTargetID, 'T', static_cast<int>(data.expandedCallContext.size()));
    if (!TracedVariables()) {
        // The expanded variables have their own switch, so they are tried on this path as well as
        // after the PV line.
        TraceArrivalECC(data.expandedCallContext);
        return;
    }
    // Indexes 0 to 9 print as PV1 to PV10, so ten entries must exist.
    const auto& pv = data.peripheralVariables;
    LNQTraceMessage(
        tvl ? "PROCESS_DEVICE_TARGET_CALL_ARRIVAL(%s): RCID=%d CID=%d PV1=%s PV2=%s PV3=%s PV4=%s "
              "PV5=%s PV6=%s PV7=%s PV8=%s PV9=%s PV10=%s"
            : "PROCESS_DEVICE_TARGET_CALL_ARRIVAL(%s)-RCID=%d CallID=%d PV1=%s PV2=%s PV3=%s PV4=%s "
              "PV5=%s PV6=%s PV7=%s PV8=%s PV9=%s PV10=%s",
        "MATCH AFTER CALL ESTABLISHED", routingClient, call.GetCallID(), pv[0].c_str(), pv[1].c_str(),
        pv[2].c_str(), pv[3].c_str(), pv[4].c_str(), pv[5].c_str(), pv[6].c_str(), pv[7].c_str(),
        pv[8].c_str(), pv[9].c_str());
    TraceArrivalECC(data.expandedCallContext);
}

}  // namespace

// The agent ID is consulted only when the network target is no known device target. Nothing is
// returned, so a failed match shows only in the trace, and only while the route trace is on.
void UpdateCallAtDeviceTarget(Peripheral& peripheral, int32_t networkTargetID, int32_t callID,
                              int32_t agentSkillTargetID, int32_t day, int32_t sequenceNumber) {
    DeviceTargetPreCalls& preCalls = GetDeviceTargetPreCalls();
    const bool traced = Traced();
    const int32_t peripheralID = peripheral.GetPeripheralID();
    DeviceTargetAgent target;
    // For an ID of 0 or less, target.found stays false, which sends the later steps down the agent
    // path.
    if (networkTargetID > 0) target = preCalls.DeviceTargetOf(peripheral, networkTargetID);
    if (sequenceNumber <= 0) {
        if (traced)
            LNQTraceMessage(
                "Peripheral::UpdateCallAtDeviceTarget.1 - No Pre_Call_Ind for CallID:%d at "
                "DeviceTargetID:%d.",
                callID, networkTargetID);
        return;
    }
    const RouterCallKey key{day, sequenceNumber};
    PeripheralPreRoutedCall* preCall = preCalls.FindByRouterCallKey(peripheral, 1, key);
    // A key hit counts only if it was announced for this same target. If the key finds a pre-call
    // for 9001 but the call is at 9002, that hit is dropped and the search goes on by target 9002
    // if it is known, otherwise by agent.
    if (preCall == nullptr || preCall->GetNetworkTargetID() != networkTargetID) {
        preCall = nullptr;
        if (target.found) {
            preCall = preCalls.FindByNetworkTarget(peripheral, 1, networkTargetID);
        } else if (agentSkillTargetID > 0) {
            preCall = preCalls.FindByAgent(peripheral, 1, agentSkillTargetID, key);
        }
    }
    if (preCall == nullptr) {
        if (traced)
            LNQTraceMessage(
                "Peripheral::UpdateCallAtDeviceTarget - No Pre_Call_Ind for CallID:%d at "
                "DeviceTargetID:%d.",
                callID, networkTargetID);
        return;
    }

    std::string extension;
    if (target.found) {
        if (!target.hasAgent) {
            if (traced)
                LNQTraceMessage(
                    "Peripheral::UpdateCallAtDeviceTarget - CallID:%d at DeviceTargetID:%d is not "
                    "found.",
                    callID, networkTargetID);
            return;
        }
        if (!target.extension) {
            if (traced)
                LNQTraceMessage(
                    "Peripheral::UpdateCallAtDeviceTarget - AgentID:%d on PID:%d is not logged into "
                    "a valid extension.",
                    target.agentSkillTargetID, peripheralID);
            return;
        }
        extension = *target.extension;
    } else {
        // Also reached with an agent ID of 0 or less, when the key alone found the pre-call.
        const PeripheralAgentInstrument agent = preCalls.AgentOf(peripheral, agentSkillTargetID);
        if (!agent.found) {
            if (traced)
                LNQTraceMessage(
                    "Peripheral::UpdateCallAtDeviceTarget - Neither a Device Target nor an agent is "
                    "found on PID:%d.",
                    peripheralID);
            return;
        }
        if (!agent.instrument) {
            if (traced)
                LNQTraceMessage(
                    "Peripheral::UpdateCallAtDeviceTarget - AgentID:%d on PID:%d is not logged into "
                    "a valid extension.",
                    agentSkillTargetID, peripheralID);
            return;
        }
        extension = *agent.instrument;
    }

    std::vector<PeripheralCall*> calls;
    peripheral.Calls().CollectCalls(callID, calls);
    PeripheralCall* call = nullptr;
    for (PeripheralCall* candidate : calls) {
        // Several calls can share the call ID; the extension tells them apart, and the first match
        // wins.
        if (candidate->DestinationAgentExtensionText() == extension) {
            call = candidate;
            break;
        }
    }
    if (call == nullptr) {
        if (traced)
            LNQTraceMessage(
                "Peripheral::UpdateCallAtDeviceTarget - CallID:%d at DeviceTargetID:%d is not found.", callID,
                networkTargetID);
        return;
    }

    // Taken as a copy because the pre-call is released below, while the trace at the end still
    // reads this data.
    const PreCallRouterData data = preCall->GetRouterData();
    preCalls.RegisterRouterCallKey(peripheral, key, data.sequenceNumber);
    const bool manager = IsCallManager(peripheral.GetClientType());
    if (!manager && !KeepsCallType(call->GetPeripheralCallType())) call->SetDeviceTargetCallType(2);
    call->TakeRouterData(data);
    const int32_t queueTime = data.networkQueueTime;
    if (queueTime > 0) call->MoveStartTimeBack(queueTime);
    PeripheralTables& tables = peripheral.GetTables();
    RoutePeriph* route = tables.FindRoute(data.routeID);
    ServicePerform* service = tables.FindService(data.serviceSkillTargetID);
    // An unknown service is passed as peripheral number -1; the queue time goes along even when it
    // is 0.
    call->AssignTargetAfterConnection(data.routeID, service != nullptr ? service->GetPeripheralNumber() : -1,
                                      queueTime);
    if (queueTime > 0) {
        if (manager) {
            call->AddToQueueTime(queueTime);
        } else {
            call->SetNetworkQueueTime(queueTime);
        }
        // The service credited is the route's own, looked up separately from the one in the router
        // data. With an unknown route or service the call is still updated, but nothing is
        // counted.
        ServicePerform* routeService =
            route != nullptr ? tables.FindService(route->GetServiceSkillTargetID()) : nullptr;
        if (routeService != nullptr)
            GetPeripheralRealTimeData().AddToServiceElement(peripheral, *routeService,
                                                            kServiceElementNetworkQueued, 1);
    }
    call->SetPreCallTarget(data.networkTargetID, data.callTypeID, data.invokeID);
    // Off the pending list first, then back to the pool, so the list never holds a pre-call that
    // is free for reuse. preCall must not be touched afterwards.
    preCalls.Remove(peripheral, 1, *preCall);
    preCall->ReleaseToPool();
    if (traced) TraceArrival(peripheral, *call, data);
}
