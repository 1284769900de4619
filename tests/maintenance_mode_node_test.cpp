// Maintenance mode end to end on a duplex pair: xrb-sim orders the input of qvo-tvl side A and side B and
// sends the pair's output once, central-sim configures an agent peripheral (client type 30), grants its
// peripheral-data service and answers the peripheral-closed request, and qtf-sim (the peripheral's QTF, both
// of its sides in service) acknowledges the maintenance-mode requests. After equal model checksums, the node
// manager's request to maintain side A runs on both sides: the peripheral is closed at the central
// controller, maintenance mode is activated on QTF side B and de-activated on side A, the state is handed to
// side B, and side A ends with 100008 while side B carries on with the QTF active on its side.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "qtf_duplex_node_fixture.h"

namespace maintenance_mode_node_test_local {

using namespace qtf_duplex_test;

class MaintenanceModeNodeTest : public QtfDuplexNodeFixture {};

TEST_F(MaintenanceModeNodeTest, TheMaintainedSideHandsOverAndEndsWhileTheOtherCarriesOn) {
    auto a = StartSide(machineA_, kHandleA, "A");
    ASSERT_NE(a, nullptr) << sim_->Output();
    auto b = StartSide(machineB_, kHandleB, "B");
    ASSERT_NE(b, nullptr) << sim_->Output();
    ASSERT_TRUE(TickUntil({a.get(), b.get()}, "QVOInput: initialised with a", 1, 100))
        << a->Output() << "----\n"
        << b->Output();
    sim_->Send("send " + std::to_string(kHandleA) + " 3 132 010000000100000001000000");  // VKT in service
    ASSERT_TRUE(
        TickUntil({a.get(), b.get()}, "Peripheral 5000 state set to QTF_ACTIVE on side SideA.", 1, 60))
        << a->Output() << "----\n"
        << b->Output();
    // The QTF's side B in service too (its client status into the pair's input), the peripheral's PD
    // service granted, the configuration series no longer answered (the hand-over sends it again to an
    // active QTF), and the peripheral-closed request answered from now on.
    sim_->Send("send " + std::to_string(kHandleA) + " 6 6 000000003200000001000000");
    ASSERT_NE(qtf_->Ask("config-ack none", "@ ok config-ack none"), "");
    ASSERT_NE(qtf_->Ask("ack 34 ok", "@ ok ack 34 ok"), "");
    ASSERT_NE(central_->Ask("closed-ack on", "@ ok closed-ack on"), "");
    central_->Send("pd-start 5000 1");
    const std::string granted = "ProcessStartPDResp: PD service of Peripheral 5000 active";
    ASSERT_TRUE(Shown(*a, granted, 1, kWaitMs) && Shown(*b, granted, 1, kWaitMs)) << a->Output();

    // The two sides hold the same model before the hand-over.
    const auto sums = MidnightChecksums(*a, *b);
    ASSERT_NE(sums.first, "") << a->Output() << "----\n" << b->Output();
    EXPECT_EQ(sums.first, sums.second);

    // The node manager of side A asks for maintenance mode (class 6, type 19, {side A}).
    const size_t qtfFrom = QtfReceived(34).size();
    const int nullStates = Count(*b, "state set to QTF_NULL");
    sim_->Send("send " + std::to_string(kHandleA) + " 6 19 01000000");
    // The steps wait only for the answers of the peers, not for clock ticks.
    const std::string complete = "Maintenance mode complete on side A";
    ASSERT_TRUE(Shown(*a, complete, 1, kWaitMs) && Shown(*b, complete, 1, kWaitMs)) << a->Output() << "----\n"
                                                                                    << b->Output();
    // Peripheral 5000 closed at the central controller for MRD 1, once for the pair (behind the sub-header of
    // type 1).
    const std::string closed = central_->WaitFor("@ recv 130 54 ");
    EXPECT_EQ(closed.substr(closed.rfind(' ') + 1), "0300010000000000881301000100000000000000");
    // QTF side B put into maintenance mode, then side A out of it.
    const std::vector<std::string> mm = QtfReceived(34);
    ASSERT_EQ(mm.size(), qtfFrom + 2) << qtf_->Output();
    EXPECT_EQ(mm[qtfFrom], "88130000000000008813000001000000");
    EXPECT_EQ(mm[qtfFrom + 1], "88130000010000008813000000000000");

    // Side A (maintained) shuts down with 100008; side B hands the peripheral over to QTF side B.
    EXPECT_EQ(a->WaitExit(), static_cast<int>(100008 & 0xFF)) << a->Output();
    for (const char* line :
         {"Maintenance mode side A, Peripheral 5000 active side A, sending state to side B",
          "Maintenance mode complete on side A, continuing service on this side"}) {
        EXPECT_EQ(Count(*b, line), 1) << line << "\n" << b->Output();
    }
    EXPECT_EQ(Count(*a, "Maintenance mode complete on side A, shutting down service"), 1) << a->Output();
    // Side B sent the maintenance-mode state message (35) for QTF side B to the QTF (handle 50).
    EXPECT_NE(sim_->WaitFor("pair-copy 21 50 10 35"), "") << sim_->Output();

    // Side B carries on alone: its output now reaches the QTF and the router, and its model still changes.
    const size_t pings = static_cast<size_t>(Count(*central_, "@ recv 130 24 21 "));
    for (int tick = 1; tick <= 35 && static_cast<size_t>(Count(*central_, "@ recv 130 24 21 ")) == pings;
         ++tick) {
        if (tick % 5 == 0) {
            ASSERT_NE(qtf_->Ask("send 13 5000", "@ sent 13 "), "") << qtf_->Output();
        }
        ASSERT_TRUE(Tick());
        Shown(*central_, "@ recv 130 24 21 ", static_cast<int>(pings) + 1, 50);
    }
    EXPECT_GT(static_cast<size_t>(Count(*central_, "@ recv 130 24 21 ")), pings) << central_->Output();
    EXPECT_EQ(Count(*b, "state set to QTF_NULL"), nullStates) << b->Output();

    sim_->Send("out-of-service " + std::to_string(kHandleB));
    b->WaitExit();
}

}  // namespace maintenance_mode_node_test_local
