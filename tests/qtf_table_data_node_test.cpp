// The QTF's real-time data of a peripheral's own table elements end to end on a duplex pair: central-sim
// configures peripheral 5000 (client type 30) with a service, a trunk group, a trunk and a route; qtf-sim
// sends service (type 2), trunk group (3), route (6), trunk (21) and reset (23) data, which xrb-sim orders
// into the input of qvo-tvl side A and side B. Both sides apply each message alike: the same reports of the
// unknown elements, the trunk's new state in the model, equal model checksums afterwards. A message whose
// record count exceeds its body is dropped by both.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "qtf_duplex_node_fixture.h"

namespace qtf_table_data_node_test_local {

using namespace qtf_duplex_test;

using central_rows::ServiceRow;
using qtf_node_peers::DataBody;

class QtfTableDataNodeTest : public QtfDuplexNodeFixture {
  protected:
    void Section(int table, const Row& row) {
        const size_t from = central_->LineCount();
        central_->Send("section " + std::to_string(table) + " 1 1 " + row.Hex());
        ASSERT_NE(central_->WaitFor("@ ok section", nullptr, from), "") << central_->Output();
    }
    void Raw(int type, const std::string& hex) {
        ASSERT_NE(qtf_->Ask("raw " + std::to_string(type) + " " + hex, "@ sent "), "") << qtf_->Output();
    }
};

TEST_F(QtfTableDataNodeTest, BothSidesApplyTheQtfsTableDataAlike) {
    ASSERT_NO_FATAL_FAILURE(Section(2, ServiceRow(900, 8)));
    ASSERT_NO_FATAL_FAILURE(Section(6, central_rows::TrunkGroupRow(300, 40, 2)));
    ASSERT_NO_FATAL_FAILURE(Section(4, central_rows::TrunkRow(77, 12, 300)));
    ASSERT_NO_FATAL_FAILURE(Section(3, Row().I32(70).I32(900).I32(0).I32(900).I32(2)));

    std::unique_ptr<ChildProcess> a, b;
    ASSERT_NO_FATAL_FAILURE(StartBothSides(&a, &b));
    sim_->Send("send " + std::to_string(kHandleA) + " 3 132 010000000100000001000000");  // VKT in service
    ASSERT_TRUE(TickUntil({a.get(), b.get()}, "QVOInput: configuration complete", 1, 20))
        << a->Output() << "----\n"
        << b->Output();
    ASSERT_TRUE(
        TickUntil({a.get(), b.get()}, "Peripheral 5000 state set to QTF_ACTIVE on side SideA.", 1, 40))
        << a->Output() << "----\n"
        << b->Output();
    for (ChildProcess* side : {a.get(), b.get()}) {
        EXPECT_TRUE(Shown(*side, "Service 8 ID 900 ADDED to Peripheral 5000 configuration.", 1, kWaitMs))
            << side->Output();
        EXPECT_TRUE(Shown(*side, "Route ID 70 ADDED to Peripheral 5000 configuration.", 1, kWaitMs))
            << side->Output();
    }
    const auto before = MidnightChecksums(*a, *b);
    ASSERT_NE(before.first, "") << a->Output() << "----\n" << b->Output();
    EXPECT_EQ(before.first, before.second);

    // Service data of service 8 and of unknown service 9; trunk group data of group 2 and unknown 4; route
    // data of route 70 and unknown 71; trunk 12 busy (state 1) and a trunk of an unconfigured group; resets
    // of route 70, service 8 and an unknown table.
    ASSERT_NO_FATAL_FAILURE(Raw(2, DataBody(336, {{{24, 8}}, {{24, 9}}})));
    ASSERT_NO_FATAL_FAILURE(Raw(3, DataBody(124, {{{24, 2}}, {{24, 4}}})));
    ASSERT_NO_FATAL_FAILURE(Raw(6, DataBody(228, {{{24, 70}}, {{24, 71}}})));
    ASSERT_NO_FATAL_FAILURE(
        Raw(21, DataBody(56, {{{24, 12}, {28, 2}, {32, 1}}, {{24, 65537}, {28, 2}, {32, 0}}})));
    ASSERT_NO_FATAL_FAILURE(Raw(23, DataBody(8, {{{0, 3}, {4, 70}}, {{0, 2}, {4, 8}}, {{0, 7}, {4, 1}}})));
    // Three route records claimed in the body of one: dropped.
    ASSERT_NO_FATAL_FAILURE(Raw(6, DataBody(228, {{{24, 72}}}, 3)));
    for (ChildProcess* side : {a.get(), b.get()}) {
        for (const char* text :
             {"Real-time data of unknown route or service 9 from peripheral 5000 ignored.",
              "Real-time data of unknown trunk group 4 from peripheral 5000 ignored.",
              "Real-time data of unknown route or service 71 from peripheral 5000 ignored.",
              "Unknown trunk group 2 for trunk 65537 on peripheral 5000",
              "ProcessResetQVODataTable: Unknown Table 7 with record 1 from Peripheral 5000.",
              "claims 3 records of 228 bytes"}) {
            EXPECT_TRUE(Shown(*side, text, 1, kWaitMs)) << text << "\n" << side->Output();
        }
        EXPECT_EQ(Count(*side, "unknown route or service 8 "), 0);
        EXPECT_EQ(Count(*side, "Unknown Service 8 "), 0);
        EXPECT_EQ(Count(*side, "unknown route or service 72 "), 0);
    }

    // Both sides hold the same model, changed by the trunk's state.
    const auto sums = MidnightChecksums(*a, *b);
    ASSERT_NE(sums.first, "") << a->Output() << "----\n" << b->Output();
    EXPECT_EQ(sums.first, sums.second);
    EXPECT_NE(sums.first, before.first);

    sim_->Send("out-of-service " + std::to_string(kHandleB));
    sim_->Send("out-of-service " + std::to_string(kHandleA));
    a->WaitExit();
    b->WaitExit();
}

// A peripheral target row of the central controller reaches the QTF of every peripheral with a trunk group
// of the target's network trunk group: trunk group 2 of peripheral 5000 belongs to network trunk group 40,
// so target 11 of that group goes to qtf-sim once (the pair sends its output once); target 12 of network
// trunk group 41, which no peripheral uses, is traced as not referenced on both sides and reaches no QTF.
TEST_F(QtfTableDataNodeTest, APeripheralTargetRowReachesTheQtfOfItsNetworkTrunkGroup) {
    ASSERT_NO_FATAL_FAILURE(Section(6, central_rows::TrunkGroupRow(300, 40, 2)));
    std::unique_ptr<ChildProcess> a, b;
    ASSERT_NO_FATAL_FAILURE(StartBothSides(&a, &b));
    sim_->Send("send " + std::to_string(kHandleA) + " 3 132 010000000100000001000000");  // VKT in service
    ASSERT_TRUE(
        TickUntil({a.get(), b.get()}, "Peripheral 5000 state set to QTF_ACTIVE on side SideA.", 1, 40))
        << a->Output() << "----\n"
        << b->Output();

    // The target's DNIS "5551000" as the QTF's entry carries it (a length word and the text).
    const std::string dnis = "35353531303030";
    auto targetMessages = [&] {
        int count = 0;
        for (const std::string& line : qtf_->Lines())
            if (line.rfind("@ recv ", 0) == 0 && line.find(dnis) != std::string::npos) ++count;
        return count;
    };
    ASSERT_EQ(targetMessages(), 0) << qtf_->Output();
    auto change = [&](const Row& row) {
        const size_t from = central_->LineCount();
        central_->Send("unsolicited 7 1 1 " + row.Hex());
        ASSERT_NE(central_->WaitFor("@ sent 16 ", nullptr, from), "") << central_->Output();
    };
    ASSERT_NO_FATAL_FAILURE(change(Row().I32(11).I32(7).I32(5).I32(40).Str("5551000")));
    ASSERT_NO_FATAL_FAILURE(change(Row().I32(12).I32(7).I32(5).I32(41).Str("5551001")));
    const std::string unused =
        "Peripheral Target ID 12 (NTG ID 41, DNIS 5551001) not referenced by any Peripherals.";
    ASSERT_TRUE(TickUntil({a.get(), b.get()}, unused, 1, 20)) << a->Output() << "----\n" << b->Output();
    for (ChildProcess* side : {a.get(), b.get()})
        EXPECT_EQ(Count(*side, "Peripheral Target ID 11 "), 0) << side->Output();
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(kWaitMs);
    while (targetMessages() < 1 && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    EXPECT_EQ(targetMessages(), 1) << qtf_->Output();
    int unusedMessages = 0;
    for (const std::string& line : qtf_->Lines())
        if (line.rfind("@ recv ", 0) == 0 && line.find("35353531303031") != std::string::npos)
            ++unusedMessages;
    EXPECT_EQ(unusedMessages, 0) << qtf_->Output();

    const auto sums = MidnightChecksums(*a, *b);
    ASSERT_NE(sums.first, "") << a->Output() << "----\n" << b->Output();
    EXPECT_EQ(sums.first, sums.second);

    sim_->Send("out-of-service " + std::to_string(kHandleB));
    sim_->Send("out-of-service " + std::to_string(kHandleA));
    a->WaitExit();
    b->WaitExit();
}

}  // namespace qtf_table_data_node_test_local
