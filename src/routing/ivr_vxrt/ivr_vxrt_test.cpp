#include <gtest/gtest.h>

#include <array>
#include <memory>
#include <string>
#include <vector>

#include "config/config_table_objects.h"
#include "config/decoders/config_table_rows.h"
#include "config/kq_config_tables.h"
#include "controller/global_object.h"
#include "controller/pre_routed/pre_routed_call.h"
#include "controller/pre_routed/pre_routed_call_pool.h"
#include "controller/qvo_ctrl_block.h"
#include "events/cti_relay/cti_csta_relay.h"
#include "events/third_party/tp_test_support.h"
#include "messages/central/vxrt/vxrt_control.h"
#include "messages/central/vxrt/vxrt_layout.h"
#include "messages/central/vxrt/vxrt_outcome.h"
#include "messages/central/vxrt/vxrt_routing.h"
#include "messages/central/vxrt/vxrt_script.h"
#include "messages/central/vxrt/vxrt_wire.h"
#include "messages/central/vxrt/vxrt_wrap.h"
#include "messages/peripheral/tpcsta/tpcsta_request.h"
#include "model/agent/agent.h"
#include "model/agent/seams/agent_peripheral_tables.h"
#include "model/call/call_test_support.h"
#include "model/peripheral/peripheral_test_support.h"
#include "model/peripheral/qtf_link/qtf_ctrl_block.h"
#include "model/peripheral/qtf_link/qtf_requests.h"
#include "platform/byte_order.h"
#include "routing/call_source/call_source_matching.h"
#include "routing/call_source/vru_component.h"
#include "routing/call_source/vru_component_tables.h"
#include "routing/ivr_link/ivr_links.h"
#include "routing/ivr_link/linked_calls.h"
#include "routing/ivr_link/linked_node.h"
#include "routing/ivr_link/relay_install.h"
#include "routing/ivr_vxrt/ivr_connects.h"
#include "routing/ivr_vxrt/ivr_diversion.h"
#include "routing/ivr_vxrt/qtf_vxrt_messages.h"
#include "routing/peripheral_routing.h"
#include "routing/routed_call_answers.h"
#include "routing/routing_test_fixture.h"
#include "routing/seams/dialogue_relay_seam.h"
#include "statistics/kq_statistics/pre_routed_calls.h"

namespace ivr_vxrt_test_local {

constexpr int32_t kPhysicalController = 9;
constexpr int32_t kWLKRoutingClient = 44;
constexpr int32_t kIVRRoutingClient = 55;
constexpr int32_t kIVRDialog = 33;

// The peripheral's routing-client id as the central controller configures it.
void ConfigureRoutingClient(Peripheral& peripheral, int32_t routingClientID) {
    config_rows_kq::PeripheralConfigRecord row;
    row.Operation = 1;
    row.RoutingClientID = routingClientID;
    peripheral.ConfigureRCService(row);
}

// The body of a QTF's type-24 message after its peripheral id: the message in its internal form.
std::vector<uint8_t> FromQTF(const vxrt::VXRTBaseMSG& msg) {
    const size_t length = vxrt::kHeaderSize + static_cast<size_t>(msg.GetFixedLength());
    return std::vector<uint8_t>(msg.GetBuffer(), msg.GetBuffer() + length);
}

// A call manager (5000, client type 51, routing client 44) and an IVR (5001, client type 13, routing client
// 55) linked on a KQ of client type 51 whose physical controller is 9; the IVR's QTF serves its routing
// client and the service is active. What goes to the router and to the QTF is recorded.
class IVRVXRTTest : public call_test::CallModelTest {
  protected:
    void SetUp() override {
        InstallPreRoutedCallPool();
        CallModelTest::SetUp();
        VRUComponent::SetUpTables(*block);
        block->SetPhysicalControllerID(kPhysicalController);
        wlk = AddPeripheral(5000, 51);
        ivr = AddPeripheral(5001, 13);
        ConfigureRoutingClient(*wlk, kWLKRoutingClient);
        ConfigureRoutingClient(*ivr, kIVRRoutingClient);
        links.Link(*wlk, *ivr);
        qtf = std::make_unique<QTFCtrlBlock>(1, 11, "qtf2");
        ASSERT_TRUE(ivr->SetQTFCtrlBlock(qtf.get()));
        ivr->SetStateValue(3);
        RCServiceState& service = ivr->RCState();
        service.m_RCServiceQVOActivate = false;
        service.m_RCServiceQTFRevision = 0x1261;
        service.m_RCServiceStatus |= kRCActive;
        Peripheral::SetQtfSink(&sink);
        SetVXRTRouterSink([this](int32_t type, const std::vector<uint8_t>& wire) {
            router.push_back({type, wire});
        });
    }
    void TearDown() override {
        SetVXRTRouterSink(nullptr);
        Peripheral::SetQtfSink(nullptr);
        for (VRUComponent* component : components) {
            for (Call* call : {component->m_WLKCall, component->m_IVRCall})
                if (ivr_link::VRUComponentOf(call) == component) ivr_link::SetVRUComponent(call, nullptr);
            DestroyObject(component);
        }
        CallModelTest::TearDown();
        qtf.reset();
        // The peripherals went without the routing services installed: their routing goes too.
        ForgetAllRoutings();
    }
    IVRLinkContext Context(uint32_t method = kMatchByVRUComponent, int32_t kqClientType = 51) {
        return IVRLinkContext{*block, links, [](PeripheralBase&) { return nullptr; }, method, kqClientType};
    }
    int32_t Process(const vxrt::VXRTBaseMSG& msg, IVRLinkContext context) {
        const std::vector<uint8_t> body = FromQTF(msg);
        return ProcessVXRTQTFMessage(context, *ivr, body.data(), body.size());
    }
    int32_t Process(const vxrt::VXRTBaseMSG& msg) { return Process(msg, Context()); }
    // An active call of the IVR holding the dialogue.
    Call* IVRCall(int32_t callID, int32_t dialogID) {
        Call* call = NewActiveCall(callID, ivr);
        call->SetVRURouterDID(dialogID);
        return call;
    }
    VRUComponent* Component(Call* ivrCall, PeripheralBase* owner) {
        auto* component = new VRUComponent(owner, 0);
        component->m_IVRCall = ivrCall;
        ivr_link::SetVRUComponent(ivrCall, component);
        components.push_back(component);
        return component;
    }
    std::unique_ptr<vxrt::VXRTMSGNewCall> NewCall(int32_t dialogID) {
        auto msg = std::make_unique<vxrt::VXRTMSGNewCall>();
        msg->SetRoutingClientAndPeripheralID(kIVRRoutingClient, 5001);
        msg->SetDialogID(dialogID, 1);
        return msg;
    }
    // The router's messages decoded back into the internal form.
    std::vector<std::unique_ptr<vxrt::VXRTBaseMSG>> AtRouter() {
        std::vector<std::unique_ptr<vxrt::VXRTBaseMSG>> out;
        internal.resize(router.size());
        for (size_t i = 0; i < router.size(); ++i) {
            internal[i].fill(0);
            platform::StoreU16(internal[i].data() + vxrt::kHeaderRevision, vxrt::kVXRTRevision);
            EXPECT_TRUE(vxrt::DecodeWZUMsg(router[i].wire.data(), router[i].wire.size(), internal[i].data(),
                                           internal[i].size()));
            out.push_back(vxrt::WrapVXRTMessage(internal[i].data(), internal[i].size()));
        }
        return out;
    }
    // The QTF's VXRT frames: {peripheral id, type, word, body}.
    std::vector<peripheral_test::SentMessage> ToQTF() const {
        std::vector<peripheral_test::SentMessage> frames;
        for (const auto& m : sink.sent)
            if (m.type == qtf_requests::QTF_VXRT_MESSAGE) frames.push_back(m);
        return frames;
    }
    static int32_t BodyWord(const peripheral_test::SentMessage& frame, size_t offset) {
        return frame.Word(qtf_requests::kVXRTContent + offset);
    }
    static std::string BodyText(const peripheral_test::SentMessage& frame, size_t offset) {
        return reinterpret_cast<const char*>(frame.body.data() + qtf_requests::kVXRTContent + offset);
    }

    struct Wire {
        int32_t type;
        std::vector<uint8_t> wire;
    };
    Peripheral* wlk = nullptr;
    Peripheral* ivr = nullptr;
    IVRLinks links;
    std::unique_ptr<QTFCtrlBlock> qtf;
    peripheral_test::RecordingSink sink;
    std::vector<Wire> router;
    std::vector<std::array<uint8_t, vxrt::kInternalBufferSize>> internal;
    std::vector<VRUComponent*> components;
};

// The IVR's NEW_CALL for the dialogue of its call is diverted to the routing client that serves the caller:
// the router sees the call manager's routing client and the node's physical controller, the IVR call takes
// the call manager's data of the message.
TEST_F(IVRVXRTTest, ANewCallOfAnIVRCallIsDivertedToTheCallManagersRoutingClient) {
    Call* call = IVRCall(21, kIVRDialog);
    call->SetRCPeripheral(wlk);
    auto msg = NewCall(kIVRDialog);
    msg->SetText(vxrt::new_call::CallGUID, "guid-1");
    msg->SetText(vxrt::new_call::PKID, "pk-1");
    msg->SetText(vxrt::new_call::Name, "loc-1");
    msg->SetText(vxrt::new_call::PstnTrunkGroupID, "ptg-1");
    msg->SetInt(vxrt::new_call::PstnChannel, 17);
    ASSERT_EQ(Process(*msg), 1);
    auto seen = AtRouter();
    ASSERT_EQ(seen.size(), 1u);
    ASSERT_NE(seen[0], nullptr);
    // Golden: the first four body words {RCID 44, PID 9, DID 33, DIDRelSeqNo 1}.
    const uint8_t* body = seen[0]->GetBody();
    EXPECT_EQ(std::vector<uint32_t>({platform::LoadU32(body), platform::LoadU32(body + 4),
                                     platform::LoadU32(body + 8), platform::LoadU32(body + 12)}),
              (std::vector<uint32_t>{44, 9, 33, 1}));
    EXPECT_STREQ(call->GetSCTCallGUID(), "guid-1");
    EXPECT_STREQ(call->GetSCTLocationParamPKID(), "pk-1");
    EXPECT_STREQ(call->GetSCTLocationParamName(), "loc-1");
    EXPECT_STREQ(call->GetSCTPstnTrunkGroupID(), "ptg-1");
    EXPECT_EQ(call->GetSCTPstnTrunkGroupChannelNumber(), 17u);
    EXPECT_TRUE(ToQTF().empty());
}

// Where the NEW_CALL goes by node and peripheral: other KQs and call-matrix matching keep the IVR's ids, a
// call without routing-client peripheral takes the IVR's call manager found by its component, the ZRD
// peripheral keeps its own routing client, and a dialogue no IVR call holds is refused to the QTF (reason 7).
TEST_F(IVRVXRTTest, NewCallDiversionByNodeAndPeripheral) {
    Peripheral* zrd = AddPeripheral(5002, 52);
    ConfigureRoutingClient(*zrd, 66);
    const struct {
        const char* name;
        uint32_t method;
        int32_t kqClientType;
        bool withCall;
        bool withComponent;
        int32_t sentRCID;  // -1: nothing to the router
        int32_t sentPID;
    } cases[] = {
        {"other KQ", kMatchByVRUComponent, 3, true, false, kIVRRoutingClient, 5001},
        {"call matrix", kMatchByCallMatrix, 51, true, false, kIVRRoutingClient, 5001},
        {"component", kMatchByVRUComponent, 51, true, true, kWLKRoutingClient, kPhysicalController},
        {"no call", kMatchByVRUComponent, 51, false, false, -1, -1},
    };
    int32_t callID = 100;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        router.clear();
        sink.sent.clear();
        ++callID;
        Call* call = c.withCall ? IVRCall(callID, kIVRDialog + callID) : nullptr;
        if (c.withComponent) Component(call, wlk);
        auto msg = NewCall(c.withCall ? kIVRDialog + callID : 999);
        const int32_t result = Process(*msg, Context(c.method, c.kqClientType));
        auto seen = AtRouter();
        if (c.sentRCID == -1) {
            EXPECT_EQ(result, 0);
            EXPECT_TRUE(seen.empty());
            const auto frames = ToQTF();
            ASSERT_EQ(frames.size(), 1u);
            EXPECT_EQ(frames[0].Word(qtf_requests::kVXRTType), vxrt::DIALOG_FAIL);
            EXPECT_EQ(BodyWord(frames[0], 20), 999);                           // event 0's DID
            EXPECT_EQ(platform::LoadU16(frames[0].body.data() + 12 + 28), 7);  // its reason code
            EXPECT_TRUE(Traced("ProcessNewCall - !ERROR! - DID:999 on PID:5001 HAS NO ACTIVE CALL."));
            continue;
        }
        EXPECT_EQ(result, 1);
        ASSERT_EQ(seen.size(), 1u);
        EXPECT_EQ(seen[0]->GetRoutingClientID(), c.sentRCID);
        EXPECT_EQ(seen[0]->GetPeripheralID(), c.sentPID);
        if (c.withComponent) {
            EXPECT_EQ(call->GetRCPeripheral(), wlk);
        }
    }
    // The ZRD peripheral's own NEW_CALL stays with its routing client, on the node's physical controller; the
    // call being transferred (its call id the dialogue's) completes it with its router call key and
    // variables.
    router.clear();
    zrd->RCState() = ivr->RCState();
    Call* transferred = NewActiveCall(77, zrd);
    transferred->SetRouterCallKey(RouterCallKey{150001, 4242}, 6);
    auto msg = NewCall(77);
    msg->SetText(vxrt::new_call::PV, "pv-one", 0);
    const std::vector<uint8_t> body = FromQTF(*msg);
    IVRLinkContext context = Context();
    ASSERT_EQ(ProcessVXRTQTFMessage(context, *zrd, body.data(), body.size()), 1);
    auto seen = AtRouter();
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0]->GetRoutingClientID(), 66);
    EXPECT_EQ(seen[0]->GetPeripheralID(), kPhysicalController);
    EXPECT_EQ(seen[0]->GetInt(vxrt::new_call::RtrDate), 150001);
    EXPECT_EQ(seen[0]->GetInt(vxrt::new_call::RtrCID), 4242);
    EXPECT_EQ(seen[0]->GetInt(vxrt::new_call::RCKSeqNo), 6);
    EXPECT_EQ(seen[0]->GetText(vxrt::new_call::PV, 0), "pv-one");
    EXPECT_EQ(transferred->GetVRURouterDID(), 77);
    EXPECT_EQ(transferred->GetRCPeripheral(), zrd);

    // A call whose transfer a CTI client asked for a second ago (the request time kept in milliseconds)
    // names that request's operation.
    GlobalInformation* info = GetGlobalInformation();
    constexpr uint64_t kNow = 133500000000000000ull;
    info->SetCurrentTime(kNow, 0);
    info->GetGlobalObject()->SetTraceNCT(1);
    Call* asked = NewActiveCall(78, zrd);
    asked->SetRouterCallKey(RouterCallKey{150001, 4243}, 1);
    asked->SetOriginalTPRequestType(51);
    asked->SetOriginalTPRequestTime(GlobalInformation::ToMilliseconds(kNow) - 1000);
    const std::vector<uint8_t> askedBody = FromQTF(*NewCall(78));
    ASSERT_EQ(ProcessVXRTQTFMessage(context, *zrd, askedBody.data(), askedBody.size()), 1);
    EXPECT_TRUE(Traced(
        "UpdateTransferNewCallRequest(78) OriginalTPRequestType is CSTA_TRANSFER_CALL setting opcode = "
        "RC_OP_BLIND_TRANSFER"));
    EXPECT_FALSE(Traced("ms old, don't use"));
    info->GetGlobalObject()->SetTraceNCT(0);
}

// A script response's digits and variables reach the IVR call whose call id is its dialogue before it goes
// on to the router.
TEST_F(IVRVXRTTest, AScriptResponseUpdatesTheCallOfItsDialogue) {
    Call* call = NewActiveCall(kIVRDialog, ivr);
    call->SetRCPeripheral(wlk);
    vxrt::VXRTMSGScriptResp response;
    response.SetRoutingClientAndPeripheralID(kIVRRoutingClient, 5001);
    response.SetDialogID(kIVRDialog, 3);
    response.SetText(vxrt::script_resp::CED, "1234");
    response.SetText(vxrt::script_resp::PV, "answer", 1);
    ASSERT_EQ(Process(response), 1);
    EXPECT_STREQ(call->GetPeripheralVariable(1), "answer");
    EXPECT_STREQ(call->GetCallerEnteredDigits(), "1234");
    ASSERT_EQ(router.size(), 1u);
}

// A QTF that the peripheral does not hand its routing-client service is not heard; while the service is not
// active, dialogue messages are refused with reason 8 and the service messages still pass; types a QTF does
// not send are only traced.
TEST_F(IVRVXRTTest, TheQTFIsHeardOnlyWithTheServiceAndDialoguesOnlyWhileItIsActive) {
    auto msg = NewCall(kIVRDialog);
    ivr->RCState().m_RCServiceQVOActivate = true;
    EXPECT_EQ(Process(*msg), 0);
    EXPECT_TRUE(Traced("ProcessVXRTQTFMessage: ignoring QTF VXRT message type 7 ... QVO RCService"));
    ivr->RCState().m_RCServiceQVOActivate = false;
    ivr->RCState().m_RCServiceQTFRevision = 0;
    EXPECT_EQ(Process(*msg), 0);
    EXPECT_TRUE(Traced("ProcessVXRTQTFMessage: ignoring QTF VXRT message type 7 ... QTF RCService REFUSED"));
    EXPECT_TRUE(sink.sent.empty());
    EXPECT_TRUE(router.empty());

    ivr->RCState().m_RCServiceQTFRevision = 0x1261;
    ivr->RCState().m_RCServiceStatus &= ~kRCActive;
    EXPECT_EQ(Process(*msg), 0);
    auto frames = ToQTF();
    ASSERT_EQ(frames.size(), 1u);
    // Golden DIALOG_FAIL: {RCID 55, PID 5001, FailureType 2, NumOfEvents 1, _, DID 33, rel 1, reason 8}.
    EXPECT_EQ(frames[0].Word(qtf_requests::kVXRTType), vxrt::DIALOG_FAIL);
    EXPECT_EQ(
        std::vector<int32_t>({BodyWord(frames[0], 0), BodyWord(frames[0], 4), BodyWord(frames[0], 8),
                              BodyWord(frames[0], 12), BodyWord(frames[0], 20), BodyWord(frames[0], 24),
                              static_cast<int32_t>(platform::LoadU16(frames[0].body.data() + 12 + 28))}),
        (std::vector<int32_t>{55, 5001, 2, 1, 33, 1, 8}));
    EXPECT_TRUE(router.empty());
    // A service message passes while the service is not active.
    vxrt::VXRTMSGBeginRCReq begin;
    begin.SetRoutingClientAndPeripheralID(kIVRRoutingClient, 5001);
    EXPECT_EQ(Process(begin, Context(kMatchByVRUComponent, 3)), 1);
    EXPECT_EQ(router.size(), 1u);

    for (int32_t type : {2, 3, 8, 36}) {
        std::vector<uint8_t> body(vxrt::kHeaderSize + 64, 0);
        platform::StoreU32(body.data(), static_cast<uint32_t>(type));
        IVRLinkContext context = Context();
        EXPECT_EQ(ProcessVXRTQTFMessage(context, *ivr, body.data(), body.size()), 0);
        EXPECT_TRUE(Traced("ProcessVXRTQTFMessage: Invalid message type = " + std::to_string(type)));
    }
    EXPECT_EQ(router.size(), 1u);
    EXPECT_EQ(ToQTF().size(), 1u);
}

// The QTF's meters message carries the routing client's congestion counters to the router, and the routing
// client's meters start again each time one passes.
TEST_F(IVRVXRTTest, TheMetersCarryTheCongestionCountersAndResetTheRoutingClientsMeters) {
    RoutingClient& client = ivr->RoutingClientOf();
    for (int32_t pass = 0; pass < 2; ++pass) {
        SCOPED_TRACE(pass);
        router.clear();
        client.CountCongestedRequest();
        client.CountCongestedRequest();
        vxrt::VXRTMSGVXRTMeters meters;
        meters.SetRoutingClientAndPeripheralID(kIVRRoutingClient, 5001);
        ASSERT_EQ(Process(meters), 1);
        auto seen = AtRouter();
        ASSERT_EQ(seen.size(), 1u);
        EXPECT_EQ(seen[0]->GetInt(vxrt::vxrt_meters::RR), 2);
        EXPECT_EQ(client.GetVXRTMeters()[kMeterCongestedRequests], 0u);
    }
}

// What the QTF sends on to the router is traced under the routing-client messages' flag while the default
// trace flag is off; under the default flag only a message sent with leave to be traced there, which the
// QTF's periodic meters are not.
TEST_F(IVRVXRTTest, TheQTFsMetersAreNotTracedUnderTheDefaultFlag) {
    GlobalObject& flags = *info->GetGlobalObject();
    vxrt::VXRTMSGVXRTMeters meters;
    meters.SetRoutingClientAndPeripheralID(kIVRRoutingClient, 5001);
    std::unique_ptr<vxrt::VXRTBaseMSG> activity = vxrt::NewVXRTMessage(vxrt::ACTIVITY_TEST_RESP);
    activity->SetRoutingClientAndPeripheralID(kIVRRoutingClient, 5001);
    const struct {
        int32_t rc, dflt;
        int meters, activity;  // traces of each
    } cases[] = {{0, 0, 0, 0}, {1, 0, 1, 1}, {0, 1, 0, 1}, {1, 1, 0, 1}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "rc " << c.rc << " default " << c.dflt);
        flags.SetTraceRCMessages(c.rc);
        flags.SetTraceDefault(c.dflt);
        int before = TraceCount("SendVXRTMessage: ");
        ASSERT_EQ(Process(meters), 1);
        EXPECT_EQ(TraceCount("SendVXRTMessage: ") - before, c.meters);
        before = TraceCount("SendVXRTMessage: ");
        ASSERT_EQ(Process(*activity), 1);
        EXPECT_EQ(TraceCount("SendVXRTMessage: ") - before, c.activity);
    }
    flags.SetTraceRCMessages(0);
    flags.SetTraceDefault(0);
}

// While the controller signals congestion, the IVR's NEW_CALL is answered here with the routing client's
// default label in a CONNECT to the QTF; the router hears nothing.
TEST_F(IVRVXRTTest, ACongestedNewCallIsAnsweredWithTheCongestionConnect) {
    InstallIVRVXRTMessages();
    block->SetCongestionValues(1, 100);
    ivr->RoutingClientOf().SetCongestionTreatmentMode(2);
    ivr->RoutingClientOf().SetDefaultLabel("9000");
    IVRCall(21, kIVRDialog)->SetRCPeripheral(wlk);
    auto msg = NewCall(kIVRDialog);
    msg->SetInt(vxrt::new_call::RtrDate, 150001);
    msg->SetInt(vxrt::new_call::RtrCID, 4242);
    msg->SetInt(vxrt::new_call::RCKSeqNo, 3);
    msg->SetInt(vxrt::new_call::UUIType, 2);
    msg->SetText(vxrt::new_call::UUI, "uui-text");
    EXPECT_EQ(Process(*msg), 0);
    EXPECT_TRUE(router.empty());
    const auto frames = ToQTF();
    ASSERT_EQ(frames.size(), 1u);
    const auto& f = frames[0];
    EXPECT_EQ(f.Word(qtf_requests::kVXRTType), vxrt::CONNECT);
    namespace cn = vxrt::connect;
    // Golden CONNECT: the IVR's ids, the dialogue, zero route, error and targets, the router call key and
    // user-to-user data of the NEW_CALL, label 0 the default label, no context.
    EXPECT_EQ(std::vector<int32_t>({BodyWord(f, 0), BodyWord(f, 4), BodyWord(f, 8), BodyWord(f, 12),
                                    BodyWord(f, cn::RouteID.offset), BodyWord(f, cn::ErrorCode.offset),
                                    BodyWord(f, cn::RtrDate.offset), BodyWord(f, cn::RtrCID.offset),
                                    BodyWord(f, cn::TRTargetID.offset), BodyWord(f, cn::RCKSeqNo.offset),
                                    BodyWord(f, cn::SGSTID.offset), BodyWord(f, cn::AGSTID.offset),
                                    BodyWord(f, cn::UUIType.offset), BodyWord(f, cn::EventSel.offset),
                                    BodyWord(f, cn::CallTypeID.offset), BodyWord(f, cn::ECCDataLen.offset)}),
              (std::vector<int32_t>{55, 5001, 33, 1, 0, 0, 150001, 4242, 0, 3, 0, 0, 2, 0, 0, 0}));
    EXPECT_EQ(BodyText(f, cn::UUI.offset), "uui-text");
    EXPECT_EQ(BodyText(f, cn::Label.offset), "9000");
    EXPECT_EQ(BodyText(f, cn::CorrID.offset), "");
    block->SetCongestionValues(0, 0);
    SetCongestionVXRTConnect(nullptr);
}

// A congested NEW_CALL of the IVR for a dialogue that a CTI client's routed request opened (the routing
// client holds a routed call under the dialogue id with the request's invoke id), under a treatment that ends
// the dialogue: the client's request fails as congested (1024); neither the QTF nor the router hears of it.
TEST_F(IVRVXRTTest, ACongestedNewCallOfACTIRouteFailsTheClientsRequest) {
    struct Recording : CtiClientOutput {
        std::vector<std::vector<uint8_t>> sent;
        void SendToCTIClients(uint8_t type, const uint8_t* records, size_t length) override {
            if (type == kCTICSTAMessageType) sent.emplace_back(records, records + length);
        }
    } cti;
    SetCtiClientOutput(&cti);
    block->SetNumActiveCTIServers(1);
    routing_test_fixture::ControlBlockInvocations map(*block);
    ASSERT_NE(map.Services(), nullptr);
    TPCSTAConsultationCallMsg request(5001, 0x01000042, 0x77);
    TPCSTAInvocation* filed = map.Services()->AddInvocationByCTIInvokeID(*ivr, request, "app-1", false, 1);
    ASSERT_NE(filed, nullptr);
    const int32_t qvoInvokeID = filed->GetQVOInvokeID();
    RoutedCallObj* routed = ivr->RoutingClientOf().AddRoutedCall(kIVRDialog, nullptr, -1, true);
    ASSERT_NE(routed, nullptr);
    routed->SetTPInvokeID(qvoInvokeID);
    block->SetCongestionValues(1, 100);
    ivr->RoutingClientOf().SetCongestionTreatmentMode(4);
    IVRCall(21, kIVRDialog)->SetRCPeripheral(wlk);
    EXPECT_EQ(Process(*NewCall(kIVRDialog)), 0);
    EXPECT_TRUE(router.empty());
    EXPECT_TRUE(ToQTF().empty());
    ASSERT_EQ(cti.sent.size(), 1u);
    const tp_test::Answer answer = tp_test::ReadAnswer(cti.sent[0]);
    EXPECT_EQ(answer.invokeID, 0x01000042);
    EXPECT_EQ(answer.error, 1024);
    EXPECT_EQ(map.Services()->FindInvocationByQVOInvokeID(qvoInvokeID), nullptr);
    block->SetCongestionValues(0, 0);
    SetCtiClientOutput(nullptr);
}

// A REQUEST_INSTRUCTION whose called number is the DNIS of an agent device target with a pending pre-routed
// call is answered by a CONNECT to the QTF and never reaches the router; the pre-routed call is gone.
TEST_F(IVRVXRTTest, APreRoutedRequestInstructionIsAnsweredHereAndEndsThePreRoutedCall) {
    SetConfigTableLinkOffsets(*block);
    config_rows_kq::PeripheralTargetConfigRecord row;
    row.Operation = 1;
    row.PeripheralTargetID = 77;
    row.DNIS = "8001";
    PeripheralTarget* target = KQConfigTables(*block).AddPeripheralTarget(row);
    ASSERT_NE(target, nullptr);
    target->m_SkillTargetType = 4;
    struct OneAgent : PeripheralAgentTables {
        Agent* agent = nullptr;
        Agent* FindAgent(int32_t id) override { return id == 6001 ? agent : nullptr; }
    } agents;
    Agent agent("1001", wlk);
    agent.SetSkillTargetID(6001);
    agent.SetExtensionNumber("2001", nullptr);
    agents.agent = &agent;
    SetPeripheralAgentTables(&agents);

    QVOPreRoutedCallPool* pool = GetPreRoutedCallPool(*block);
    ASSERT_NE(pool, nullptr);
    QVOPreRoutedCall* preRouted = pool->GetPreRoutedCall(77);
    ASSERT_NE(preRouted, nullptr);
    const int32_t available = pool->GetNumAvailable();
    preRouted->SetPreRouteType(1);
    preRouted->SetRouteID(12);
    preRouted->SetRouterCallKey(150001, 4242, 3);
    preRouted->SetCallTypeID(9);
    preRouted->SetSkillGroupSkillTargetID(5101);
    preRouted->SetAgentSkillTargetID(6001);
    char variables[10][kPeripheralVariableSlot] = {"pv-one", "", "pv-three"};
    preRouted->SetPeripheralVariables(variables);
    kq_pre_routed::Add(*block, preRouted);

    vxrt::VXRTMSGRequestInstr request;
    request.SetRoutingClientAndPeripheralID(kIVRRoutingClient, 5001);
    request.SetDialogID(kIVRDialog, 2);
    request.SetCorrelationID("corr-1");
    request.SetText(vxrt::request_instruction::CalledParty, "8001");
    request.SetInt(vxrt::request_instruction::UUIType, 2);
    request.SetText(vxrt::request_instruction::UUI, "uui-text");
    EXPECT_EQ(Process(request), 0);
    EXPECT_TRUE(router.empty());
    EXPECT_EQ(kq_pre_routed::Find(*block, 77, 1), nullptr);
    EXPECT_EQ(block->NumPreRoutedCalls(), 0);
    EXPECT_EQ(pool->GetNumAvailable(), available + 1);
    const auto frames = ToQTF();
    ASSERT_EQ(frames.size(), 1u);
    const auto& f = frames[0];
    EXPECT_EQ(f.Word(qtf_requests::kVXRTType), vxrt::CONNECT);
    namespace cn = vxrt::connect;
    // Golden CONNECT: the IVR's ids and dialogue, the pre-routed route, target, sequence number, call type
    // and skill group, the agent's skill target id and extension as label 0, the request's correlation id and
    // user-to-user data, event selector 0.
    EXPECT_EQ(
        std::vector<int32_t>(
            {BodyWord(f, 0), BodyWord(f, 4), BodyWord(f, 8), BodyWord(f, 12), BodyWord(f, cn::RouteID.offset),
             BodyWord(f, cn::ErrorCode.offset), BodyWord(f, cn::TRTargetID.offset),
             BodyWord(f, cn::RCKSeqNo.offset), BodyWord(f, cn::SGSTID.offset), BodyWord(f, cn::AGSTID.offset),
             BodyWord(f, cn::UUIType.offset), BodyWord(f, cn::EventSel.offset), BodyWord(f, 1328)}),
        (std::vector<int32_t>{55, 5001, 33, 2, 12, 0, 77, 3, 5101, 6001, 2, 0, 9}));
    EXPECT_EQ(BodyText(f, cn::CorrID.offset), "corr-1");
    EXPECT_EQ(BodyText(f, cn::UUI.offset), "uui-text");
    EXPECT_EQ(BodyText(f, cn::Label.offset), "2001");
    EXPECT_EQ(BodyText(f, cn::PV.offset), "pv-one");
    EXPECT_EQ(BodyText(f, cn::PV.offset + 41), "");
    EXPECT_EQ(BodyText(f, cn::PV.offset + 82), "pv-three");
    SetPeripheralAgentTables(nullptr);
    KQConfigTables(*block).RemovePeripheralTarget(77);
}

// The REQUEST_INSTRUCTION of an IVR call with a VRU component: a translation-route target with an empty
// correlation id sends "P" and the target; without a target the component's correlation id goes. A dialogue
// without call is passed on unchanged.
TEST_F(IVRVXRTTest, RequestInstructionTakesTheCorrelationIDOfItsComponent) {
    const struct {
        int32_t trTarget;
        const char* componentCorrelation;
        const char* requestCorrelation;
        const char* sent;
    } cases[] = {{7, "", "", "P7"}, {7, "", "own", "own"}, {-1, "wlk-corr", "own", "wlk-corr"}};
    int32_t callID = 200;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.sent);
        router.clear();
        ++callID;
        Call* call = IVRCall(callID, callID);
        call->SetRCPeripheral(wlk);
        VRUComponent* component = Component(call, wlk);
        component->SetTRTargetID(nullptr, c.trTarget);
        component->m_CorrelationID = c.componentCorrelation;
        vxrt::VXRTMSGRequestInstr request;
        request.SetRoutingClientAndPeripheralID(kIVRRoutingClient, 5001);
        request.SetDialogID(callID, 1);
        request.SetCorrelationID(c.requestCorrelation);
        ASSERT_EQ(Process(request), 1);
        auto seen = AtRouter();
        ASSERT_EQ(seen.size(), 1u);
        EXPECT_EQ(seen[0]->GetText(vxrt::request_instruction::CorrID), c.sent);
        EXPECT_EQ(seen[0]->GetRoutingClientID(), kWLKRoutingClient);
    }
    router.clear();
    vxrt::VXRTMSGRequestInstr orphan;
    orphan.SetRoutingClientAndPeripheralID(kIVRRoutingClient, 5001);
    orphan.SetDialogID(4711, 1);
    ASSERT_EQ(Process(orphan), 1);
    auto seen = AtRouter();
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0]->GetRoutingClientID(), kIVRRoutingClient);
    EXPECT_TRUE(Traced("ProcessRequestInstr - !ERROR! - DID:4711 on PID:5001 HAS NO ACTIVE CALL."));
}

// The dialogue messages of the IVR follow the caller's routing client; with no call and no call manager they
// go to the router as the IVR's own, traced. The ZRD peripheral's end of a dialogue always goes, and the
// dialogue's record is gone after sending when no call held it.
TEST_F(IVRVXRTTest, DialogueMessagesFollowTheCallersRoutingClient) {
    IVRCall(21, kIVRDialog)->SetRCPeripheral(wlk);
    vxrt::VXRTMSGReRouteReq reroute;
    reroute.SetRoutingClientAndPeripheralID(kIVRRoutingClient, 5001);
    reroute.SetDialogID(kIVRDialog, 1);
    ASSERT_EQ(Process(reroute), 1);
    links.RemoveAllAgentPeripherals(*ivr);
    reroute.SetDialogID(555, 1);
    ASSERT_EQ(Process(reroute), 1);
    auto seen = AtRouter();
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[0]->GetRoutingClientID(), kWLKRoutingClient);
    EXPECT_EQ(seen[1]->GetRoutingClientID(), kIVRRoutingClient);
    EXPECT_TRUE(
        Traced("ProcessReRouteRequest - !ERROR! - DID:555 on PID:5001 does not map to any WLK Agent "
               "Peripheral; sent undiverted."));

    router.clear();
    Peripheral* zrd = AddPeripheral(5002, 52);
    ConfigureRoutingClient(*zrd, 66);
    zrd->RCState() = ivr->RCState();
    AddDialogID(*block, zrd, 88, 1088);
    vxrt::VXRTMSGCallEventReport report;
    report.SetRoutingClientAndPeripheralID(66, 5002);
    report.SetDialogID(88, 1);
    report.SetInt(vxrt::call_event_report::Event, 5);
    const std::vector<uint8_t> body = FromQTF(report);
    IVRLinkContext context = Context();
    ASSERT_EQ(ProcessVXRTQTFMessage(context, *zrd, body.data(), body.size()), 1);
    EXPECT_EQ(router.size(), 1u);
    EXPECT_EQ(FindDialogID(*block, 88), nullptr);
    // Any other event of the ZRD peripheral without a call that asked for events is dropped.
    report.SetInt(vxrt::call_event_report::Event, 2);
    const std::vector<uint8_t> other = FromQTF(report);
    EXPECT_EQ(ProcessVXRTQTFMessage(context, *zrd, other.data(), other.size()), 0);
    EXPECT_EQ(router.size(), 1u);
}

// In the running node (its own IVR link context and dialogue relay, a KQ of client type 51) the IVR's start
// request and its answer to a halt are answered from its call manager and go no further; its NEW_CALL goes
// to the router as the call manager's, under a dialog id of the router's own. A full QTF body is read whole;
// bodies that do not hold what they announce are dropped.
TEST_F(IVRVXRTTest, TheNodesRelayCarriesTheIVRsDialogueToTheRouter) {
    env.settings.KQClientType = 51;
    InstallVXRTDialogueRelay();
    vxrt::VXRTMSGBeginRCReq begin;
    begin.SetRoutingClientAndPeripheralID(kIVRRoutingClient, 5001);
    std::vector<uint8_t> body = FromQTF(begin);
    EXPECT_EQ(ProcessVXRTQTFMessage(*ivr, body.data(), body.size()), 0);
    ASSERT_EQ(ToQTF().size(), 1u);
    EXPECT_EQ(ToQTF()[0].Word(qtf_requests::kVXRTType), vxrt::BEGIN_RC_RESP);
    vxrt::VXRTMSGHaltRCResp halt;
    body = FromQTF(halt);
    EXPECT_EQ(ProcessVXRTQTFMessage(*ivr, body.data(), body.size()), 0);
    EXPECT_TRUE(router.empty());

    IVRCall(21, kIVRDialog)->SetRCPeripheral(wlk);
    auto msg = NewCall(kIVRDialog);
    body = FromQTF(*msg);
    platform::StoreU32(body.data() + 4, 0xA5A5A5A5u);    // the header word a QTF need not fill
    body.resize(qtf_requests::kVXRTMessageSize - 4, 0);  // a full QTF body after the peripheral id
    EXPECT_EQ(ProcessVXRTQTFMessage(*ivr, body.data(), body.size()), 1);
    auto seen = AtRouter();
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0]->GetRoutingClientID(), kWLKRoutingClient);
    EXPECT_NE(static_cast<vxrt::VXRTBaseDialogMSG&>(*seen[0]).GetDialogID(), kIVRDialog);
    EXPECT_NE(FindDialogIDByReplaced(*block, kIVRDialog), nullptr);

    EXPECT_EQ(ProcessVXRTQTFMessage(*ivr, body.data(), 6), 0);
    EXPECT_EQ(ProcessVXRTQTFMessage(*ivr, body.data(), vxrt::kHeaderSize + 4), 0);  // body cut short
    EXPECT_EQ(router.size(), 1u);
    SetVXRTDialogueRelay(nullptr);
    ResetNodeCallMatrices();
}

// The simulated clearing cause of a call-manager call that waited for its IVR dialogue to end: by its event
// cause or its ring-no-answer reason, top row first.
TEST(IVRVXRTCauseTest, TheWaitingCallsClearingCauseComesFromItsCauseOrReason) {
    const struct {
        int32_t cause;
        int32_t reason;
        bool connected;
        int32_t cleared;
    } cases[] = {{1058, -1, false, 54}, {0, 7, false, 54},    {1059, -1, false, 55}, {0, 8, false, 55},
                 {1060, -1, true, 54},  {0, 9, false, 56},    {1061, -1, false, 57}, {1062, -1, false, 58},
                 {0, 10, false, 58},    {1058, 8, false, 54}, {0, 0, false, -1},     {1061, 11, false, 57}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.cause << "/" << c.reason);
        EXPECT_EQ(CallClearedCauseOfWLKCall(c.cause, c.reason, c.connected), c.cleared);
    }
}

}  // namespace ivr_vxrt_test_local
