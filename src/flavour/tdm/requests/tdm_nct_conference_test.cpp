// A whole network consult conference of qvo-tdm played through the common network consult handlers with
// qvo-tdm's event form: the router's consultation answer makes the network leg, and the network's held,
// originated, established and conferenced events become the switch's CSTA events, each carrying the vendor
// record of the peripheral's ACD, which the TDM private-data reader takes back.
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "config/decoders/config_table_rows.h"
#include "controller/global_information.h"
#include "controller/qvo_ctrl_block.h"
#include "events/cti_relay/cti_csta_relay.h"
#include "events/third_party/tp_invocations.h"
#include "flavour/tdm/peripheral/acd_private_data.h"
#include "flavour/tdm/requests/tdm_nct_events.h"
#include "messages/central/vxrt/vxrt_messages.h"
#include "messages/central/vxrt/vxrt_network.h"
#include "messages/peripheral/csta/csta_image.h"
#include "messages/peripheral/csta/private_data.h"
#include "model/call/active/active_calls.h"
#include "model/call/call.h"
#include "model/call/call_pool.h"
#include "model/peripheral/peripheral.h"
#include "model/peripheral/peripheral_test_support.h"
#include "model/peripheral/qtf_link/qtf_ctrl_block.h"
#include "model/peripheral/routing/routed_call.h"
#include "platform/byte_order.h"
#include "routing/nct_events.h"
#include "routing/peripheral_routing.h"
#include "routing/routing_test_fixture.h"

namespace tdm_nct_conference_test_local {

constexpr int32_t kRoutingClient = 44;
constexpr int32_t kSkillGroup = 0x02000065;  // skill group 101 at priority 2

struct MadeUpEvent {
    CSTAImage image;
    std::vector<uint8_t> area2;  // empty: none
};

struct NoCtiOutput : CtiClientOutput {
    void SendToCTIClients(uint8_t, const uint8_t*, size_t) override {}
};

struct OwnInvocations : TPInvocationMap {
    uint32_t next = 0xF0000100u;
    int32_t NextQVOInvokeID() override { return static_cast<int32_t>(++next); }
    bool AddInvocationByQVOInvokeID(Peripheral&, TPCSTARequestMsg&) override { return true; }
};

// Peripheral 5000 of a TDM node (its ACD's client type set by the test) with routing client 44 and its QTF
// active; the made-up CSTA events are recorded instead of processed.
class TdmNctConferenceTest : public peripheral_test::PeripheralFixture {
  protected:
    void SetUp() override {
        PeripheralFixture::SetUp();
        Call::SetTVLForm(false);
        InstallPeripheralRouting();
        SetNCTEventForm(&form);
        SetNCTEventSink([this](const CSTAImage& image, const uint8_t* area2) {
            MadeUpEvent seen{image, {}};
            if (area2 != nullptr) seen.area2.assign(area2, area2 + kPrivateArea2Size);
            events.push_back(seen);
        });
        SetVXRTRouterSink([](int32_t, const std::vector<uint8_t>&) {});
        SetCtiClientOutput(&cti);
        SetTPInvocationMap(&invocations);
        RemovePeripheralMaker();
        RegisterPeripheralMaker([](int32_t id, const char* name, int32_t clientType) -> PeripheralBase* {
            return new Peripheral(id, name, clientType);
        });
        info = GetGlobalInformation();
        info->CreateGlobalObject();
        info->CreateQVOCtrlBlock();
        block = info->GetQVOCB();
        info->SetCurrentTime(env.now, 0);
        env.settings.PhysicalControllerID = 7;
        block->SetPhysicalControllerID(7);
    }
    void TearDown() override {
        peripheral = nullptr;
        info->DestroyQVOCtrlBlock();
        info->DestroyGlobalObject();
        qtf.reset();
        RemovePeripheralMaker();
        SetTPInvocationMap(nullptr);
        SetCtiClientOutput(nullptr);
        SetVXRTRouterSink(nullptr);
        SetNCTEventSink(nullptr);
        SetNCTEventForm(nullptr);
        Call::SetTVLForm(true);
        PeripheralFixture::TearDown();
    }
    void Make(int32_t clientType) {
        qtf = std::make_unique<QTFCtrlBlock>(1, 11, "qtf");
        peripheral = dynamic_cast<Peripheral*>(block->AddPeripheral(5000, "PR", clientType));
        ASSERT_NE(peripheral, nullptr);
        ASSERT_TRUE(peripheral->SetQTFCtrlBlock(qtf.get()));
        config_rows_kq::PeripheralConfigRecord row;
        row.Operation = 1;
        row.RoutingClientID = kRoutingClient;
        peripheral->ConfigureRCService(row);
        peripheral->SetStateValue(3);
    }
    // The agent's call 100 (agent 4001 on line 1 in the priority skill group) to a caller, known to the
    // network under `ccid`, with the routed call of its consultation request.
    Call* AgentCall(const std::array<uint8_t, 8>& ccid) {
        Call* call = CallPool::FindOrCreate(*peripheral)->Allocate(100);
        GetActiveCallTable().AddActiveCall(*peripheral, *call);
        CSTAConnectionRecord source, destination;
        MakeConnectionIDRecord(&source, 100, "4001");
        MakeConnectionIDRecord(&destination, 100, "4085550111");
        call->SetSourceConnection(&source, "4001", kSkillGroup, 1, 0, 0, 3, 0);
        call->SetDestinationConnection(&destination, nullptr, -1, -1, 3, 0, 3, 0);
        Call::NetworkCallData network;
        network.physicalControllerID = 7;
        network.routingClientID = kRoutingClient;
        network.ccid = ccid;
        call->SetNetworkCallData(network);
        RoutedConnection connection;
        connection.callID = 100;
        connection.deviceID = "4001";
        connection.deviceIDType = 0;
        EXPECT_NE(RoutingOf(*peripheral).Client().AddRoutedCall(950, &connection, 100, true), nullptr);
        return call;
    }
    static void SetCallIDs(vxrt::VXRTBaseMSG& msg, const vxrt::VXRTField& field, int32_t did, int32_t data,
                           const std::array<uint8_t, 8>& ccid) {
        uint8_t* set = msg.FieldAddress(field);
        std::memset(set, 0, 36);
        platform::StoreU32(set + 8, static_cast<uint32_t>(did));
        platform::StoreU32(set + 20, static_cast<uint32_t>(data));
        std::memcpy(set + 28, ccid.data(), 8);
    }
    template <class Msg>
    void Network(Msg msg, const std::array<uint8_t, 8>& kqCCID, const std::array<uint8_t, 8>& jvnCCID) {
        msg.SetRoutingClientAndPeripheralID(kRoutingClient, 7);
        SetCallIDs(msg, vxrt::network_event::KQCallID, 100, 0, kqCCID);
        SetCallIDs(msg, vxrt::network_event::JVNCallID, 0x30000021, 0, jvnCCID);
        routing_test_fixture::Receive(msg);
    }
    std::vector<int32_t> Types() const {
        std::vector<int32_t> types;
        for (const MadeUpEvent& e : events) types.push_back(e.image.EventType());
        return types;
    }
    // The skill group the TDM reader takes from the event's vendor record (-2: the record does not read).
    static int32_t SkillGroupRead(const MadeUpEvent& event, AcdInterpretation vendor, AcdEventKind kind,
                                  AcdWorkingValues* values) {
        if (event.area2.empty()) return -2;
        if (!ReadAcdPrivateData(vendor, kind, event.area2.data(), event.area2.size(), values, nullptr))
            return -2;
        return values->skillGroup;
    }

    tdm_requests::TdmNCTEventForm form;
    NoCtiOutput cti;
    OwnInvocations invocations;
    GlobalInformation* info = nullptr;
    QVOCtrlBlock* block = nullptr;
    Peripheral* peripheral = nullptr;
    std::unique_ptr<QTFCtrlBlock> qtf;
    std::vector<MadeUpEvent> events;
};

// On an ATT ACD (client type 12): service initiated, originated, established and conferenced, each with the
// ATT record the TDM reader takes back (the agent's skill group with its priority, the lines of the network
// leg). The network's held event keeps its common form, which only the generic client types carry.
TEST_F(TdmNctConferenceTest, AnATTConferenceCarriesTheATTRecordOnEveryEvent) {
    ASSERT_NO_FATAL_FAILURE(Make(12));
    const std::array<uint8_t, 8> ccid = {1, 2, 3, 4, 5, 6, 7, 8};
    const std::array<uint8_t, 8> other = {9, 0, 0, 0, 1, 0, 0, 0};
    Call* call = AgentCall(ccid);

    vxrt::VXRTMSGConsultTransferConf conf;
    conf.SetRoutingClientAndPeripheralID(kRoutingClient, 7);
    SetCallIDs(conf, vxrt::consult_conf::KQCallID, 100, 950, ccid);
    routing_test_fixture::Receive(conf);
    Call* leg = call->GetConsultationCall();
    ASSERT_NE(leg, nullptr);
    ASSERT_TRUE(leg->IsNetworkConsult());

    Network(vxrt::VXRTMSGCallHeldEvent(), ccid, other);
    Network(vxrt::VXRTMSGCallOriginatedEvent(), ccid, other);
    // The CSTA event processing (recorded here) gives the leg the agent's outbound line of its originated
    // event.
    CSTAConnectionRecord agentSide;
    MakeConnectionIDRecord(&agentSide, leg->GetCallID(), "4001");
    leg->SetSourceConnection(&agentSide, "4001", kSkillGroup, 10, 7, 0, 3, 0);
    Network(vxrt::VXRTMSGCallEstablishedEvent(), ccid, other);
    Network(vxrt::VXRTMSGCallConferencedEvent(), ccid, other);

    ASSERT_EQ(Types(), (std::vector<int32_t>{66, 63, 59, 55}));
    const struct {
        size_t at;
        AcdEventKind kind;
        int32_t line;
        int32_t lineType;
    } reads[] = {
        {0, AcdEventKind::kServiceInitiated, 10, 7},
        {1, AcdEventKind::kOriginated, 10, 7},
        {2, AcdEventKind::kEstablished, -1, 3},
        {3, AcdEventKind::kConferenced, 1, 0},
    };
    for (const auto& r : reads) {
        SCOPED_TRACE(r.at);
        AcdWorkingValues values;
        EXPECT_EQ(SkillGroupRead(events[r.at], AcdInterpretation::kATT, r.kind, &values), kSkillGroup);
        const uint8_t* record = events[r.at].area2.data() + kPrivateDataHeaderSize;
        const size_t lineAt = r.kind == AcdEventKind::kServiceInitiated ? 16 : 4;
        EXPECT_EQ(static_cast<int32_t>(platform::LoadU32(record + lineAt)), r.line);
        EXPECT_EQ(static_cast<int32_t>(platform::LoadU32(record + lineAt + 4)), r.lineType);
    }
    // The established record names no trunk.
    const uint8_t* established = events[2].area2.data() + kPrivateDataHeaderSize;
    EXPECT_EQ(static_cast<int32_t>(platform::LoadU32(established + 68)), -1);
    EXPECT_EQ(static_cast<int32_t>(platform::LoadU32(established + 72)), -1);
    call->SetConsultationOriginalCall(nullptr);
}

// An Aspect ACD (client type 4) reports the conference after the retrieve of the agent's call and takes no
// originated event; a media-routing peripheral (47) makes up none of the conference's events.
TEST_F(TdmNctConferenceTest, AnAspectConferenceRetrievesFirstAndAMediaRoutingOneMakesUpNothing) {
    const std::array<uint8_t, 8> ccid = {1, 2, 3, 4, 5, 6, 7, 8};
    const std::array<uint8_t, 8> other = {9, 0, 0, 0, 1, 0, 0, 0};
    struct Case {
        int32_t clientType;
        std::vector<int32_t> types;
    };
    const Case cases[] = {{4, {66, 59, 65, 55}}, {47, {}}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.clientType);
        ASSERT_NO_FATAL_FAILURE(Make(c.clientType));
        events.clear();
        Call* call = AgentCall(ccid);
        vxrt::VXRTMSGConsultTransferConf conf;
        conf.SetRoutingClientAndPeripheralID(kRoutingClient, 7);
        SetCallIDs(conf, vxrt::consult_conf::KQCallID, 100, 950, ccid);
        routing_test_fixture::Receive(conf);
        Call* leg = call->GetConsultationCall();
        ASSERT_NE(leg, nullptr);
        Network(vxrt::VXRTMSGCallHeldEvent(), ccid, other);
        Network(vxrt::VXRTMSGCallOriginatedEvent(), ccid, other);
        CSTAConnectionRecord agentSide;
        MakeConnectionIDRecord(&agentSide, leg->GetCallID(), "4001");
        leg->SetSourceConnection(&agentSide, "4001", kSkillGroup, 10, 7, 0, 3, 0);
        Network(vxrt::VXRTMSGCallEstablishedEvent(), ccid, other);
        Network(vxrt::VXRTMSGCallConferencedEvent(), ccid, other);
        EXPECT_EQ(Types(), c.types);
        if (c.clientType == 4 && events.size() == 4u) {
            AcdWorkingValues values;
            EXPECT_EQ(
                SkillGroupRead(events[3], AcdInterpretation::kAspect, AcdEventKind::kConferenced, &values),
                kSkillGroup);
        }
        call->SetConsultationOriginalCall(nullptr);
        info->DestroyQVOCtrlBlock();
        info->CreateQVOCtrlBlock();
        block = info->GetQVOCB();
        block->SetPhysicalControllerID(7);
    }
}

}  // namespace tdm_nct_conference_test_local
