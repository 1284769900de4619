// The routing client of a peripheral end to end: xrb-sim, central-sim (the peripheral row names routing
// client 44; its scripted router answers), qtf-sim (the QTF of peripheral 5000, an IVR of client type 13) and
// qvo-tvl as processes. Once the QTF is active the peripheral asks the router to start the routing-client
// dialogue every 4 seconds until the router enables routing; the QTF's route request then becomes a NEW_CALL,
// the router's CONNECT comes back, and its label reaches the QTF as a route select.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "central_rows.h"
#include "messages/peripheral/csta/csta_private_data.h"
#include "messages/peripheral/csta/private_data.h"
#include "node_clock.h"
#include "platform/clock.h"
#include "platform/machine/temp_dir.h"
#include "qtf_node_peers.h"
#include "xrb-sim/xrb_sim_fixture.h"

namespace routing_node_test_local {

using xrbsim::ChildProcess;
using xrbsim::XrbSimProcess;

constexpr const char* kBase = "HZX\\kq1";
constexpr int kHandleA = 20;
constexpr uint16_t kRoutingClient = 44;
using qtf_node_peers::kAgentHandle;
using qtf_node_peers::kQtfHandle;

// Hex of a 32-bit little-endian word and of a text field of `width` bytes (NUL-padded).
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

// The body of a CSTA route request (class 3, type 83): register request 3, cross-reference 901, routing
// device "8005550100", calling device "4085550111", routed call 12 at "5001" (dynamic), algorithm 0,
// priority 1, then the value -1 and an empty text.
std::string RouteRequestHex(uint32_t crossReferenceID = 901, uint32_t callID = 12,
                            const std::string& route = "8005550100") {
    return Word(3) + Word(crossReferenceID) + Text(route, 64) + Text("4085550111", 64) + Word(callID) +
           Text("5001", 64) + Word(1) + Word(0) + "01000000" + Word(0xFFFFFFFF) + Text("", 36);
}
// The body of a CSTA route end event (class 6, type 87): register request 3, the cross-reference id, the
// error value.
std::string RouteEndEventHex(uint32_t crossReferenceID, uint32_t errorValue) {
    return Word(3) + Word(crossReferenceID) + Word(errorValue);
}

class RoutingNodeTest : public testing::Test {
  protected:
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(qtf_node_peers::Start(
            node_.Path(), kBase, std::vector<std::string>{"--tick-ms", "0", "--log-messages"}, 13, &sim_,
            &central_, &qtf_, kRoutingClient));
        // The routing-client row: time-outs 6 / 3 / 9, media routing domain 1, congestion treatment mode 2,
        // name, configuration string and the congestion label.
        config_rows_test::Row row;
        row.U16(kRoutingClient)
            .U16(0)
            .I32(6)
            .I32(3)
            .I32(9)
            .I32(0)
            .I32(1)
            .I32(2)
            .Str("RC44")
            .Str("cfg=1")
            .Str("9000");
        central_->Send("section 13 1 1 " + row.Hex());
        ASSERT_NE(central_->WaitFor("@ ok section 13"), "") << central_->Output();
    }
    void TearDown() override {
        if (qtf_) qtf_->Send("exit");
        if (central_) central_->Send("exit");
    }
    // monitorSeconds: the routing-client monitor time-out (0: the registry's default).
    std::unique_ptr<ChildProcess> StartController(int monitorSeconds = 0) {
        if (!xrbsim::WriteXrbNodeRegistry(machine_.Path(), kBase, sim_->Port(), sim_->StatePort(),
                                          {{"qvo", kHandleA}, {"kqag", kAgentHandle}, {"qtf1", kQtfHandle}}))
            return nullptr;
        {
            std::ofstream out(machine_.Path() + "/registry.reg", std::ios::app);
            const std::string root = std::string("[SOFTWARE\\Velmora Systems, Inc.\\") + kBase;
            out << root << "\\KQ\\CurrentVersion\\QVO]\n";
            out << "\"QTFNullTimeout\"=dword:0000000A\n\"QTFIdleTimeout\"=dword:00000014\n";
            out << "\"QTFConfiguredTimeout\"=dword:0000001E\n\"QTFActiveTimeout\"=dword:00000014\n";
            out << "\"QTFIdleRetryDelayTime\"=dword:0000000A\n\"QTFIdleRetryCount\"=dword:00000002\n";
            if (monitorSeconds > 0) {
                char value[64];
                std::snprintf(value, sizeof value, "\"RoutingClientMonitorTimeout\"=dword:%08X\n",
                              monitorSeconds);
                out << value;
            }
            out << root << "\\KQ\\CurrentVersion\\QTFS\\qtf1\\GenericData]\n";
            out << "\"PeripheralID\"=dword:00001388\n\"PeripheralEnabled\"=dword:00000001\n";
            out << "\"ClientType\"=dword:0000000D\n";
            out << root << "\\LNQ\\CurrentVersion\\Library\\Processes\\qvo]\n";
            out << "\"LNQTraceMask\"=dword:00000080\n";
            if (!out) return nullptr;
        }
        auto qvo = std::make_unique<ChildProcess>(
            QVO_TVL_PROGRAM, std::vector<std::string>{"qvo", "CLEAN", "SIMPLEX", "A", machine_.Path(), "3",
                                                      kBase, "/host", "kqhost", "/icid", "2"});
        if (sim_->WaitFor("started " + std::to_string(kHandleA)).empty()) return nullptr;
        return qvo;
    }
    int TickUntil(ChildProcess& p, const std::string& text, int times, int limit) {
        return node_clock::TickUntil(*sim_, kHandleA, &now_, {&p}, text, times, limit);
    }
    // The bodies (hex) of the messages of `messageClass` and `type` a peer recorded ("@ recv" lines).
    static std::vector<std::string> Received(ChildProcess& peer, int messageClass, int type) {
        std::vector<std::string> bodies;
        const std::string prefix =
            "@ recv " + std::to_string(messageClass) + " " + std::to_string(type) + " ";
        for (const std::string& line : peer.Lines()) {
            if (line.rfind(prefix, 0) != 0) continue;
            bodies.push_back(line.substr(line.rfind(' ') + 1));
        }
        return bodies;
    }

    platform::TempDir node_{"qvo-routing-node"};
    platform::TempDir machine_{"qvo-routing-side-a"};
    std::unique_ptr<XrbSimProcess> sim_;
    std::unique_ptr<ChildProcess> central_;
    std::unique_ptr<ChildProcess> qtf_;
    uint64_t now_ = platform::FileTimeNow();
};

TEST_F(RoutingNodeTest, RouteRequestOfTheQtfIsAnsweredWithTheRoutersLabel) {
    auto qvo = StartController();
    ASSERT_NE(qvo, nullptr) << sim_->Output();
    ASSERT_GT(TickUntil(*qvo, "QVOInput: initialised with a fresh model", 1, 100), 0) << qvo->Output();
    sim_->Send("send " + std::to_string(kHandleA) + " 3 132 010000000100000001000000");  // VKT in service
    ASSERT_GT(TickUntil(*qvo, "QVOInput: configuration complete", 1, 20), 0) << qvo->Output();
    // The peripheral row and the routing-client row reached the routing client.
    EXPECT_EQ(node_clock::Count(*qvo, "Routing client 44 of peripheral 5000 ADDED by the configuration."), 1);
    EXPECT_EQ(node_clock::Count(
                  *qvo, " Routing Client congestion control data: Treatmentmode = 2 label=9000 rcid = 44"),
              1)
        << qvo->Output();
    ASSERT_GT(TickUntil(*qvo, "Peripheral 5000 state set to QTF_ACTIVE on side SideA.", 1, 40), 0)
        << qvo->Output() << "----\n"
        << qtf_->Output();

    // The start request (BEGIN_RC_REQ: sub-header, type 1, routing client 44, physical controller 7) goes
    // at once and again 4 seconds later while the router does not answer.
    ASSERT_GT(TickUntil(*central_, "@ recv 136 1 ", 1, 10), 0) << central_->Output();
    ASSERT_GT(TickUntil(*central_, "@ recv 136 1 ", 2, 10), 0) << central_->Output();
    // Counted in the node's time, not in the ticks the test sent until it saw the repeat.
    const int ticks = node_clock::TicksBetweenFirstTwoSends(*sim_, kHandleA, 136, 1);
    EXPECT_GE(ticks, 3) << sim_->Output();
    EXPECT_LE(ticks, 5) << sim_->Output();
    const std::vector<std::string> starts = Received(*central_, 136, 1);
    ASSERT_GE(starts.size(), 2u);
    EXPECT_EQ(starts[0].substr(16), "01002c000700");
    EXPECT_EQ(Received(*qtf_, 10, 7).size(), 0u);

    // The router enables routing at the next start request.
    ASSERT_NE(central_->Ask("router on", "@ ok router on"), "") << central_->Output();
    ASSERT_NE(central_->Ask("label 5551234 0 0 150001 77 pv-one", "@ ok label 5551234"), "");
    ASSERT_GT(TickUntil(*qvo, "Routing client 44 of peripheral 5000 is active", 1, 10), 0) << qvo->Output();

    // The QTF's route request becomes a NEW_CALL for dialogue 901 of routing client 44.
    ASSERT_NE(qtf_->Ask("csta 5000 raw class=3 type=83 hex=" + RouteRequestHex(), "@ sent 7 "), "")
        << qtf_->Output();
    ASSERT_NE(central_->WaitFor("@ new-call "), "") << central_->Output() << qvo->Output();
    EXPECT_EQ(central_->WaitFor("@ new-call "), "@ new-call 44 7 901 \"8005550100\" \"4085550111\"");
    // A start request sent before the activation reached the router before this NEW_CALL, which was sent
    // after it: what the router has by now is all it gets.
    const size_t startsWhenActive = Received(*central_, 136, 1).size();
    const std::vector<std::string> newCalls = Received(*central_, 136, 7);
    ASSERT_EQ(newCalls.size(), 1u);
    // Sub-header, then the wire header {type 7, RCID 44, PID 7, DID 901, DIDRelSeqNo 0}.
    EXPECT_EQ(newCalls[0].substr(16, 28),
              "07002c00070085030000"
              "00000000");

    // The router's CONNECT comes back; its label reaches the QTF as the route select of dialogue 901.
    ASSERT_NE(qtf_->WaitFor("@ recv 10 7 "), "") << qtf_->Output() << qvo->Output();
    const std::vector<std::string> selects = Received(*qtf_, 10, 7);
    ASSERT_EQ(selects.size(), 1u);
    // Peripheral 5000, L 88, no area-1 data, the area-2 length, {5000, class 7, type 84}, then register
    // request 5000 (the peripheral id), cross-reference 901, the label in a 64-byte field, no retries, no
    // set-up information.
    const std::string& select = selects[0];
    EXPECT_EQ(select.substr(0, 24), Word(5000) + Word(88) + Word(0));
    EXPECT_EQ(select.substr(32, 12 + 16 + 128),
              "881307005400" + Word(5000) + Word(901) + Text("5551234", 64));
    // The private data carries the router call key and PV1.
    EXPECT_NE(select.find(Word(150001) + Word(77)), std::string::npos) << select;
    EXPECT_NE(select.find(Text("pv-one", 6)), std::string::npos) << select;
    // Routing is enabled: no further start requests.
    for (int i = 0; i < 6; ++i) ASSERT_TRUE(node_clock::Tick(*sim_, kHandleA, &now_));
    ASSERT_TRUE(node_clock::TickUntil(*sim_, kHandleA, &now_, {qvo.get()}, "QVOInput", 1, 1) > 0);
    EXPECT_EQ(Received(*central_, 136, 1).size(), startsWhenActive);

    // The router halts the routing client: the service ends, the halt is answered (HALT_RC_RESP {44, 7}),
    // and the next route request of the QTF gets a route end with 1008 for its register request.
    const size_t ended = qtf_->LineCount();
    central_->Send("halt 44");
    ASSERT_GT(TickUntil(*qvo, "Routing client 44 of peripheral 5000 is no longer active.", 1, 5), 0)
        << qvo->Output();
    ASSERT_NE(central_->WaitFor("@ recv 136 4 "), "") << central_->Output();
    EXPECT_EQ(Received(*central_, 136, 4)[0].substr(16), "04002c000700");
    ASSERT_NE(qtf_->Ask("csta 5000 raw class=3 type=83 hex=" + RouteRequestHex(), "@ sent 7 "), "");
    ASSERT_NE(qtf_->WaitFor("@ recv 10 7 ", nullptr, ended), "") << qtf_->Output();
    const std::vector<std::string> answers = Received(*qtf_, 10, 7);
    ASSERT_EQ(answers.size(), 2u);
    EXPECT_EQ(answers[1].substr(32, 12 + 24), "881307005800" + Word(3) + Word(901) + Word(1008));
    EXPECT_EQ(Received(*central_, 136, 7).size(), 1u);

    // A route request of a peripheral no one has (7777, carried by peripheral 5000's QTF) gets a route end
    // with 1004 from that QTF's own link, for the unknown peripheral's register request.
    const size_t refused = qtf_->LineCount();
    ASSERT_NE(qtf_->Ask("csta 5000 raw class=3 type=83 ipid=7777 hex=" + RouteRequestHex(), "@ sent 7 "), "");
    ASSERT_NE(qtf_->WaitFor("@ recv 10 7 ", nullptr, refused), "") << qtf_->Output() << qvo->Output();
    const std::vector<std::string> refusals = Received(*qtf_, 10, 7);
    ASSERT_EQ(refusals.size(), 3u) << qtf_->Output() << qvo->Output();
    EXPECT_EQ(refusals[2].substr(32, 12 + 24), "611e07005800" + Word(3) + Word(901) + Word(1004));
    // The controller's trace may reach the test after the QTF's answer.
    EXPECT_NE(qvo->WaitUntil([](const std::string& line) {
        return line.find("CSTARouteRequestEvent - Dropped because of invalid PeripheralID:7777.") !=
               std::string::npos;
    }),
              "")
        << qvo->Output();
    EXPECT_EQ(Received(*central_, 136, 7).size(), 1u);

    sim_->Send("out-of-service " + std::to_string(kHandleA));
    qvo->WaitExit();
}

// The routing client's own answers: a request the router leaves unanswered times out (the same
// cross-reference id is taken again and reaches the router anew, where before the time-out it was refused);
// while the central controller signals congestion the routing client answers a new request itself with its
// default label (treatment mode 2 of the routing-client row), and that request's call leaves no termination
// record when it ends; and a translation route the router chose is given back to the central controller
// when the switch ends the route dialogue before the call arrived.
TEST_F(RoutingNodeTest, TimeOutCongestionAndTranslationRouteRelease) {
    auto qvo = StartController(2);
    ASSERT_NE(qvo, nullptr) << sim_->Output();
    ASSERT_GT(TickUntil(*qvo, "QVOInput: initialised with a fresh model", 1, 100), 0) << qvo->Output();
    sim_->Send("send " + std::to_string(kHandleA) + " 3 132 010000000100000001000000");  // VKT in service
    ASSERT_GT(TickUntil(*qvo, "QVOInput: configuration complete", 1, 20), 0) << qvo->Output();
    ASSERT_GT(TickUntil(*qvo, "Peripheral 5000 state set to QTF_ACTIVE on side SideA.", 1, 40), 0)
        << qvo->Output();
    ASSERT_NE(central_->Ask("router on", "@ ok router on"), "") << central_->Output();
    ASSERT_GT(TickUntil(*qvo, "Routing client 44 of peripheral 5000 is active", 1, 10), 0) << qvo->Output();

    // The router stays silent. While the request is pending, the same id is refused (route end 1008).
    ASSERT_NE(qtf_->Ask("csta 5000 raw class=3 type=83 hex=" + RouteRequestHex(901, 12), "@ sent 7 "), "");
    ASSERT_NE(central_->WaitFor("@ new-call 44 7 901 "), "") << central_->Output() << qvo->Output();
    size_t mark = qtf_->LineCount();
    ASSERT_NE(qtf_->Ask("csta 5000 raw class=3 type=83 hex=" + RouteRequestHex(901, 12), "@ sent 7 "), "");
    ASSERT_NE(qtf_->WaitFor("@ recv 10 7 ", nullptr, mark), "") << qtf_->Output();
    std::vector<std::string> answers = Received(*qtf_, 10, 7);
    ASSERT_EQ(answers.size(), 1u);
    EXPECT_EQ(answers[0].substr(32, 12 + 24), "881307005800" + Word(3) + Word(901) + Word(1008));
    // After the 2-second monitor time-out the request is gone: the id goes to the router again.
    for (int i = 0; i < 4; ++i) ASSERT_TRUE(node_clock::Tick(*sim_, kHandleA, &now_));
    ASSERT_GT(TickUntil(*qvo, "QVOInput", 1, 1), 0);
    mark = central_->LineCount();
    ASSERT_NE(qtf_->Ask("csta 5000 raw class=3 type=83 hex=" + RouteRequestHex(901, 12), "@ sent 7 "), "");
    ASSERT_NE(central_->WaitFor("@ new-call 44 7 901 ", nullptr, mark), "")
        << central_->Output() << qvo->Output();
    EXPECT_EQ(Received(*central_, 136, 7).size(), 2u);

    // Congestion: every new request of a call is answered with the routing client's default label "9000"
    // and does not reach the router.
    ASSERT_NE(central_->Ask("congestion 1 100", "@ ok congestion 1 100"), "") << central_->Output();
    ASSERT_NE(central_->WaitFor("@ recv 129 39 "), "") << central_->Output() << qvo->Output();
    mark = qtf_->LineCount();
    ASSERT_NE(qtf_->Ask("csta 5000 raw class=3 type=83 hex=" + RouteRequestHex(902, 13), "@ sent 7 "), "");
    ASSERT_NE(qtf_->WaitFor("@ recv 10 7 ", nullptr, mark), "") << qtf_->Output() << qvo->Output();
    answers = Received(*qtf_, 10, 7);
    ASSERT_EQ(answers.size(), 2u);
    EXPECT_EQ(answers[1].substr(32, 12 + 16 + 128), "881307005400" + Word(3) + Word(902) + Text("9000", 64));
    EXPECT_EQ(Received(*central_, 136, 7).size(), 2u);
    // The call the node answered for the router gives the router no termination record when it ends.
    ASSERT_NE(
        qtf_->Ask("csta 5000 connection-cleared call=13 dev=5001 devtype=1 state=0 cause=22", "@ sent 7 "),
        "");
    EXPECT_NE(qvo->WaitUntil([](const std::string& line) {
        return line.find("Dropping TCD for Congestion Control rejected Call 13(0xd) on Peripheral 5000") !=
               std::string::npos;
    }),
              "")
        << qvo->Output();
    EXPECT_EQ(qvo->Output().find("SendTerminationCallDetail(PID=5000 CID=13)"), std::string::npos)
        << qvo->Output();
    // The node answers the end of the congestion before the next request may count on it.
    mark = central_->LineCount();
    ASSERT_NE(central_->Ask("congestion 0 0", "@ ok congestion 0 0"), "");
    ASSERT_NE(central_->WaitFor("@ recv 129 39 ", nullptr, mark), "") << central_->Output() << qvo->Output();

    // A translation route: the router's CONNECT names peripheral target 6001; the switch ends the route
    // dialogue with an error before the call arrived, and the target goes back to the central controller
    // {physical controller 7, release code 2, target 6001, router call key 150001-77}.
    ASSERT_NE(central_->Ask("label 7001 0 0 150001 77 - 6001", "@ ok label 7001"), "");
    mark = qtf_->LineCount();
    ASSERT_NE(qtf_->Ask("csta 5000 raw class=3 type=83 hex=" + RouteRequestHex(903, 14), "@ sent 7 "), "");
    ASSERT_NE(qtf_->WaitFor("@ recv 10 7 ", nullptr, mark), "") << qtf_->Output() << qvo->Output();
    answers = Received(*qtf_, 10, 7);
    ASSERT_EQ(answers.size(), 3u);
    EXPECT_EQ(answers[2].substr(32, 12 + 16 + 128),
              "881307005400" + Word(5000) + Word(903) + Text("7001", 64));
    EXPECT_TRUE(Received(*central_, 129, 18).empty());
    ASSERT_NE(qtf_->Ask("csta 5000 raw class=6 type=87 hex=" + RouteEndEventHex(903, 1), "@ sent 7 "), "");
    ASSERT_NE(central_->WaitFor("@ recv 129 18 "), "") << central_->Output() << qvo->Output();
    const std::vector<std::string> releases = Received(*central_, 129, 18);
    ASSERT_EQ(releases.size(), 1u);
    EXPECT_NE(releases[0].find("0700"
                               "0200" +
                               Word(6001) + Word(150001) + Word(77)),
              std::string::npos)
        << releases[0];

    sim_->Send("out-of-service " + std::to_string(kHandleA));
    qvo->WaitExit();
}

// The inter-peripheral port maps of the configuration (table 23) answer the IVR's route request for the
// routing device "0": the request goes to the maps only, never to the router, and a request whose call is on
// no map is refused with route end 1008.
TEST_F(RoutingNodeTest, RouteRequestForZeroGoesToThePortMaps) {
    config_rows_test::Row map;  // VRU trunk 100 paired with port "4005" of peripheral 5000
    map.I32(100).U16(1).U16(0).I32(-1).I32(5000).Str("4005");
    central_->Send("section 23 1 1 " + map.Hex());
    ASSERT_NE(central_->WaitFor("@ ok section 23"), "") << central_->Output();
    auto qvo = StartController();
    ASSERT_NE(qvo, nullptr) << sim_->Output();
    ASSERT_GT(TickUntil(*qvo, "QVOInput: initialised with a fresh model", 1, 100), 0) << qvo->Output();
    sim_->Send("send " + std::to_string(kHandleA) + " 3 132 010000000100000001000000");  // VKT in service
    ASSERT_GT(TickUntil(*qvo, "QVOInput: configuration complete", 1, 20), 0) << qvo->Output();
    ASSERT_GT(TickUntil(*qvo, "Peripheral 5000 state set to QTF_ACTIVE on side SideA.", 1, 40), 0)
        << qvo->Output();
    ASSERT_NE(central_->Ask("router on", "@ ok router on"), "") << central_->Output();
    ASSERT_GT(TickUntil(*qvo, "Routing client 44 of peripheral 5000 is active", 1, 10), 0) << qvo->Output();

    ASSERT_NE(qtf_->Ask("csta 5000 raw class=3 type=83 hex=" + RouteRequestHex(907, 12, "0"), "@ sent 7 "),
              "");
    ASSERT_NE(qtf_->WaitFor("@ recv 10 7 "), "") << qtf_->Output() << qvo->Output();
    const std::vector<std::string> answers = Received(*qtf_, 10, 7);
    ASSERT_EQ(answers.size(), 1u);
    EXPECT_EQ(answers[0].substr(32, 12 + 24), "881307005800" + Word(3) + Word(907) + Word(1008));
    EXPECT_TRUE(Received(*central_, 136, 7).empty());

    sim_->Send("out-of-service " + std::to_string(kHandleA));
    qvo->WaitExit();
}

// A VRU's route request for "0" on a mapped VRU trunk (its route data name trunk 12 of trunk group 3, trunk
// 100 of the map) waits while the ACD call of the map's port is not there; the call ringing at port "4005" of
// the ACD peripheral takes the map's connection, and the waiting request is answered with the map's data
// label.
TEST_F(RoutingNodeTest, ARouteRequestForZeroWaitsForTheACDCallRingingAtItsPort) {
    auto section = [&](int table, const config_rows_test::Row& row) {
        central_->Send("section " + std::to_string(table) + " 1 1 " + row.Hex());
        ASSERT_NE(central_->WaitFor("@ ok section " + std::to_string(table)), "") << central_->Output();
    };
    ASSERT_NO_FATAL_FAILURE(section(9, central_rows::NetworkTrunkGroupRow(40)));
    ASSERT_NO_FATAL_FAILURE(section(6, central_rows::TrunkGroupRow(300, 40, 3)));
    ASSERT_NO_FATAL_FAILURE(section(4, central_rows::TrunkRow(100, 12, 300)));
    config_rows_test::Row map;  // VRU trunk 100 paired with port "4005" of peripheral 5000
    map.I32(100).U16(1).U16(0).I32(-1).I32(5000).Str("4005");
    ASSERT_NO_FATAL_FAILURE(section(23, map));
    auto qvo = StartController();
    ASSERT_NE(qvo, nullptr) << sim_->Output();
    ASSERT_GT(TickUntil(*qvo, "QVOInput: initialised with a fresh model", 1, 100), 0) << qvo->Output();
    sim_->Send("send " + std::to_string(kHandleA) + " 3 132 010000000100000001000000");  // VKT in service
    ASSERT_GT(TickUntil(*qvo, "QVOInput: configuration complete", 1, 20), 0) << qvo->Output();
    ASSERT_GT(TickUntil(*qvo, "Peripheral 5000 state set to QTF_ACTIVE on side SideA.", 1, 40), 0)
        << qvo->Output();
    ASSERT_NE(central_->Ask("router on", "@ ok router on"), "") << central_->Output();
    ASSERT_GT(TickUntil(*qvo, "Routing client 44 of peripheral 5000 is active", 1, 10), 0) << qvo->Output();

    CSTARouteRequest_PD data;
    data.SetInt(CSTARouteRequest_PD::kRTDev, (3 << 15) | 12);  // trunk 12 of trunk group 3
    data.SetInt(CSTARouteRequest_PD::kRTDevType, 70);
    const uint8_t* area = data.Build();
    const std::string pd =
        Text(std::string(reinterpret_cast<const char*>(area + kPrivateDataHeaderSize), data.RecordSize()),
             data.RecordSize());
    ASSERT_NE(qtf_->Ask("csta 5000 raw class=3 type=83 hex=" + RouteRequestHex(908, 12, "0") + " pd=" + pd,
                        "@ sent 7 "),
              "");
    // The request waits for the ACD call (qtf-sim's messages reach the node in the order it sends them).
    ASSERT_TRUE(node_clock::Tick(*sim_, kHandleA, &now_));
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    EXPECT_TRUE(Received(*qtf_, 10, 7).empty()) << qtf_->Output() << qvo->Output();

    ASSERT_NE(qtf_->Ask("csta 5000 delivered call=311 dev=4005 state=2 cause=22 d1=4005 d2=4085550111",
                        "@ sent 7 "),
              "");
    ASSERT_NE(qtf_->WaitFor("@ recv 10 7 "), "") << qtf_->Output() << qvo->Output();
    const std::vector<std::string> answers = Received(*qtf_, 10, 7);
    ASSERT_EQ(answers.size(), 1u) << qtf_->Output();
    EXPECT_NE(answers[0].find(Text("DKM Data Label", 14)), std::string::npos) << answers[0];
    EXPECT_NE(answers[0].find(Word(908)), std::string::npos) << answers[0];
    EXPECT_EQ(node_clock::Count(*qvo, "Associated \n            acdPort: 4005 on acdPeripheral: 5000"), 0);
    EXPECT_TRUE(Received(*central_, 136, 7).empty());

    sim_->Send("out-of-service " + std::to_string(kHandleA));
    qvo->WaitExit();
}

}  // namespace routing_node_test_local
