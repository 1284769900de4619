// A peripheral's service events end to end on a duplex pair: central-sim configures peripheral 5000 and
// receives its temporary agent ID range request; qtf-sim brings the QTF link up, then reports a reset of
// the peripheral's data (CSTA_OUT_OF_SERVICE, cause 40: the link stays up), the loss of the peripheral
// (cause 37: the link goes down and is restarted with a counted idle request to the QTF) and
// a reporting configuration with more third party services than a peripheral has (the QTF is dropped
// again). While the link is active the QTF's query of the active agents is answered. Both sides handle each
// event at one point of their input and keep equal model checksums.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "qtf_duplex_node_fixture.h"

namespace peripheral_service_events_node_test_local {

using namespace qtf_duplex_test;

class PeripheralServiceEventsNodeTest : public QtfDuplexNodeFixture {};

TEST_F(PeripheralServiceEventsNodeTest, ServiceEventsReachBothSidesAndTheirAnswersThePeers) {
    // The QTF's heartbeat goes with every tick: a loaded machine may still be taking ticks sent before the
    // link came up once the test sees it active, and a QTF silent for them would time out and restart the
    // link with a second idle request before the test's own events.
    KeepQtfAlive();
    std::unique_ptr<ChildProcess> a, b;
    ASSERT_NO_FATAL_FAILURE(StartBothSides(&a, &b));
    sim_->Send("send " + std::to_string(kHandleA) + " 3 132 010000000100000001000000");  // VKT in service
    ASSERT_TRUE(TickUntil({a.get(), b.get()}, "QVOInput: configuration complete", 1, 20))
        << a->Output() << "----\n"
        << b->Output();

    // The configured peripheral asks the central controller for a temporary agent ID range once: behind
    // the sub-header (VKT system 3, priority 2), the PD service peripheral ID 5000, two bytes not written,
    // transaction 1.
    const std::string tempID = central_->WaitFor("@ recv 130 20 ");
    ASSERT_NE(tempID, "") << central_->Output();
    EXPECT_EQ(tempID.substr(tempID.rfind(' ') + 1), "03000200000000008813000001000000");

    const std::string active = "Peripheral 5000 state set to QTF_ACTIVE on side SideA.";
    ASSERT_TRUE(TickUntil({a.get(), b.get()}, active, 1, 40)) << a->Output() << "----\n" << b->Output();
    ASSERT_EQ(QtfReceived(10).size(), 1u) << qtf_->Output() << a->Output();

    // The active QTF asks for the active agents: none is logged in, so the answer is the end message with
    // the peripheral ID alone, sent once for the pair.
    ASSERT_NE(qtf_->Ask("send 25 5000", "@ sent 25 "), "") << qtf_->Output();
    ASSERT_TRUE(Shown(*qtf_, "@ recv 10 27 ", 1, kWaitMs)) << qtf_->Output();
    EXPECT_EQ(QtfReceived(27), std::vector<std::string>{"88130000"}) << qtf_->Output();
    EXPECT_TRUE(QtfReceived(26).empty()) << qtf_->Output();

    // A reset of the peripheral's data: both sides raise the reset event; the link stays up.
    ASSERT_NE(qtf_->Ask("service-event out 5000 40", "@ sent 7 "), "") << qtf_->Output();
    ASSERT_TRUE(Shown(*a, "Peripheral 5000: its data objects are reset.", 1, kWaitMs)) << a->Output();
    ASSERT_TRUE(Shown(*b, "Peripheral 5000: its data objects are reset.", 1, kWaitMs)) << b->Output();
    EXPECT_EQ(Count(*a, "Peripheral 5000 is out of service"), 0);

    // The peripheral is lost: event 0x61080057, QTF_NULL, and the link restarts with the next counted idle
    // request (transaction 2) to QTF side A.
    // The QTF leaves the restarted link's idle request unanswered, so the link stays down.
    ASSERT_NE(qtf_->Ask("ack 10 none", "@ ok ack 10 none"), "") << qtf_->Output();
    ASSERT_NE(qtf_->Ask("service-event out 5000 37", "@ sent 7 "), "") << qtf_->Output();
    ASSERT_TRUE(Shown(*a, "Peripheral 5000 is out of service", 1, kWaitMs)) << a->Output();
    ASSERT_TRUE(Shown(*b, "Peripheral 5000 is out of service", 1, kWaitMs)) << b->Output();
    ASSERT_TRUE(Shown(*qtf_, "@ recv 10 10 ", 2, kWaitMs)) << qtf_->Output();
    const std::vector<std::string> idles = QtfReceived(10);
    ASSERT_GE(idles.size(), 2u);
    EXPECT_EQ(idles[1], "881300000100000002000000");

    // While the link is not active the QTF's reporting configuration is taken: 257 services is more than
    // a peripheral has.
    ASSERT_NE(qtf_->Ask("send 22 5000 2 257", "@ sent 22 "), "") << qtf_->Output();
    const std::string bad =
        "Peripheral::SetCSTAThirdPartyServicesSupported - Number of services provided 257";
    ASSERT_TRUE(Shown(*a, bad, 1, kWaitMs)) << a->Output();
    ASSERT_TRUE(Shown(*b, bad, 1, kWaitMs)) << b->Output();

    // The standby side did not answer the query too.
    EXPECT_EQ(QtfReceived(27).size(), 1u) << qtf_->Output();

    // Both sides computed the same model.
    const auto sums = MidnightChecksums(*a, *b);
    ASSERT_NE(sums.first, "") << a->Output() << "----\n" << b->Output();
    EXPECT_EQ(sums.first, sums.second) << a->Output() << "----\n" << b->Output();

    sim_->Send("out-of-service " + std::to_string(kHandleB));
    sim_->Send("out-of-service " + std::to_string(kHandleA));
    a->WaitExit();
    b->WaitExit();
}

}  // namespace peripheral_service_events_node_test_local
