// A peripheral's QTF link end to end: xrb-sim, central-sim (a peripheral row in the download), qtf-sim (the
// peripheral's QTF, answering by script: idle and set-active requests at once, the configuration series at
// its end message) and qvo-tvl as processes. The peripheral and its QTF are of client type 13 (an IVR). The
// configured peripheral selects QTF side A, sends a counted idle request, on the OK acknowledgement the
// configuration series, then set-active, and reaches QTF_ACTIVE; when the QTF falls silent the link leaves
// service and restarts with a new counted idle request.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "config/decoders/config_rows_test_support.h"
#include "node_clock.h"
#include "node_registry.h"
#include "platform/byte_order.h"
#include "platform/clock.h"
#include "platform/machine/temp_dir.h"
#include "qtf_node_peers.h"
#include "xrb-sim/xrb_sim_fixture.h"

namespace qtf_link_node_test_local {

using config_rows_test::Row;
using xrbsim::ChildProcess;
using xrbsim::XrbSimProcess;

constexpr const char* kBase = "HZX\\kq1";
constexpr int kHandleA = qtf_node_peers::kControllerHandle;
using qtf_node_peers::kAgentHandle;
using qtf_node_peers::kQtfHandle;

struct Received {
    int type = 0;
    std::string body;
};

class QtfLinkNodeTest : public testing::Test {
  protected:
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(qtf_node_peers::Start(
            node_.Path(), kBase, std::vector<std::string>{"--tick-ms", "0", "--log-messages"}, 13, &sim_,
            &central_, &qtf_));
    }
    void TearDown() override {
        if (qtf_) qtf_->Send("exit");
        if (central_) central_->Send("exit");
    }
    std::unique_ptr<ChildProcess> StartController(const node_registry::ControllerRegistry& registry = {}) {
        return qtf_node_peers::StartController(machine_.Path(), kBase, *sim_, false, registry);
    }
    bool Tick() { return node_clock::Tick(*sim_, kHandleA, &now_); }
    static int Count(ChildProcess& p, const std::string& text) { return node_clock::Count(p, text); }
    // One tick a second until `p` shows `text` `times` times (at most `limit` ticks, 100 ms each).
    bool TickUntil(ChildProcess& p, const std::string& text, int times, int limit) {
        return node_clock::TickUntil(*sim_, kHandleA, &now_, {&p}, text, times, limit) > 0;
    }
    // One tick a second, the QTF's heartbeat every 5 of them (it keeps the link active), until central-sim
    // has one more router ping (class 130, type 24): at most `limit` ticks, and after the last one the
    // fixture's wait limit, as a loaded machine may still be taking the ticks sent.
    bool NextPing(int limit) {
        const std::string ping = "@ recv 130 24 ";
        int tick = 0;
        bool heard = true;
        const int took = node_clock::TickUntil(
            *sim_, kHandleA, &now_, {central_.get()}, ping, Count(*central_, ping) + 1, limit, [&] {
                if (++tick % 5 == 0 && qtf_->Ask("send 13 5000", "@ sent 13 ").empty()) heard = false;
            });
        return heard && took > 0;
    }
    // Waits (bounded by the fixture's wait limit) until `p` shows `text` at least `times` times → the count.
    static int CountWhenShown(ChildProcess& p, const std::string& text, int times) {
        for (const auto until = std::chrono::steady_clock::now() + xrbsim::kWaitLimit;
             Count(p, text) < times && std::chrono::steady_clock::now() < until;)
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        return Count(p, text);
    }
    // The class-10 messages qtf-sim received, in order.
    std::vector<Received> QtfReceived() const {
        std::vector<Received> out;
        std::ifstream in(node_.Path() + "/qtf.rec");
        for (std::string line; std::getline(in, line);) {
            int messageClass = 0, source = 0, flags = 0, length = 0;
            Received r;
            char body[9000] = {};
            if (std::sscanf(line.c_str(), "recv %d %d %d %d %d %8999s", &messageClass, &r.type, &source,
                            &flags, &length, body) < 5 ||
                messageClass != 10)
                continue;
            r.body = body;
            out.push_back(r);
        }
        return out;
    }

    platform::TempDir node_{"qvo-qtf-node"};
    platform::TempDir machine_{"qvo-side-a"};
    std::unique_ptr<XrbSimProcess> sim_;
    std::unique_ptr<ChildProcess> central_;
    std::unique_ptr<ChildProcess> qtf_;
    uint64_t now_ = platform::FileTimeNow();
};

TEST_F(QtfLinkNodeTest, AConfiguredPeripheralBringsItsQtfUpAndRestartsItWhenTheQtfFallsSilent) {
    auto qvo = StartController();
    ASSERT_NE(qvo, nullptr) << sim_->Output();
    ASSERT_TRUE(TickUntil(*qvo, "QVOInput: initialised with a fresh model", 1, 100)) << qvo->Output();
    sim_->Send("send " + std::to_string(kHandleA) + " 3 132 010000000100000001000000");  // VKT in service
    ASSERT_TRUE(TickUntil(*qvo, "QVOInput: configuration complete", 1, 20)) << qvo->Output();
    ASSERT_TRUE(TickUntil(*qvo, "Peripheral 5000 state set to QTF_ACTIVE on side SideA.", 1, 40))
        << qvo->Output() << "----\n"
        << qtf_->Output();

    const std::vector<Received> received = QtfReceived();
    ASSERT_GE(received.size(), 3u) << qtf_->Output();
    // QTF_SET_IDLE_REQ: peripheral 5000, side A, transaction 1.
    EXPECT_EQ(received[0].type, 10);
    EXPECT_EQ(received[0].body, "881300000100000001000000");
    // The configuration series: begin (0x8001), DeviceConfigData, every kind in order, the end message.
    std::vector<int> kinds;
    for (const Received& r : received) {
        if (r.type != 8) continue;
        EXPECT_EQ(r.body.substr(0, 16), "8813000001000000") << r.body;
        kinds.push_back(std::stoi(r.body.substr(16, 2), nullptr, 16));
    }
    EXPECT_EQ(kinds,
              (std::vector<int>{1, 2, 13, 16, 17, 5, 3, 14, 15, 21, 6, 9, 4, 8, 11, 22, 23, 24, 25, 0}));
    EXPECT_EQ(received[1].body,
              "88130000010000000100000001000000"
              "01800000");
    // QTF_SET_ACTIVE_REQ last: side A, no heartbeat on the command line.
    EXPECT_EQ(received.back().type, 9);
    EXPECT_EQ(received.back().body, "8813000001000000ffffffff");

    // The QTF falls silent: after the active time-out the link leaves service and starts again.
    ASSERT_NE(qtf_->Ask("silent on", "@ ok silent on"), "");
    const size_t before = QtfReceived().size();
    const size_t fromLine = qtf_->LineCount();
    const std::string restart = "Peripheral 5000 state set to QTF_NULL on side SideA.";
    ASSERT_TRUE(TickUntil(*qvo, restart, Count(*qvo, restart) + 1, 40)) << qvo->Output();
    EXPECT_EQ(Count(*qvo, "QTF active time-out of peripheral 5000: nothing heard from its QTF."), 1)
        << qvo->Output();
    // qtf-sim records what it receives on its own time: wait for the new idle request.
    ASSERT_NE(qtf_->WaitFor("@ recv 10 10 ", nullptr, fromLine), "") << qtf_->Output();
    const std::vector<Received> after = QtfReceived();
    ASSERT_GT(after.size(), before);
    EXPECT_EQ(after[before].type, 10);
    EXPECT_EQ(after[before].body, "881300000100000002000000");
}

// A QTF whose generic data has no "PeripheralID" drives no peripheral: the controller names the missing value
// in one line, and the configured peripheral says once that it has no QTF, however long its supervision goes
// on (every second).
TEST_F(QtfLinkNodeTest, AQtfWithoutItsPeripheralIdIsNamedOnceAndItsPeripheralSaysSoOnce) {
    node_registry::ControllerRegistry registry;
    registry.qtfPeripheralID = false;
    auto qvo = StartController(registry);
    ASSERT_NE(qvo, nullptr) << sim_->Output();
    ASSERT_TRUE(TickUntil(*qvo, "QVOInput: initialised with a fresh model", 1, 100)) << qvo->Output();
    sim_->Send("send " + std::to_string(kHandleA) + " 3 132 010000000100000001000000");  // VKT in service
    ASSERT_TRUE(TickUntil(*qvo, "QVOInput: configuration complete", 1, 20)) << qvo->Output();
    const std::string noQtf = "Peripheral 5000 has no QTF control block: its QTF link is not started.";
    ASSERT_TRUE(TickUntil(*qvo, noQtf, 1, 40)) << qvo->Output();
    EXPECT_FALSE(TickUntil(*qvo, noQtf, 2, 10)) << qvo->Output();
    EXPECT_EQ(
        Count(*qvo, std::string("QTF 1: the registry key SOFTWARE\\Velmora Systems, Inc.\\") + kBase +
                        "\\KQ\\CurrentVersion\\QTFS\\qtf1\\GenericData has no \"PeripheralID\" value: the "
                        "QTF drives no peripheral until it names one."),
        1)
        << qvo->Output();
    EXPECT_EQ(Count(*qvo, "state set to QTF_IDLE"), 0) << qvo->Output();
    EXPECT_EQ(QtfReceived().size(), 0u);
}

// A clock tick far from the last one (at the end of the clock, a year ahead) and then the node's normal ticks
// again, or a clock that stays where it jumped: the ticks that jump are traced and not given to the timers,
// and the periodic work of the controller goes on: the router ping (class 130, type 24, every 30 seconds of
// ticks while the link is active) still comes.
TEST_F(QtfLinkNodeTest, AClockJumpDoesNotStopThePeriodicWorkOfTheController) {
    auto qvo = StartController();
    ASSERT_NE(qvo, nullptr) << sim_->Output();
    ASSERT_TRUE(TickUntil(*qvo, "QVOInput: initialised with a fresh model", 1, 100)) << qvo->Output();
    sim_->Send("send " + std::to_string(kHandleA) + " 3 132 010000000100000001000000");  // VKT in service
    ASSERT_TRUE(TickUntil(*qvo, "QVOInput: configuration complete", 1, 20)) << qvo->Output();
    ASSERT_TRUE(TickUntil(*qvo, "Peripheral 5000 state set to QTF_ACTIVE on side SideA.", 1, 40))
        << qvo->Output() << "----\n"
        << qtf_->Output();
    ASSERT_TRUE(NextPing(40)) << central_->Output();
    const uint64_t kYear = 365ull * 24 * 3600 * node_clock::kSecond;
    // A tick at the end of the clock, then the node's ticks again; a tick a year ahead, then the node's ticks
    // again; a clock that jumps a year ahead and stays there (its ticks go on from the jump).
    const struct {
        uint64_t jump;
        bool stays;
        int traces;  // the ticks not given to the timers: the jump, and the return unless the clock stays
    } jumps[] = {{UINT64_MAX, false, 2}, {now_ + kYear, false, 2}, {now_ + kYear, true, 1}};
    int traces = 0;
    for (const auto& c : jumps) {
        SCOPED_TRACE(testing::Message() << c.jump << (c.stays ? " (stays)" : ""));
        ASSERT_TRUE(node_clock::TickAt(*sim_, kHandleA, c.jump));
        if (c.stays) now_ = c.jump;
        traces += c.traces;
        ASSERT_TRUE(NextPing(40)) << "no router ping after the jump\n" << central_->Output() << qvo->Output();
        EXPECT_EQ(CountWhenShown(*qvo, "ClockTick: tick ", traces), traces) << qvo->Output();
    }
}

// A clock a year ahead for three ticks, then back to the node's ticks: the QTF link stays active through it
// (no active time-out for time that did not pass), the router ping comes again after the return (the
// periodic timers keep their period), and once the QTF goes silent its active time-out comes after the
// silence counted on the clock that came back.
TEST_F(QtfLinkNodeTest, AClockAheadForSeveralTicksThenBackKeepsThePeriodsAndTheTimeOuts) {
    auto qvo = StartController();
    ASSERT_NE(qvo, nullptr) << sim_->Output();
    ASSERT_TRUE(TickUntil(*qvo, "QVOInput: initialised with a fresh model", 1, 100)) << qvo->Output();
    sim_->Send("send " + std::to_string(kHandleA) + " 3 132 010000000100000001000000");  // VKT in service
    ASSERT_TRUE(TickUntil(*qvo, "QVOInput: configuration complete", 1, 20)) << qvo->Output();
    const std::string active = "Peripheral 5000 state set to QTF_ACTIVE on side SideA.";
    ASSERT_TRUE(TickUntil(*qvo, active, 1, 40)) << qvo->Output() << "----\n" << qtf_->Output();
    ASSERT_TRUE(NextPing(40)) << central_->Output();
    const std::string leaves = "Peripheral 5000 state set to QTF_NULL";
    const int left = Count(*qvo, leaves);
    const uint64_t kYear = 365ull * 24 * 3600 * node_clock::kSecond;
    for (uint64_t k = 1; k <= 3; ++k)
        ASSERT_TRUE(node_clock::TickAt(*sim_, kHandleA, now_ + kYear + k * node_clock::kSecond));
    // The return, taken by the controller (its second jump trace) before the pings are counted: a ping the
    // ticks ahead gave is no ping after the return.
    ASSERT_TRUE(Tick());
    const auto jump = [](const std::string& line) {
        return line.find("ClockTick: tick ") != std::string::npos;
    };
    size_t first = 0;
    ASSERT_FALSE(qvo->WaitUntil(jump, &first).empty()) << qvo->Output();
    ASSERT_FALSE(qvo->WaitUntil(jump, nullptr, first + 1).empty()) << qvo->Output();
    // Within two periods of the ping after the return.
    ASSERT_TRUE(NextPing(70)) << "no router ping after the return\n" << central_->Output() << qvo->Output();
    EXPECT_EQ(Count(*qvo, leaves), left) << qvo->Output();
    EXPECT_EQ(CountWhenShown(*qvo, "ClockTick: tick ", 2), 2) << qvo->Output();  // the jump and the return
    // The QTF goes silent: its active time-out ends the link.
    ASSERT_TRUE(TickUntil(*qvo, leaves, left + 1, 90)) << qvo->Output();
}

}  // namespace qtf_link_node_test_local
