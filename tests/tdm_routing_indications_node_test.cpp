// qvo-tdm with an ATT ACD (client type 12, peripheral 5000, routing client 44) on a duplex pair. The
// peripheral's configuration string carries "/ExtendedAgent": its QTF computes the termination call detail
// of each call itself, and the record's times go into skill group 7's statistics before the record is
// relayed (central-sim receives both). The ACD's route request, with the ATT route data, goes to the router
// as a NEW_CALL; the router's CONNECT comes back to the QTF as a route select carrying the label and the
// ATT route-select block. A peripheral of a generic client type (19) has its translation route answered with
// the generic route-select record, which carries the pre-route's requery flag and call type id; the call
// keeps the router's queued-by-router mark for its termination record, whether its request came before or
// after the pre-route. Both sides keep the same model.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "central_rows.h"
#include "messages/peripheral/csta/csta_private_data.h"
#include "messages/peripheral/csta/private_data.h"
#include "platform/byte_order.h"
#include "qtf_duplex_node_fixture.h"
#include "reporting_node_support.h"
#include "routing/pre_calls/pre_call_messages.h"

namespace tdm_routing_indications_node_test_local {

using namespace qtf_duplex_test;
using namespace reporting_node_support;

constexpr int kATTClientType = 12;
constexpr uint16_t kRoutingClient = 44;
constexpr int kPDTerminationCallDetail = 17;
constexpr int kSkillGroupTable = 2;
constexpr size_t kBody = 8;
constexpr size_t kRecords = kBody + 8;

std::string Hex(const std::vector<uint8_t>& bytes) {
    std::string hex;
    char byte[3];
    for (uint8_t b : bytes) {
        std::snprintf(byte, sizeof byte, "%02x", b);
        hex += byte;
    }
    return hex;
}
std::string WordHex(uint32_t value) {
    std::vector<uint8_t> bytes(4);
    platform::StoreU32(bytes.data(), value);
    return Hex(bytes);
}
std::string TextHex(const std::string& text, size_t width) {
    std::vector<uint8_t> bytes(width, 0);
    std::copy(text.begin(), text.end(), bytes.begin());
    return Hex(bytes);
}

// A QTF termination call detail (private type 7) of call 42, an ACD call (type 1) handled (disposition 13)
// in skill group 7: Duration 100, TalkTime 60, HoldTime 10, WorkTime 50 (handle time 120, delta 20).
std::string QtfTcdHex() {
    std::vector<uint8_t> data(4 + 2868, 0);
    platform::StoreU32(data.data(), 7);
    uint8_t* s = data.data() + 4;
    auto word = [s](size_t offset, int32_t value) {
        platform::StoreU32(s + offset, static_cast<uint32_t>(value));
    };
    word(0, 150);
    word(4, 7001);
    word(8, 42);
    s[12] = 1;
    s[13] = 13;
    word(20, 100);
    word(36, 10);
    word(40, 60);
    word(44, 50);
    word(64, -1);
    word(68, 7);
    word(72, -1);
    word(536, -1);
    word(808, -1);
    return Hex(data);
}

// The ATT route data of a route request: request type 0 (a classic route), device 0/0, the route DNIS and
// PV1 "att-one"; the record runs to its call reference field (2564 bytes).
std::string ATTRouteDataHex() {
    std::vector<uint8_t> data(2564, 0);
    const std::string dnis = "8005550100";
    std::copy(dnis.begin(), dnis.end(), data.begin() + 12);
    const std::string pv = "att-one";
    std::copy(pv.begin(), pv.end(), data.begin() + 44);
    return Hex(data);
}

// ATT route data naming trunk group 3 (device type 71) and DNIS "8000": the way to translation route
// target 11.
std::string ATTTranslationRouteDataHex() {
    std::vector<uint8_t> data(2564, 0);
    platform::StoreU32(data.data() + 4, 3);
    platform::StoreU32(data.data() + 8, 71);
    const std::string dnis = "8000";
    std::copy(dnis.begin(), dnis.end(), data.begin() + 12);
    return Hex(data);
}

// The router's pre-route of target 11 for routing client 44 with label `label` and router call id `id`; the
// router may requery the call, of call type 23, and marks whether it queued the call (`queued`).
std::string PreRouteHex(const std::string& label, int32_t id, uint8_t queued = 0) {
    pre_call_messages::CallPreRoute m;
    m.networkCallFlags = 1;
    m.callQueuedByRouter = queued;
    m.callTypeID = 23;
    m.key = {150001, id};
    m.peripheralTargetID = 11;
    m.sequenceNumber = 1;
    m.dialedNumber = "8005550100";
    m.ani = "4085550111";
    m.variables[0] = "router-pv1";
    m.members.push_back({kRoutingClient, label});
    std::vector<uint8_t> bytes = pre_call_messages::Write(m);
    bytes[0] = 7;  // the physical controller the message is addressed to
    return Hex(bytes);
}

// The body of a CSTA route request (class 3, type 83): register request 3, cross-reference 901, routing
// device "8005550100", calling device "4085550111", routed call 12 at "5001", algorithm 0, priority 1,
// then the value -1 and an empty text.
std::string RouteRequestHex(uint32_t xref = 901, uint32_t callID = 12,
                            const std::string& route = "8005550100") {
    return WordHex(3) + WordHex(xref) + TextHex(route, 64) + TextHex("4085550111", 64) + WordHex(callID) +
           TextHex("5001", 64) + WordHex(1) + WordHex(0) + "01000000" + WordHex(0xFFFFFFFF) + TextHex("", 36);
}

class TdmRoutingIndicationsNodeTest : public ReportingPairFixture {
  protected:
    void SetUp() override {
        program_ = QVO_TDM_PROGRAM;
        qtfClientType_ = clientType_;
        ASSERT_NO_FATAL_FAILURE(
            qtf_node_peers::Start(node_.Path(), kBase,
                                  std::vector<std::string>{"--pair", "20,21", "--pair-output-once",
                                                           "--tick-ms", "0", "--log-messages"},
                                  clientType_, &sim_, &central_, &qtf_, kRoutingClient));
        // The peripheral updated with the extended-agent switch in its configuration string.
        config_rows_test::Row peripheral;
        peripheral.U16(5000)
            .U16(kRoutingClient)
            .U16(30)
            .U16(1)
            .U16(5)
            .U16(static_cast<uint16_t>(clientType_));
        peripheral.I32(7).U16(10).U16(1).I32(3).U16(1).U8(1).U8(0).U8(1).U8(0).U8(0).U8(0);
        peripheral.I32(4).I32(50).I32(0);
        peripheral.Str("PR1").Str("/ExtendedAgent").Str("");
        const size_t from = central_->LineCount();
        central_->Send("section 10 3 1 " + peripheral.Hex());
        ASSERT_NE(central_->WaitFor("@ ok section", nullptr, from), "") << central_->Output();
        // The routing-client row: time-outs 6 / 3 / 9, media routing domain 1, no congestion treatment.
        const config_rows_test::Row rc = central_rows::RoutingClientRow(kRoutingClient);
        ASSERT_NO_FATAL_FAILURE(Section(13, rc));
    }
    template <class Wanted>
    bool TickUntilReceived(int type, Wanted wanted, int limit = 60) {
        for (int tick = 0; tick < limit; ++tick) {
            for (const std::string& body : Received(type))
                if (wanted(body)) return true;
            if (!Tick()) return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        for (const std::string& body : Received(type))
            if (wanted(body)) return true;
        return false;
    }
    // Whether a real-time record of skill group 6007 held the handled call's handle and talk times.
    bool SkillGroupTookTheCall() {
        for (const TableRecord& record : RealTimeRecords(*central_, kSkillGroupTable, 6007)) {
            bool handle = false, talk = false;
            for (const auto& [element, value] : record) {
                handle = handle || value == "120";
                talk = talk || value == "60";
            }
            if (handle && talk) return true;
        }
        return false;
    }
    void ExpectSameModel() {
        const auto checksums = MidnightChecksums(*a_, *b_);
        ASSERT_NE(checksums.first, "") << a_->Output() << "----\n" << b_->Output();
        EXPECT_EQ(checksums.first, checksums.second);
    }
    // Translation route target 11: trunk group 3 of network trunk group 40, route 8 to translation route
    // 9100, dialed number "8000".
    void ConfigureTranslationRoute() {
        ASSERT_NO_FATAL_FAILURE(Section(9, central_rows::NetworkTrunkGroupRow(40)));
        ASSERT_NO_FATAL_FAILURE(Section(6, central_rows::TrunkGroupRow(300, 40, 3)));
        ASSERT_NO_FATAL_FAILURE(Section(3, Row().I32(8).I32(-1).I32(0).I32(9100).I32(4)));
        ASSERT_NO_FATAL_FAILURE(Section(7, central_rows::TargetRow(11, 8, 40, "8000")));
        settings_.push_back({"TranslationRouteTimeout", 15});
    }
    // The pair started and granted with its QTF kept alive, the router's routing on and routing client 44
    // active on both sides.
    void StartRoutingPair() {
        StartGrantedPair();
        if (HasFatalFailure()) return;
        KeepQtfAlive();
        ASSERT_NE(central_->Ask("router on", "@ ok router on"), "") << central_->Output();
        ASSERT_TRUE(TickUntil({a_.get(), b_.get()}, "Routing client 44 of peripheral 5000 is active", 1, 20))
            << a_->Output();
    }
    int clientType_ = kATTClientType;
};

// The same node with a peripheral of client type 19, whose QTF sends and takes the generic private data.
class TdmGenericRoutingNodeTest : public TdmRoutingIndicationsNodeTest {
  protected:
    TdmGenericRoutingNodeTest() {
        clientType_ = 19;
        // Debug-control word 1 with the route display switch: the sides trace a pre-route as they take it.
        settings_.push_back({"DebugControlFlags1", 0x00100000});
    }
};

// The generic route data of a route request: trunk group 3 (device type 71) and DNIS "8000".
std::string GenericTranslationRouteDataHex() {
    CSTARouteRequest_PD data;
    data.SetInt(CSTARouteRequest_PD::kRTDev, 3);
    data.SetInt(CSTARouteRequest_PD::kRTDevType, 71);
    data.SetText(CSTARouteRequest_PD::kDNIS, "8000");
    const uint8_t* area = data.Build();
    return Hex(std::vector<uint8_t>(area + kPrivateDataHeaderSize,
                                    area + kPrivateDataHeaderSize + data.RecordSize()));
}

TEST_F(TdmRoutingIndicationsNodeTest, TheQtfsOwnCallRecordFeedsTheSkillGroupsStatistics) {
    ASSERT_NO_FATAL_FAILURE(Section(5, central_rows::SkillGroupRow(6007, 7)));
    StartGrantedPair();
    if (HasFatalFailure()) return;
    KeepQtfAlive();
    // Side A configured the QTF with the switch before side B received the model.
    ASSERT_EQ(Count(*a_, "/ExtendedAgent switch present, setting ExtendedAgentPeripheral to TRUE"), 1)
        << a_->Output();

    ASSERT_NE(qtf_->Ask("csta 5000 raw class=6 type=93 pd=" + QtfTcdHex(), "@ sent 7 "), "")
        << qtf_->Output();
    // The record is relayed with the disposition flag the statistics gave it: handled (1), no call known.
    EXPECT_TRUE(TickUntilReceived(kPDTerminationCallDetail,
                                  [](const std::string& body) {
                                      return Word(body, kRecords + 8) == 42 &&
                                             Word(body, kRecords + 20) == 100 &&
                                             Word(body, kRecords + 116) == 1 &&
                                             Word(body, kRecords + 92) == 6007;
                                  }))
        << central_->Output() << a_->Output();
    // The skill group's real-time record carries the call's handle time (120) and talk time (60).
    bool arrived = SkillGroupTookTheCall();
    for (int tick = 0; tick < 30 && !arrived; ++tick) {
        ASSERT_TRUE(Tick());
        std::this_thread::sleep_for(std::chrono::milliseconds(150));
        arrived = SkillGroupTookTheCall();
    }
    EXPECT_TRUE(arrived) << central_->Output();
    ExpectSameModel();
    StopPair();
}

TEST_F(TdmRoutingIndicationsNodeTest, TheAcdsRouteRequestIsAnsweredWithTheRoutersLabel) {
    StartGrantedPair();
    if (HasFatalFailure()) return;
    KeepQtfAlive();
    ASSERT_NE(central_->Ask("router on", "@ ok router on"), "") << central_->Output();
    ASSERT_NE(central_->Ask("label 5551234 0 0 150001 77 pv-one", "@ ok label 5551234"), "");
    ASSERT_TRUE(TickUntil({a_.get(), b_.get()}, "Routing client 44 of peripheral 5000 is active", 1, 20))
        << a_->Output();

    ASSERT_NE(qtf_->Ask("csta 5000 raw class=3 type=83 hex=" + RouteRequestHex() + " pd=" + ATTRouteDataHex(),
                        "@ sent 7 "),
              "")
        << qtf_->Output();
    ASSERT_NE(central_->WaitFor("@ new-call "), "") << central_->Output() << a_->Output();
    EXPECT_EQ(central_->WaitFor("@ new-call "), "@ new-call 44 7 901 \"8005550100\" \"4085550111\"");
    // The route select of dialogue 901: the label, and the ATT block with PV1 at 0 and the router call key's
    // call id and day at 412 and 416.
    std::string select;
    for (int i = 0; i < 40 && select.empty(); ++i) {
        for (const std::string& body : QtfReceived(7))
            if (body.find("07005400") != std::string::npos) select = body;
        if (select.empty()) {
            ASSERT_TRUE(Tick());
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
    }
    ASSERT_FALSE(select.empty()) << qtf_->Output() << a_->Output();
    EXPECT_NE(select.find(WordHex(5000) + WordHex(901) + TextHex("5551234", 64)), std::string::npos)
        << select;
    EXPECT_NE(select.find(TextHex("pv-one", 7) + std::string(2 * (410 - 7 + 2), '0') + WordHex(77) +
                          WordHex(150001)),
              std::string::npos)
        << select;
    ExpectSameModel();
    StopPair();
}

// A translation route of the ATT peripheral: a second request at target 11 before the router's pre-route
// replaces the waiting one (LNQ event 0xA1088055); the pre-route answers the second request with the ATT
// route-select block (the router's PV1 at 0, its call id and day at 412 and 416), and never the first. No
// request goes to the router.
TEST_F(TdmRoutingIndicationsNodeTest, ASecondTranslationRouteRequestReplacesTheWaitingOne) {
    ASSERT_NO_FATAL_FAILURE(Section(9, central_rows::NetworkTrunkGroupRow(40)));
    ASSERT_NO_FATAL_FAILURE(Section(6, central_rows::TrunkGroupRow(300, 40, 3)));
    // Route 8: no service, its target translation route 9100 (skill target type 4).
    ASSERT_NO_FATAL_FAILURE(Section(3, Row().I32(8).I32(-1).I32(0).I32(9100).I32(4)));
    ASSERT_NO_FATAL_FAILURE(Section(7, central_rows::TargetRow(11, 8, 40, "8000")));
    settings_.push_back({"TranslationRouteTimeout", 15});
    ASSERT_NO_FATAL_FAILURE(StartRoutingPair());

    for (const auto& [xref, callID] : {std::pair<uint32_t, uint32_t>{904, 15}, {905, 16}}) {
        ASSERT_NE(qtf_->Ask("csta 5000 raw class=3 type=83 hex=" + RouteRequestHex(xref, callID, "8000") +
                                " pd=" + ATTTranslationRouteDataHex(),
                            "@ sent 7 "),
                  "")
            << qtf_->Output();
        for (int i = 0; i < 3; ++i) ASSERT_TRUE(Tick());
    }
    // The router's pre-route must find the second request waiting: side A took it before the pre-route is
    // sent.
    ASSERT_TRUE(TickUntil({a_.get()},
                          "A second route request at translation route target 11 replaces the one of call 15",
                          1, 40))
        << a_->Output();
    ASSERT_NE(central_->Ask("ic 17 " + PreRouteHex("5552345", 78), "@ ok ic 17"), "") << central_->Output();
    auto selects = [this](uint32_t xref) {
        int n = 0;
        for (const std::string& body : QtfReceived(7))
            n += body.find("07005400") != std::string::npos &&
                 body.find(WordHex(xref) + TextHex("5552345", 64)) != std::string::npos &&
                 body.find(TextHex("router-pv1", 11) + std::string(2 * (412 - 11), '0') + WordHex(78) +
                           WordHex(150001)) != std::string::npos;
        return n;
    };
    TickUntil([&] { return selects(905) >= 1; }, 50);
    EXPECT_EQ(selects(905), 1) << a_->Output() << qtf_->Output();
    EXPECT_EQ(selects(904), 0);
    EXPECT_EQ(Count(*a_, "A second route request at translation route target 11 replaces the one of call 15"),
              1)
        << a_->Output();
    EXPECT_EQ(node_clock::Count(*central_, "@ new-call "), 0) << central_->Output();
    ExpectSameModel();
    StopPair();
}

// The router's pre-route of a translation route comes first; the generic-record peripheral's route request
// at the route then takes it and is answered with a route select whose CSTARouteSelect_PD record carries the
// router call key, the requery flag (1) and the call type id (23) after its label type.
TEST_F(TdmGenericRoutingNodeTest, TheRouteSelectCarriesTheRequeryFlagAndTheCallType) {
    ASSERT_NO_FATAL_FAILURE(ConfigureTranslationRoute());
    ASSERT_NO_FATAL_FAILURE(StartRoutingPair());
    ASSERT_NE(central_->Ask("ic 17 " + PreRouteHex("5552346", 79), "@ ok ic 17"), "") << central_->Output();
    // The request must find the pre-route: both sides hold it before the QTF asks.
    ASSERT_TRUE(TickUntil({a_.get(), b_.get()}, "PRE_ROUTE_IND(PENDING ACD REQ)", 1, 40))
        << a_->Output() << "----\n"
        << b_->Output();
    ASSERT_NE(qtf_->Ask("csta 5000 raw class=3 type=83 hex=" + RouteRequestHex(906, 17, "8000") +
                            " pd=" + GenericTranslationRouteDataHex(),
                        "@ sent 7 "),
              "")
        << qtf_->Output();
    const std::string record = WordHex(0) + WordHex(150001) + WordHex(79) + WordHex(1) + WordHex(23);
    auto selects = [&]() {
        int n = 0;
        for (const std::string& body : QtfReceived(7))
            n += body.find("07005400") != std::string::npos &&
                 body.find(WordHex(906) + TextHex("5552346", 64)) != std::string::npos &&
                 body.find(record) != std::string::npos;
        return n;
    };
    TickUntil([&] { return selects() >= 1; }, 50);
    EXPECT_EQ(selects(), 1) << a_->Output() << qtf_->Output();
    EXPECT_EQ(node_clock::Count(*central_, "@ new-call "), 0) << central_->Output();
    ExpectSameModel();
    StopPair();
}

// The router's pre-route marks the call queued by the router (1); the route request at the translation route
// makes the call (call 18 at xref `xref`), before the pre-route (`preRouteFirst` false: the request waits and
// the pre-route answers it) or after it. The call keeps the mark: when the call clears, both sides'
// termination record holds it at byte 141 (QueuedByRouter), and central-sim receives that record.
class TdmQueuedMarkNodeTest : public TdmGenericRoutingNodeTest {
  protected:
    void Run(bool preRouteFirst, uint32_t xref, int32_t routerCallID) {
        ASSERT_NO_FATAL_FAILURE(ConfigureTranslationRoute());
        ASSERT_NO_FATAL_FAILURE(StartRoutingPair());
        const std::string label = "555" + std::to_string(2300 + routerCallID);
        const auto preRoute = [&] {
            ASSERT_NE(central_->Ask("ic 17 " + PreRouteHex(label, routerCallID, 1), "@ ok ic 17"), "")
                << central_->Output();
        };
        const auto request = [&] {
            ASSERT_NE(qtf_->Ask("csta 5000 raw class=3 type=83 hex=" + RouteRequestHex(xref, 18, "8000") +
                                    " pd=" + GenericTranslationRouteDataHex(),
                                "@ sent 7 "),
                      "")
                << qtf_->Output();
        };
        if (preRouteFirst) {
            ASSERT_NO_FATAL_FAILURE(preRoute());
            ASSERT_TRUE(TickUntil({a_.get(), b_.get()}, "PRE_ROUTE_IND(PENDING ACD REQ)", 1, 40))
                << a_->Output() << "----\n"
                << b_->Output();
            ASSERT_NO_FATAL_FAILURE(request());
        } else {
            ASSERT_NO_FATAL_FAILURE(request());
            // Both sides hold the waiting request before the pre-route comes.
            ASSERT_TRUE(TickUntil({a_.get(), b_.get()}, "PROCESS_TRANSLATION_ROUTE (PENDING RTR)", 1, 40))
                << a_->Output() << "----\n"
                << b_->Output();
            ASSERT_NO_FATAL_FAILURE(preRoute());
        }
        auto selected = [&]() {
            for (const std::string& body : QtfReceived(7))
                if (body.find("07005400") != std::string::npos &&
                    body.find(WordHex(xref) + TextHex(label, 64)) != std::string::npos)
                    return true;
            return false;
        };
        ASSERT_TRUE(TickUntil(selected, 50)) << a_->Output() << qtf_->Output();

        const int sent = node_clock::Count(*central_, "@ recv 130 17 ");
        const std::string clear =
            Script("clear.csta", {"5000 call-cleared call=18 dev=8000 state=-1 cause=22"});
        ASSERT_NE(qtf_->Ask("csta-script " + clear, "@ csta-script 1"), "") << qtf_->Output();
        const std::string head = "Peripheral::SendTerminationCallDetail(PID=5000 CID=18)";
        for (ChildProcess* side : {a_.get(), b_.get()})
            ASSERT_TRUE(Shown(*side, head, 1, kWaitMs)) << side->Output();
        ASSERT_TRUE(TickUntil({central_.get()}, "@ recv 130 17 ", sent + 1, 60)) << central_->Output();
        const auto record = [&head](ChildProcess& side) {
            for (const std::string& line : side.Lines()) {
                const size_t at = line.find(head);
                const size_t held = at == std::string::npos ? at : line.find("held: ", at);
                if (held != std::string::npos) return line.substr(held + 6);
            }
            return std::string();
        };
        const std::string recordA = record(*a_);
        ASSERT_GT(recordA.size(), 2u * 142) << a_->Output();
        EXPECT_EQ(recordA, record(*b_));
        EXPECT_EQ(Word(recordA, 8), 18) << recordA;
        EXPECT_EQ(recordA.substr(2 * 141, 2), "01") << recordA;  // QueuedByRouter
        std::string received;
        for (const std::string& body : Received(17)) received += body.substr(2 * 16);
        EXPECT_NE(received.find(recordA), std::string::npos) << recordA;
        ExpectSameModel();
        StopPair();
    }
};

TEST_F(TdmQueuedMarkNodeTest, ThePreRoutesQueuedMarkReachesTheRecordOfTheCallThatTakesIt) {
    Run(true, 907, 80);
}

TEST_F(TdmQueuedMarkNodeTest, ThePreRoutesQueuedMarkReachesTheRecordOfTheCallWaitingForIt) {
    Run(false, 908, 81);
}

}  // namespace tdm_routing_indications_node_test_local
