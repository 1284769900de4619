#include "routing/vru_port_maps.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "config/config_tables.h"
#include "config/decoders/config_events.h"
#include "config/decoders/config_rows_test_support.h"
#include "config/model_objects/peripheral_config_target.h"
#include "controller/model_test_support.h"
#include "controller/peripheral_base/peripheral_config_record.h"
#include "controller/peripheral_base/peripheral_maker.h"
#include "controller/qvo_ctrl_block.h"
#include "cti/cti_test_fixture.h"
#include "foundation/transfer/state_records_test_support.h"
#include "messages/central/vxrt/vxrt_messages.h"
#include "messages/peripheral/csta/csta_private_data.h"
#include "messages/peripheral/csta/private_data.h"
#include "model/call/call.h"
#include "model/call/call_pool.h"
#include "model/peripheral/peripheral.h"
#include "model/peripheral/peripheral_test_support.h"
#include "model/peripheral/qtf_link/qtf_requests.h"
#include "model/peripheral/routing/port_map.h"
#include "model/peripheral/routing/port_map_config.h"
#include "platform/byte_order.h"
#include "routing/peripheral_routing.h"
#include "routing/route_answers.h"

namespace vru_port_maps_test_local {

using config_rows_test::Row;

constexpr int32_t kACD = 5000;
constexpr int32_t kVRU = 5001;

// An ACD peripheral 5000 and a VRU peripheral 5001 (routing client 44, routing enabled, its QTF active) in
// the control block, with the programs' port map configuration and routing providers.
class VruPortMapsTest : public cti_test::CtiTest {
  protected:
    void SetUp() override {
        CtiTest::SetUp();
        env.settings.PhysicalControllerID = 7;
        SetQtfLinkEnvironment(&env);
        InstallPeripheralRouting();
        RemovePeripheralMaker();
        RegisterPeripheralMaker([](int32_t id, const char* name, int32_t clientType) -> PeripheralBase* {
            return new Peripheral(id, name, clientType);
        });
        acd = dynamic_cast<Peripheral*>(block->AddPeripheral(kACD, "ACD", 5));
        vru = dynamic_cast<Peripheral*>(block->AddPeripheral(kVRU, "VRU", 13));
        ASSERT_NE(acd, nullptr);
        ASSERT_NE(vru, nullptr);
        qtf = std::make_unique<QTFCtrlBlock>(1, 11, "qtf1");
        ASSERT_TRUE(vru->SetQTFCtrlBlock(qtf.get()));
        config_rows_kq::PeripheralConfigRecord row;
        row.Operation = 1;
        row.RoutingClientID = 44;
        vru->ConfigureRCService(row);
        vru->SetStateValue(3);
        vxrt::VXRTMSGBeginRCResp enabled;
        enabled.SetRoutingClientAndPeripheralID(44, 7);
        enabled.SetInt(vxrt::begin_rc_resp::State, 1);
        RoutingOf(*vru).RouterMessage(enabled);
        Peripheral::SetQtfSink(&sink);
        SetPeripheralConfigTarget(&configServices);
    }
    void TearDown() override {
        SetPeripheralConfigTarget(nullptr);
        Peripheral::SetQtfSink(nullptr);
        CtiTest::TearDown();
        qtf.reset();
        SetPeripheralRoutingServices(nullptr);
        SetQtfLinkEnvironment(nullptr);
    }
    // One table-23 row: VRU trunk, map type, 2 bytes, ACD trunk, ACD peripheral, ACD port.
    void Apply(uint8_t operation, int32_t vruTrunk, int32_t type, int32_t acdTrunk, int32_t acdPeripheral,
               const std::string& port) {
        const Row row = Row()
                            .I32(vruTrunk)
                            .U16(static_cast<uint16_t>(type))
                            .U16(0)
                            .I32(acdTrunk)
                            .I32(acdPeripheral)
                            .Str(port);
        config_tables::DispatchTableRows(*block, 23, operation, 1, row.bytes.data(),
                                         row.bytes.data() + row.bytes.size());
    }
    InterPeripheralPortMaps Maps() { return ControlBlockPortMaps(*block); }
    size_t Reported(uint32_t id) const {
        const std::vector<uint32_t> ids = ReportedIds();
        return static_cast<size_t>(std::count(ids.begin(), ids.end(), id));
    }
    // The VRU's route request for the routing device "0" on its routed call 12, through its routing client.
    void RouteRequestForZero(int32_t xref, const std::vector<uint8_t>& ecc = {}) {
        static CSTAImage image{};
        image.SetHeader(kVRU, 3, 83);
        RouteRequestEvent event;
        event.routeRegisterReqID = 3;
        event.routingCrossRefID = xref;
        event.currentRoute = "0";
        event.routedCallID = 12;
        WriteRouteRequestEvent(image, event);
        InitPrivateData(image.Area2());
        CSTARouteRequest_PD data;
        if (!ecc.empty()) data.SetECC(static_cast<int32_t>(ecc.size()), ecc.data());
        const uint8_t* area = data.Build();
        ASSERT_NE(area, nullptr);
        std::copy(area, area + kPrivateArea2Size, image.Area2());
        RoutingOf(*vru).RouteRequest(image, image.Area2());
    }
    // An active call of the ACD peripheral with its first peripheral variable.
    void ACDCall(int32_t callID, const std::string& variable) {
        Call* call = CallPool::FindOrCreate(*acd)->Allocate(callID);
        ASSERT_NE(call, nullptr);
        acd->Calls().AddActiveCall(call);
        Call::PeripheralVariables vars = {};
        std::copy(variable.begin(), variable.end(), vars[0]);
        call->SetPeripheralVariables(&vars, 0, 0);
    }
    // The CSTA frames the VRU's QTF received: {image type, cross-reference id, selected route or error}.
    struct Answer {
        int32_t type;
        int32_t xref;
        std::string routeOrError;
        std::string variable;
        bool operator==(const Answer&) const = default;
    };
    std::vector<Answer> Answers() const {
        std::vector<Answer> out;
        for (const peripheral_test::SentMessage& m : sink.sent) {
            if (m.type != qtf_requests::QTF_CSTA_EVENT) continue;
            const uint8_t* image = m.body.data() + 16;  // {peripheral id, class, type}, then image byte 8 on
            Answer a{platform::LoadU16(image + 4), static_cast<int32_t>(platform::LoadU32(image + 10)), "",
                     ""};
            if (a.type == kCSTARouteEndRequestType) {
                a.routeOrError = std::to_string(platform::LoadU32(image + 14));
            } else {
                a.routeOrError = reinterpret_cast<const char*>(image + 14);
                const uint32_t a2 = platform::LoadU32(m.body.data() + 12);
                std::vector<uint8_t> area(kPrivateArea2Size, 0);
                platform::StoreU16(area.data() + kPrivateDataLengthOffset, static_cast<uint16_t>(a2));
                std::copy(m.body.begin() + 4 + 18 + 88, m.body.end(), area.begin() + kPrivateDataHeaderSize);
                CSTARouteSelect_PD data(area.data());
                a.variable = data.IsValid() ? data.GetCallVariable(0) : "invalid";
            }
            out.push_back(a);
        }
        return out;
    }

    peripheral_test::TestEnvironment env;
    peripheral_test::RecordingSink sink;
    PortMapConfigServices configServices;
    std::unique_ptr<QTFCtrlBlock> qtf;
    Peripheral* acd = nullptr;
    Peripheral* vru = nullptr;
};

// The table-23 rows keep the control block's maps: add, update (a trunk pairing becomes a port pairing) and
// delete apply; a second add, an update or delete of a missing map and an unknown operation are refused
// with their events and change nothing.
TEST_F(VruPortMapsTest, TableRowsKeepTheControlBlocksMaps) {
    struct Case {
        uint8_t operation;
        int32_t vruTrunk;
        int32_t type;
        int32_t acdTrunk;
        uint32_t event;  // 0 none
        size_t maps;
    };
    const Case cases[] = {
        {1, 100, 0, 300, 0, 1},
        {1, 101, 1, -1, 0, 2},
        {1, 100, 0, 301, config_events::kEventPortMapExists, 2},
        {3, 100, 1, -1, 0, 2},
        {3, 102, 0, 1, config_events::kEventPortMapUpdateMissing, 2},
        {2, 102, 0, 1, config_events::kEventPortMapDeleteMissing, 2},
        {5, 100, 0, 300, config_events::kEventBadOperation, 2},
        {2, 100, 0, 300, 0, 1},
    };
    for (const Case& c : cases) {
        const size_t before = c.event == 0 ? 0 : Reported(c.event);
        Apply(c.operation, c.vruTrunk, c.type, c.acdTrunk, kACD, "4005");
        if (c.event != 0) {
            EXPECT_EQ(Reported(c.event), before + 1) << int(c.operation) << " " << c.vruTrunk;
        }
        EXPECT_EQ(Maps().Size(), c.maps) << int(c.operation) << " " << c.vruTrunk;
        EXPECT_EQ(block->NumInterPeripheralPortMaps(), static_cast<int32_t>(c.maps));
    }
    // What stays: the port pairing of VRU trunk 101 (the first add's map went with its delete).
    ASSERT_EQ(Maps().Size(), 1u);
    EXPECT_EQ(Maps().At(0).m_vruTrunkID, 101);
    EXPECT_EQ(Maps().At(0).m_acdPeripheralID, kACD);
    EXPECT_EQ(Maps().At(0).m_acdPortNumber, "4005");
    EXPECT_EQ(Maps().At(0).m_acdTrunkID, -1);
    // The administration array lists them; deleting the configuration removes every map.
    std::unique_ptr<StdObjectArray> admin(block->GetInterPeripheralPortMapArray());
    ASSERT_NE(admin, nullptr);
    EXPECT_EQ(admin->GetSize(), 1);
    Maps().RemoveAll();
    EXPECT_EQ(block->NumInterPeripheralPortMaps(), 0);
}

// A VRU's request for "0" goes only to the maps: without a map of its call it is refused with route end
// 1008; with a map whose ACD call is not known yet it waits, and once the ACD call appears on the mapped
// port the route select "DKM Data Label" brings the ACD call's variables to the VRU's QTF.
TEST_F(VruPortMapsTest, RouteRequestForZeroIsAnsweredFromThePortMap) {
    RouteRequestForZero(901);  // no maps at all: nothing happens
    EXPECT_TRUE(Answers().empty());

    Apply(1, 100, 1, -1, kACD, "4005");
    RouteRequestForZero(902);  // the routed call 12 is on no map
    EXPECT_EQ(Answers(), (std::vector<Answer>{{kCSTARouteEndRequestType, 902, "1008", ""}}));
    sink.sent.clear();

    Maps().FindByVRUId(100)->m_vruCallID = 12;
    RouteRequestForZero(903, {1, 2, 3});
    EXPECT_TRUE(Answers().empty());
    EXPECT_TRUE(Maps().At(0).m_PendingVRURouteRequest);

    ASSERT_NO_FATAL_FAILURE(ACDCall(70, "acct 42"));
    Maps().SetConnectionByPort({70, "4005", 0}, kACD, "4005");
    EXPECT_EQ(Answers(),
              (std::vector<Answer>{{kCSTARouteSelectRequestType, 903, "DKM Data Label", "acct 42"}}));
    EXPECT_FALSE(Maps().At(0).m_PendingVRURouteRequest);
    sink.sent.clear();

    // With the connection known the next request is answered at once.
    RouteRequestForZero(904);
    EXPECT_EQ(Answers(),
              (std::vector<Answer>{{kCSTARouteSelectRequestType, 904, "DKM Data Label", "acct 42"}}));
}

// The maps travel with the control block's state: the standby side receives them with what waits in them,
// and its checksum agrees with the sender's.
TEST_F(VruPortMapsTest, MapsTravelWithTheControlBlocksState) {
    Apply(1, 100, 0, 300, -1, "");
    Apply(1, 101, 1, -1, kACD, "4005");
    InterPeripheralPortMap& waiting = *Maps().FindByVRUId(101);
    waiting.m_vruCallID = 12;
    RouteRequestForZero(905, {7, 0, 9});
    ASSERT_TRUE(waiting.m_PendingVRURouteRequest);
    waiting.m_PeripheralVars[3] = "pv4";
    waiting.m_acdConnectionID = {-1, "4005", 1};
    for (Peripheral* p : {acd, vru}) p->GetTimer(PeripheralTimer::kMediaLoginRequest)->Cancel();
    transfer_test::StateRecords records;
    uint32_t checksum = 0;
    ASSERT_EQ(transfer_test::BuildStateRecords(&records, &checksum), 1);
    Peripheral::SetQtfSink(nullptr);
    controller_test::DestroyModel(info);
    acd = vru = nullptr;

    const int taken = transfer_test::ReceiveStateRecords(records);
    std::string why;
    for (const auto& record : outputs.displayed) why += LnqPlainEventText(record.data()) + "\n";
    ASSERT_EQ(taken, 1) << why;
    block = info->PeekQVOCtrlBlock();
    ASSERT_NE(block, nullptr);
    ASSERT_EQ(Maps().Size(), 2u);
    EXPECT_EQ(block->NumInterPeripheralPortMaps(), 2);
    EXPECT_EQ(Maps().At(0).m_acdTrunkID, 300);
    const InterPeripheralPortMap& received = Maps().At(1);
    EXPECT_EQ(received.m_acdPortNumber, "4005");
    EXPECT_EQ(received.m_vruCallID, 12);
    EXPECT_TRUE(received.m_PendingVRURouteRequest);
    EXPECT_EQ(received.m_routeSelectReceipient, kVRU);
    EXPECT_EQ(received.m_routeSelectSender, kACD);
    EXPECT_EQ(received.m_eventData.crossReferenceID, 905);
    EXPECT_EQ(received.m_eventData.label, "DKM Data Label");
    EXPECT_EQ(received.m_ExpandedCallContextData, std::string("\x07\x00\x09", 3));
    EXPECT_EQ(received.m_PeripheralVars[3], "pv4");
    EXPECT_EQ(received.m_acdConnectionID, (PortMapConnection{-1, "4005", 1}));
    TransferBuilder again;
    EXPECT_EQ(again.ComputeChecksum(1), checksum);
}

}  // namespace vru_port_maps_test_local
