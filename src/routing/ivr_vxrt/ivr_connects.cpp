/*
 * Builds and sends the CONNECT messages with which the node itself answers an IVR. For a
 * pre-routed call, the router's data is first copied to the routed call and its call, then the
 * CONNECT is built from the same pre-routed object, sent and traced, and only then is that object
 * given up. For a congested NEW_CALL, the CONNECT goes either to the QTF or, as the answer to a
 * CTI route request, to the request handler. The install function registers the congestion answer
 * and a message text, and has to run before the routing client can use either.
 */
#include "routing/ivr_vxrt/ivr_connects.h"

#include <cstring>
#include <vector>

#include "controller/global_information.h"
#include "controller/global_object.h"
#include "controller/pre_routed/pre_routed_call.h"
#include "controller/pre_routed/pre_routed_call_pool.h"
#include "controller/qvo_ctrl_block.h"
#include "foundation/ctrl_trace/ctrl_trace.h"
#include "foundation/lnq/lnq_trace.h"
#include "messages/central/vxrt/vxrt_routing.h"
#include "model/agent/agent.h"
#include "model/agent/seams/agent_peripheral_tables.h"
#include "model/call/call.h"
#include "model/peripheral/calls/peripheral_call.h"
#include "model/peripheral/peripheral.h"
#include "model/peripheral/routing/routed_call.h"
#include "model/peripheral/tables/peripheral_tables.h"
#include "model/peripheral/tables/route_periph.h"
#include "platform/message_table.h"
#include "routing/ivr_vxrt/ivr_vxrt_support.h"
#include "routing/ivr_vxrt/qtf_vxrt_messages.h"
#include "routing/peripheral_routing.h"
#include "routing/routed_call_answers.h"
#include "routing/translation_routes.h"
#include "statistics/kq_statistics/pre_routed_calls.h"

namespace {

namespace cn = vxrt::connect;
namespace nc = vxrt::new_call;
namespace ri = vxrt::request_instruction;

constexpr int32_t kVariableSourceRouter = 2;
constexpr size_t kMaxUserToUserChars = 131;
// The translation route of a pre-routed call answered here goes back as used (release code 0).
constexpr int32_t kReleaseUsed = 0;
constexpr int32_t kCategoryAgentMissing = 1;
constexpr int32_t kCategoryMultipleLabels = 0x10;

using ivr_vxrt::Flags;
using ivr_vxrt::LinkedKQ;

// An id of -1 means that no agent was selected, so the tables are not searched and the result is
// null.
Agent* FindAgent(int32_t skillTargetID) {
    return skillTargetID == -1 ? nullptr : GetPeripheralAgentTables().FindAgent(skillTargetID);
}

// A CONNECT carries its context in the variable part, so the length is the header plus the fixed
// part plus the variable part. Leaving out the last term would cut the context off.
void SendToQTF(Peripheral& peripheral, const vxrt::VXRTBaseMSG& msg) {
    const size_t length = vxrt::kHeaderSize + static_cast<size_t>(msg.GetFixedLength()) +
                          static_cast<size_t>(msg.GetVariableLength());
    peripheral.SendQTFVXRTMessage(msg.GetType(), msg.GetBuffer(), length);
}

// The routed call holds only the connection's identity, so its three parts are copied into a key
// and looked up among the peripheral's calls. The result is null when no call has that connection
// or the object found is not a Call.
Call* CallOfRoutedCall(Peripheral& peripheral, const RoutedCallObj& routedCall) {
    const RoutedConnection& connection = routedCall.GetConnection();
    ConnectionKey key;
    key.callID = connection.callID;
    key.deviceID = connection.deviceID;
    key.deviceIDType = connection.deviceIDType;
    return dynamic_cast<Call*>(peripheral.Calls().FindCallByConnectionID(key));
}

// The routed call of the dialogue and its call take the router's data of the pre-routed call.
Call* TakePreRoutedData(Peripheral& peripheral, const QVOPreRoutedCall& preRouted,
                        const vxrt::VXRTMSGRequestInstr& request) {
    // Without a routed call for the dialogue nothing is updated. The caller still sends the
    // CONNECT and uses the returned call for its trace only.
    RoutedCallObj* routedCall = peripheral.RoutingClientOf().FindRoutedCall(request.GetDialogID());
    if (routedCall == nullptr) return nullptr;
    const RouterCallKey& key = preRouted.PreRoutedCall::GetRouterCallKey();
    // The routed call takes the key even when its call cannot be found below.
    routedCall->SetRouterCallKey(key);
    Call* call = CallOfRoutedCall(peripheral, *routedCall);
    if (call == nullptr) return nullptr;
    call->SetRouterCallKey(key, preRouted.GetRouterCallKeySequenceNumber());
    // A routed call with an invoke id takes only the router call key and sequence number;
    // variables, context, route, user-to-user data and the CTI event are left alone.
    if (routedCall->GetTPInvokeID() != 0) return call;
    Call::PeripheralVariables variables{};
    preRouted.GetPeripheralVariables(variables);
    call->SetPeripheralVariables(&variables, kVariableSourceRouter, 0);
    const int32_t eccSize = preRouted.GetExpandedCallContextDataSize();
    // Both the size and the pointer are tested because the vector below copies the bytes from that
    // range.
    if (eccSize > 0 && preRouted.GetExpandedCallContextData() != nullptr) {
        const uint8_t* ecc = preRouted.GetExpandedCallContextData();
        // The payload id is taken over only when the merge succeeded and the id is not 0, so the
        // call never gets the id of a context it did not take.
        if (call->MergeECCImage(std::vector<uint8_t>(ecc, ecc + eccSize), "ProcessPreRoutedConnect") &&
            preRouted.GetECCPayloadID() != 0)
            call->SetECCPayloadID(preRouted.GetECCPayloadID());
    }
    // A route id that the peripheral does not know leaves the call's route target unchanged.
    if (RoutePeriph* route = peripheral.GetTables().FindRoute(preRouted.GetRouteID()))
        call->AssignRouteTarget(route, -1, call->IsInboundCall() ? 1 : 0, 1);
    const std::string uui = request.GetText(ri::UUI);
    // Text over the limit is left out, not shortened: 131 characters are stored, 132 are ignored.
    // An empty text does not overwrite what the call has.
    if (!uui.empty() && uui.size() <= kMaxUserToUserChars) call->SetUserToUser(uui.c_str());
    QVOCtrlBlock* block = GetGlobalInformation()->PeekQVOCtrlBlock();
    // The event comes after the variables, context, route and user-to-user data are set, so that
    // they are in the call when the update is sent. It is skipped when no CTI server is counted.
    if (block != nullptr && block->GetNumCTIServers() > 0) call->SendCTICallDataUpdateEvent(0, 1);
    call->SetPostRoute();
    return call;
}

void TraceConnect(Peripheral& peripheral, const QVOPreRoutedCall& preRouted, const Call* call,
                  const vxrt::VXRTMSGConnect& connect) {
    GlobalObject* flags = Flags();
    // Without the global flags, or with the route message display off, the variable and context
    // traces below are skipped too, whatever their own flags say.
    if (flags == nullptr || flags->GetDisplayRouteMsg() == 0) return;
    const int32_t rcid = peripheral.GetRCServiceRoutingClientID();
    const int32_t callID = call != nullptr ? call->GetCallID() : -1;
    // A null pointer must not reach a %s of the trace format, so it is replaced by an empty text;
    // the variables below are treated the same way.
    const char* ani = preRouted.GetANI();
    LNQTraceMessage(
        "KWV_CONNECT(%s): RCID=%d CallID=%d ANI=%s XrefID=%d RouteID=%d NetworkTargetID=%d PeriphActive=%c "
        "ECCSize=%d",
        "MATCH", rcid, callID, ani != nullptr ? ani : "", preRouted.GetRoutingCrossRefID(),
        preRouted.GetRouteID(), preRouted.GetPeripheralTargetID(), peripheral.IsQTFActive() ? 'T' : 'F',
        preRouted.GetExpandedCallContextDataSize());
    if (flags->GetTracePeriphVars() != 0) {
        std::string pv[10];
        for (int32_t i = 0; i < 10; ++i) {
            const char* text = preRouted.GetPeripheralVariable(i);
            pv[i] = text != nullptr ? text : "";
        }
        LNQTraceMessage(
            "KWV_CONNECT: RCID=%d CallID=%d XrefID=%d PV1=%s PV2=%s PV3=%s PV4=%s PV5=%s PV6=%s PV7=%s "
            "PV8=%s "
            "PV9=%s PV10=%s",
            rcid, callID, preRouted.GetRoutingCrossRefID(), pv[0].c_str(), pv[1].c_str(), pv[2].c_str(),
            pv[3].c_str(), pv[4].c_str(), pv[5].c_str(), pv[6].c_str(), pv[7].c_str(), pv[8].c_str(),
            pv[9].c_str());
    }
    if (flags->GetTraceECCVars() != 0 && preRouted.GetExpandedCallContextDataSize() > 0) {
        std::string text;
        // The formatter is called on a non-const reference, while this function receives the
        // message as const.
        auto& context = const_cast<vxrt::VXRTMSGConnect&>(connect);
        context.FormatVariables("KWV_CONNECT: ", text);
        if (!text.empty()) LNQTraceMessage("KWV_CONNECT:\n%s", text.c_str());
    }
}

// The congestion treatment of the routing client answers an IVR's NEW_CALL with this node's CONNECT.
class IVRCongestionConnect : public CongestionVXRTConnect {
  public:
    // The leading :: in the body selects the free function. Without it the name would find this
    // member again and the call would recurse without end.
    void SendCongestionVXRTConnect(Peripheral& peripheral, const vxrt::VXRTBaseMSG& newCall,
                                   const std::string& label) override {
        ::SendCongestionVXRTConnect(peripheral, newCall, label);
    }
};

}  // namespace

std::unique_ptr<vxrt::VXRTMSGConnect> BuildPreRoutedVXRTConnect(Peripheral& peripheral,
                                                                const QVOPreRoutedCall& preRouted,
                                                                const vxrt::VXRTMSGRequestInstr& request) {
    auto connect = std::make_unique<vxrt::VXRTMSGConnect>();
    // The ids are those of the peripheral that sent the request, not of the agent's peripheral.
    connect->SetRoutingClientAndPeripheralID(peripheral.GetRCServiceRoutingClientID(),
                                             peripheral.GetPeripheralID());
    connect->SetDialogID(request.GetDialogID(), request.GetDIDRelSeqNo());
    connect->SetInt(cn::RouteID, preRouted.GetRouteID());
    connect->SetInt(cn::ErrorCode, 0);
    connect->SetInt(cn::TRTargetID, preRouted.GetPeripheralTargetID());
    connect->SetInt(cn::RCKSeqNo, preRouted.GetRouterCallKeySequenceNumber());
    // The correlation id and user-to-user data are echoed from the request, whereas route, target,
    // call type and variables come from the pre-routed call.
    connect->SetText(cn::CorrID, request.GetText(ri::CorrID));
    connect->SetInt(cn::UUIType, request.GetInt(ri::UUIType));
    connect->SetText(cn::UUI, request.GetText(ri::UUI));
    connect->SetInt(cn::EventSel, 0);
    connect->SetInt(cn::CallTypeID, preRouted.GetCallTypeID());
    connect->SetInt(cn::SGSTID, preRouted.GetSkillGroupSkillTargetID());
    // All ten variables are written; one that the pre-routed call does not hold goes out as an
    // empty text.
    for (int32_t i = 0; i < 10; ++i) {
        const char* text = preRouted.GetPeripheralVariable(i);
        connect->SetText(cn::PV, text != nullptr ? text : "", i);
    }
    const int32_t eccSize = preRouted.GetExpandedCallContextDataSize();
    // A context that SetECC refuses does not stop the answer: the failure is traced and the
    // CONNECT goes out with an empty context. A size of 0 skips the call altogether.
    if (eccSize > 0 && connect->SetECC(eccSize, preRouted.GetExpandedCallContextData()) != 0) {
        QVOTraceMessage(64, "SendPreRoutedVXRTConnect - SetECCBindata failed on PID:%d",
                        peripheral.GetPeripheralID());
        connect->SetECC(0, nullptr);
    }
    // Label 0 is the agent's extension. When the agent is unknown, neither the agent id nor a
    // label is set here, and the CONNECT is still returned.
    if (Agent* agent = FindAgent(preRouted.GetAgentSkillTargetID())) {
        connect->SetInt(cn::AGSTID, agent->GetSkillTargetID());
        connect->SetText(cn::Label, agent->GetExtension(), 0);
    }
    return connect;
}

std::unique_ptr<vxrt::VXRTMSGConnect> SendPreRoutedVXRTConnect(Peripheral& peripheral,
                                                               const QVOPreRoutedCall& preRouted,
                                                               const vxrt::VXRTMSGRequestInstr& request) {
    // The message is built completely before it is sent, and ownership passes to the caller so
    // that it can still be traced afterwards.
    std::unique_ptr<vxrt::VXRTMSGConnect> connect = BuildPreRoutedVXRTConnect(peripheral, preRouted, request);
    SendToQTF(peripheral, *connect);
    return connect;
}

void ProcessPreRoutedConnect(IVRLinkContext& context, Peripheral& peripheral, QVOPreRoutedCall& preRouted,
                             const vxrt::VXRTMSGRequestInstr& request) {
    // The data has to be taken now, because the pre-routed call is given up at the end of this
    // function. The result may be null, which the trace shows as CallID=-1.
    const Call* call = TakePreRoutedData(peripheral, preRouted, request);
    const int32_t agentSkillTargetID = preRouted.GetAgentSkillTargetID();
    // This branch only traces. On a linked KQ an empty first label means that the agent's
    // extension has to serve as the label, so a missing agent is reported; the CONNECT is sent in
    // either case.
    if (preRouted.GetRouteSelected(0).empty() && LinkedKQ(context)) {
        Agent* agent = FindAgent(agentSkillTargetID);
        if (agent == nullptr) {
            QVOTraceMessage(kCategoryAgentMissing, "ProcessPreRoutedConnect - No agent found with STID:%d.",
                            agentSkillTargetID);
            LNQTraceMessage("ProcessPreRoutedConnect - !ERROR! - No agent found with STID:%d.",
                            agentSkillTargetID);
        } else {
            GlobalObject* flags = Flags();
            if (flags != nullptr && flags->GetTraceSimplified() != 0 && !agent->GetExtension().empty())
                LNQTraceMessage(
                    "ProcessPreRoutedConnect - !INFORM! - Selected Extension:%s of Agent ID:%s(STID:%d) on "
                    "PID:%d.",
                    agent->GetExtension().c_str(), agent->GetPeripheralNumber().c_str(), agentSkillTargetID,
                    agent->GetPeripheral() != nullptr ? agent->GetPeripheral()->GetPeripheralID() : -1);
        }
    }
    // Only label 0 is ever filled in the CONNECT, so a second selected route is reported and then
    // ignored.
    if (!preRouted.GetRouteSelected(1).empty())
        QVOTraceMessage(kCategoryMultipleLabels,
                        "ProcessConnect - multiple labels not supported (XRefID=%d).",
                        preRouted.GetNetworkIDs().dialogID);
    std::unique_ptr<vxrt::VXRTMSGConnect> connect = SendPreRoutedVXRTConnect(peripheral, preRouted, request);
    TraceConnect(peripheral, preRouted, call, *connect);
    // The pre-routed call ends here: out of the KQ-wide list, back to the pool, its translation route
    // released as used.
    const int32_t targetID = preRouted.GetPeripheralTargetID();
    // The target id and the key are copied out first because preRouted must not be read once it is
    // back in the pool or destroyed, and the translation route release still needs both.
    const RouterCallKey key = preRouted.PreRoutedCall::GetRouterCallKey();
    // The list entry is removed while the object still exists; releasing it first would leave the
    // list pointing to an object that is gone or reused.
    kq_pre_routed::Remove(context.block, &preRouted);
    // Without a pool the object is destroyed directly, so it ends on both paths.
    if (QVOPreRoutedCallPool* pool = GetPreRoutedCallPool(context.block))
        pool->ReleasePreRoutedCall(&preRouted);
    else
        DestroyObject(&preRouted);
    ReleaseTranslationRouteInd(targetID, kReleaseUsed, key);
}

std::unique_ptr<vxrt::VXRTMSGConnect> BuildCongestionVXRTConnect(Peripheral& peripheral,
                                                                 const vxrt::VXRTBaseMSG& newCall,
                                                                 const std::string& label) {
    auto connect = std::make_unique<vxrt::VXRTMSGConnect>();
    // The cast is unchecked, so newCall must be a dialogue message; the fields read below also
    // require the NEW_CALL layout.
    const auto& dialogue = static_cast<const vxrt::VXRTBaseDialogMSG&>(newCall);
    connect->SetRoutingClientAndPeripheralID(peripheral.GetRCServiceRoutingClientID(),
                                             peripheral.GetPeripheralID());
    connect->SetDialogID(dialogue.GetDialogID(), dialogue.GetDIDRelSeqNo());
    // The numeric targets and types are set to 0 explicitly, including the agent id, which the
    // pre-routed CONNECT leaves unset when there is no agent.
    for (const vxrt::VXRTField* zero : {&cn::RouteID, &cn::ErrorCode, &cn::TRTargetID, &cn::EventSel,
                                        &cn::CallTypeID, &cn::SGSTID, &cn::AGSTID})
        connect->SetInt(*zero, 0);
    connect->SetText(cn::CorrID, "");
    connect->SetECC(0, nullptr);
    // The router call key is returned as the NEW_CALL brought it, since this path has no
    // pre-routed call to take one from.
    connect->SetInt(cn::RtrDate, newCall.GetInt(nc::RtrDate));
    connect->SetInt(cn::RtrCID, newCall.GetInt(nc::RtrCID));
    connect->SetInt(cn::RCKSeqNo, newCall.GetInt(nc::RCKSeqNo));
    connect->SetInt(cn::UUIType, newCall.GetInt(nc::UUIType));
    connect->SetText(cn::UUI, newCall.GetText(nc::UUI));
    connect->SetText(cn::Label, label, 0);
    return connect;
}

void SendCongestionVXRTConnect(Peripheral& peripheral, const vxrt::VXRTBaseMSG& newCall,
                               const std::string& label) {
    std::unique_ptr<vxrt::VXRTMSGConnect> connect = BuildCongestionVXRTConnect(peripheral, newCall, label);
    // The dialogue id was copied from the NEW_CALL into the CONNECT, so this finds the routed call
    // of the same dialogue.
    RoutedCallObj* routedCall = peripheral.RoutingClientOf().FindRoutedCall(connect->GetDialogID());
    if (routedCall == nullptr) {
        SendToQTF(peripheral, *connect);
        return;
    }
    // An invoke id of 0 marks a routed call without a CTI request to answer, and the CONNECT is
    // then dropped when this function returns.
    if (routedCall->GetTPInvokeID() != 0)
        RoutingOf(peripheral).Requests().CTIRouteResponse(*connect, routedCall->GetTPInvokeID());
}

void InstallIVRVXRTMessages() {
    // The object is static because its address is handed to the seam and has to stay valid after
    // this function returns.
    static IVRCongestionConnect connect;
    SetCongestionVXRTConnect(&connect);
    static const platform::MessageText kTexts[] = {
        {kEventQTFDialogueRefused,
         "A VXRT dialogue message (type %2) of routing client %1 from an IVR's QTF was refused: the "
         "peripheral's routing-client service is not active."},
    };
    // A repeated install sets the same connect object again, but the text is added to the table
    // only once.
    static bool added = false;
    if (!added) platform::BuiltInMessageTable().Add(kTexts, sizeof kTexts / sizeof kTexts[0]);
    added = true;
}
