// Maintenance mode end to end on a duplex pair: xrb-sim orders the input of qvo-tvl side A and side B and
// sends the pair's output once, central-sim configures an agent peripheral (client type 30), grants its
// peripheral-data service and answers the peripheral-closed request, and qtf-sim (the peripheral's QTF, both
// of its sides in service) acknowledges the maintenance-mode requests. After equal model checksums, the node
// manager's request to maintain side A runs on both sides: the peripheral is closed at the central
// controller, maintenance mode is activated on QTF side B and de-activated on side A, the state is handed to
// side B, and side A ends with 100008 while side B carries on with the QTF active on its side. An agent
// logged in on the peripheral reaches QTF side B with its login and its final state.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "qtf_duplex_node_fixture.h"

namespace maintenance_mode_node_test_local {

using namespace qtf_duplex_test;

class MaintenanceModeNodeTest : public QtfDuplexNodeFixture {
  protected:
    // Both sides up, the peripheral active on QTF side A with its side B in service too, the peripheral's PD
    // service granted, the configuration series no longer answered (the hand-over sends it again to an
    // active QTF), and the maintenance-mode requests and the peripheral-closed request answered from now on.
    void StartPairForMaintenance(std::unique_ptr<ChildProcess>* a, std::unique_ptr<ChildProcess>* b) {
        *a = StartSide(machineA_, kHandleA, "A");
        ASSERT_NE(*a, nullptr) << sim_->Output();
        *b = StartSide(machineB_, kHandleB, "B");
        ASSERT_NE(*b, nullptr) << sim_->Output();
        ASSERT_TRUE(TickUntil({a->get(), b->get()}, "QVOInput: initialised with a", 1, 100))
            << (*a)->Output() << "----\n"
            << (*b)->Output();
        sim_->Send("send " + std::to_string(kHandleA) + " 3 132 010000000100000001000000");  // VKT in service
        ASSERT_TRUE(
            TickUntil({a->get(), b->get()}, "Peripheral 5000 state set to QTF_ACTIVE on side SideA.", 1, 60))
            << (*a)->Output() << "----\n"
            << (*b)->Output();
        sim_->Send("send " + std::to_string(kHandleA) + " 6 6 000000003200000001000000");
        ASSERT_NE(qtf_->Ask("config-ack none", "@ ok config-ack none"), "");
        ASSERT_NE(qtf_->Ask("ack 34 ok", "@ ok ack 34 ok"), "");
        ASSERT_NE(central_->Ask("closed-ack on", "@ ok closed-ack on"), "");
        central_->Send("pd-start 5000 1");
        ASSERT_TRUE(Shown(**a, kGranted, 1, kWaitMs) && Shown(**b, kGranted, 1, kWaitMs)) << (*a)->Output();
    }
    // The node manager of side A asks for maintenance mode (class 6, type 19, {side A}); both sides report
    // it complete for side A.
    void MaintainSideA(ChildProcess& a, ChildProcess& b) {
        sim_->Send("send " + std::to_string(kHandleA) + " 6 19 01000000");
        // The steps wait only for the answers of the peers, not for clock ticks.
        const std::string complete = "Maintenance mode complete on side A";
        ASSERT_TRUE(Shown(a, complete, 1, kWaitMs) && Shown(b, complete, 1, kWaitMs))
            << a.Output() << "----\n"
            << b.Output();
    }
    static constexpr const char* kGranted = "ProcessStartPDResp: PD service of Peripheral 5000 active";
};

TEST_F(MaintenanceModeNodeTest, TheMaintainedSideHandsOverAndEndsWhileTheOtherCarriesOn) {
    std::unique_ptr<ChildProcess> a, b;
    ASSERT_NO_FATAL_FAILURE(StartPairForMaintenance(&a, &b));

    // The two sides hold the same model before the hand-over.
    const auto sums = MidnightChecksums(*a, *b);
    ASSERT_NE(sums.first, "") << a->Output() << "----\n" << b->Output();
    EXPECT_EQ(sums.first, sums.second);

    const size_t qtfFrom = QtfReceived(34).size();
    const int nullStates = Count(*b, "state set to QTF_NULL");
    ASSERT_NO_FATAL_FAILURE(MaintainSideA(*a, *b));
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

// An agent logged in on the peripheral is handed over with it: when maintenance mode is activated on QTF
// side B the agent's LOG_IN request (reason 50100) goes to the QTF, and with the state its final request,
// each a CSTA message (QTF type 7) under a QVO invoke id of its own.
TEST_F(MaintenanceModeNodeTest, ALoggedInAgentIsHandedToTheOtherSidesQtf) {
    std::unique_ptr<ChildProcess> a, b;
    ASSERT_NO_FATAL_FAILURE(StartPairForMaintenance(&a, &b));
    KeepQtfAlive();
    // Agent 1001 becomes temporary agent -1000 at extension 2001 and logs in to skill group 12.
    central_->Send("temp-ids 5000 -1000 -1999");
    ASSERT_NE(central_->WaitFor("@ sent pd 21 "), "") << central_->Output();
    central_->Send("pd-start 5000 1");
    ASSERT_TRUE(TickUntil({a.get(), b.get()}, kGranted, 2, 40)) << a->Output() << "----\n" << b->Output();
    qtf_->Send("agent-device 5000 1001 2001 SEP2001;x T1");
    ASSERT_TRUE(TickUntil({central_.get()}, "@ agent-record 24 5000 -1000 ", 1, 20)) << central_->Output();
    qtf_->Send("agent-state 5000 1001 12 0");
    ASSERT_TRUE(TickUntil({central_.get()}, "@ agent-record 24 5000 -1000 ", 3, 20)) << central_->Output();
    const auto sums = MidnightChecksums(*a, *b);
    ASSERT_NE(sums.first, "") << a->Output() << "----\n" << b->Output();
    EXPECT_EQ(sums.first, sums.second);

    const size_t from = QtfReceived(7).size();
    const size_t simFrom = sim_->LineCount();
    ASSERT_NO_FATAL_FAILURE(MaintainSideA(*a, *b));
    EXPECT_EQ(a->WaitExit(), static_cast<int>(100008 & 0xFF)) << a->Output();
    EXPECT_NE(sim_->WaitFor("pair-copy 21 50 10 35"), "") << sim_->Output();
    // The QTF received the agent's LOG_IN request (its id "1001", reason 50100, the first QVO invoke id of
    // the invocation map, 0xF0000000) from the pair while side A still spoke for it.
    std::vector<std::string> requests;
    const std::vector<std::string> csta = QtfReceived(7);
    for (size_t i = from; i < csta.size(); ++i)
        if (csta[i].find("31303031") != std::string::npos) requests.push_back(csta[i]);
    ASSERT_EQ(requests.size(), 1u) << qtf_->Output();
    EXPECT_NE(requests[0].find("b4c30000"), std::string::npos) << requests[0];
    // {peripheral 5000, class 8, type 49 (set agent state), invoke id 0xF0000000}
    EXPECT_NE(requests[0].find("881308003100000000f0"), std::string::npos) << requests[0];
    // Side B sent the same LOG_IN request and then, with the state, the agent's final request to the QTF
    // ahead of the state message (35), as the node shows its copies.
    std::vector<std::string> fromB;
    const std::vector<std::string> lines = sim_->Lines();
    for (size_t i = simFrom; i < lines.size(); ++i)
        if (lines[i] == "pair-copy 21 50 10 7" || lines[i] == "pair-copy 21 50 10 35")
            fromB.push_back(lines[i]);
    EXPECT_EQ(fromB, (std::vector<std::string>{"pair-copy 21 50 10 7", "pair-copy 21 50 10 7",
                                               "pair-copy 21 50 10 35"}))
        << sim_->Output();

    sim_->Send("out-of-service " + std::to_string(kHandleB));
    b->WaitExit();
}

}  // namespace maintenance_mode_node_test_local
