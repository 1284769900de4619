/*
 * Answers a route request at a translation route target with the pre-route that the router sent
 * for it. If the pre-route is there, its data goes into the call, its label goes to the switch as
 * a route select or back to the caller for rerouting, and the translation route is released as
 * arrived. If it is not there yet, the request is filed with the peripheral to wait for it.
 * Pre-routed calls come from a shared pool, so each one must leave the list it is in before it
 * goes back, and must not be read afterwards.
 */
#include "routing/translation_routes_request.h"

#include <cstdio>
#include <cstring>

#include "config/config_table_objects.h"
#include "config/model_objects/dialed_number.h"
#include "controller/global_information.h"
#include "controller/global_object.h"
#include "controller/pre_routed/pre_routed_call_pool.h"
#include "controller/qvo_ctrl_block.h"
#include "foundation/ctrl_trace/ctrl_trace.h"
#include "foundation/lnq/lnq.h"
#include "foundation/lnq/lnq_event.h"
#include "model/agent/agent.h"
#include "model/agent/seams/agent_peripheral_tables.h"
#include "model/call/call.h"
#include "model/peripheral/device_target/pre_call_adapter.h"
#include "model/peripheral/peripheral.h"
#include "model/peripheral/qtf_link/qtf_link_environment.h"
#include "model/peripheral/tables/peripheral_tables.h"
#include "model/peripheral/tables/service_perform.h"
#include "routing/requests/route_request_operation.h"
#include "routing/route_answers.h"
#include "routing/routing_support.h"
#include "routing/translation_routes.h"
#include "statistics/kq_statistics/pre_routed_calls.h"
#include "statistics/kq_statistics/router_call_keys.h"

namespace {

using routing_support::Block;
using routing_support::Flags;

// The peripheral call type of a call that the router pre-routed to an ACD.
constexpr int32_t kPeripheralCallTypePreRouteACDIn = 2;
constexpr uint32_t kCategoryTranslationAgentMissing = 1;

bool RouteTraced() {
    const GlobalObject* flags = Flags();
    return flags != nullptr && flags->GetDisplayRouteMsg() != 0;
}
bool PeriphVarsTraced() {
    const GlobalObject* flags = Flags();
    return flags != nullptr && flags->GetTracePeriphVars() != 0;
}
// Time 0 without a flags object makes the network time of a merged call 0 as well.
uint64_t Now() {
    const GlobalObject* flags = Flags();
    return flags != nullptr ? flags->GetCurrentTime() : 0;
}
bool IsIPClientType(int32_t clientType) {
    return clientType == 30 || clientType == 51 || clientType == 52 || clientType == 54;
}
// This asks for the type of the KQ itself; the client type of the single peripheral is checked
// separately when the answer is built.
bool SimplifiedKQ() {
    const int32_t kqType = GetGlobalInformation()->GetClientType();
    return kqType == 51 || kqType == 52;
}
// An empty text prints as NULL too, so a trace line never shows a blank value and %s never gets a
// null pointer.
const char* OrNull(const char* text) {
    return text != nullptr && text[0] != 0 ? text : "NULL";
}

// The peripheral's waiting request for the target (if any) is replaced by a new one for the routed
// connection and cross-reference id; the router's pre-route answers it.
void FilePendingRequest(Peripheral& peripheral, QVOCtrlBlock& block, const RouteRequestEvent& event,
                        Call* call, int32_t targetID, const RouteRequestRouteData& routeData) {
    // A target has at most one waiting request per peripheral, because the router's pre-route is
    // matched by target alone. The older request loses its place.
    if (PeripheralPreRoutedCall* old = peripheral.Calls().FindPendingPreRoutedCall(targetID)) {
        StdObjectBase* oldCall = nullptr;
        // The old call is looked up only for the event text; -1 stands for a call that can no
        // longer be found.
        if (auto* adapter = dynamic_cast<PreCallAdapter*>(old)) oldCall = adapter->Underlying().FindCall();
        auto* previous = dynamic_cast<Call*>(oldCall);
        LNQEventI2(kEventTranslationRouteRequestReplaced, 0, 0, targetID,
                   previous != nullptr ? previous->GetCallID() : -1);
        // The order matters: once back in the pool the object can be handed out again, so the
        // peripheral's list must have let go of it first.
        peripheral.Calls().RemovePendingPreRoutedCall(*old);
        old->ReleaseToPool();
    }
    QVOPreRoutedCallPool* pool = GetPreRoutedCallPool(block);
    QVOPreRoutedCall* waiting = pool != nullptr ? pool->GetPreRoutedCall(targetID) : nullptr;
    // Reached without a pool as well as with a pool that gives no object. The older request has
    // already been dropped by then.
    if (waiting == nullptr) {
        QVOTraceMessage(FAIL_MESSAGE, "ProcessTranslationRouteRequest - no pre-routed call for target %d.",
                        targetID);
        return;
    }
    ConnectionID routed;
    routed.callID = event.routedCallID;
    // A device id longer than the field is cut to fit and still ends with a zero byte.
    std::snprintf(routed.deviceID, sizeof routed.deviceID, "%s", event.routedDeviceID.c_str());
    routed.deviceIDType = event.routedDeviceIDType;
    // The request keeps the peripheral and the connection, not the Call pointer, so a call that
    // ends while it waits leaves nothing dangling here. The call argument serves only the traces
    // below.
    waiting->SetCallSource(&peripheral, routed);
    waiting->SetRoutingCrossRefID(event.routingCrossRefID);
    // The list holds the adapter around the pooled object, which is why a replaced entry is cast
    // back to PreCallAdapter above. Connection and cross-reference id are set before it becomes
    // visible there.
    peripheral.Calls().AddPendingPreRoutedCall(PreCallAdapter::Of(*waiting));
    // The request is filed at this point; the rest only traces.
    if (!RouteTraced()) return;
    // qvo-tdm names the step with a space before its bracket, and its variables' line the request too.
    const bool tvl = GetQtfLinkEnvironment().Settings().TVLFlavour;
    const int32_t routingClient = peripheral.GetRCServiceRoutingClientID();
    const int32_t callID = call != nullptr ? call->GetCallID() : -1;
    LNQTraceMessage(tvl ? "PROCESS_TRANSLATION_ROUTE(PENDING RTR): RCID=%d CID=%d XrefID=%d RouteID=%d "
                          "PeripTargetID=%d PeriphActive=%d RCKeySeqNo#:%d RouteData=(DevNum=%d DevType=%d "
                          "DNIS=%s) "
                        : "PROCESS_TRANSLATION_ROUTE (PENDING RTR): RCID=%d CID=%d XrefID=%d RouteID=%d "
                          "PeripTargetID=%d PeriphActive=%d RCKeySeqNo#:%d RouteData=(DevNum=%d DevType=%d "
                          "DNIS=%s) ",
                    routingClient, callID, event.routingCrossRefID, waiting->GetRouteID(), targetID,
                    peripheral.IsQTFActive() ? 1 : 0,
                    call != nullptr ? call->GetRouterCallKeySequenceNumber() : -1, routeData.deviceNumber,
                    routeData.deviceType, routeData.dnis.c_str());
    if (call == nullptr || !PeriphVarsTraced()) return;
    // Index 0 prints as PV1 and index 9 as PV10.
    const auto var = [call](int i) { return OrNull(call->GetPeripheralVariable(i)); };
    if (tvl)
        LNQTraceMessage(
            "PROCESS_TRANSLATION_ROUTE(PENDING RTR): RCID=%d CID=%d PV1=%s PV2=%s PV3=%s PV4=%s PV5=%s "
            "PV6=%s "
            "PV7=%s PV8=%s PV9=%s PV10=%s",
            routingClient, callID, var(0), var(1), var(2), var(3), var(4), var(5), var(6), var(7), var(8),
            var(9));
    else
        LNQTraceMessage(
            "PROCESS_TRANSLATION_ROUTE (PENDING RTR): RCID=%d CID=%d XrefID=%d PV1=%s PV2=%s PV3=%s PV4=%s "
            "PV5=%s PV6=%s PV7=%s PV8=%s PV9=%s PV10=%s",
            routingClient, callID, event.routingCrossRefID, var(0), var(1), var(2), var(3), var(4), var(5),
            var(6), var(7), var(8), var(9));
}

// The extension of the agent the pre-route names; empty (traced) when no agent has its skill target id.
std::string AgentExtensionLabel(const QVOPreRoutedCall& routed) {
    // The agent is found by the skill target id that the pre-route carries, not by the label,
    // which is empty when this is called.
    const int32_t skillTargetID = routed.GetAgentSkillTargetID();
    Agent* agent = GetPeripheralAgentTables().FindAgent(skillTargetID);
    if (agent == nullptr) {
        QVOTraceMessage(kCategoryTranslationAgentMissing,
                        "ProcessTranslationRouteRequest - No agent found with STID:%d.", skillTargetID);
        LNQTraceMessage("ProcessTranslationRouteRequest - !ERROR! - No agent found with STID:%d.",
                        skillTargetID);
        return std::string();
    }
    const GlobalObject* flags = Flags();
    if (SimplifiedKQ() && flags != nullptr && flags->GetDisplayCSTACallEventMsg() != 0)
        LNQTraceMessage(
            "ProcessTranslationRouteRequest - !INFORM! - Selected Extension:%s of Agent ID:%s(STID:%d) on "
            "PID:%d.",
            agent->GetExtension().c_str(), agent->GetPeripheralNumber().c_str(), skillTargetID,
            agent->GetPeripheral() != nullptr ? agent->GetPeripheral()->GetPeripheralID() : -1);
    return agent->GetExtension();
}

// The call takes what the router gave the pre-route.
void MergePreRouteIntoCall(Peripheral& peripheral, Call& call, QVOPreRoutedCall& routed,
                           const PreCallRouterData& data) {
    QVOCtrlBlock* block = Block();
    // The router call key is noted with the current time in the control block's list of keys,
    // which needs a block; the rest of the merge works without one.
    if (block != nullptr)
        router_call_keys::Add(*block, data.key.dateOfCall, data.key.callID, data.sequenceNumber,
                              GetGlobalInformation()->GetClientType(), Now());
    call.SetPreRouteSequenceNumber(data.sequenceNumber);
    call.SetDeviceTargetCallType(kPeripheralCallTypePreRouteACDIn);
    call.TakeRouterData(data);
    // The network target is the one the call has after taking the router data; only the call type
    // and the invoke id come from the pre-route here.
    call.SetPreCallTarget(call.GetNetworkTargetID(), routed.GetCallTypeID(), routed.GetInvokeID());
    const uint64_t now = Now();
    // Whole seconds since the pre-route was stamped, rounded down: 7.9 seconds give 7. The times
    // are unsigned, so a stamp that is not in the past has to give 0 instead of wrapping to a huge
    // value.
    const int32_t networkTime =
        now > routed.GetDateTime()
            ? static_cast<int32_t>((now - routed.GetDateTime()) / GlobalObject::kTicksPerSecond)
            : 0;
    // The call's start moves back by the time it spent in the network, so its duration counts from
    // the pre-route.
    call.MoveStartTimeBack(networkTime);
    ServicePerform* service = peripheral.GetTables().FindService(routed.GetServiceSkillTargetID());
    // A service that this peripheral does not know is passed as number -1.
    call.AssignTargetAfterConnection(data.routeID, service != nullptr ? service->GetPeripheralNumber() : -1,
                                     routed.GetDelayQTime());
    call.SetNetworkQueueTime(routed.GetDelayQTime());
    call.SetDelayTime(routed.GetDelayTime());
    call.SetCallQueuedByRouter(routed.GetCallQueuedByRouter());
    // These four texts are optional. One that the pre-route lacks leaves the call's own value as
    // it was.
    if (routed.GetSCTCallGUID() != nullptr) call.SetSCTCallGUID(routed.GetSCTCallGUID());
    if (routed.GetSCTLocationParamName() != nullptr)
        call.SetSCT_LocationParamName(routed.GetSCTLocationParamName());
    if (routed.GetSCTLocationParamPKID() != nullptr)
        call.SetSCT_LocationParamPKID(routed.GetSCTLocationParamPKID());
    if (routed.GetSCTSIPHeader() != nullptr) call.SetSCT_SIPHeader(routed.GetSCTSIPHeader());
    // A route the router may requery marks the call; one it may not leaves no ring-no-answer abort of an
    // earlier route pending on it.
    if (routed.GetRequeryEnabled() != 0) {
        call.SetRequeryEnabled();
    } else {
        call.ClearRequeryEnabled();
        call.ClearRNAAbortReceived();
        call.ClearTCDPendingRNAAbortInd();
    }
    // Sent last, when every field above has its new value, and only if there are CTI servers to
    // receive it.
    if (block != nullptr && block->GetNumCTIServers() > 0) call.SendCTICallDataUpdateEvent(0, 0);
}

}  // namespace

bool IsTranslationRouteTarget(const PeripheralTarget* target) {
    // A null target is simply not a translation route, so the result of a failed lookup can be
    // passed in.
    return target != nullptr && target->m_SkillTargetType == kSkillTargetTypeTranslationRoute;
}

// The call may be null: the answer is then built from the pre-route alone and the merge is
// skipped. The result tells the caller whether the request waits, has to be rerouted with the
// label, or was dealt with here.
TranslationRouteOutcome ProcessTranslationRouteRequest(Peripheral& peripheral, const RouteRequestEvent& event,
                                                       Call* call, int32_t targetID,
                                                       const RouteRequestRouteData& routeData) {
    TranslationRouteOutcome outcome;
    QVOCtrlBlock* block = Block();
    if (block == nullptr) return outcome;
    QVOPreRoutedCall* routed = kq_pre_routed::Find(*block, targetID, 0);
    // The second search runs only if the first found nothing, so a pre-route found with 0 wins
    // over one found with 1.
    if (routed == nullptr) routed = kq_pre_routed::Find(*block, targetID, 1);
    if (routed == nullptr) {
        // No label can be given yet; the outcome says so and the filed request waits for the
        // router.
        FilePendingRequest(peripheral, *block, event, call, targetID, routeData);
        outcome.kind = TranslationRouteOutcome::kPending;
        return outcome;
    }
    // The pre-route's data seen as the router gave it (the adapter ends with the call's release below).
    const PreCallRouterData data = PreCallAdapter::Of(*routed).GetRouterData();
    if (call != nullptr) MergePreRouteIntoCall(peripheral, *call, *routed, data);
    // From here on no lookup by target finds this pre-route, so it cannot answer a second request.
    // The object itself stays valid and is read below until it goes back to the pool.
    kq_pre_routed::Remove(*block, routed);
    const RouterCallKey key = data.key;
    const bool tvl = GetQtfLinkEnvironment().Settings().TVLFlavour;
    // qvo-tdm: an empty label of the pre-route on a node with WBXR peripherals names the agent the router
    // chose; the agent's extension is the label (none: the label stays empty).
    const bool agentLabel =
        !tvl && routed->GetRouteSelected(0).empty() && GetGlobalInformation()->IsWBXREnabled() != 0;
    std::string label = agentLabel ? AgentExtensionLabel(*routed)
                                   : routed->GetRouteSelected(peripheral.GetRCServiceRoutingClientID());
    // Filled before the branches below, so the caller gets the variables and the call context for
    // a reroute as well.
    for (size_t i = 0; i < outcome.variables.size(); ++i) outcome.variables[i] = data.peripheralVariables[i];
    outcome.ecc = data.expandedCallContext;
    // A label taken from the agent's extension skips this block and goes out as a route select
    // even on a call-manager KQ.
    if (SimplifiedKQ() && !agentLabel) {
        // qvo-tvl keeps a label that is a seized dialed number open to application routing; qvo-tdm hands
        // every label of a call-manager KQ back to the peripheral's call-manager path.
        const DialedNumber* number = peripheral.GetTables().FindDialedNumber(label);
        // With qvo-tvl the label goes on to the route select only if it is a known dialed number
        // that is both seized and open to application routing. If the number is unknown or either
        // flag is 0, the label is returned for rerouting.
        if (!tvl ||
            !(number != nullptr && number->GetSeized() != 0 && number->GetPermitApplicationRouting() != 0)) {
            PreCallAdapter::Of(*routed).ReleaseToPool();
            // Target and key are local copies, so the release can follow the return to the pool.
            ReleaseTranslationRouteInd(targetID, kReleaseArrived, key);
            outcome.kind = TranslationRouteOutcome::kReroute;
            outcome.label = label;
            return outcome;
        }
    }
    const int32_t clientType = peripheral.GetClientType();
    // qvo-tvl answers its IP peripherals; qvo-tdm every client type that has a route select's private data.
    const bool served = tvl ? IsIPClientType(clientType) : RouteSelectServesClientType(clientType);
    if (!served) {
        QVOTraceMessage(2, "CSTARouteRequestEvent(2) - Request from non supported ClientType %d (PID=%d).",
                        clientType, peripheral.GetPeripheralID());
        PreCallAdapter::Of(*routed).ReleaseToPool();
        // The outcome carries the variables and the call context here, but no label.
        return outcome;
    }
    RouteSelectAnswer answer;
    answer.clientType = clientType;
    answer.routeRegisterReqID = event.routeRegisterReqID;
    answer.routingCrossRefID = event.routingCrossRefID;
    answer.label = label;
    // The router call key travels with the answer, day and id separately, as it does in the
    // release record.
    answer.dateOfCall = key.dateOfCall;
    answer.routerCallID = key.callID;
    answer.variables = outcome.variables;
    answer.ecc = outcome.ecc;
    // Only the qvo-tdm answer carries the requery flag and the call type; for qvo-tvl these fields
    // keep their defaults.
    if (!tvl) {
        answer.requeryAndCallType = true;
        answer.requeryEnabled = routed->GetRequeryEnabled();
        answer.callTypeID = routed->GetCallTypeID();
    }
    // One image is shared by all calls of this function, so it must not be entered from two
    // threads or from within itself.
    static CSTAImage image{};
    // The image is sent only if it could be built and the QTF is active. The traces and the
    // release below follow in either case.
    if (BuildRouteSelectImage(peripheral.GetPeripheralID(), answer, image) == RouteSelectBuild::kBuilt &&
        peripheral.IsQTFActive())
        peripheral.SendCSTAToQTF(image, image.Area2());
    // This reads the invoke id and the SCT texts from the pre-route, so it has to stay ahead of
    // the return to the pool. The two sequence numbers show whether the call took over the
    // pre-route's; without a call the second is -1.
    if (RouteTraced())
        LNQTraceMessage(
            "TRANSLATION_ROUTE_RESP(ACD RESP): RCID=%d CID=%d XrefID=%d RouteID=%d PeriphTargetID=%d "
            "RouteSelect=%s PeriphActive=%d ANI=%s DialedNumber=%s CED=%s RouteData=(DevNum=%d DevType=%d "
            "DNIS=%s RCK=(%d-%d)) InvokeID=%d RCKSeq#=%d (in PreRouteInd) RCKSeq#=%d (in Call) CallGUID=%s "
            "LocationParam(PKID=%s,Name=%s) SIPHeader=%s",
            peripheral.GetRCServiceRoutingClientID(), call != nullptr ? call->GetCallID() : -1,
            event.routingCrossRefID, data.routeID, targetID, label.c_str(), peripheral.IsQTFActive() ? 1 : 0,
            OrNull(data.ani.c_str()), OrNull(data.dialedDigits.c_str()),
            OrNull(data.callerEnteredDigits.c_str()), routeData.deviceNumber, routeData.deviceType,
            OrNull(routeData.dnis.c_str()), key.dateOfCall, key.callID, routed->GetInvokeID(),
            data.sequenceNumber, call != nullptr ? call->GetRouterCallKeySequenceNumber() : -1,
            OrNull(routed->GetSCTCallGUID()), OrNull(routed->GetSCTLocationParamPKID()),
            OrNull(routed->GetSCTLocationParamName()), OrNull(routed->GetSCTSIPHeader()));
    if (RouteTraced() && PeriphVarsTraced()) {
        // The values come from the outcome, the same ones that were put into the answer, not from
        // the call.
        const auto var = [&outcome](size_t i) { return OrNull(outcome.variables[i].c_str()); };
        // qvo-tvl names the peripheral, qvo-tdm the routing client.
        LNQTraceMessage(
            tvl ? "TRANSLATION_ROUTE_RESP(ACD RESP): PID=%d CID=%d XRefID=%d PV1=%s PV2=%s PV3=%s "
                  "PV4=%s PV5=%s PV6=%s PV7=%s PV8=%s PV9=%s PV10=%s"
                : "TRANSLATION_ROUTE_RESP(ACD RESP): RCID=%d CID=%d XrefID=%d PV1=%s PV2=%s PV3=%s "
                  "PV4=%s PV5=%s PV6=%s PV7=%s PV8=%s PV9=%s PV10=%s",
            tvl ? peripheral.GetPeripheralID() : peripheral.GetRCServiceRoutingClientID(),
            call != nullptr ? call->GetCallID() : -1, event.routingCrossRefID, var(0), var(1), var(2), var(3),
            var(4), var(5), var(6), var(7), var(8), var(9));
    }
    // The last use of the pre-route; the label, target and key needed after it are local values.
    PreCallAdapter::Of(*routed).ReleaseToPool();
    ReleaseTranslationRouteInd(targetID, kReleaseArrived, key);
    outcome.label = label;
    return outcome;
}
