// Maintenance mode end to end on a duplex pair: xrb-sim orders the input of qvo-tvl side A and side B and
// sends the pair's output once, central-sim configures an agent peripheral (client type 30), grants its
// peripheral-data service and answers the peripheral-closed request, and qtf-sim (the peripheral's QTF, both
// of its sides in service) acknowledges the maintenance-mode requests. After equal model checksums, the node
// manager's request to maintain side A runs on both sides: the peripheral is closed at the central
// controller, maintenance mode is activated on QTF side B and de-activated on side A, the state is handed to
// side B, and side A ends with 100008 while side B carries on with the QTF active on its side.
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

class MaintenanceModeNodeTest : public testing::Test {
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

    platform::TempDir node_{"qvo-mm-node"};
    platform::TempDir machineA_{"qvo-side-a"}, machineB_{"qvo-side-b"};
    std::unique_ptr<XrbSimProcess> sim_;
    std::unique_ptr<ChildProcess> central_;
    std::unique_ptr<ChildProcess> qtf_;
    uint64_t now_ = platform::FileTimeNow();
};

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

}  // namespace
