// A peripheral's QTF link end to end on a duplex pair: xrb-sim orders the input of qvo-tvl side A and side B
// and sends the pair's output once (--pair-output-once), central-sim configures a peripheral, and qtf-sim
// (the peripheral's QTF, answering the idle and set-active requests and the end of the configuration series
// at once) hears one copy of each request. Both sides select QTF side A, send the counted idle request, the
// configuration series and set-active, and reach QTF_ACTIVE; the router ping reaches central-sim every 30
// seconds of clock ticks; when the QTF falls silent both sides run the out-of-service cascade and restart
// the link, the next counted idle request going to the other QTF side. The model checksums of the two sides
// (trace mask bit 0x80) are equal along the way.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "qtf_duplex_node_fixture.h"

namespace qtf_link_duplex_node_test_local {

using namespace qtf_duplex_test;

class QtfLinkDuplexNodeTest : public QtfDuplexNodeFixture {};

TEST_F(QtfLinkDuplexNodeTest, BothSidesBringTheQtfUpPingTheRouterAndRestartTheLinkOnTheOtherSide) {
    std::unique_ptr<ChildProcess> a, b;
    ASSERT_NO_FATAL_FAILURE(StartBothSides(&a, &b));
    sim_->Send("send " + std::to_string(kHandleA) + " 3 132 010000000100000001000000");  // VKT in service
    ASSERT_TRUE(TickUntil({a.get(), b.get()}, "QVOInput: configuration complete", 1, 20))
        << a->Output() << "----\n"
        << b->Output();
    const std::string active = "Peripheral 5000 state set to QTF_ACTIVE on side SideA.";
    ASSERT_TRUE(TickUntil({a.get(), b.get()}, active, 1, 40)) << a->Output() << "----\n" << b->Output();
    // The configuration ended with the same model on both sides.
    auto configured = [](ChildProcess& p) {
        const std::string line = p.WaitUntil([](const std::string& l) {
            return l.find("configuration complete, model checksum") != std::string::npos;
        });
        return line.empty() ? line : line.substr(line.find("checksum"));
    };
    const std::string configuredA = configured(*a);
    ASSERT_NE(configuredA, "") << a->Output();
    EXPECT_EQ(configuredA, configured(*b));

    // The QTF heard each request once: one counted idle request (transaction 1) to side A, one configuration
    // series ending in its end message, one set-active request.
    EXPECT_EQ(QtfReceived(10), std::vector<std::string>{"881300000100000001000000"}) << qtf_->Output();
    const std::vector<std::string> series = QtfReceived(8);
    ASSERT_FALSE(series.empty());
    EXPECT_EQ(series.front(),
              "88130000010000000100000001000000"
              "01800000");
    EXPECT_EQ(series.back().substr(0, 18), "881300000100000000");
    EXPECT_EQ(QtfReceived(9), std::vector<std::string>{"8813000001000000ffffffff"});

    // The router ping: a peripheral-data message (class 130, type 24) to the central controller every 30
    // seconds of clock ticks while the link is active (the QTF's heartbeat every 5 seconds keeps it so);
    // side A sends it for the pair. The ticks between two pings are counted in the pair's input, up to the
    // tick that brought each ping, however late central-sim shows it.
    // (The KQ-wide controller table goes as a type 24 message too, once, with a body of its own length.)
    const std::string ping = "@ recv 130 24 20 28 ";
    for (int tick = 1; tick <= 75 && Count(*central_, ping) < 2; ++tick) {
        if (tick % 5 == 0) {
            ASSERT_NE(qtf_->Ask("send 13 5000", "@ sent 13 "), "") << qtf_->Output();
        }
        const int before = Count(*central_, ping);
        ASSERT_TRUE(Tick());
        Shown(*central_, ping, before + 1, 100);
    }
    ASSERT_TRUE(Shown(*central_, ping, 2, kWaitMs)) << central_->Output() << a->Output();
    // (xrb-sim's lines come on a pipe of their own: they may follow central-sim's.)
    ASSERT_TRUE(Shown(*sim_, "routed 20 30 130 24", 3, kWaitMs)) << sim_->Output();
    std::vector<long> pingTimes;
    for (const auto& line : sim_->Lines()) {
        int from = 0, to = 0, c = 0, t = 0, sequence = 0, flags = 0, priority = 0, length = 0;
        long vtime = 0;
        if (std::sscanf(line.c_str(), "data %d %d %d %d %ld %d %d %d %d", &from, &to, &c, &t, &vtime,
                        &sequence, &flags, &priority, &length) == 9 &&
            from == kHandleA && to == kAgentHandle && c == 130 && t == 24 && length == 28)
            pingTimes.push_back(vtime);
    }
    ASSERT_EQ(pingTimes.size(), 2u) << sim_->Output();
    EXPECT_EQ(TicksBetween(pingTimes[0], pingTimes[1]), 30) << sim_->Output();
    EXPECT_EQ(Count(*central_, ping), 2) << "one copy per ping";
    // Behind the sub-header (type 2), the peripheral table (10) for peripheral 5000 of controller 7: record
    // 5000, element 34 (media routing domain 1), element 2 (peripheral mode 0), end of record, end of table.
    const std::string report = central_->WaitFor(ping);
    EXPECT_EQ(report.substr(report.rfind(' ') + 1),
              "0300020000000000000007008813010a0a00a581881362014200feff");

    // QTF side B comes into service too (its client status into the pair's input).
    sim_->Send("send " + std::to_string(kHandleA) + " 6 6 000000003200000001000000");
    // The QTF falls silent: after the active time-out both sides leave service (side A is idled without a
    // count) and restart the link: the new counted idle request goes to QTF side B.
    ASSERT_NE(qtf_->Ask("silent on", "@ ok silent on"), "");
    const std::string down = "QTF active time-out of peripheral 5000: nothing heard from its QTF.";
    ASSERT_TRUE(TickUntil({a.get(), b.get()}, down, 1, 40)) << a->Output();
    ASSERT_TRUE(TickUntil({qtf_.get()}, "@ recv 10 10 ", 3, 40)) << qtf_->Output() << a->Output();
    const std::vector<std::string> idles = QtfReceived(10);
    ASSERT_EQ(idles.size(), 3u) << qtf_->Output();
    EXPECT_EQ(idles[1], "8813000001000000ffffffff");  // side A left uncounted
    EXPECT_EQ(idles[2], "881300000000000002000000");  // side B, transaction 2

    // Both sides computed the same model: a router midnight from central-sim reaches both at one point of
    // their input and each traces its checksum after it.
    const auto sums = MidnightChecksums(*a, *b);
    ASSERT_NE(sums.first, "") << a->Output() << "----\n" << b->Output();
    EXPECT_EQ(sums.first, sums.second) << a->Output() << "----\n" << b->Output();

    sim_->Send("out-of-service " + std::to_string(kHandleB));
    sim_->Send("out-of-service " + std::to_string(kHandleA));
    a->WaitExit();
    b->WaitExit();
}

// When side B of the pair goes out of service, the remaining side takes every QTF as gone on the partner's
// side: peripheral 5000, active on QTF side A, then losing QTF side A too, has no QTF side left to select and
// idles side A without starting its link anywhere (no idle request names QTF side B).
TEST_F(QtfLinkDuplexNodeTest, APeripheralNeverSelectsTheQtfSideOfTheGonePartner) {
    std::unique_ptr<ChildProcess> a, b;
    ASSERT_NO_FATAL_FAILURE(StartBothSides(&a, &b));
    KeepQtfAlive();
    sim_->Send("send " + std::to_string(kHandleA) + " 3 132 010000000100000001000000");  // VKT in service
    ASSERT_TRUE(
        TickUntil({a.get(), b.get()}, "Peripheral 5000 state set to QTF_ACTIVE on side SideA.", 1, 60))
        << a->Output() << "----\n"
        << b->Output();
    // The QTF's client status into the pair's input: {side A flag, handle 50, 1 in / 2 out of service}.
    const auto qtfStatus = [&](const char* sideA, const char* status) {
        sim_->Send("send " + std::to_string(kHandleA) + " 6 6 " + sideA + "32000000" + status);
    };
    qtfStatus("00000000", "01000000");  // QTF side B in service

    // Side B of the pair goes; the XRB process reports it out of service to side A (side B, the pair's
    // handle 20, out of service).
    sim_->Send("out-of-service " + std::to_string(kHandleB));
    b->WaitExit();
    sim_->Send("send " + std::to_string(kHandleA) + " 6 6 000000001400000002000000");
    // QTF side A goes out of service: the link leaves it (an uncounted idle request to side A) and finds
    // no other side.
    const int idles = static_cast<int>(QtfReceived(10).size());
    qtfStatus("01000000", "02000000");
    ASSERT_TRUE(TickUntil({qtf_.get()}, "@ recv 10 10 ", idles + 1, 40)) << qtf_->Output() << a->Output();
    // Past the QTF link's null time-out (10 seconds) and its retry delay: no request for QTF side B.
    for (int tick = 0; tick < 25; ++tick) ASSERT_TRUE(Tick());
    const std::vector<std::string> received = QtfReceived(10);
    ASSERT_EQ(received.size(), static_cast<size_t>(idles + 1)) << qtf_->Output();
    EXPECT_EQ(received.back(), "8813000001000000ffffffff") << qtf_->Output();

    sim_->Send("out-of-service " + std::to_string(kHandleA));
    a->WaitExit();
}

}  // namespace qtf_link_duplex_node_test_local
