// The router's clock end to end on a duplex pair: xrb-sim orders the input of qvo-tvl side A and side B,
// central-sim plays the central controller. After the configuration, central-sim sends a router time
// change, a new router midnight and a router time change across the router's day; each reaches the model
// of both sides at the same point of their input, and the model checksums of the two sides (traced with
// trace mask bit 0x80) are equal after each. A configuration the central controller already knows restarts
// the KQ-wide reporting with the router midnight's answer.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "node_clock.h"
#include "platform/byte_order.h"
#include "platform/clock.h"
#include "platform/machine/temp_dir.h"
#include "xrb-sim/xrb_sim_fixture.h"

namespace router_time_node_test_local {

using xrbsim::ChildProcess;
using xrbsim::XrbSimProcess;

constexpr const char* kBase = "HZX\\kq1";
constexpr int kHandleA = 20;
constexpr int kHandleB = 21;
constexpr int kAgentHandle = 30;
constexpr uint16_t kPhysicalID = 7;
constexpr uint64_t kSecond = 10000000ull;

uint32_t DosOf(uint64_t fileTime) {
    platform::CalendarTime cal;
    if (!platform::FileTimeToCalendar(fileTime, &cal)) return 0;
    return platform::PackDosDateTime(cal);
}

std::string HexWord(uint32_t value) {
    char text[16];
    std::snprintf(text, sizeof text, "%08X", value);
    return text;
}

class RouterTimeNodeTest : public testing::Test {
  protected:
    void SetUp() override {
        sim_ = std::make_unique<XrbSimProcess>(
            XRB_SIM_PROGRAM, node_.Path(),
            std::vector<std::string>{"--pair", "20,21", "--tick-ms", "0", "--log-messages"});
        ASSERT_TRUE(sim_->Started()) << sim_->Output();
        ASSERT_TRUE(xrbsim::WriteXrbNodeRegistry(node_.Path(), kBase, sim_->Port(), sim_->StatePort(),
                                                 {{"kqag", kAgentHandle}}));
        central_ = std::make_unique<ChildProcess>(
            CENTRAL_SIM_PROGRAM, std::vector<std::string>{"--runtime-dir", node_.Path(), "--base", kBase,
                                                          "--pcid", std::to_string(kPhysicalID)});
        ASSERT_EQ(central_->WaitFor("@ registered "), "@ registered 0x00000000 30") << central_->Output();
        ASSERT_NE(central_->WaitFor("@ recv 0 0 "), "") << central_->Output();
    }
    void TearDown() override {
        if (central_) central_->Send("exit");
    }
    // qvo-tvl as one side of the pair, with the trace mask bit 0x80 (the model checksum after each change).
    std::unique_ptr<ChildProcess> StartSide(const platform::TempDir& machine, int handle, const char* side) {
        if (!xrbsim::WriteXrbNodeRegistry(machine.Path(), kBase, sim_->Port(), sim_->StatePort(),
                                          {{"qvo", handle}, {"kqag", kAgentHandle}}))
            return nullptr;
        {
            std::ofstream out(machine.Path() + "/registry.reg", std::ios::app);
            out << "[SOFTWARE\\Velmora Systems, Inc.\\" << kBase
                << "\\KQ\\CurrentVersion\\Configuration\\StateTransfer]\n";
            char line[64];
            std::snprintf(line, sizeof line, "\"PairClientHandle\"=dword:%08X\n", kHandleA);
            out << line;
            out << "[SOFTWARE\\Velmora Systems, Inc.\\" << kBase
                << "\\LNQ\\CurrentVersion\\Library\\Processes\\qvo]\n";
            out << "\"LNQTraceMask\"=dword:00000080\n";
            if (!out) return nullptr;
        }
        auto qvo = std::make_unique<ChildProcess>(
            QVO_TVL_PROGRAM, std::vector<std::string>{"qvo", "CLEAN", "DUPLEX", side, machine.Path(), "3",
                                                      kBase, "/host", "kqhost", "/icid", "2"});
        if (sim_->WaitFor("started " + std::to_string(handle)).empty()) return nullptr;
        return qvo;
    }
    // One clock tick of the test's time (zone delta 0) into the pair's ordered input.
    bool Tick(uint64_t time) { return node_clock::TickAt(*sim_, kHandleA, time); }
    static bool Shows(ChildProcess& p, const std::string& text, size_t from = 0) {
        const auto lines = p.Lines();
        for (size_t i = from; i < lines.size(); ++i)
            if (lines[i].find(text) != std::string::npos) return true;
        return false;
    }
    bool TickUntil(const std::string& text, int limit) {
        for (int i = 0; i < limit; ++i) {
            if (!Tick(now_ += kSecond)) return false;
            const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(100);
            while (std::chrono::steady_clock::now() < until) {
                if (Shows(*a_, text) && Shows(*b_, text)) return true;
                std::this_thread::sleep_for(std::chrono::milliseconds(2));
            }
        }
        return false;
    }
    // The first line of `p` from line `from` on that holds `text`.
    static std::string Line(ChildProcess& p, const std::string& text, size_t from) {
        return p.WaitUntil([&](const std::string& line) { return line.find(text) != std::string::npos; },
                           nullptr, from);
    }
    static std::string After(const std::string& line, const std::string& marker) {
        const size_t at = line.find(marker);
        return at == std::string::npos ? std::string() : line.substr(at);
    }
    // Sends a control line to central-sim and waits until both sides traced the model checksum after
    // `what`; returns the two checksum texts.
    std::pair<std::string, std::string> Drive(const std::string& control, const std::string& what,
                                              std::pair<std::string, std::string>* halfHour = nullptr) {
        const size_t fromA = a_->LineCount(), fromB = b_->LineCount();
        const size_t from = central_->LineCount();
        central_->Send(control);
        EXPECT_NE(central_->WaitFor("@ sent ", nullptr, from), "") << central_->Output();
        const std::string marker = "QVOInput: " + what + " processed, model checksum ";
        const std::string lineA = Line(*a_, marker, fromA), lineB = Line(*b_, marker, fromB);
        EXPECT_NE(lineA, "") << a_->Output();
        EXPECT_NE(lineB, "") << b_->Output();
        if (halfHour != nullptr) {
            const std::string hh = "ProcessRouterTimeChangeInd: Router HH ";
            *halfHour = {After(Line(*a_, hh, fromA), "Router HH "),
                         After(Line(*b_, hh, fromB), "Router HH ")};
        }
        return {After(lineA, marker), After(lineB, marker)};
    }

    platform::TempDir node_{"qvo-router-time-node"};
    platform::TempDir machineA_{"qvo-side-a"}, machineB_{"qvo-side-b"};
    std::unique_ptr<XrbSimProcess> sim_;
    std::unique_ptr<ChildProcess> central_, a_, b_;
    uint64_t now_ = platform::FileTimeNow();
};

TEST_F(RouterTimeNodeTest, ARouterTimeChangeAndAMidnightReachBothSidesWithTheSameModel) {
    a_ = StartSide(machineA_, kHandleA, "A");
    ASSERT_NE(a_, nullptr) << sim_->Output();
    b_ = StartSide(machineB_, kHandleB, "B");
    ASSERT_NE(b_, nullptr) << sim_->Output();
    ASSERT_TRUE(TickUntil("QVOInput: initialised with a", 100)) << a_->Output() << "----\n" << b_->Output();
    // The VKT service of side A in service, both links connected: the configuration runs on both sides.
    sim_->Send("send " + std::to_string(kHandleA) + " 3 132 010000000100000001000000");
    ASSERT_NE(Line(*a_, "QVOInput: configuration complete", 0), "") << a_->Output();
    const std::string configured = Line(*b_, "QVOInput: configuration complete", 0);
    ASSERT_NE(configured, "") << b_->Output();

    // A router time change of the current time with an acknowledgement asked for.
    std::pair<std::string, std::string> hh;
    auto sums = Drive("time-change " + HexWord(DosOf(now_)) + " 5 0", "router time change", &hh);
    EXPECT_NE(sums.first, "");
    EXPECT_EQ(sums.first, sums.second) << "after the router time change";
    EXPECT_NE(sums.first.substr(sums.first.size() - 8), configured.substr(configured.size() - 8))
        << "the change reached the model";
    EXPECT_NE(hh.first, "");
    EXPECT_EQ(hh.first, hh.second) << "the half hour of both sides";
    // The acknowledgement (sub-header type 2): the value 5, the physical controller id, no interval change
    // (no peripherals).
    const std::string ack = central_->WaitFor("@ recv 129 37 ");
    EXPECT_EQ(After(ack, " 16 "), " 16 03000200000000000500000007000000") << central_->Output();

    // A new router midnight (06:30).
    sums = Drive("midnight 5A8C3000", "router midnight");
    EXPECT_NE(sums.first, "");
    EXPECT_EQ(sums.first, sums.second) << "after the router midnight";

    // The router's clock crosses its day: 00:00 UTC of the next day, with the call details flushed.
    platform::CalendarTime next;
    ASSERT_TRUE(platform::FileTimeToCalendar(now_ + 86400 * kSecond, &next));
    next.hour = next.minute = next.second = 0;
    const uint32_t midnight = platform::PackDosDateTime(next);
    sums = Drive("time-change " + HexWord(midnight) + " 6 1", "router time change", &hh);
    EXPECT_EQ(sums.first, sums.second) << "after the router's midnight";
    EXPECT_EQ(hh.first.rfind("Router HH 0, QVO Current HH ", 0), 0u) << hh.first;
    EXPECT_EQ(hh.first, hh.second);
    // A change without an acknowledgement changes the half hour again and is acknowledged by neither side.
    sums = Drive("time-change " + HexWord(midnight + (1 << 11)) + " -1 0", "router time change", &hh);
    EXPECT_EQ(sums.first, sums.second);
    EXPECT_EQ(hh.first, "Router HH 2, QVO Current HH 0");
    EXPECT_EQ(hh.first, hh.second);
    // One more change (value 7) as a fence: once its acknowledgement is in, every acknowledgement of the
    // changes before it is too, and none carries the value -1.
    Drive("time-change " + HexWord(midnight + (1 << 11)) + " 7 0", "router time change");
    ASSERT_NE(central_->WaitUntil([](const std::string& line) {
        return line.rfind("@ recv 129 37 ", 0) == 0 &&
               line.find(" 030002000000000007000000") != std::string::npos;
    }),
              "")
        << central_->Output();
    for (const std::string& line : central_->Lines()) {
        if (line.rfind("@ recv 129 37 ", 0) == 0) {
            EXPECT_EQ(line.find(" 0300020000000000ffffffff"), std::string::npos) << line;
        }
    }
}

// The central controller restarts the controller and answers its configuration request with a known
// configuration sequence number: the controller asks for the router midnight again and, with its answer,
// restarts the KQ-wide reporting on both sides: the router hears once more that the KQ's data are ready
// (KQ_DATA_READY_IND: physical controller 7, ready).
TEST_F(RouterTimeNodeTest, AKnownConfigurationRestartsTheKqReportingWithTheRouterMidnight) {
    a_ = StartSide(machineA_, kHandleA, "A");
    ASSERT_NE(a_, nullptr) << sim_->Output();
    b_ = StartSide(machineB_, kHandleB, "B");
    ASSERT_NE(b_, nullptr) << sim_->Output();
    ASSERT_TRUE(TickUntil("QVOInput: initialised with a", 100)) << a_->Output() << "----\n" << b_->Output();
    sim_->Send("send " + std::to_string(kHandleA) + " 3 132 010000000100000001000000");
    ASSERT_NE(Line(*a_, "QVOInput: configuration complete", 0), "") << a_->Output();
    ASSERT_NE(Line(*b_, "QVOInput: configuration complete", 0), "") << b_->Output();
    // Both sides told the router their data are ready at the end of the configuration.
    const std::string ready = "@ recv 129 21 ";
    for (int handle : {kHandleA, kHandleB})
        ASSERT_NE(central_->WaitFor(ready + std::to_string(handle) + " "), "") << central_->Output();
    const size_t from = central_->LineCount();
    const size_t fromA = a_->LineCount(), fromB = b_->LineCount();

    central_->Send("seq 5");
    ASSERT_NE(central_->WaitFor("@ ok seq ", nullptr, from), "") << central_->Output();
    central_->Send("restart");
    // The configuration is known: no table is asked for, the router midnight is, and its answer restarts
    // the reporting.
    const std::string midnightA = Line(*a_, "QVOInput: router midnight processed, model checksum ", fromA);
    const std::string midnightB = Line(*b_, "QVOInput: router midnight processed, model checksum ", fromB);
    ASSERT_NE(midnightA, "") << a_->Output();
    ASSERT_NE(midnightB, "") << b_->Output();
    const std::string line = central_->WaitFor(ready, nullptr, from);
    ASSERT_NE(line, "") << central_->Output();
    EXPECT_EQ(line.substr(line.size() - 8), "07000100") << line;
    for (size_t i = from; i < central_->Lines().size(); ++i)
        EXPECT_NE(central_->Lines()[i].rfind("@ recv 129 15 ", 0), 0u) << "no download";
}

}  // namespace router_time_node_test_local
