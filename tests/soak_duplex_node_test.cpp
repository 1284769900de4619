// A busy duplex pair across a fail-over: qtf-sim, the QTF of peripheral 5000 (client type 30, routing client
// 44), logs agents in and offers many calls, some of them routed first by the router (central-sim); the
// peripheral's PD service is granted, so each ended call's termination record goes to the central
// controller. Side B, whose output goes out for the pair, is killed while calls are in flight (the peers are
// on side A's machine, which stays up); side A goes on alone and its output goes out; side B starts again
// and takes side A's model while more calls come and go. Every call's record reaches the central controller
// once, both sides hold the same records, and the sides end with the same model.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "central_rows.h"
#include "csta_private_data.h"
#include "reporting_node_support.h"

namespace soak_duplex_node_test_local {

using namespace qtf_duplex_test;

constexpr uint16_t kRoutingClient = 44;
constexpr int kAgents = 4;

using csta_private_data::Text;
using csta_private_data::Word;

// The extension of agent `n` (0 up), "2001" on.
std::string Extension(int n) {
    return std::to_string(2001 + n);
}

class SoakDuplexNodeTest : public reporting_node_support::ReportingPairFixture {
  protected:
    void SetUp() override {}  // the test starts the peers with the routing client
    // Side B's output goes out for the pair (its member first in the pair's order); the peers are on side
    // A's machine, which stays up.
    void StartNode() {
        ASSERT_NO_FATAL_FAILURE(
            qtf_node_peers::Start(node_.Path(), kBase,
                                  std::vector<std::string>{"--pair", "21,20", "--pair-output-once",
                                                           "--tick-ms", "0", "--log-messages"},
                                  30, &sim_, &central_, &qtf_, kRoutingClient));
        const config_rows_test::Row rc = central_rows::RoutingClientRow(kRoutingClient);
        ASSERT_NO_FATAL_FAILURE(Section(13, rc));
        ASSERT_NO_FATAL_FAILURE(Section(5, central_rows::SkillGroupRow(6001, 101)));
        for (int n = 0; n < kAgents; ++n)
            ASSERT_NO_FATAL_FAILURE(
                Section(1, central_rows::AgentRow(5001 + n, std::to_string(1001 + n), 6001)));
        ASSERT_NO_FATAL_FAILURE(StartGrantedPair());
        beforeTick_ = [this] { qtf_->Send("send 13 5000"); };
        ASSERT_NE(central_->Ask("router on", "@ ok router on"), "") << central_->Output();
        ASSERT_NE(central_->Ask("label 5551234", "@ ok label 5551234"), "") << central_->Output();
        ASSERT_TRUE(TickUntil({a_.get(), b_.get()}, "Routing client 44 of peripheral 5000 is active", 1, 40))
            << a_->Output();
    }
    // The QTF's route request of cross-reference id `xref` for the call `callID` at "5001".
    void RouteRequest(uint32_t xref, uint32_t callID) {
        const std::string hex = Word(3) + Word(xref) + Text("8005550100", 64) + Text("4085550111", 64) +
                                Word(callID) + Text("5001", 64) + Word(1) + Word(0) + "01000000" +
                                Word(0xFFFFFFFF) + Text("", 36);
        ASSERT_NE(qtf_->Ask("csta 5000 raw class=3 type=83 hex=" + hex, "@ sent 7 "), "") << qtf_->Output();
    }
    // How many route selects for `xref` qtf-sim received.
    size_t Selects(uint32_t xref) const {
        size_t n = 0;
        for (const std::string& body : QtfReceived(7))
            n += body.find("881307005400" + Word(5000) + Word(xref)) != std::string::npos ? 1 : 0;
        return n;
    }
    // Calls `first`, `first` + 1, ... (`count` of them), each offered to and answered by an agent in turn;
    // every other one routed by the router first. The events are sent; the test waits for none of them.
    void Offer(int first, int count) {
        std::vector<uint32_t> routed;
        for (int call = first; call < first + count; ++call) {
            if (call % 2 != 0) continue;
            ASSERT_NO_FATAL_FAILURE(
                RouteRequest(static_cast<uint32_t>(call + 90000), static_cast<uint32_t>(call)));
            routed.push_back(static_cast<uint32_t>(call + 90000));
        }
        ASSERT_TRUE(TickUntil(
            [&] {
                for (uint32_t xref : routed)
                    if (Selects(xref) == 0) return false;
                return true;
            },
            60))
            << qtf_->Output() << "----\n"
            << a_->Output();
        std::vector<std::string> lines;
        for (int call = first; call < first + count; ++call) {
            const std::string id = std::to_string(call);
            const std::string ext = Extension(call % kAgents);
            const std::string caller = "d2=555" + std::to_string(1000 + call);
            if (call % 2 == 0)  // the route dialogue ends at the switch
                lines.push_back("5000 raw class=6 type=87 hex=" + Word(3) +
                                Word(static_cast<uint32_t>(call + 90000)) + Word(0));
            lines.push_back("5000 delivered call=" + id + " dev=" + ext + " state=3 cause=22 " + caller +
                            " d3=8000");
            lines.push_back("5000 established call=" + id + " dev=" + ext + " state=3 cause=22 d1=" + ext +
                            " " + caller + " d3=8000");
        }
        Play(lines);
    }
    // Clears calls `first` ... `first` + `count` - 1.
    void Clear(int first, int count) {
        std::vector<std::string> lines;
        for (int call = first; call < first + count; ++call) {
            const std::string ext = Extension(call % kAgents);
            lines.push_back("5000 connection-cleared call=" + std::to_string(call) + " dev=" + ext +
                            " state=0 cause=22 d1=" + ext);
        }
        Play(lines);
    }
    void Play(const std::vector<std::string>& lines) {
        const std::string path = Script("play" + std::to_string(++scripts_) + ".csta", lines);
        ASSERT_NE(qtf_->Ask("csta-script " + path, "@ csta-script " + std::to_string(lines.size())), "")
            << qtf_->Output();
    }
    // The termination record side A traced for `call` (hex; empty: none).
    std::string Record(int call) {
        return qtf_node_peers::FirstRecord(*a_, "Peripheral::SendTerminationCallDetail(PID=5000 CID=" +
                                                    std::to_string(call) + ") - TCD of ");
    }
    // How often `record` is in the PD messages central-sim received.
    int AtCentral(const std::string& record) {
        int n = 0;
        for (const std::string& body : central_->Lines()) {
            if (body.rfind("@ recv 130 ", 0) != 0) continue;
            for (size_t at = body.find(record); at != std::string::npos; at = body.find(record, at + 1)) ++n;
        }
        return n;
    }
    // The calls `first` ... `last` whose record side A has not traced or the central controller has not
    // received, as text (empty: none).
    std::string Missing(int first, int last) {
        std::string missing;
        for (int call = first; call <= last; ++call) {
            const std::string record = Record(call);
            if (record.empty())
                missing += " " + std::to_string(call) + " (not traced)";
            else if (AtCentral(record) == 0)
                missing += " " + std::to_string(call);
        }
        return missing;
    }
    // Whether every call `first` ... `last` has its record at the central controller.
    bool AllAtCentral(int first, int last) {
        for (int call = first; call <= last; ++call) {
            const std::string record = Record(call);
            if (record.empty() || AtCentral(record) == 0) return false;
        }
        return true;
    }

    int scripts_ = 0;
};

TEST_F(SoakDuplexNodeTest, EveryCallsRecordReachesTheCentralSideOnceAcrossAFailOver) {
    ASSERT_NO_FATAL_FAILURE(StartNode());
    std::vector<std::string> agents;
    for (int n = 0; n < kAgents; ++n) {
        const std::string id = std::to_string(1001 + n);
        agents.push_back("agent-state 5000 " + id + " 101 0 ext=" + Extension(n));
        agents.push_back("agent-state 5000 " + id + " 101 3 ext=" + Extension(n));
    }
    ASSERT_NO_FATAL_FAILURE(SendFromQtf(agents, 4));

    // Both sides: calls 100-139 offered, the first 30 of them ended.
    ASSERT_NO_FATAL_FAILURE(Offer(100, 40));
    ASSERT_NO_FATAL_FAILURE(Clear(100, 30));
    ASSERT_TRUE(TickUntilSeen([&] { return AllAtCentral(100, 129); }, 60)) << Missing(100, 129);

    // Side B, whose output goes out, goes at once with calls 130-139 in flight; side A goes on alone, its
    // output going out now, and ends them, with more calls.
    b_->Kill();
    ASSERT_NE(sim_->WaitFor("lost " + std::to_string(kHandleB)), "") << sim_->Output();
    ASSERT_NO_FATAL_FAILURE(Offer(140, 20));
    ASSERT_NO_FATAL_FAILURE(Clear(130, 25));
    ASSERT_TRUE(TickUntilSeen([&] { return AllAtCentral(130, 154); }, 60)) << Missing(130, 154);

    // Side B starts again and takes side A's model while calls go on; its output goes out again.
    b_ = StartSide(machineB_, kHandleB, "B");
    ASSERT_NE(b_, nullptr) << sim_->Output();
    ASSERT_NO_FATAL_FAILURE(Offer(160, 20));
    ASSERT_TRUE(TickUntilSideBReceived(200)) << b_->Output();
    ASSERT_NO_FATAL_FAILURE(Clear(155, 25));
    ASSERT_TRUE(TickUntilSeen([&] { return AllAtCentral(155, 179); }, 60)) << Missing(155, 179);
    for (int i = 0; i < 6; ++i) ASSERT_TRUE(Tick());  // a later pass sends nothing again

    for (int call = 100; call < 180; ++call) {
        SCOPED_TRACE("call " + std::to_string(call));
        const std::string record = Record(call);
        ASSERT_FALSE(record.empty()) << a_->Output();
        EXPECT_EQ(AtCentral(record), 1);
        if (call >= 155) {
            EXPECT_EQ(qtf_node_peers::FirstRecord(*b_, "Peripheral::SendTerminationCallDetail(PID=5000 CID=" +
                                                           std::to_string(call) + ") - TCD of "),
                      record);
        }
    }
    const auto sums = MidnightChecksums(*a_, *b_);
    ASSERT_NE(sums.first, "") << a_->Output() << "----\n" << b_->Output();
    EXPECT_EQ(sums.first, sums.second) << a_->Output() << "----\n" << b_->Output();
    StopPair();
}

}  // namespace soak_duplex_node_test_local
