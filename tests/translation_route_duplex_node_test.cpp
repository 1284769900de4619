// A call that the router sends through a translation route, end to end on a duplex pair: peripheral 5000
// (client type 30, routing client 44) has peripheral target 11 (DNIS "8000" on network trunk group 40,
// reached through its trunk group 3) whose route 8 is a translation route (skill target type 4). The router
// names the target's label with its pre-route (IC type 17, call variable "router-pv1"); the QTF's route
// request for the call at the target is answered once from the pair with a route select carrying that
// label, the router's call key and variable, and the central controller hears the translation route's
// release (IC type 18). In the other order the request waits for the pre-route, which then answers it the
// same way. Both sides end with the same model. A request that waits while side B starts (and receives the
// model) is waiting on both sides: the pre-route answers it once and both sides end with the same model.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "central_rows.h"
#include "messages/peripheral/csta/csta_private_data.h"
#include "messages/peripheral/csta/private_data.h"
#include "qtf_duplex_node_fixture.h"
#include "routing/pre_calls/pre_call_messages.h"

namespace translation_route_duplex_node_test_local {

using namespace qtf_duplex_test;

constexpr uint16_t kRoutingClient = 44;
constexpr int32_t kTarget = 11;

std::string Hex(const uint8_t* bytes, size_t count) {
    std::string hex;
    char two[3];
    for (size_t i = 0; i < count; ++i) {
        std::snprintf(two, sizeof two, "%02x", bytes[i]);
        hex += two;
    }
    return hex;
}
std::string Word(uint32_t value) {
    const uint8_t bytes[4] = {static_cast<uint8_t>(value), static_cast<uint8_t>(value >> 8),
                              static_cast<uint8_t>(value >> 16), static_cast<uint8_t>(value >> 24)};
    return Hex(bytes, 4);
}
std::string Text(const std::string& text, size_t width) {
    std::string padded = text;
    padded.resize(width, '\0');
    return Hex(reinterpret_cast<const uint8_t*>(padded.data()), width);
}

// The router's pre-route of the target for routing client 44 with label `label` and router call id `id`.
std::string PreRouteHex(const std::string& label, int32_t id) {
    pre_call_messages::CallPreRoute m;
    m.key = {150001, id};
    m.peripheralTargetID = kTarget;
    m.sequenceNumber = 1;
    m.dialedNumber = "8005550100";
    m.ani = "4085550111";
    m.variables[0] = "router-pv1";
    m.members.push_back({kRoutingClient, label});
    std::vector<uint8_t> bytes = pre_call_messages::Write(m);
    bytes[0] = 7;  // the physical controller the message is addressed to
    return Hex(bytes.data(), bytes.size());
}

// The QTF's route request of call `callID` (cross-reference `xref`) at the target: dialed "8000", its route
// data naming trunk group 3 and DNIS "8000".
std::string RouteRequestHex(uint32_t xref, uint32_t callID) {
    return Word(3) + Word(xref) + Text("8000", 64) + Text("4085550111", 64) + Word(callID) +
           Text("5001", 64) + Word(1) + Word(0) + "01000000" + Word(0xFFFFFFFF) + Text("", 36);
}
std::string RouteRequestDataHex() {
    CSTARouteRequest_PD data;
    data.SetInt(CSTARouteRequest_PD::kRTDev, 3);
    data.SetInt(CSTARouteRequest_PD::kRTDevType, 71);
    data.SetText(CSTARouteRequest_PD::kDNIS, "8000");
    const uint8_t* area = data.Build();
    return Hex(area + kPrivateDataHeaderSize, data.RecordSize());
}

class TranslationRouteDuplexNodeTest : public QtfDuplexPairFixture {
  protected:
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(
            qtf_node_peers::Start(node_.Path(), kBase,
                                  std::vector<std::string>{"--pair", "20,21", "--pair-output-once",
                                                           "--tick-ms", "0", "--log-messages"},
                                  30, &sim_, &central_, &qtf_, kRoutingClient));
        const config_rows_test::Row rc = central_rows::RoutingClientRow(kRoutingClient);
        ASSERT_NO_FATAL_FAILURE(Section(13, rc));
        ASSERT_NO_FATAL_FAILURE(Section(9, central_rows::NetworkTrunkGroupRow(40)));
        ASSERT_NO_FATAL_FAILURE(Section(6, central_rows::TrunkGroupRow(300, 40, 3)));
        // Route 8: no service, its target translation route 9100 (skill target type 4).
        ASSERT_NO_FATAL_FAILURE(Section(3, Row().I32(8).I32(-1).I32(0).I32(9100).I32(4)));
        ASSERT_NO_FATAL_FAILURE(Section(7, central_rows::TargetRow(kTarget, 8, 40, "8000")));
        // A pre-route waits for its call up to the installed 15 seconds.
        settings_.push_back({"TranslationRouteTimeout", 15});
    }
    void Section(int table, const Row& row) {
        central_->Send("section " + std::to_string(table) + " 1 1 " + row.Hex());
        ASSERT_NE(central_->WaitFor("@ ok section " + std::to_string(table)), "") << central_->Output();
    }
    // The route selects qtf-sim received for cross-reference `xref` with `label`, the router's key
    // (150001, id) and its variable.
    int SelectsAtQtf(uint32_t xref, const std::string& label, int32_t id) const {
        int n = 0;
        for (const std::string& body : QtfReceived(7))
            n += body.find("881307005400") != std::string::npos &&
                 body.find(Word(xref) + Text(label, 64)) != std::string::npos &&
                 body.find(Word(150001) + Word(static_cast<uint32_t>(id))) != std::string::npos &&
                 body.find(Hex(reinterpret_cast<const uint8_t*>("router-pv1"), 10)) != std::string::npos;
        return n;
    }
    int ReleasesAtCentral() const { return node_clock::Count(*central_, "@ recv 129 18 "); }
    void RouteRequest(uint32_t xref, uint32_t callID) {
        ASSERT_NE(qtf_->Ask("csta 5000 raw class=3 type=83 hex=" + RouteRequestHex(xref, callID) +
                                " pd=" + RouteRequestDataHex(),
                            "@ sent 7 "),
                  "")
            << qtf_->Output();
    }
    void PreRoute(const std::string& label, int32_t id) {
        ASSERT_NE(central_->Ask("ic 17 " + PreRouteHex(label, id), "@ ok ic 17"), "") << central_->Output();
    }
};

TEST_F(TranslationRouteDuplexNodeTest, TheRoutersLabelAndCallDataReachTheCallAtTheTranslationRoute) {
    ASSERT_NO_FATAL_FAILURE(StartPair());
    KeepQtfAlive();
    ASSERT_NE(central_->Ask("router on", "@ ok router on"), "") << central_->Output();
    const std::string active = "Routing client 44 of peripheral 5000 is active";
    ASSERT_TRUE(TickUntil({a_.get(), b_.get()}, active, 1, 20)) << a_->Output() << "----\n" << b_->Output();

    // The pre-route comes first: the request is answered at once, once from the pair.
    ASSERT_NO_FATAL_FAILURE(PreRoute("5551234", 77));
    for (int i = 0; i < 3; ++i) ASSERT_TRUE(Tick());
    ASSERT_NO_FATAL_FAILURE(RouteRequest(901, 12));
    TickUntil([&] { return SelectsAtQtf(901, "5551234", 77) >= 1; }, 50);
    EXPECT_EQ(SelectsAtQtf(901, "5551234", 77), 1) << a_->Output() << qtf_->Output();
    TickUntil([&] { return ReleasesAtCentral() >= 1; }, 50);
    EXPECT_EQ(ReleasesAtCentral(), 1) << central_->Output();

    // The call comes first: its request waits for the router's pre-route, which answers it.
    ASSERT_NO_FATAL_FAILURE(RouteRequest(902, 13));
    for (int i = 0; i < 3; ++i) ASSERT_TRUE(Tick());
    EXPECT_EQ(SelectsAtQtf(902, "5552345", 78), 0);
    ASSERT_NO_FATAL_FAILURE(PreRoute("5552345", 78));
    TickUntil([&] { return SelectsAtQtf(902, "5552345", 78) >= 1; }, 50);
    EXPECT_EQ(SelectsAtQtf(902, "5552345", 78), 1) << a_->Output() << qtf_->Output();
    TickUntil([&] { return ReleasesAtCentral() >= 2; }, 50);
    EXPECT_EQ(ReleasesAtCentral(), 2) << central_->Output();
    // No router request went out for either call.
    EXPECT_EQ(node_clock::Count(*central_, "@ new-call "), 0) << central_->Output();

    const auto sums = MidnightChecksums(*a_, *b_);
    ASSERT_NE(sums.first, "") << a_->Output() << "----\n" << b_->Output();
    EXPECT_EQ(sums.first, sums.second) << a_->Output() << "----\n" << b_->Output();
    StopPair();
}

TEST_F(TranslationRouteDuplexNodeTest, ARequestWaitingAcrossTheStateTransferIsAnsweredOnBothSides) {
    ASSERT_NO_FATAL_FAILURE(StartSideA());
    KeepQtfAlive();
    ASSERT_NE(central_->Ask("router on", "@ ok router on"), "") << central_->Output();
    const std::string active = "Routing client 44 of peripheral 5000 is active";
    ASSERT_TRUE(TickUntil({a_.get()}, active, 1, 20)) << a_->Output();
    ASSERT_NO_FATAL_FAILURE(RouteRequest(903, 14));
    for (int i = 0; i < 3; ++i) ASSERT_TRUE(Tick());
    // Side B starts with the model that holds the waiting request.
    b_ = StartSide(machineB_, kHandleB, "B", ctiHandle_);
    ASSERT_NE(b_, nullptr) << sim_->Output();
    ASSERT_TRUE(TickUntil({b_.get()}, "QVOInput: initialised with a received model", 1, 100)) << b_->Output();
    ASSERT_NO_FATAL_FAILURE(PreRoute("5553456", 79));
    TickUntil([&] { return SelectsAtQtf(903, "5553456", 79) >= 1; }, 50);
    EXPECT_EQ(SelectsAtQtf(903, "5553456", 79), 1) << a_->Output() << qtf_->Output();
    TickUntil([&] { return ReleasesAtCentral() >= 1; }, 50);
    EXPECT_EQ(ReleasesAtCentral(), 1) << central_->Output();

    const auto sums = MidnightChecksums(*a_, *b_);
    ASSERT_NE(sums.first, "") << a_->Output() << "----\n" << b_->Output();
    EXPECT_EQ(sums.first, sums.second) << a_->Output() << "----\n" << b_->Output();
    StopPair();
}

}  // namespace translation_route_duplex_node_test_local
