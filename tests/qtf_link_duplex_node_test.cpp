// A peripheral's QTF link end to end on a duplex pair: xrb-sim orders the input of qvo-tvl side A and side B
// and sends the pair's output once (--pair-output-once), central-sim configures a peripheral, and qtf-sim
// (the peripheral's QTF, answering the idle and set-active requests and the end of the configuration series
// at once) hears one copy of each request. Both sides select QTF side A, send the counted idle request, the
// configuration series and set-active, and reach QTF_ACTIVE; the router ping reaches central-sim every 30
// seconds of clock ticks; when the QTF falls silent both sides run the out-of-service cascade and restart
// the link, the next counted idle request going to the other QTF side. The model checksums of the two sides
// (trace mask bit 0x80) are equal along the way.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "config/config_rows_test_support.h"
#include "platform/byte_order.h"
#include "platform/clock.h"
#include "platform/temp_dir.h"
#include "xrb-sim/xrb_sim_fixture.h"

namespace {

using config_rows_test::Row;
using xrbsim::ChildProcess;
using xrbsim::XrbSimProcess;

constexpr const char* kBase = "ICM\\kq1";
constexpr int kHandleA = 20;
constexpr int kHandleB = 21;
constexpr int kAgentHandle = 30;
constexpr int kQtfHandle = 50;
constexpr uint64_t kSecond = 10000000ull;
// Wall time a test waits for what arrives without clock ticks (answers of the peers), in milliseconds.
constexpr int kWaitMs = 10000;

Row PeripheralRow(uint16_t id, int16_t clientType, const std::string& name) {
    Row row;
    row.U16(id).U16(0xFFFF).U16(30).U16(1).U16(5).U16(static_cast<uint16_t>(clientType));
    row.I32(7).U16(10).U16(1).I32(3).U16(1).U8(1).U8(0).U8(1).U8(0).U8(0).U8(0);
    row.I32(4).I32(50).I32(0);
    return row.Str(name).Str("").Str("");
}

class QtfLinkDuplexNodeTest : public testing::Test {
  protected:
    void SetUp() override {
        sim_ =
            std::make_unique<XrbSimProcess>(XRB_SIM_PROGRAM, node_.Path(),
                                            std::vector<std::string>{"--pair", "20,21", "--pair-output-once",
                                                                     "--tick-ms", "0", "--log-messages"});
        ASSERT_TRUE(sim_->Started()) << sim_->Output();
        ASSERT_TRUE(xrbsim::WriteXrbNodeRegistry(node_.Path(), kBase, sim_->Port(), sim_->StatePort(),
                                                 {{"kqag", kAgentHandle}, {"qtf1", kQtfHandle}}));
        central_ = std::make_unique<ChildProcess>(
            CENTRAL_SIM_PROGRAM,
            std::vector<std::string>{"--runtime-dir", node_.Path(), "--base", kBase, "--pcid", "7"});
        ASSERT_EQ(central_->WaitFor("@ registered "), "@ registered 0x00000000 30") << central_->Output();
        qtf_ = std::make_unique<ChildProcess>(
            QTF_SIM_PROGRAM, std::vector<std::string>{"--runtime-dir", node_.Path(), "--base", kBase,
                                                      "--side", "A", "--record", node_.Path() + "/qtf.rec"});
        ASSERT_EQ(qtf_->WaitFor("@ registered "), "@ registered 0x00000000 50") << qtf_->Output();
        for (int type : {9, 10}) {
            const std::string ack = "ack " + std::to_string(type) + " ok";
            ASSERT_NE(qtf_->Ask(ack, "@ ok " + ack), "") << qtf_->Output();
        }
        ASSERT_NE(qtf_->Ask("config-ack ok", "@ ok config-ack ok"), "") << qtf_->Output();
        ASSERT_NE(central_->WaitFor("@ recv 0 0 "), "") << central_->Output();
        for (int handle : {kAgentHandle, kQtfHandle}) {
            const size_t from = sim_->LineCount();
            sim_->Send("client-side " + std::to_string(handle) + " A");
            ASSERT_NE(sim_->WaitFor("client-side ", nullptr, from), "") << sim_->Output();
        }
        central_->Send("section 10 1 1 " + PeripheralRow(5000, 30, "PG1").Hex());
        ASSERT_NE(central_->WaitFor("@ ok section"), "") << central_->Output();
    }
    void TearDown() override {
        if (qtf_) qtf_->Send("exit");
        if (central_) central_->Send("exit");
    }
    std::unique_ptr<ChildProcess> StartSide(const platform::TempDir& machine, int handle, const char* side) {
        if (!xrbsim::WriteXrbNodeRegistry(machine.Path(), kBase, sim_->Port(), sim_->StatePort(),
                                          {{"qvo", handle}, {"kqag", kAgentHandle}, {"qtf1", kQtfHandle}}))
            return nullptr;
        {
            std::ofstream out(machine.Path() + "/registry.reg", std::ios::app);
            const std::string root = std::string("[SOFTWARE\\Velmora Systems, Inc.\\") + kBase;
            out << root << "\\KQ\\CurrentVersion\\Configuration\\StateTransfer]\n";
            out << "\"PairClientHandle\"=dword:00000014\n";
            out << root << "\\KQ\\CurrentVersion\\QVO]\n";
            out << "\"QTFNullTimeout\"=dword:0000000A\n\"QTFIdleTimeout\"=dword:00000014\n";
            out << "\"QTFConfiguredTimeout\"=dword:0000001E\n\"QTFActiveTimeout\"=dword:00000014\n";
            out << "\"QTFIdleRetryDelayTime\"=dword:0000000A\n\"QTFIdleRetryCount\"=dword:00000002\n";
            out << root << "\\KQ\\CurrentVersion\\QTFS\\qtf1\\GenericData]\n";
            out << "\"PeripheralID\"=dword:00001388\n\"PeripheralEnabled\"=dword:00000001\n";
            out << "\"ClientType\"=dword:0000001E\n";
            out << root << "\\LNQ\\CurrentVersion\\Library\\Processes\\qvo]\n";
            out << "\"LNQTraceMask\"=dword:00000080\n";
            if (!out) return nullptr;
        }
        auto qvo = std::make_unique<ChildProcess>(
            QVO_TVL_PROGRAM, std::vector<std::string>{"qvo", "CLEAN", "DUPLEX", side, machine.Path(), "3",
                                                      kBase, "/host", "kqhost", "/icid", "2"});
        if (sim_->WaitFor("started " + std::to_string(handle)).empty()) return nullptr;
        return qvo;
    }
    bool Tick() {
        uint8_t body[12] = {};
        platform::StoreU64(body, now_ += kSecond);
        Row tick;
        tick.bytes.assign(body, body + sizeof body);
        const size_t from = sim_->LineCount();
        sim_->Send("send " + std::to_string(kHandleA) + " 0 2 " + tick.Hex());
        return !sim_->WaitFor("ordered ", nullptr, from).empty();
    }
    static int Count(ChildProcess& p, const std::string& text) {
        const auto lines = p.Lines();
        return static_cast<int>(std::count_if(lines.begin(), lines.end(), [&](const std::string& line) {
            return line.find(text) != std::string::npos;
        }));
    }
    // Whether `p` shows `text` `times` times within `ms` milliseconds of wall time.
    static bool Shown(ChildProcess& p, const std::string& text, int times, int ms) {
        const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
        for (;;) {
            if (Count(p, text) >= times) return true;
            if (std::chrono::steady_clock::now() > until) return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
    }
    // One tick a second until every process shows `text` `times` times (at most `limit` ticks, 100 ms of
    // wall time after each).
    bool TickUntil(const std::vector<ChildProcess*>& processes, const std::string& text, int times,
                   int limit) {
        auto all = [&] {
            return std::all_of(processes.begin(), processes.end(),
                               [&](ChildProcess* p) { return Count(*p, text) >= times; });
        };
        for (int i = 0; i < limit; ++i) {
            if (!Tick()) return false;
            const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(100);
            while (std::chrono::steady_clock::now() < until) {
                if (all()) return true;
                std::this_thread::sleep_for(std::chrono::milliseconds(2));
            }
        }
        return false;
    }
    // The body of each class-10 message of `type` that qtf-sim received, in order.
    std::vector<std::string> QtfReceived(int type) const {
        std::vector<std::string> out;
        std::ifstream in(node_.Path() + "/qtf.rec");
        for (std::string line; std::getline(in, line);) {
            int messageClass = 0, messageType = 0, source = 0, flags = 0, length = 0;
            char body[9000] = {};
            if (std::sscanf(line.c_str(), "recv %d %d %d %d %d %8999s", &messageClass, &messageType, &source,
                            &flags, &length, body) < 5 ||
                messageClass != 10 || messageType != type)
                continue;
            out.push_back(body);
        }
        return out;
    }
    // Sends a router midnight from central-sim and waits until both sides traced the model checksum after
    // it → the two checksum texts (empty when one did not within the wait).
    std::pair<std::string, std::string> MidnightChecksums(ChildProcess& a, ChildProcess& b) {
        const std::string marker = "QVOInput: router midnight processed, model checksum";
        const int countA = Count(a, marker), countB = Count(b, marker);
        central_->Send("midnight 5A8C3000");
        if (!Shown(a, marker, countA + 1, kWaitMs) || !Shown(b, marker, countB + 1, kWaitMs)) return {"", ""};
        return {LastChecksum(a), LastChecksum(b)};
    }
    // The last "model checksum" text of `p` (empty: none).
    static std::string LastChecksum(ChildProcess& p) {
        const auto lines = p.Lines();
        for (auto line = lines.rbegin(); line != lines.rend(); ++line) {
            const size_t at = line->find("model checksum ");
            if (at != std::string::npos) return line->substr(at);
        }
        return "";
    }

    platform::TempDir node_{"qvo-qtf-duplex-node"};
    platform::TempDir machineA_{"qvo-side-a"}, machineB_{"qvo-side-b"};
    std::unique_ptr<XrbSimProcess> sim_;
    std::unique_ptr<ChildProcess> central_;
    std::unique_ptr<ChildProcess> qtf_;
    uint64_t now_ = platform::FileTimeNow();
};

TEST_F(QtfLinkDuplexNodeTest, BothSidesBringTheQtfUpPingTheRouterAndRestartTheLinkOnTheOtherSide) {
    auto a = StartSide(machineA_, kHandleA, "A");
    ASSERT_NE(a, nullptr) << sim_->Output();
    auto b = StartSide(machineB_, kHandleB, "B");
    ASSERT_NE(b, nullptr) << sim_->Output();
    ASSERT_TRUE(TickUntil({a.get(), b.get()}, "QVOInput: initialised with a", 1, 100))
        << a->Output() << "----\n"
        << b->Output();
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
    // side A sends it for the pair.
    const std::string ping = "@ recv 130 24 ";
    std::vector<int> pingTicks;
    for (int tick = 1; tick <= 75 && pingTicks.size() < 2; ++tick) {
        if (tick % 5 == 0) {
            ASSERT_NE(qtf_->Ask("send 13 5000", "@ sent 13 "), "") << qtf_->Output();
        }
        const int before = Count(*central_, ping);
        ASSERT_TRUE(Tick());
        if (Shown(*central_, ping, before + 1, 100)) pingTicks.push_back(tick);
    }
    ASSERT_EQ(pingTicks.size(), 2u) << central_->Output() << a->Output();
    EXPECT_EQ(pingTicks[1] - pingTicks[0], 30);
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

}  // namespace
