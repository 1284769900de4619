// The router's class-136 messages by their dispatch rows: what goes to the router, to the QTF and to the
// event log for each type when no peripheral has the routing client id, when its QTF is not active, when
// the node runs the routing-client service and when the QTF serves it; the third-party confirmations that
// reach only the request they confirm; and the CONNECT, VRU_CONNECT and BLIND_TRANSFER_CONF answers with
// the call data they give the routed call.
#include "routing/router_dispatch.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "controller/global_information.h"
#include "controller/global_object.h"
#include "controller/qvo_ctrl_block.h"
#include "events/third_party/net_take_back.h"
#include "events/third_party/tp_test_support.h"
#include "foundation/ctrl_trace/ctrl_trace.h"
#include "messages/central/ecc/ecc_test_support.h"
#include "messages/central/ecc/expanded_call_context.h"
#include "messages/central/vxrt/vxrt_messages.h"
#include "messages/central/vxrt/vxrt_wrap.h"
#include "messages/peripheral/texts/csta_names.h"
#include "messages/peripheral/tpcsta/tpcsta_request.h"
#include "model/call/call.h"
#include "model/call/call_pool.h"
#include "model/call/seams/call_statistics.h"
#include "model/call/seams/call_target_form.h"
#include "model/peripheral/routing/routed_call.h"
#include "model/peripheral/tables/peripheral_tables.h"
#include "model/peripheral/tables/route_periph.h"
#include "platform/hex_text.h"
#include "routing/routed_call_answers.h"
#include "routing/router_connects.h"
#include "routing/routing_test_fixture.h"
#include "statistics/kq_statistics/router_call_keys.h"

namespace router_dispatch_test_local {

using namespace routing_test_fixture;
using platform::HexText;

enum class Situation { kNoPeripheral, kQTFNotActive, kNodeRunsService, kQTFServes };

std::unique_ptr<vxrt::VXRTBaseMSG> Message(int32_t type, int32_t rcid) {
    std::unique_ptr<vxrt::VXRTBaseMSG> msg = vxrt::NewVXRTMessage(type);
    msg->SetRoutingClientAndPeripheralID(rcid, 7);
    if (auto* dialogue = dynamic_cast<vxrt::VXRTBaseDialogMSG*>(msg.get())) dialogue->SetDialogID(901, 3);
    return msg;
}

class RouterDispatchTest : public RoutingTest {
  protected:
    void Enter(Situation situation) {
        RCService& service = Routing().Service();
        service.m_RCServiceQVOActivate = situation != Situation::kQTFServes;
        service.m_RCServiceQTFRevision = situation == Situation::kQTFServes ? 1 : 0;
        peripheral->SetStateValue(situation == Situation::kQTFNotActive ? 0 : 3);
    }
    void Dispatch(int32_t type, Situation situation) {
        Enter(situation);
        if (situation == Situation::kNoPeripheral) {
            Receive(*Message(type, 61));
            return;
        }
        std::unique_ptr<vxrt::VXRTBaseMSG> msg = Message(type, 44);
        Routing().RouterMessage(*msg);
    }
    std::vector<int32_t> RouterTypes() const {
        std::vector<int32_t> types;
        for (const Wire& w : router) types.push_back(w.type);
        return types;
    }
    size_t ToQtf(uint8_t type) const {
        return static_cast<size_t>(std::count_if(sink.sent.begin(), sink.sent.end(),
                                                 [type](const auto& m) { return m.type == type; }));
    }
    int32_t Reason(size_t i) {
        std::vector<uint8_t> internal = Decode(router[i].bytes);
        vxrt::VXRTMSGDialogFail fail(internal.data());
        int32_t did = 0, relSeqNo = 0, reason = 0;
        EXPECT_EQ(fail.GetEvent(0, did, relSeqNo, reason), 1);
        EXPECT_EQ(did, 901);
        EXPECT_EQ(relSeqNo, 3);
        return reason;
    }
};

// What goes out for one type in one situation.
struct Outcome {
    std::vector<int32_t> router;  // VXRT types to the router, in order
    int32_t failReason;           // reason of a DIALOG_FAIL among them
    size_t forwarded;             // VXRT messages to the QTF
    size_t csta;                  // CSTA requests to the QTF
    std::vector<uint32_t> events;
};

TEST_F(RouterDispatchTest, EachTypeFollowsItsRowInEachSituation) {
    using S = Situation;
    const Outcome deviant{{vxrt::RC_DEVIANT_MSG_RCVD}, 0, 0, 0, {}};
    const Outcome event{{}, 0, 0, 0, {kEventRouterMessageNotTaken}};
    const Outcome eventFail7{{vxrt::DIALOG_FAIL}, 7, 0, 0, {kEventRouterMessageNotTaken}};
    const Outcome eventFail8{{vxrt::DIALOG_FAIL}, 8, 0, 0, {kEventRouterMessageNotTaken}};
    const Outcome fail8{{vxrt::DIALOG_FAIL}, 8, 0, 0, {}};
    const Outcome forward{{}, 0, 1, 0, {}};
    const Outcome nothing{{}, 0, 0, 0, {}};
    const Outcome routeSelect{{}, 0, 0, 1, {}};
    struct Case {
        int32_t type;
        S situation;
        Outcome outcome;
    };
    const Case cases[] = {
        {vxrt::CONNECT, S::kNoPeripheral, deviant},
        {vxrt::CONNECT, S::kQTFNotActive, eventFail8},
        {vxrt::CONNECT, S::kNodeRunsService, routeSelect},
        {vxrt::CONNECT, S::kQTFServes, forward},
        {vxrt::VRU_CONNECT, S::kNoPeripheral, deviant},
        {vxrt::VRU_CONNECT, S::kQTFNotActive, eventFail8},
        {vxrt::VRU_CONNECT, S::kNodeRunsService, routeSelect},
        {vxrt::VRU_CONNECT, S::kQTFServes, forward},
        {vxrt::RUN_SCRIPT, S::kNoPeripheral, eventFail7},
        {vxrt::RUN_SCRIPT, S::kQTFNotActive, fail8},
        {vxrt::RUN_SCRIPT, S::kNodeRunsService, nothing},
        {vxrt::RUN_SCRIPT, S::kQTFServes, forward},
        {vxrt::MICROAPP_PLAY, S::kNoPeripheral, eventFail7},
        {vxrt::MICROAPP_PLAY, S::kQTFNotActive, fail8},
        {vxrt::MICROAPP_PLAY, S::kNodeRunsService, nothing},
        {vxrt::MICROAPP_CONTEXT, S::kQTFServes, forward},
        {vxrt::ACTIVITY_TEST_REQ, S::kNoPeripheral, deviant},
        {vxrt::ACTIVITY_TEST_REQ, S::kQTFNotActive, deviant},
        {vxrt::ACTIVITY_TEST_REQ, S::kNodeRunsService, nothing},
        {vxrt::ACTIVITY_TEST_REQ, S::kQTFServes, forward},
        {vxrt::SERVICE_UPDATE, S::kQTFNotActive, deviant},
        {vxrt::SERVICE_UPDATE, S::kNodeRunsService, forward},
        {vxrt::TERMINATE_DIALOG_RESP, S::kNoPeripheral, deviant},
        {vxrt::TERMINATE_DIALOG_RESP, S::kQTFNotActive, event},
        {vxrt::TERMINATE_DIALOG_RESP, S::kNodeRunsService, forward},
        {vxrt::VRU_QUEUE_EVENT, S::kQTFNotActive, event},
        {vxrt::VRU_QUEUE_SERVICE, S::kNodeRunsService, forward},
        {vxrt::BLIND_TRANSFER_CONF, S::kNoPeripheral, deviant},
        {vxrt::BLIND_TRANSFER_CONF, S::kQTFNotActive, event},
        {vxrt::BLIND_TRANSFER_CONF, S::kNodeRunsService, nothing},
        {vxrt::BLIND_TRANSFER_CONF, S::kQTFServes, forward},
        {vxrt::RC_DEVIANT_MSG_RCVD, S::kNoPeripheral, nothing},
        {vxrt::RC_DEVIANT_MSG_RCVD, S::kQTFNotActive, nothing},
        {vxrt::RC_DEVIANT_MSG_RCVD, S::kNodeRunsService, {{}, 0, 0, 0, {kEventRouterDeviantMessage}}},
        {vxrt::RC_DEVIANT_MSG_RCVD, S::kQTFServes, forward},
        {vxrt::DIALOG_FAIL, S::kNoPeripheral, event},
        {vxrt::RELEASE_IND, S::kQTFNotActive, nothing},
        {vxrt::RELEASE_IND, S::kQTFServes, forward},
        {vxrt::HALT_RC_REQ,
         S::kNoPeripheral,
         {{vxrt::RC_DEVIANT_MSG_RCVD}, 0, 0, 0, {kEventHaltForUnknownRoutingClient}}},
        {vxrt::HALT_RC_REQ, S::kQTFNotActive, nothing},
        {vxrt::HALT_RC_REQ, S::kNodeRunsService, {{vxrt::HALT_RC_RESP}, 0, 0, 0, {}}},
        {vxrt::HALT_RC_REQ, S::kQTFServes, forward},
        {vxrt::ALTERNATE_CALL_CONF_IND, S::kNoPeripheral, nothing},
        {vxrt::CONFERENCE_CALL_CONF_IND, S::kQTFNotActive, event},
        {vxrt::DROP_CONNECTION_CONF, S::kNodeRunsService, nothing},
        // Types only the node sends are invalid on receipt.
        {vxrt::BEGIN_RC_REQ, S::kNodeRunsService, nothing},
        {vxrt::VXRT_METERS, S::kNoPeripheral, nothing},
        {vxrt::NEW_CALL, S::kQTFServes, nothing},
        {vxrt::KQ_GRACEFUL_SHUTDOWN_RESPONSE, S::kNodeRunsService, nothing},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message()
                     << "type " << c.type << " situation " << static_cast<int>(c.situation));
        router.clear();
        sink.sent.clear();
        const size_t eventsBefore = ReportedIds().size();
        Dispatch(c.type, c.situation);
        EXPECT_EQ(RouterTypes(), c.outcome.router);
        for (size_t i = 0; i < router.size(); ++i) {
            if (router[i].type != vxrt::DIALOG_FAIL) continue;
            EXPECT_EQ(Reason(i), c.outcome.failReason);
        }
        EXPECT_EQ(ToQtf(qtf_requests::QTF_VXRT_MESSAGE), c.outcome.forwarded);
        EXPECT_EQ(CstaToQtf().size(), c.outcome.csta);
        const std::vector<uint32_t> ids = ReportedIds();
        std::vector<uint32_t> raised(ids.begin() + static_cast<std::ptrdiff_t>(eventsBefore), ids.end());
        raised.erase(std::remove_if(raised.begin(), raised.end(),
                                    [](uint32_t id) { return (id & 0xFFFF0000u) != 0xA1080000u; }),
                     raised.end());
        EXPECT_EQ(raised, c.outcome.events);
    }
}

// The body of a class-136 message shorter than the 8-byte sub-header, or whose wire form does not decode,
// is dropped with a trace, and nothing answers it.
TEST_F(RouterDispatchTest, BodiesThatHoldNoReadableMessageAreDroppedWithATrace) {
    const uint8_t subHeaderOnly[8] = {};
    const uint8_t cut[12] = {0, 0, 1, 0, 0, 0, 0, 0, 8, 0, 44, 0};
    XrbHeader header;
    header.messageClass = 136;
    header.bodyLength = 5;
    ProcessVXRTMsgs(header, subHeaderOnly);
    header.bodyLength = sizeof subHeaderOnly;
    ProcessVXRTMsgs(header, subHeaderOnly);
    header.bodyLength = sizeof cut;
    ProcessVXRTMsgs(header, cut);
    EXPECT_TRUE(router.empty());
    EXPECT_TRUE(sink.sent.empty());
    EXPECT_EQ(TraceCount("has no VXRT message"), 2);
    EXPECT_EQ(TraceCount("does not decode; dropped"), 1);
}

// A call-id set whose Data word is `data` (body offset 20 of the set).
void SetCallIDsData(vxrt::VXRTBaseMSG& msg, const vxrt::VXRTField& field, int32_t data) {
    platform::StoreU32(msg.FieldAddress(field) + 20, static_cast<uint32_t>(data));
}

// A confirmation reaches the request only when the request is this peripheral's and of the confirmed kind;
// an error code gives the requester a universal failure instead. The requester here is the console, whose
// answers are traced under the request's own invoke id.
TEST_F(RouterDispatchTest, ThirdPartyConfirmationsReachOnlyTheRequestTheyConfirm) {
    tp_test::FakeInvocationMap map;
    SetTPInvocationMap(&map);
    Peripheral other(5001, "PR2", 13);
    other.GetTimer(PeripheralTimer::kMediaLoginRequest)->Cancel();
    const int32_t alternate = TPCSTAAlternateCallMsg::kSpec.eventType;
    const int32_t reconnect = TPCSTAReconnectCallMsg::kSpec.eventType;
    // The alternate-call request (type 1) is confirmed with type 2; a failure with the universal failure 53.
    const std::string alternateConf = std::string("TPProcmonConf: ") + CSTAMsgTypeName(2) + " InvokeID=0x37";
    const std::string failure = std::string("TPProcmonConf: ") + CSTAMsgTypeName(53) + " InvokeID=0x37";
    struct Case {
        const char* name;
        bool otherPeripheral;
        int32_t requestType;
        int32_t invokeOffset;  // added to the filed request's invoke id
        int32_t errorCode;
        const std::string* answer;  // none: the request stays pending, unanswered
    };
    const Case cases[] = {
        {"the peripheral's request of that kind", false, alternate, 0, 0, &alternateConf},
        {"the router's error", false, alternate, 0, 9, &failure},
        {"another peripheral's request", true, alternate, 0, 0, nullptr},
        {"a request of another kind", false, reconnect, 0, 0, nullptr},
        {"no request", false, alternate, 1, 0, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        map.invocations.clear();
        std::unique_ptr<TPCSTARequestMsg> request =
            c.requestType == alternate
                ? std::unique_ptr<TPCSTARequestMsg>(std::make_unique<TPCSTAAlternateCallMsg>(5000, 0x37, 0))
                : std::make_unique<TPCSTAReconnectCallMsg>(5000, 0x37, 0);
        TPInvocation* filed = map.AddInvocationByCTIInvokeID(c.otherPeripheral ? other : *peripheral,
                                                             *request, "", TPInvokeSource::kKQInternal);
        ASSERT_NE(filed, nullptr);
        const int32_t invokeID = filed->GetQVOInvokeID();
        const int answeredBefore = TraceCount("TPProcmonConf:");
        const int answersBefore = c.answer != nullptr ? TraceCount(*c.answer) : 0;
        std::unique_ptr<vxrt::VXRTBaseMSG> conf = Message(vxrt::ALTERNATE_CALL_CONF_IND, 44);
        SetCallIDsData(*conf, vxrt::network_conf::KQCallID, invokeID + c.invokeOffset);
        conf->SetInt(vxrt::network_conf::ErrorCode, c.errorCode);
        Routing().RouterMessage(*conf);
        if (c.answer != nullptr) {
            EXPECT_EQ(TraceCount(*c.answer), answersBefore + 1);
            EXPECT_EQ(map.FindInvocationByQVOInvokeID(invokeID), nullptr) << "the confirmed request ends";
        } else {
            EXPECT_EQ(TraceCount("TPProcmonConf:"), answeredBefore);
            EXPECT_EQ(map.FindInvocationByQVOInvokeID(invokeID), filed);
        }
        EXPECT_TRUE(CstaToQtf().empty());
    }
    SetTPInvocationMap(nullptr);
}

// A NEW_CALL answered by congestion treatment with a dialogue failure: for a CTI client's route (a routed
// call under the dialogue id that answers a request) the QTF hears nothing, the client's request is failed
// instead; for the QTF's own dialogue the QTF gets a DIALOG_FAIL.
TEST_F(RouterDispatchTest, ACongestedNewCallOfACTIRouteSendsTheQtfNothing) {
    EnableRouting();
    Routing().Client().SetCongestionTreatmentMode(4);
    RoutedCallObj* routed = Routing().Client().AddRoutedCall(901, nullptr, -1, true);
    ASSERT_NE(routed, nullptr);
    routed->SetTPInvokeID(0x31);
    vxrt::VXRTMSGNewCall newCall;
    newCall.SetRoutingClientAndPeripheralID(44, 7);
    newCall.SetDialogID(901, 2);
    HandleCongestedRequest(*peripheral, nullptr, &newCall);
    EXPECT_EQ(ToQtf(qtf_requests::QTF_VXRT_MESSAGE), 0u);
    newCall.SetDialogID(902, 2);
    HandleCongestedRequest(*peripheral, nullptr, &newCall);
    EXPECT_EQ(ToQtf(qtf_requests::QTF_VXRT_MESSAGE), 1u);
}

// The QTF serves the routing client: a CONNECT of a dialogue the node holds a routed call for is still the
// node's route answer; the others go to the QTF unchanged. A RUN_SCRIPT gives the call of its dialogue the
// script's ANI, caller-entered digits and variables before it goes to the QTF.
TEST_F(RouterDispatchTest, TheQtfsDialoguesGoToItWhileTheNodesRoutedCallsAreAnsweredHere) {
    EnableRouting();
    RouteRequest(901);
    Enter(Situation::kQTFServes);
    sink.sent.clear();
    std::unique_ptr<vxrt::VXRTBaseMSG> connect = Message(vxrt::CONNECT, 44);
    connect->SetText(vxrt::connect::Label, "5551234", 0);
    Routing().RouterMessage(*connect);
    EXPECT_EQ(CstaToQtf().size(), 1u);
    EXPECT_EQ(ToQtf(qtf_requests::QTF_VXRT_MESSAGE), 0u);

    Call* call = CallPool::FindOrCreate(*peripheral)->Allocate(905);
    ASSERT_NE(call, nullptr);
    peripheral->Calls().AddActiveCall(call);
    sink.sent.clear();
    std::unique_ptr<vxrt::VXRTBaseMSG> script = Message(vxrt::RUN_SCRIPT, 44);
    static_cast<vxrt::VXRTBaseDialogMSG&>(*script).SetDialogID(905, 1);
    script->SetText(vxrt::run_script::CallingParty, "4085551234");
    script->SetText(vxrt::run_script::CED, "77");
    script->SetText(vxrt::run_script::PV, "script-pv2", 1);
    Routing().RouterMessage(*script);
    EXPECT_EQ(ToQtf(qtf_requests::QTF_VXRT_MESSAGE), 1u);
    EXPECT_TRUE(CstaToQtf().empty());
    EXPECT_STREQ(call->GetANI(), "4085551234");
    EXPECT_STREQ(call->GetCallerEnteredDigits(), "77");
    EXPECT_STREQ(call->GetPeripheralVariable(1), "script-pv2");
}

// The VKT priority of each type the node may send: 0 only for VXRT_METERS, 1 for the listed types, -1 for
// the rest; a type the router alone sends, or one unknown, is traced.
TEST(VXRTPriorityTest, EachTypeHasItsPriority) {
    const struct {
        int32_t type;
        int32_t priority;
    } cases[] = {{0, -1},  {1, 1},  {2, -1},  {3, -1}, {4, 1},   {5, 1},   {6, 0},   {7, 1},   {11, -1},
                 {13, -1}, {14, 1}, {15, -1}, {16, 1}, {19, -1}, {20, -1}, {21, 1},  {26, 1},  {27, -1},
                 {35, 1},  {41, 1}, {42, -1}, {52, 1}, {53, -1}, {54, -1}, {58, -1}, {60, -1}, {61, -1}};
    for (const auto& c : cases) EXPECT_EQ(GetVXRTMsgVKTPriority(c.type), c.priority) << c.type;
}

// Under the routing-client messages' trace a router message is framed by BEGIN and END lines; the BEGIN
// line shows the body's size, or in playback the message's virtual time.
TEST_F(RouterDispatchTest, TheBeginLineShowsTheSizeOrInPlaybackTheVirtualTime) {
    GlobalInformation& info = *GetGlobalInformation();
    const bool ownObject = info.PeekGlobalObject() == nullptr;
    if (ownObject) info.CreateGlobalObject();
    info.PeekGlobalObject()->SetTraceRCMessages(1);
    const std::unique_ptr<vxrt::VXRTBaseMSG> release = Message(vxrt::RELEASE_IND, 61);
    for (const int32_t playback : {0, 1}) {
        SCOPED_TRACE(playback);
        info.SetPlaybackMode(playback);
        const int sized = TraceCount("ProcessVXRTMsgs - BEGIN Msg=20 src=0 dest=0 flag=0 size=");
        const int timed = TraceCount("ProcessVXRTMsgs - BEGIN Msg=20 src=0 dest=0 flag=0,vtime=0001e240");
        const int ended = TraceCount("ProcessVXRTMsgs - END Msg=20 src=0 dest=0 flag=0");
        Receive(*release, 123456);
        EXPECT_EQ(TraceCount("ProcessVXRTMsgs - BEGIN Msg=20 src=0 dest=0 flag=0 size=") - sized,
                  1 - playback);
        EXPECT_EQ(TraceCount("ProcessVXRTMsgs - BEGIN Msg=20 src=0 dest=0 flag=0,vtime=0001e240") - timed,
                  playback);
        EXPECT_EQ(TraceCount("ProcessVXRTMsgs - END Msg=20 src=0 dest=0 flag=0") - ended, 1);
    }
    info.SetPlaybackMode(0);
    info.PeekGlobalObject()->SetTraceRCMessages(0);
    if (ownObject) info.DestroyGlobalObject();
}

// A message the node may not send (a type outside 1 to 60) or cannot put into its wire form (a failure list
// longer than its capacity) reaches no router; each refusal is a routing failure (category 0x10), so a
// failure mask with that bit ends the process on it.
TEST_F(RouterDispatchTest, AMessageTheRouterCannotTakeIsARoutingFailure) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    std::vector<uint8_t> buffer(vxrt::kInternalBufferSize, 0);  // type word 0
    const std::unique_ptr<vxrt::VXRTBaseMSG> typeless = WrapCallTypeChange(buffer.data());
    vxrt::VXRTMSGDialogFail unwritable;
    unwritable.SetRoutingClientAndPeripheralID(44, 7);
    unwritable.SetInt(vxrt::dialog_fail::NumOfEvents, 257);
    const struct {
        const char* name;
        const vxrt::VXRTBaseMSG* msg;
        const char* text;
    } cases[] = {{"type 0", typeless.get(), "SendVXRTMessage - Invalid message 0!"},
                 {"no wire form", &unwritable, "SendVXRTMessage - Invalid message length 0!"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        router.clear();
        const int before = TraceCount(c.text);
        SendVXRTMessage(*c.msg);
        EXPECT_TRUE(router.empty());
        EXPECT_EQ(TraceCount(c.text) - before, 1);
        uint32_t mask = FAIL_ROUTING;
        QVOSetFailureMaskWord(&mask);
        EXPECT_EXIT(SendVXRTMessage(*c.msg), testing::ExitedWithCode(100002 & 0xFF), "");
        QVOSetFailureMaskWord(nullptr);
    }
}

class RouterConnectTest : public RouterDispatchTest {
  protected:
    Call* RoutedCall() { return dynamic_cast<Call*>(peripheral->Calls().FindCall(12)); }
};

// The router's CONNECT for a pending route request gives the routed call the router's data and the QTF a
// route select; the routed call stays pending (removal 0 comes with the switch's route end).
TEST_F(RouterConnectTest, ConnectGivesTheRoutedCallTheRoutersData) {
    EnableRouting();
    RouteRequest(901);
    ASSERT_NE(RoutedCall(), nullptr);
    vxrt::VXRTMSGConnect connect;
    connect.SetRoutingClientAndPeripheralID(44, 7);
    connect.SetDialogID(901, 0);
    connect.SetInt(vxrt::connect::RtrDate, 150001);
    connect.SetInt(vxrt::connect::RtrCID, 77);
    connect.SetInt(vxrt::connect::RouteID, -1);
    connect.SetText(vxrt::connect::Label, "5551234", 0);
    connect.SetText(vxrt::connect::PV, "router-pv3", 2);
    connect.SetText(vxrt::connect::UUI, "uui-text");
    connect.SetText(vxrt::connect::CallGUID, "guid-1");
    connect.SetText(vxrt::connect::SIPHeader, "sip-header");
    connect.SetInt(vxrt::connect::EventSel, 0x20);
    connect.SetInt(vxrt::connect::SvcType, 2);
    Routing().RouterMessage(connect);
    Call* call = RoutedCall();
    ASSERT_NE(call, nullptr);
    EXPECT_EQ(call->GetRouterCallKey().dateOfCall, 150001);
    EXPECT_EQ(call->GetRouterCallKey().callID, 77);
    EXPECT_STREQ(call->GetPeripheralVariable(2), "router-pv3");
    EXPECT_STREQ(call->GetUserToUser(), "uui-text");
    EXPECT_STREQ(call->GetSCTCallGUID(), "guid-1");
    EXPECT_STREQ(call->GetSCTSIPHeader(), "sip-header");
    EXPECT_EQ(call->GetEventSelector(), 0x20);
    EXPECT_EQ(call->GetVXRTServiceType(), 2);
    EXPECT_TRUE(call->IsFlag(CallFlag::PostRoute));
    ASSERT_EQ(CstaToQtf().size(), 1u);
    EXPECT_EQ(platform::LoadU16(CstaToQtf()[0].data() + 20), kCSTARouteSelectRequestType);
    const RoutedCallObj* routed = Routing().Client().FindRoutedCall(901);
    ASSERT_NE(routed, nullptr);
    EXPECT_EQ(routed->GetRouterCallKey().callID, 77);
}

// A route that answers a CTI client's request sends nothing to the QTF: the client's answer decides, and a
// request the CTI clients no longer hold ends the routed call.
TEST_F(RouterConnectTest, ConnectOfACTIRequestGoesToTheClientNotTheQtf) {
    EnableRouting();
    RouteRequest(901);
    Routing().Client().FindRoutedCall(901)->SetTPInvokeID(31);
    vxrt::VXRTMSGConnect connect;
    connect.SetRoutingClientAndPeripheralID(44, 7);
    connect.SetDialogID(901, 0);
    connect.SetText(vxrt::connect::Label, "5551234", 0);
    connect.SetText(vxrt::connect::PV, "router-pv1", 0);
    Routing().RouterMessage(connect);
    EXPECT_TRUE(CstaToQtf().empty());
    EXPECT_EQ(Routing().Client().GetNumRoutesPending(), 0);
    // The call keeps its own variables: the CTI answer carries the router's.
    const char* own = RoutedCall()->GetPeripheralVariable(0);
    EXPECT_NE(std::string(own != nullptr ? own : ""), "router-pv1");
}

// A label that starts with "DTMF" (any case), for a QTF without its own take-back service, is a
// take-back-and-transfer of the network: the switch's route dialogue ends with 279 and the routed call's
// take-back (the node's own invocation, type 203) sends its first request to the QTF, a clear call of the
// call (no reconnect service) under the invocation's invoke id; no route select goes out.
TEST_F(RouterConnectTest, ADTMFLabelTakesTheCallBackInsteadOfARouteSelect) {
    tp_test::FakeInvocationMap map;
    map.counter = 0x31;
    SetTPInvocationMap(&map);
    EnableRouting();
    RouteRequest(901);
    Call* call = RoutedCall();
    ASSERT_NE(call, nullptr);
    sink.sent.clear();
    vxrt::VXRTMSGConnect connect;
    connect.SetRoutingClientAndPeripheralID(44, 7);
    connect.SetDialogID(901, 0);
    connect.SetText(vxrt::connect::Label, "dtmfD*55#", 0);
    Routing().RouterMessage(connect);
    const auto images = CstaToQtf();
    ASSERT_EQ(images.size(), 2u);
    // The route end {class 7, type 88} of register request 5000, cross-reference 901, error 279.
    EXPECT_EQ(HexText(images[0].data() + 16, 18),
              "881307005800"
              "88130000"
              "85030000"
              "17010000");
    // The clear call {class 8, type 7} under invoke id 0xF0000031 (client invoke id 0), of call 12.
    EXPECT_EQ(HexText(images[1].data() + 16, 18),
              "881308000700"
              "310000f0"
              "00000000"
              "0c000000");
    TPInvocation* invocation = map.FindInvocationByQVOInvokeID(static_cast<int32_t>(0xF0000031u));
    ASSERT_NE(invocation, nullptr);
    EXPECT_EQ(invocation->GetEventType(), kTPTakeBacknXfer);
    EXPECT_EQ(invocation->GetInvokeSource(), TPInvokeSource::kProcess);
    EXPECT_EQ(invocation->GetCurrentEvent(), 7);
    EXPECT_NE(Routing().Client().FindRoutedCall(901), nullptr) << "the routed call waits for the route end";
    SetTPInvocationMap(nullptr);
}

// VRU_CONNECT answers with a route select only for a VRU peripheral (client types 13 and 15); another
// client type is traced and the routed call stays pending.
TEST_F(RouterConnectTest, VRUConnectSelectsARouteOnlyForAVRU) {
    struct Case {
        int32_t clientType;
        size_t selects;
    } cases[] = {{13, 1}, {15, 1}, {1, 0}, {30, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.clientType);
        ASSERT_NO_FATAL_FAILURE(MakePeripheral(c.clientType));
        EnableRouting();
        sink.sent.clear();
        ASSERT_NE(Routing().Client().AddRoutedCall(901, nullptr, -1, false), nullptr);
        vxrt::VXRTMSGVRUConnect connect;
        connect.SetRoutingClientAndPeripheralID(44, 7);
        connect.SetDialogID(901, 0);
        connect.SetInt(vxrt::vru_connect::RtrDate, 150001);
        connect.SetInt(vxrt::vru_connect::RtrCID, 78);
        connect.SetText(vxrt::vru_connect::Label, "7001", 0);
        Routing().RouterMessage(connect);
        const auto images = CstaToQtf();
        ASSERT_EQ(images.size(), c.selects);
        // Answered or not, the routed call waits for the switch's route end (or the monitor).
        EXPECT_NE(Routing().Client().FindRoutedCall(901), nullptr);
        if (c.selects == 1) {
            const std::string hex = HexText(images[0].data(), images[0].size());
            EXPECT_NE(hex.find("37303031"), std::string::npos);  // the label "7001"
            EXPECT_NE(hex.find("f1490200"
                               "4e000000"),
                      std::string::npos);  // the router call key
        } else {
            EXPECT_GE(TraceCount("ProcessVRUConnect - non-supported ClientType"), 1);
        }
    }
}

// The router confirms a blind transfer: the switch's route dialogue ends with 279, the call becomes a blind
// consult and, with a cooperative drop, the routed connection is cleared through the QTF under a new invoke
// id filed with the third-party requests.
TEST_F(RouterConnectTest, BlindTransferConfEndsTheRouteAndClearsCooperatively) {
    tp_test::FakeInvocationMap map;
    map.counter = 0x42;
    SetTPInvocationMap(&map);
    EnableRouting();
    RouteRequest(901);
    vxrt::VXRTMSGBlindTransferConf conf;
    conf.SetRoutingClientAndPeripheralID(44, 7);
    SetCallIDsData(conf, vxrt::blind_transfer_conf::KQCallID, 901);
    conf.SetInt(vxrt::blind_transfer_conf::CooperationCode, 1);
    conf.SetText(vxrt::blind_transfer_conf::PV, "bt-pv1", 0);
    Routing().RouterMessage(conf);
    const auto images = CstaToQtf();
    ASSERT_EQ(images.size(), 2u);
    // The route end {class 7, type 88} of register request 5000, cross-reference 901, error 279.
    EXPECT_EQ(HexText(images[0].data() + 16, 18),
              "881307005800"
              "88130000"
              "85030000"
              "17010000");
    // The clear-connection request {class 8, type 9} under invoke id 0xF0000042, filed as the node's own.
    EXPECT_EQ(platform::LoadU16(images[1].data() + 18), 8);
    EXPECT_EQ(platform::LoadU16(images[1].data() + 20), 9);
    EXPECT_EQ(platform::LoadU32(images[1].data() + 22), 0xF0000042u);
    ASSERT_EQ(map.invocations.size(), 1u);
    const TPInvocation* filed = map.FindInvocationByQVOInvokeID(static_cast<int32_t>(0xF0000042u));
    ASSERT_NE(filed, nullptr);
    EXPECT_EQ(filed->GetEventType(), 9);
    EXPECT_EQ(filed->GetInvokeSource(), TPInvokeSource::kProcess);
    Call* call = RoutedCall();
    ASSERT_NE(call, nullptr);
    EXPECT_TRUE(call->IsBlindConsult());
    EXPECT_STREQ(call->GetPeripheralVariable(0), "bt-pv1");
    EXPECT_EQ(call->GetKQActiveCallAdditionalData(), 901);
    SetTPInvocationMap(nullptr);
}

// Under the route messages' trace, a blind transfer confirmation and a CONNECT show their peripheral
// variables and call context variables as the variables' trace flags ask.
TEST_F(RouterConnectTest, BlindTransferConfAndConnectTraceTheirVariablesAndCallContext) {
    const std::vector<uint8_t> bindata = ecc_test::AccountBindata("A-1");
    ASSERT_FALSE(bindata.empty());
    const auto size = static_cast<int32_t>(bindata.size());
    const uint8_t* image = bindata.data();
    const std::string table = "\nAccount                        Scalar               A-1";
    GlobalInformation& info = *GetGlobalInformation();
    const bool ownObject = info.PeekGlobalObject() == nullptr;
    if (ownObject) info.CreateGlobalObject();
    GlobalObject& flags = *info.PeekGlobalObject();
    flags.SetDisplayRouteMsg(1);
    flags.SetTracePeriphVars(1);
    flags.SetTraceECCVars(1);
    EnableRouting();
    RouteRequest(901);
    vxrt::VXRTMSGBlindTransferConf conf;
    conf.SetRoutingClientAndPeripheralID(44, 7);
    SetCallIDsData(conf, vxrt::blind_transfer_conf::KQCallID, 901);
    conf.SetText(vxrt::blind_transfer_conf::PV, "bt-pv1", 0);
    conf.SetText(vxrt::blind_transfer_conf::PV, "bt-pv10", 9);
    ASSERT_EQ(conf.SetECC(size, image), 0);
    Routing().RouterMessage(conf);
    EXPECT_TRUE(
        Traced("KWV_BLIND_TRANSFER_CONF: callID=12  XRefID=901 PV1=bt-pv1 PV2= PV3= PV4= PV5= PV6= PV7= "
               "PV8= PV9= PV10=bt-pv10"));
    EXPECT_EQ(TraceCount("KWV_BLIND_TRANSFER_CONF:\nName"), 1);
    EXPECT_EQ(TraceCount(table), 1);
    RouteRequest(902);
    vxrt::VXRTMSGConnect connect;
    connect.SetRoutingClientAndPeripheralID(44, 7);
    connect.SetDialogID(902, 0);
    connect.SetText(vxrt::connect::Label, "5551234", 0);
    ASSERT_EQ(connect.SetECC(size, image), 0);
    Routing().RouterMessage(connect);
    EXPECT_EQ(TraceCount("IRC_CONNECT:\nName"), 1);
    EXPECT_EQ(TraceCount(table), 2);
    // Without the call context flag the table is not traced.
    flags.SetTraceECCVars(0);
    Routing().RouterMessage(connect);  // the routed call stays until the switch ends the route dialogue
    EXPECT_EQ(TraceCount(table), 2);
    flags.SetDisplayRouteMsg(0);
    flags.SetTracePeriphVars(0);
    if (ownObject) info.DestroyGlobalObject();
    ecc::ECCConfigManagement::DeleteAllVariables();
}

// A CONNECT or VRU_CONNECT with service type 4 files the call of its dialogue under the answer's correlation
// id when the peripheral is a VRU of type 10, whether the node answers it or the QTF does.
TEST_F(RouterConnectTest, AConnectedVRUCallIsFiledByTheRoutersCorrelationID) {
    EnableRouting();
    Call* call = CallPool::FindOrCreate(*peripheral)->Allocate(905);
    ASSERT_NE(call, nullptr);
    peripheral->Calls().AddActiveCall(call);
    using S = Situation;
    struct Case {
        const char* name;
        int32_t type;
        S situation;
        int32_t vruType;
        int32_t did;
        int32_t svcType;
        const char* correlation;
        bool filed;
    } cases[] = {
        {"connect answered here", vxrt::CONNECT, S::kNodeRunsService, 10, 905, 4, "corr-905", true},
        {"connect of the QTF", vxrt::CONNECT, S::kQTFServes, 10, 905, 4, "corr-905", true},
        {"VRU connect answered here", vxrt::VRU_CONNECT, S::kNodeRunsService, 10, 905, 4, "corr-905", true},
        {"VRU connect of the QTF", vxrt::VRU_CONNECT, S::kQTFServes, 10, 905, 4, "corr-905", true},
        {"another VRU type", vxrt::CONNECT, S::kQTFServes, 2, 905, 4, "corr-905", false},
        {"another service type", vxrt::VRU_CONNECT, S::kQTFServes, 10, 905, 8, "corr-905", false},
        {"no call of the dialogue", vxrt::CONNECT, S::kQTFServes, 10, 906, 4, "corr-905", false},
        {"no correlation id", vxrt::CONNECT, S::kQTFServes, 10, 905, 4, "", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        peripheral->RemoveCorrelatedCall(call);
        peripheral->SetVRUType(c.vruType);
        Enter(c.situation);
        std::unique_ptr<vxrt::VXRTBaseMSG> msg = Message(c.type, 44);
        static_cast<vxrt::VXRTBaseDialogMSG&>(*msg).SetDialogID(c.did, 1);
        const bool vru = c.type == vxrt::VRU_CONNECT;
        msg->SetInt(vru ? vxrt::vru_connect::SvcType : vxrt::connect::SvcType, c.svcType);
        msg->SetText(vru ? vxrt::vru_connect::CorrID : vxrt::connect::CorrID, c.correlation);
        Routing().RouterMessage(*msg);
        EXPECT_EQ(peripheral->GetCorrelatedCall(c.correlation), c.filed ? call : nullptr);
    }
}

// An answer through a translation route gives a router call key the node knows its next sequence number,
// without holding the key; an answer without translation route, or for a key the node does not know,
// changes and creates nothing.
TEST_F(RouterConnectTest, ATranslationRouteAnswerRaisesTheKnownKeysSequenceNumber) {
    EnableRouting();
    GetGlobalInformation()->CreateQVOCtrlBlock();
    QVOCtrlBlock& ctrl = *GetGlobalInformation()->PeekQVOCtrlBlock();
    RouterCallKeyObj* known = router_call_keys::Add(ctrl, 150001, 77, 3, 0, 0);
    ASSERT_NE(known, nullptr);
    struct Case {
        int32_t type;
        int32_t routerCallID;
        int32_t trTargetID;
        int32_t sequence;  // of the known key afterwards
    } cases[] = {
        {vxrt::CONNECT, 77, 9, 4},      {vxrt::VRU_CONNECT, 77, 9, 5}, {vxrt::CONNECT, 77, -1, 5},
        {vxrt::VRU_CONNECT, 77, -1, 5}, {vxrt::CONNECT, 78, 9, 5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.type << " " << c.routerCallID << " " << c.trTargetID);
        Enter(Situation::kNodeRunsService);
        std::unique_ptr<vxrt::VXRTBaseMSG> msg = Message(c.type, 44);
        const bool vru = c.type == vxrt::VRU_CONNECT;
        msg->SetInt(vru ? vxrt::vru_connect::RtrDate : vxrt::connect::RtrDate, 150001);
        msg->SetInt(vru ? vxrt::vru_connect::RtrCID : vxrt::connect::RtrCID, c.routerCallID);
        msg->SetInt(vru ? vxrt::vru_connect::TRTargetID : vxrt::connect::TRTargetID, c.trTargetID);
        Routing().RouterMessage(*msg);
        EXPECT_EQ(known->m_SequenceNumber, c.sequence);
        EXPECT_EQ(known->m_ObjReferences, 0);
        EXPECT_EQ(router_call_keys::Find(ctrl, 150001, 78), nullptr);
    }
    GetGlobalInformation()->DestroyQVOCtrlBlock();
}

// On a node whose call-manager peripherals are linked with IVR peripherals, the router-message trace shows
// each message whole: the answers with call variables show them when their switch is on, the other types
// plainly; a type no row handles is named invalid. Other nodes show nothing of it.
TEST_F(RouterConnectTest, ALinkedNodeTracesTheRoutersMessagesWithTheirVariables) {
    GlobalInformation& info = *GetGlobalInformation();
    const bool made = info.PeekGlobalObject() == nullptr;
    if (made) info.CreateGlobalObject();
    GlobalObject& flags = *info.PeekGlobalObject();
    const int32_t nodeType = info.GetClientType();
    struct Case {
        const char* name;
        int32_t nodeType;
        int32_t rcTrace;
        int32_t variables;
        int32_t type;
        int shown;      // "ProcessVXRTMsgs: " lines
        int withValue;  // lines that carry the variable's value
        int invalid;    // invalid-type lines
    } cases[] = {
        {"connect with its variables", 51, 1, 1, vxrt::CONNECT, 1, 1, 0},
        {"connect without them", 52, 1, 0, vxrt::CONNECT, 1, 0, 0},
        {"VRU connect with its variables", 51, 1, 1, vxrt::VRU_CONNECT, 1, 1, 0},
        {"a plain type", 51, 1, 1, vxrt::RELEASE_IND, 1, 0, 0},
        {"a type no row handles", 51, 1, 1, vxrt::NEW_CALL, 0, 0, 1},
        {"trace off", 51, 0, 1, vxrt::CONNECT, 0, 0, 0},
        {"not a linked node", 13, 1, 1, vxrt::CONNECT, 0, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        info.SetClientType(c.nodeType);
        flags.SetTraceRCMessages(c.rcTrace);
        flags.SetTracePeriphVars(c.variables);
        // As the intake wraps it: the types without a class of their own take the common one.
        std::vector<uint8_t> buffer(vxrt::kInternalBufferSize, 0);
        platform::StoreU32(buffer.data() + vxrt::kHeaderType, static_cast<uint32_t>(c.type));
        platform::StoreU16(buffer.data() + vxrt::kHeaderRevision, vxrt::kVXRTRevision);
        std::unique_ptr<vxrt::VXRTBaseMSG> msg = vxrt::WrapVXRTMessage(buffer.data(), buffer.size());
        ASSERT_NE(msg, nullptr);
        if (c.type == vxrt::CONNECT) msg->SetText(vxrt::connect::PV, "pv-shown-here", 4);
        if (c.type == vxrt::VRU_CONNECT) msg->SetText(vxrt::vru_connect::PV, "pv-shown-here", 4);
        const int shown = TraceCount("ProcessVXRTMsgs: "), withValue = TraceCount("pv-shown-here"),
                  invalid = TraceCount("Invalid message type");
        TraceLinkedNodeRouterMessage(*msg);
        EXPECT_EQ(TraceCount("ProcessVXRTMsgs: ") - shown, c.shown);
        EXPECT_EQ(TraceCount("pv-shown-here") - withValue, c.withValue);
        EXPECT_EQ(TraceCount("Invalid message type") - invalid, c.invalid);
    }
    flags.SetTraceRCMessages(0);
    flags.SetTracePeriphVars(0);
    info.SetClientType(nodeType);
    if (made) info.DestroyGlobalObject();
}

// Services 11 and 12 by peripheral number; every route's service is 12 and its id 100.
struct ConnectRouteStatistics : CallStatistics {
    StdObject s11, s12;
    void AddToRouteElement(StdObjectBase&, int32_t, int32_t) override {}
    void AddToServiceElement(StdObjectBase&, int32_t, int32_t) override {}
    void QueueCall(StdObjectBase&, Call&) override {}
    void DequeueCall(StdObjectBase&, Call&) override {}
    int32_t ServiceLevelThreshold(StdObjectBase&) override { return 0; }
    StdObjectBase* FindServiceByPeripheralNumber(Peripheral&, int32_t number) override {
        return number == 11 ? &s11 : number == 12 ? &s12 : nullptr;
    }
    int32_t GetServicePeripheralNumber(StdObjectBase& service) override {
        return &service == &s11 ? 11 : &service == &s12 ? 12 : -1;
    }
    int32_t GetRouteID(StdObjectBase&) override { return 100; }
    StdObjectBase* GetRouteService(StdObjectBase&) override { return &s12; }
    int32_t GetRouteSkillTargetType(StdObjectBase&) override { return 1; }
};

// A form whose router CONNECT redirects a call ringing on client type 50.
struct RedirectingTargetForm : CallTargetForm {
    CallTargetRules Rules() const override {
        CallTargetRules rules;
        rules.routePassesMaintain = true;
        rules.connectRedirectsRingingCall = true;
        return rules;
    }
};

// The router's CONNECT names route 100 (service 12) for a call of service 11 ringing on a client type 50
// peripheral: the call keeps ringing and takes the new service; the redirecting form keeps service 11 as
// the one before the redirection, the common form keeps none.
TEST_F(RouterConnectTest, AConnectRedirectsACallRingingOnClientType50InTheRedirectingForm) {
    ConnectRouteStatistics statistics;
    SetCallStatistics(&statistics);
    RedirectingTargetForm redirecting;
    for (const bool redirects : {false, true}) {
        SCOPED_TRACE(redirects ? "redirecting form" : "common form");
        SetCallTargetForm(redirects ? &redirecting : nullptr);
        ASSERT_NO_FATAL_FAILURE(MakePeripheral(50));
        RoutePeriph route(100, peripheral.get(), nullptr);
        ASSERT_TRUE(peripheral->GetTables().HashInRoute(&route));
        EnableRouting();
        // The request of a client type with its own private data: the vendor's fields as read (none).
        static CSTAImage image{};
        image.SetHeader(5000, 3, 83);
        RouteRequestEvent event;
        event.routeRegisterReqID = 3;
        event.routingCrossRefID = 901;
        event.currentRoute = "8005550100";
        event.callingDevice = "4085550111";
        event.routedCallID = 12;
        event.priority = 1;
        WriteRouteRequestEvent(image, event);
        InitPrivateData(image.Area2());
        RouteRequestPrivateFields fields;
        Routing().RouteRequest(image, image.Area2(), &fields);
        Call* call = RoutedCall();
        ASSERT_NE(call, nullptr);
        ASSERT_EQ(call->AssignTarget(11, 1, 0), 1);
        call->SetCallState(CS_ALERTING, 0, 0);
        vxrt::VXRTMSGConnect connect;
        connect.SetRoutingClientAndPeripheralID(44, 7);
        connect.SetDialogID(901, 0);
        connect.SetInt(vxrt::connect::RouteID, 100);
        connect.SetText(vxrt::connect::Label, "5551234", 0);
        Routing().RouterMessage(connect);
        EXPECT_EQ(call->GetState(), CS_ALERTING);
        ASSERT_NE(call->GetService(), nullptr);
        EXPECT_EQ(statistics.GetServicePeripheralNumber(*call->GetService()), 12);
        EXPECT_EQ(call->GetServiceForRedirect(), redirects ? 11 : -1);
        EXPECT_EQ(call->GetRouteID(), 100);
        peripheral->GetTables().UnhashRoute(&route);
        peripheral->Calls().RemoveActiveCall(call);
    }
    SetCallTargetForm(nullptr);
    SetCallStatistics(nullptr);
}

// On a node whose call managers are linked with IVR peripherals, a CONNECT of a dialogue the QTF runs whose
// service type asks for it (bit 0) first tells the router the call is connected: a CALL_EVENT_REPORT
// {DIDRelSeqNo -1, event 8, dialogue goes on} that the routing client counts among its reports sent.
TEST_F(RouterDispatchTest, ALinkedNodeReportsAForwardedConnectToTheRouterAndCountsTheReport) {
    GlobalInformation& info = *GetGlobalInformation();
    const int32_t nodeType = info.GetClientType();
    const struct {
        int32_t nodeType;
        int32_t svcType;
        bool reported;
    } cases[] = {{51, 1, true}, {52, 3, true}, {51, 2, false}, {13, 1, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.nodeType << " " << c.svcType);
        info.SetClientType(c.nodeType);
        router.clear();
        Enter(Situation::kQTFServes);
        const uint32_t before = Routing().Client().GetVXRTMeters()[5];
        std::unique_ptr<vxrt::VXRTBaseMSG> msg = Message(vxrt::CONNECT, 44);
        msg->SetInt(vxrt::connect::SvcType, c.svcType);
        Routing().RouterMessage(*msg);
        const std::vector<int32_t> types = RouterTypes();
        const bool reported = std::count(types.begin(), types.end(), vxrt::CALL_EVENT_REPORT) == 1;
        EXPECT_EQ(reported, c.reported);
        EXPECT_EQ(Routing().Client().GetVXRTMeters()[5] - before, c.reported ? 1u : 0u);
        if (!reported) continue;
        std::vector<uint8_t> internal = Decode(router[0].bytes);
        std::unique_ptr<vxrt::VXRTBaseMSG> report = vxrt::WrapVXRTMessage(internal.data(), internal.size());
        ASSERT_NE(report, nullptr);
        const auto& dialogue = static_cast<const vxrt::VXRTBaseDialogMSG&>(*report);
        EXPECT_EQ(dialogue.GetDialogID(), 901);
        EXPECT_EQ(dialogue.GetDIDRelSeqNo(), -1);
        EXPECT_EQ(report->GetInt(vxrt::call_event_report::Event), 8);
        EXPECT_EQ(report->GetInt(vxrt::call_event_report::DialogEnds), 0);
    }
    info.SetClientType(nodeType);
}

}  // namespace router_dispatch_test_local
