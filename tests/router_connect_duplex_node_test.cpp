// The router's answers to a peripheral's route request, end to end on a duplex pair: the QTF's route request
// (peripheral 5000, routing client 44) reaches central-sim as a NEW_CALL; the scripted router's CONNECT comes
// back on class 136 and becomes one route select at qtf-sim (once from the pair) with the client type's
// private data (the router call key and call variable); the switch's route end ends the routed call (removal
// 0: the same cross-reference id goes to the router again) and the routing client's meters reach the router
// in its VXRT_METERS. A VRU_CONNECT sends an IVR's call (client type 13) to its label the same way. The
// router's dialogue failure and release end their routes with their error values, and a network consult
// transfer the router plays (consultation confirmed, held, originated, established, transferred) ends the
// consultation's route and reaches the call model as the switch's events. A side that starts while a VRU's
// call waits under the router's correlation id takes it with the model. The QTF's requery of a call that
// rings at its agent unanswered reaches the router as a RONA NEW_CALL with the router call key's next
// sequence number. Both sides end with the same model.
#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "central_rows.h"
#include "csta_private_data.h"
#include "messages/central/vxrt/vxrt_control.h"
#include "messages/central/vxrt/vxrt_messages.h"
#include "messages/central/vxrt/vxrt_outcome.h"
#include "messages/central/vxrt/vxrt_routing.h"
#include "messages/central/vxrt/vxrt_wire.h"
#include "messages/peripheral/csta/csta_private_data.h"
#include "messages/peripheral/csta/private_data.h"
#include "platform/byte_order.h"
#include "qtf_duplex_node_fixture.h"
#include "routing/pre_calls/pre_call_messages.h"

namespace router_connect_duplex_node_test_local {

using namespace qtf_duplex_test;

constexpr uint16_t kRoutingClient = 44;

std::string Word(uint32_t value) {
    char hex[9];
    std::snprintf(hex, sizeof hex, "%02x%02x%02x%02x", value & 0xFF, (value >> 8) & 0xFF,
                  (value >> 16) & 0xFF, value >> 24);
    return hex;
}
std::string Text(const std::string& text, size_t width) {
    std::string hex;
    char two[3];
    for (size_t i = 0; i < width; ++i) {
        std::snprintf(two, sizeof two, "%02x", i < text.size() ? static_cast<uint8_t>(text[i]) : 0);
        hex += two;
    }
    return hex;
}
std::vector<uint8_t> Bytes(const std::string& hex) {
    std::vector<uint8_t> bytes;
    for (size_t i = 0; i + 1 < hex.size(); i += 2)
        bytes.push_back(static_cast<uint8_t>(std::stoul(hex.substr(i, 2), nullptr, 16)));
    return bytes;
}

class RouterConnectDuplexNodeTest : public QtfDuplexPairFixture {
  protected:
    // The pair's peripheral 5000 of the client type, routing client 44 (routing-client row: time-outs
    // 6 / 3 / 9, treatment mode 0).
    // `pair` false: side A alone (a test starts side B itself). `rows`: further configuration rows of
    // central-sim (table, row) the sides download.
    void StartWith(int clientType, bool pair = true, const std::vector<std::pair<int, Row>>& rows = {}) {
        qtfClientType_ = clientType;
        ASSERT_NO_FATAL_FAILURE(
            qtf_node_peers::Start(node_.Path(), kBase,
                                  std::vector<std::string>{"--pair", "20,21", "--pair-output-once",
                                                           "--tick-ms", "0", "--log-messages"},
                                  clientType, &sim_, &central_, &qtf_, kRoutingClient));
        const config_rows_test::Row rc = central_rows::RoutingClientRow(kRoutingClient);
        central_->Send("section 13 1 1 " + rc.Hex());
        ASSERT_NE(central_->WaitFor("@ ok section 13"), "") << central_->Output();
        for (const auto& [table, row] : rows) {
            central_->Send("section " + std::to_string(table) + " 1 1 " + row.Hex());
            ASSERT_NE(central_->WaitFor("@ ok section " + std::to_string(table)), "") << central_->Output();
        }
        if (pair) {
            ASSERT_NO_FATAL_FAILURE(StartPair());
        } else {
            ASSERT_NO_FATAL_FAILURE(StartSideA());
        }
        // The QTF's heartbeat rides on each tick: a loaded machine cannot time the QTF out between ticks.
        beforeTick_ = [this] { qtf_->Send("send 13 5000"); };
        ASSERT_NE(central_->Ask("router on", "@ ok router on"), "") << central_->Output();
        std::vector<ChildProcess*> sides{a_.get()};
        if (pair) sides.push_back(b_.get());
        ASSERT_TRUE(TickUntil(sides, "Routing client 44 of peripheral 5000 is active", 1, 20))
            << a_->Output() << "----\n"
            << (pair ? b_->Output() : "");
    }
    void SetUp() override {}  // each test starts its own node (StartWith)
    // The QTF's route request: register request 3, the cross-reference id, routing device "8005550100",
    // calling device "4085550111", the routed call at `device`.
    void RouteRequest(uint32_t xref, uint32_t callID, const std::string& device = "5001") {
        const std::string hex = Word(3) + Word(xref) + Text("8005550100", 64) + Text("4085550111", 64) +
                                Word(callID) + Text(device, 64) + Word(1) + Word(0) + "01000000" +
                                Word(0xFFFFFFFF) + Text("", 36);
        const size_t from = sim_->LineCount();
        ASSERT_NE(qtf_->Ask("csta 5000 raw class=3 type=83 hex=" + hex, "@ sent 7 "), "") << qtf_->Output();
        ASSERT_TRUE(Ordered(from, 10, 7, kQtfHandle)) << sim_->Output();
    }
    // The route selects qtf-sim received for the cross-reference id with the label.
    std::vector<std::string> Selects(uint32_t xref, const std::string& label) const {
        std::vector<std::string> out;
        for (const std::string& body : QtfReceived(7))
            if (body.find("881307005400" + Word(5000) + Word(xref) + Text(label, 64)) != std::string::npos)
                out.push_back(body);
        return out;
    }
    void TickWhile(const std::function<bool()>& waiting) {
        TickUntil([&] { return !waiting(); }, 50);
    }
    // The router sends a message: its wire form through central-sim.
    void SendRouterMessage(const vxrt::VXRTBaseMSG& msg) {
        std::vector<uint8_t> wire(vxrt::kInternalBufferSize, 0);
        const size_t length = vxrt::EncodeWZUMsg(msg, wire.data(), wire.size());
        ASSERT_GT(length, 0u);
        std::string hex;
        char two[3];
        for (size_t i = 0; i < length; ++i) {
            std::snprintf(two, sizeof two, "%02x", wire[i]);
            hex += two;
        }
        const size_t from = sim_->LineCount();
        ASSERT_NE(central_->Ask("vxrt " + hex, "@ sent vxrt " + std::to_string(msg.GetType()) + " "), "")
            << central_->Output();
        ASSERT_TRUE(Ordered(from, 136, msg.GetType(), kAgentHandle)) << sim_->Output();
    }
    // The route ends qtf-sim received for the cross-reference id with the error value.
    size_t RouteEnds(uint32_t xref, uint32_t error) const {
        size_t n = 0;
        for (const std::string& body : QtfReceived(7))
            n += body.find("881307005800" + Word(5000) + Word(xref) + Word(error)) != std::string::npos ? 1
                                                                                                        : 0;
        return n;
    }
    void ExpectEqualModels() {
        const auto sums = MidnightChecksums(*a_, *b_);
        ASSERT_NE(sums.first, "") << a_->Output() << "----\n" << b_->Output();
        EXPECT_EQ(sums.first, sums.second) << a_->Output() << "----\n" << b_->Output();
    }
};

// The words of the VXRT_METERS central-sim received last (word i at body byte 4 i); empty when none.
std::vector<int32_t> LastMeters(ChildProcess& central) {
    std::string last;
    for (const std::string& line : central.Lines())
        if (line.rfind("@ recv 136 6 ", 0) == 0) last = line.substr(line.rfind(' ') + 1);
    if (last.size() <= 16) return {};
    const std::vector<uint8_t> wire = Bytes(last.substr(16));
    std::vector<uint8_t> internal(vxrt::kInternalBufferSize, 0);
    platform::StoreU16(internal.data() + vxrt::kHeaderRevision, vxrt::kVXRTRevision);
    if (!vxrt::DecodeWZUMsg(wire.data(), wire.size(), internal.data(), internal.size())) return {};
    std::vector<int32_t> words;
    for (size_t i = 0; i < 84; ++i)
        words.push_back(static_cast<int32_t>(platform::LoadU32(internal.data() + vxrt::kHeaderSize + 4 * i)));
    return words;
}

TEST_F(RouterConnectDuplexNodeTest,
       TheRoutersConnectBecomesOneRouteSelectAndTheRouteEndRemovesTheRoutedCall) {
    ASSERT_NO_FATAL_FAILURE(StartWith(30));
    ASSERT_NE(central_->Ask("label 5551234 0 0 150001 77 pv-one", "@ ok label 5551234"), "");
    ASSERT_NO_FATAL_FAILURE(RouteRequest(901, 12));
    ASSERT_NE(central_->WaitFor("@ new-call 44 7 901 "), "") << central_->Output() << a_->Output();
    TickWhile([&] { return Selects(901, "5551234").empty(); });
    const std::vector<std::string> selects = Selects(901, "5551234");
    ASSERT_EQ(selects.size(), 1u) << qtf_->Output() << a_->Output();
    // Client type 30: the route-select record of the private data with the router call key and PV1.
    EXPECT_NE(selects[0].find(Word(150001) + Word(77)), std::string::npos) << selects[0];
    EXPECT_NE(selects[0].find(Text("pv-one", 7)), std::string::npos) << selects[0];

    // The switch ends the route dialogue: the routed call goes (removal 0), so the same cross-reference id
    // reaches the router again instead of being refused.
    ASSERT_NE(qtf_->Ask("csta 5000 raw class=6 type=87 hex=" + Word(3) + Word(901) + Word(0), "@ sent 7 "),
              "");
    for (int i = 0; i < 2; ++i) ASSERT_TRUE(Tick());
    ASSERT_NE(central_->Ask("label -", "@ ok label -"), "");
    const size_t mark = central_->LineCount();
    ASSERT_NO_FATAL_FAILURE(RouteRequest(901, 13));
    ASSERT_NE(central_->WaitFor("@ new-call 44 7 901 ", nullptr, mark), "")
        << central_->Output() << a_->Output();

    // The QTF's routing-client meters event brings the routing client's meters to the router: NEW_CALL
    // (word 2) twice, CONNECT (word 4) once, one label of type 0 (word 36).
    ASSERT_NE(qtf_->Ask("csta 5000 raw class=6 type=93 hex= pd=04000000", "@ sent 7 "), "") << qtf_->Output();
    TickWhile([&] { return LastMeters(*central_).empty(); });
    const std::vector<int32_t> meters = LastMeters(*central_);
    ASSERT_FALSE(meters.empty()) << central_->Output();
    EXPECT_EQ(meters[2], 2);
    EXPECT_EQ(meters[4], 1);
    EXPECT_EQ(meters[36], 1);
    ExpectEqualModels();
    StopPair();
}

TEST_F(RouterConnectDuplexNodeTest, AVRUConnectSendsTheIVRsCallToItsLabel) {
    ASSERT_NO_FATAL_FAILURE(StartWith(13));
    ASSERT_NE(central_->Ask("vru-label 7001 0 0 150001 78 pv-vru", "@ ok vru-label 7001"), "");
    ASSERT_NO_FATAL_FAILURE(RouteRequest(902, 14));
    ASSERT_NE(central_->WaitFor("@ new-call 44 7 902 "), "") << central_->Output() << a_->Output();
    ASSERT_NE(central_->WaitFor("@ sent vxrt 58 "), "") << central_->Output();
    TickWhile([&] { return Selects(902, "7001").empty(); });
    const std::vector<std::string> selects = Selects(902, "7001");
    ASSERT_EQ(selects.size(), 1u) << qtf_->Output() << a_->Output();
    EXPECT_NE(selects[0].find(Word(150001) + Word(78)), std::string::npos) << selects[0];
    EXPECT_NE(selects[0].find(Text("pv-vru", 7)), std::string::npos) << selects[0];
    ExpectEqualModels();
    StopPair();
}

// A call-id set {PCID 0, RCID 0, remote 0 0, DID, RemDID 0, Grp 0, Data, RtrData 0, CCID} in a message.
void SetCallIDs(vxrt::VXRTBaseMSG& msg, const vxrt::VXRTField& field, int32_t did, int32_t data,
                uint32_t ccid) {
    uint8_t* set = msg.FieldAddress(field);
    std::fill(set, set + 36, 0);
    platform::StoreU32(set + 8, static_cast<uint32_t>(did));
    platform::StoreU32(set + 20, static_cast<uint32_t>(data));
    platform::StoreU32(set + 28, ccid);
}

// The router fails one pending route (reason 5) and releases another: each route ends at the QTF once from
// the pair, with 1005 and 1011.
TEST_F(RouterConnectDuplexNodeTest, TheRoutersDialogueFailureAndReleaseEndTheRoutes) {
    ASSERT_NO_FATAL_FAILURE(StartWith(30));
    ASSERT_NO_FATAL_FAILURE(RouteRequest(901, 12));
    ASSERT_NE(central_->WaitFor("@ new-call 44 7 901 "), "") << central_->Output() << a_->Output();
    ASSERT_NO_FATAL_FAILURE(RouteRequest(902, 13));
    ASSERT_NE(central_->WaitFor("@ new-call 44 7 902 "), "") << central_->Output() << a_->Output();

    vxrt::VXRTMSGDialogFail fail;
    fail.SetRoutingClientAndPeripheralID(kRoutingClient, 7);
    fail.SetInt(vxrt::dialog_fail::FailureType, 2);
    fail.SetNumOfEvents(1);
    fail.SetEvent(901, 0, 5, 0);
    ASSERT_NO_FATAL_FAILURE(SendRouterMessage(fail));
    vxrt::VXRTMSGReleaseInd release;
    release.SetRoutingClientAndPeripheralID(kRoutingClient, 7);
    release.SetDialogID(902, 0);
    ASSERT_NO_FATAL_FAILURE(SendRouterMessage(release));
    TickWhile([&] { return RouteEnds(901, 1005) == 0 || RouteEnds(902, 1011) == 0; });
    EXPECT_EQ(RouteEnds(901, 1005), 1u) << qtf_->Output() << a_->Output();
    EXPECT_EQ(RouteEnds(902, 1011), 1u) << qtf_->Output() << a_->Output();
    ExpectEqualModels();
    StopPair();
}

// An agent's call asks the router for a consultation through the network: the router confirms it (the
// consultation's route ends at the QTF with 285) and plays the network's events; each side makes up the
// switch's held, service-initiated, originated, established and transferred events of the call and of the
// consultation's call, and both sides end with the same model.
TEST_F(RouterConnectDuplexNodeTest, ANetworkConsultTransferPlaysAsTheSwitchsEvents) {
    ASSERT_NO_FATAL_FAILURE(StartWith(30));
    const std::string script =
        Script("nct.csta", {"5000 originated call=301 dev=4001 state=1 d1=4001 d2=5551234",
                            "5000 established call=301 dev=5551234 state=3 d1=5551234 d2=4001 d3=5551234"});
    ASSERT_NE(qtf_->Ask("csta-script " + script, "@ csta-script 2"), "") << qtf_->Output();
    for (ChildProcess* side : {a_.get(), b_.get()})
        ASSERT_TRUE(Shown(*side, "Type=59 CallID=301", 1, kWaitMs)) << side->Output();
    ASSERT_NO_FATAL_FAILURE(RouteRequest(903, 301));
    ASSERT_NE(central_->WaitFor("@ new-call 44 7 903 "), "") << central_->Output() << a_->Output();

    vxrt::VXRTMSGConsultTransferConf conf;
    conf.SetRoutingClientAndPeripheralID(kRoutingClient, 7);
    SetCallIDs(conf, vxrt::consult_conf::KQCallID, 301, 903, 0);
    ASSERT_NO_FATAL_FAILURE(SendRouterMessage(conf));
    TickWhile([&] { return RouteEnds(903, 285) == 0; });
    EXPECT_EQ(RouteEnds(903, 285), 1u) << qtf_->Output() << a_->Output();

    auto network = [&](auto msg) {
        msg.SetRoutingClientAndPeripheralID(kRoutingClient, 7);
        SetCallIDs(msg, vxrt::network_event::KQCallID, 301, 0, 0);
        SetCallIDs(msg, vxrt::network_event::JVNCallID, 0x21, 0, 9);
        SendRouterMessage(msg);
    };
    network(vxrt::VXRTMSGCallHeldEvent());
    network(vxrt::VXRTMSGCallOriginatedEvent());
    network(vxrt::VXRTMSGCallEstablishedEvent());
    vxrt::VXRTMSGTransferEvent transfer;
    transfer.SetRoutingClientAndPeripheralID(kRoutingClient, 7);
    SetCallIDs(transfer, vxrt::transfer_event::KQActiveCallID, 301, 0, 0);
    SetCallIDs(transfer, vxrt::transfer_event::KQHeldCallID, 301, 0, 9);
    ASSERT_NO_FATAL_FAILURE(SendRouterMessage(transfer));
    // The made-up events run through the CSTA event processing of each side; the transferred one ends the
    // agent's call with its termination record.
    for (const char* event :
         {"Type=61 CallID=301", "Type=66 CallID=-", "Type=63 CallID=-", "Type=59 CallID=-",
          "CSTATransferredEvent - Reverse Transfer", "SendTerminationCallDetail(PID=5000 CID=301)"}) {
        for (ChildProcess* side : {a_.get(), b_.get()})
            EXPECT_TRUE(TickUntil({side}, event, 1, 30)) << event << "\n" << side->Output();
    }
    ExpectEqualModels();
    StopPair();
}

// The record of call `callID` as a side traced it (hex; empty: none).
std::string TracedRecord(ChildProcess& side, int callID) {
    return qtf_node_peers::FirstRecord(
        side, "Peripheral::SendTerminationCallDetail(PID=5000 CID=" + std::to_string(callID) + ") - TCD of ");
}

// The same on an inbound call that the agent answered: the switch's route request for the consultation
// names the answered call under the agent's device (a dynamic id), and is that call's own request (no
// second call of its id). The network's events find the call and its network consult call, and the
// transfer ends the agent's call: its record reaches the central controller once from the pair, the same
// on both sides.
TEST_F(RouterConnectDuplexNodeTest, ANetworkConsultTransferOfAnAnsweredInboundCallFindsTheCall) {
    ASSERT_NO_FATAL_FAILURE(StartWith(30));
    // The peripheral's PD service: its termination records go to the central controller.
    central_->Send("pd-start 5000 1");
    ASSERT_NE(central_->WaitFor("@ sent pd 5 "), "") << central_->Output();
    const std::string script =
        Script("nct-inbound.csta",
               {"5000 delivered call=301 dev=4001 state=3 cause=22 d2=5551234 d3=8000",
                "5000 established call=301 dev=4001 state=3 cause=22 d1=4001 d2=5551234 d3=8000 pd=" +
                    csta_private_data::Established(101, 1, 0)});
    ASSERT_NE(qtf_->Ask("csta-script " + script, "@ csta-script 2"), "") << qtf_->Output();
    for (ChildProcess* side : {a_.get(), b_.get()})
        ASSERT_TRUE(Shown(*side, "Type=59 CallID=301", 1, kWaitMs)) << side->Output();
    // The consultation's route request: routed call 301 at the agent's device "4001", dynamic.
    const std::string hex = Word(3) + Word(904) + Text("8005550100", 64) + Text("4001", 64) + Word(301) +
                            Text("4001", 64) + Word(1) + Word(0) + "01000000" + Word(0xFFFFFFFF) +
                            Text("", 36);
    ASSERT_NE(qtf_->Ask("csta 5000 raw class=3 type=83 hex=" + hex, "@ sent 7 "), "") << qtf_->Output();
    ASSERT_NE(central_->WaitFor("@ new-call 44 7 904 "), "") << central_->Output() << a_->Output();

    vxrt::VXRTMSGConsultTransferConf conf;
    conf.SetRoutingClientAndPeripheralID(kRoutingClient, 7);
    SetCallIDs(conf, vxrt::consult_conf::KQCallID, 301, 904, 0);
    ASSERT_NO_FATAL_FAILURE(SendRouterMessage(conf));
    TickWhile([&] { return RouteEnds(904, 285) == 0; });
    EXPECT_EQ(RouteEnds(904, 285), 1u) << qtf_->Output() << a_->Output();
    auto network = [&](auto msg) {
        msg.SetRoutingClientAndPeripheralID(kRoutingClient, 7);
        SetCallIDs(msg, vxrt::network_event::KQCallID, 301, 0, 0);
        SetCallIDs(msg, vxrt::network_event::JVNCallID, 0x21, 0, 9);
        SendRouterMessage(msg);
    };
    network(vxrt::VXRTMSGCallHeldEvent());
    network(vxrt::VXRTMSGCallOriginatedEvent());
    network(vxrt::VXRTMSGCallEstablishedEvent());
    vxrt::VXRTMSGTransferEvent transfer;
    transfer.SetRoutingClientAndPeripheralID(kRoutingClient, 7);
    SetCallIDs(transfer, vxrt::transfer_event::KQActiveCallID, 301, 0, 0);
    SetCallIDs(transfer, vxrt::transfer_event::KQHeldCallID, 301, 0, 9);
    ASSERT_NO_FATAL_FAILURE(SendRouterMessage(transfer));
    for (const char* event : {"Type=61 CallID=301", "Type=66 CallID=-", "Type=63 CallID=-",
                              "Type=59 CallID=-", "SendTerminationCallDetail(PID=5000 CID=301)"}) {
        for (ChildProcess* side : {a_.get(), b_.get()})
            EXPECT_TRUE(TickUntil({side}, event, 1, 30)) << event << "\n" << side->Output();
    }
    for (ChildProcess* side : {a_.get(), b_.get()})
        EXPECT_EQ(Count(*side, "unknown callid"), 0) << side->Output();
    const std::string record = TracedRecord(*a_, 301);
    ASSERT_FALSE(record.empty()) << a_->Output();
    EXPECT_EQ(record, TracedRecord(*b_, 301));
    ASSERT_TRUE(TickUntil({central_.get()}, record, 1, 30)) << central_->Output();
    EXPECT_EQ(Count(*central_, record), 1) << central_->Output();
    ExpectEqualModels();
    StopPair();
}

// A VRU peripheral of type 10 files the call that the router connects for a call-control script under the
// router's correlation id; a side that starts while the call is at the VRU takes the entry with the model,
// and both sides hold the same model.
TEST_F(RouterConnectDuplexNodeTest, AStartingSideTakesTheVRUsCorrelatedCalls) {
    ASSERT_NO_FATAL_FAILURE(StartWith(13, false));
    const size_t from = sim_->LineCount();
    ASSERT_NE(central_->Ask("unsolicited 10 3 1 " +
                                central_rows::PeripheralRow(5000, 13, "PR1", kRoutingClient, 10).Hex(),
                            "@ sent "),
              "")
        << central_->Output();
    // The peripheral's new row reaches the side before the QTF's call, which comes from another peer.
    ASSERT_TRUE(Ordered(from, 129, 16, kAgentHandle)) << sim_->Output();
    // The VRU's call control call 905 at its port 5001, then its route request.
    const std::string script = Script(
        "vru.csta", {"5000 delivered call=905 dev=5001 state=3 cause=22 d2=4085550111 d3=8005550100",
                     "5000 established call=905 dev=5001 state=3 d1=5001 d2=4085550111 d3=8005550100"});
    ASSERT_NE(qtf_->Ask("csta-script " + script, "@ csta-script 2"), "") << qtf_->Output();
    ASSERT_TRUE(Shown(*a_, "Type=59 CallID=905", 1, kWaitMs)) << a_->Output();
    ASSERT_NO_FATAL_FAILURE(RouteRequest(905, 905));
    ASSERT_NE(central_->WaitFor("@ new-call 44 7 905 "), "") << central_->Output() << a_->Output();
    vxrt::VXRTMSGVRUConnect connect;
    connect.SetRoutingClientAndPeripheralID(kRoutingClient, 7);
    connect.SetDialogID(905, 0);
    connect.SetInt(vxrt::vru_connect::SvcType, 4);
    connect.SetText(vxrt::vru_connect::CorrID, "corr-905", 0);
    connect.SetText(vxrt::vru_connect::Label, "7001", 0);
    ASSERT_NO_FATAL_FAILURE(SendRouterMessage(connect));
    TickWhile([&] { return Selects(905, "7001").empty(); });
    ASSERT_EQ(Selects(905, "7001").size(), 1u) << qtf_->Output() << a_->Output();

    b_ = StartSide(machineB_, kHandleB, "B");
    ASSERT_NE(b_, nullptr) << sim_->Output();
    ASSERT_TRUE(TickUntil({b_.get()}, "QVOInput: initialised with a received model", 1, 100))
        << b_->Output() << "----\n"
        << a_->Output();
    ExpectEqualModels();
    StopPair();
}

std::string Hex(const std::vector<uint8_t>& bytes) {
    std::string hex;
    char two[3];
    for (uint8_t byte : bytes) {
        std::snprintf(two, sizeof two, "%02x", byte);
        hex += two;
    }
    return hex;
}

// The NEW_CALLs central-sim received, in their internal form.
std::vector<std::vector<uint8_t>> NewCalls(ChildProcess& central) {
    std::vector<std::vector<uint8_t>> out;
    for (const std::string& line : central.Lines()) {
        if (line.rfind("@ recv 136 7 ", 0) != 0) continue;
        const std::vector<uint8_t> wire = Bytes(line.substr(line.rfind(' ') + 1 + 16));
        std::vector<uint8_t> internal(vxrt::kInternalBufferSize, 0);
        platform::StoreU16(internal.data() + vxrt::kHeaderRevision, vxrt::kVXRTRevision);
        if (vxrt::DecodeWZUMsg(wire.data(), wire.size(), internal.data(), internal.size()))
            out.push_back(std::move(internal));
    }
    return out;
}

// A call of the router's device-target pre-call (router call key 150001.78, sequence number 1) rings at its
// agent on the IP peripheral (client type 30) and nobody answers: the QTF's route request for it is a
// ring-no-answer requery. Its NEW_CALL reaches central-sim once from the pair with the key and the key's
// next sequence number (2: the pre-call had 1) and operation type 4 (RONA).
TEST_F(RouterConnectDuplexNodeTest, ARoutingRequeryOfACallRingingUnansweredTakesTheKeysNextNumber) {
    // Skill group 6001 (number 101) and its agent 4001 (number 1001).
    ASSERT_NO_FATAL_FAILURE(StartWith(
        30, true,
        {{5, central_rows::SkillGroupRow(6001, 101)}, {1, central_rows::AgentRow(4001, "1001", 6001)}}));
    // The QTF wants device-target pre-calls (routing-client control: pre-routes off, pre-calls on).
    qtf_->Send("send 20 5000 0 1 1 0");
    const std::string announced = "Peripheral 5000: device-target pre-calls are announced to its QTF.";
    for (ChildProcess* side : {a_.get(), b_.get()}) ASSERT_TRUE(Shown(*side, announced, 1, kWaitMs));
    // The agent is ready at its extension 2001 before the router's pre-call, which comes from another peer.
    ASSERT_NO_FATAL_FAILURE(
        SendFromQtf({"agent-state 5000 1001 101 0 ext=2001", "agent-state 5000 1001 101 3 ext=2001"}, 4));
    pre_call_messages::DeviceTargetPreCall pre;
    pre.peripheralID = 5000;
    pre.routeID = -1;
    pre.routeCrossRefID = -1;
    pre.key = {150001, 78};
    pre.networkTargetID = 7100;
    pre.sequenceNumber = 1;
    pre.agentSkillTargetID = 4001;
    pre.callTypeID = 12;
    pre.dialedNumber = "8005550100";
    pre.ani = "4085550111";
    ASSERT_NE(central_->Ask("pd 32 " + Hex(pre_call_messages::Write(pre)), "@ ok pd 32"), "")
        << central_->Output();
    // The QTF hears the pre-call (its record names the router call key) before the call arrives.
    const std::string preCall = "13000000ffffffffffffffff" + Word(150001) + Word(78);
    const auto preCallsAtQtf = [&] {
        int n = 0;
        for (const std::string& body : QtfReceived(7)) n += body.find(preCall) != std::string::npos;
        return n;
    };
    TickUntil([&] { return preCallsAtQtf() >= 1; }, 200);
    ASSERT_EQ(preCallsAtQtf(), 1) << a_->Output() << qtf_->Output();
    // The call is offered with the pre-call's agent and key in its private data and takes the pre-call;
    // then it rings at the agent's device.
    CSTADeliveredEvent_PD data;
    data.SetInt(CSTADeliveredEvent_PD::kAGSTID, 4001);
    data.SetRouterCallKey(150001, 78);
    const uint8_t* area = data.Build();
    const std::string ringing =
        Script("ringing.csta",
               {"5000 delivered call=401 dev=2001 devtype=1 state=1 cause=22 d2=0x12:70 d3=8000 pd=" +
                    Hex(std::vector<uint8_t>(area + kPrivateDataHeaderSize,
                                             area + kPrivateDataHeaderSize + data.RecordSize())),
                "5000 delivered call=401 dev=2001 devtype=1 state=2 cause=22 d1=2001 d2=0x12:70 d3=8000"});
    ASSERT_NE(qtf_->Ask("csta-script " + ringing, "@ csta-script 2"), "") << qtf_->Output();
    const std::string ringingAtAgent =
        "CSTACallAlertingDevice - handled (PID=5000 Class=4 Type=57 CallID=401";
    for (ChildProcess* side : {a_.get(), b_.get()})
        ASSERT_TRUE(Shown(*side, ringingAtAgent, 1, kWaitMs)) << side->Output();

    ASSERT_NO_FATAL_FAILURE(RouteRequest(931, 401, "2001"));
    ASSERT_NE(central_->WaitFor("@ new-call 44 7 931 "), "") << central_->Output() << a_->Output();
    std::vector<std::vector<uint8_t>> newCalls = NewCalls(*central_);
    ASSERT_EQ(newCalls.size(), 1u) << central_->Output();
    vxrt::VXRTMSGNewCall newCall(newCalls[0].data());
    namespace nc = vxrt::new_call;
    EXPECT_EQ(newCall.GetInt(nc::RtrDate), 150001);
    EXPECT_EQ(newCall.GetInt(nc::RtrCID), 78);
    EXPECT_EQ(newCall.GetInt(nc::RCKSeqNo), 2);
    EXPECT_EQ(newCall.GetInt(nc::OperationType), 4);
    ExpectEqualModels();
    StopPair();
}

}  // namespace router_connect_duplex_node_test_local
