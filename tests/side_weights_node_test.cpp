// The side weights and the KQ status towards the CTI server end to end: xrb-sim, central-sim (the KQ agent
// and the central controller, a peripheral row of client type 13), qtf-sim (the peripheral's QTF "qtf1" on
// side A), cti-sim (the CTI server "tlqsrv" on side A) and qvo-tvl as processes. The weights a side gets are
// 10 for the active KQ agent, 20 for each active CTI server and 50 for an active QTF of an IVR peripheral:
// as the KQ agent, the CTI server and then the QTF come up on side A the controller sends (10,0), (30,0)
// and (80,0); the CTI server, once active, gets the KQ status event (class 17, type 39) of the peripheral.
// The program also names every built provider it left with its defaults: none may be. The peripheral mode
// the QTF reports in its peripheral record (QTF message type 5) moves the peripheral's statistics, whose
// mode changes reach the CTI server as KQ status events: off line (code 4, off-line bit set) and on line
// again (code 3, bit clear).
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "central_rows.h"
#include "node_clock.h"
#include "node_registry.h"
#include "platform/clock.h"
#include "platform/machine/temp_dir.h"
#include "qtf_node_peers.h"
#include "xrb-sim/xrb_sim_fixture.h"

namespace side_weights_node_test_local {

using xrbsim::ChildProcess;
using xrbsim::XrbSimProcess;

constexpr const char* kBase = "HZX\\kq1";
constexpr int kHandleA = 20;
constexpr int kAgentHandle = 30;
constexpr int kCtiHandle = 40;
constexpr int kQtfHandle = 50;

struct Received {
    int messageClass = 0, type = 0;
    std::string body;
};

std::vector<Received> ReadRecord(const std::string& path) {
    std::vector<Received> out;
    std::ifstream in(path);
    for (std::string line; std::getline(in, line);) {
        Received r;
        int source = 0, length = 0;
        char flags[16] = {};
        char body[9000] = {};
        if (std::sscanf(line.c_str(), "recv %d %d %d %15s %d %8999s", &r.messageClass, &r.type, &source,
                        flags, &length, body) < 5)
            continue;
        r.body = body;
        out.push_back(r);
    }
    return out;
}

class SideWeightsNodeTest : public testing::Test {
  protected:
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(qtf_node_peers::StartSimAndCentral(
            node_.Path(), kBase, {"--tick-ms", "0", "--log-messages"},
            {{"kqag", kAgentHandle}, {"tlqsrv", kCtiHandle}, {"qtf1", kQtfHandle}}, &sim_, &central_));
        cti_ = std::make_unique<ChildProcess>(
            CTI_SIM_PROGRAM, std::vector<std::string>{"--runtime-dir", node_.Path(), "--base", kBase,
                                                      "--record", CtiRecord()});
        ASSERT_EQ(cti_->WaitFor("@ registered "), "@ registered 0x00000000 40") << cti_->Output();
        ASSERT_NE(cti_->Ask("ack 0 ok", "@ ok ack 0"), "");
        ASSERT_NE(cti_->Ask("ack 1 ok", "@ ok ack 1"), "");
        qtf_ = std::make_unique<ChildProcess>(
            QTF_SIM_PROGRAM,
            std::vector<std::string>{"--runtime-dir", node_.Path(), "--base", kBase, "--side", "A"});
        ASSERT_EQ(qtf_->WaitFor("@ registered "), "@ registered 0x00000000 50") << qtf_->Output();
        // The QTF answers its idle request and its configuration at once; its set-active request waits
        // for the test, so that the CTI server comes up first.
        ASSERT_NE(qtf_->Ask("ack 10 ok", "@ ok ack 10 ok"), "") << qtf_->Output();
        ASSERT_NE(qtf_->Ask("config-ack ok", "@ ok config-ack ok"), "") << qtf_->Output();
        ASSERT_NO_FATAL_FAILURE(
            qtf_node_peers::ClientsOnSideA(*sim_, *central_, {kAgentHandle, kCtiHandle, kQtfHandle}));
        central_->Send("section 10 1 1 " + central_rows::PeripheralRow(5000, 13, "PR1").Hex());
        ASSERT_NE(central_->WaitFor("@ ok section"), "") << central_->Output();
    }
    void TearDown() override {
        for (auto* p : {&qtf_, &cti_, &central_})
            if (*p) (*p)->Send("exit");
    }
    std::unique_ptr<ChildProcess> StartController() {
        if (!xrbsim::WriteXrbNodeRegistry(
                machine_.Path(), kBase, sim_->Port(), sim_->StatePort(),
                {{"qvo", kHandleA}, {"kqag", kAgentHandle}, {"tlqsrv", kCtiHandle}, {"qtf1", kQtfHandle}}))
            return nullptr;
        node_registry::ControllerRegistry registry;
        registry.configuredTimeout = 60;
        registry.activeTimeout = 60;
        if (!node_registry::AppendControllerRegistry(machine_.Path(), kBase, registry)) return nullptr;
        auto qvo = std::make_unique<ChildProcess>(
            QVO_TVL_PROGRAM, std::vector<std::string>{"qvo", "CLEAN", "SIMPLEX", "A", machine_.Path(), "3",
                                                      kBase, "/host", "kqhost", "/icid", "2"});
        if (sim_->WaitFor("started " + std::to_string(kHandleA)).empty()) return nullptr;
        return qvo;
    }
    bool TickUntil(ChildProcess& p, const std::string& text, int limit) {
        return node_clock::TickUntil(*sim_, kHandleA, &now_, {&p}, text, 1, limit) > 0;
    }
    static std::string Weights(int a, int b) {
        return "Updated weights SideA = " + std::to_string(a) + ", SideB = " + std::to_string(b) + ".";
    }
    std::string CtiRecord() const { return node_.Path() + "/cti.rec"; }
    // The KQ status events of peripheral 5000 the CTI server received: (status, code).
    std::vector<std::pair<int, std::string>> StatusEvents() const {
        std::vector<std::pair<int, std::string>> events;
        for (const Received& r : ReadRecord(CtiRecord())) {
            if (r.messageClass != 17 || r.type != 39 || r.body.size() < 48 ||
                r.body.substr(24, 8) != "88130000")
                continue;
            events.emplace_back(std::stoi(r.body.substr(8, 2), nullptr, 16), r.body.substr(16, 8));
        }
        return events;
    }
    // QTF_UPDATE_PERIPHERAL_CONFIG_TABLE of peripheral 5000: the 272-byte record after the peripheral id
    // with only the mode (byte 28) reported; the version texts (bytes 40 to 167) empty, the rest -1.
    static std::string PeripheralRecord(int mode) {
        std::string hex = "88130000";
        for (int at = 0; at < 272; ++at) {
            if (at >= 28 && at < 32) {
                hex += at == 28 ? "0" + std::to_string(mode) : "00";
            } else {
                hex += at >= 40 && at < 168 ? "00" : "ff";
            }
        }
        return hex;
    }

    platform::TempDir node_{"qvo-weights-node"};
    platform::TempDir machine_{"qvo-side-a"};
    std::unique_ptr<XrbSimProcess> sim_;
    std::unique_ptr<ChildProcess> central_;
    std::unique_ptr<ChildProcess> cti_;
    std::unique_ptr<ChildProcess> qtf_;
    uint64_t now_ = platform::FileTimeNow();
};

TEST_F(SideWeightsNodeTest, WeightsFollowTheKQAgentTheCTIServerAndTheQtfAndTheCTIServerHearsTheKQStatus) {
    auto qvo = StartController();
    ASSERT_NE(qvo, nullptr) << sim_->Output();
    ASSERT_TRUE(TickUntil(*qvo, "QVOInput: initialised with a fresh model", 100)) << qvo->Output();
    sim_->Send("send " + std::to_string(kHandleA) + " 3 132 010000000100000001000000");  // VKT in service
    ASSERT_TRUE(TickUntil(*qvo, "QVOInput: configuration complete", 30)) << qvo->Output();
    ASSERT_TRUE(TickUntil(*qvo, "CTI server active on SideA.", 40)) << qvo->Output() << "----\n"
                                                                    << cti_->Output();
    ASSERT_TRUE(TickUntil(*qvo, Weights(30, 0), 5)) << qvo->Output();
    EXPECT_EQ(node_clock::Count(*qvo, Weights(80, 0)), 0) << qvo->Output();

    // The QTF acknowledges its set-active request: QTF_OK_ACK {peripheral, side A, request type 9, 0}.
    ASSERT_TRUE(TickUntil(*qtf_, "@ recv 10 9 ", 40)) << qtf_->Output() << "----\n" << qvo->Output();
    qtf_->Send("send 11 5000 1 9 0");
    ASSERT_TRUE(TickUntil(*qvo, "Peripheral 5000 state set to QTF_ACTIVE", 10)) << qvo->Output();
    ASSERT_TRUE(TickUntil(*qvo, Weights(80, 0), 5)) << qvo->Output();

    // The order of the weights sent: nothing, the KQ agent, the CTI server, the QTF.
    std::vector<std::string> order;
    for (const std::string& w : {Weights(10, 0), Weights(30, 0), Weights(80, 0)}) {
        const size_t at = qvo->Output().find(w);
        ASSERT_NE(at, std::string::npos) << w << "\n" << qvo->Output();
        order.push_back(std::to_string(at));
    }
    EXPECT_LT(std::stoul(order[0]), std::stoul(order[1]));
    EXPECT_LT(std::stoul(order[1]), std::stoul(order[2]));

    // CTI_KQ_STATUS_EVENT to the CTI server once it is active: the CTI number 1, then the record {KQ
    // status, code, peripheral, 0, 0, empty text} of peripheral 5000 with code 3 (on line) or 4 (off line),
    // the status's off-line bit 0x4 set with code 4.
    bool statusEvent = false;
    for (const Received& r : ReadRecord(CtiRecord())) {
        if (r.messageClass != 17 || r.type != 39 || r.body.size() < 48 || r.body.substr(24, 8) != "88130000")
            continue;
        statusEvent = true;
        EXPECT_EQ(r.body.substr(0, 8), "01000000") << r.body;
        const std::string code = r.body.substr(16, 8);
        EXPECT_TRUE(code == "03000000" || code == "04000000") << r.body;
        const int status = std::stoi(r.body.substr(8, 2), nullptr, 16);
        EXPECT_EQ((status & 0x4) != 0, code == "04000000") << r.body;
        EXPECT_EQ(r.body.substr(32), std::string(24, '0')) << r.body;
    }
    EXPECT_TRUE(statusEvent) << cti_->Output();
    EXPECT_EQ(qvo->Output().find("is not installed"), std::string::npos) << qvo->Output();

    sim_->Send("out-of-service " + std::to_string(kHandleA));
    EXPECT_NE(qvo->WaitExit(), -1);
}

TEST_F(SideWeightsNodeTest, ThePeripheralModeOfTheQtfReachesTheCTIServerAsKQStatus) {
    auto qvo = StartController();
    ASSERT_NE(qvo, nullptr) << sim_->Output();
    ASSERT_TRUE(TickUntil(*qvo, "QVOInput: initialised with a fresh model", 100)) << qvo->Output();
    sim_->Send("send " + std::to_string(kHandleA) + " 3 132 010000000100000001000000");  // VKT in service
    ASSERT_TRUE(TickUntil(*qvo, "QVOInput: configuration complete", 30)) << qvo->Output();
    ASSERT_TRUE(TickUntil(*qvo, "CTI server active on SideA.", 40)) << qvo->Output();
    ASSERT_TRUE(TickUntil(*qtf_, "@ recv 10 9 ", 40)) << qtf_->Output() << "----\n" << qvo->Output();
    qtf_->Send("send 11 5000 1 9 0");
    ASSERT_TRUE(TickUntil(*qvo, "Peripheral 5000 state set to QTF_ACTIVE", 10)) << qvo->Output();

    // Each record's mode change reaches the CTI server within a few ticks: the (status, code) of the first
    // KQ status event of `code` after it was sent.
    auto modeReported = [&](int mode, const std::string& code) {
        const size_t seen = StatusEvents().size();
        qtf_->Send("raw 5 " + PeripheralRecord(mode));
        for (int tick = 0; tick < 50; ++tick) {
            const auto events = StatusEvents();
            for (size_t i = seen; i < events.size(); ++i)
                if (events[i].second == code) return events[i].first;
            node_clock::Tick(*sim_, kHandleA, &now_);
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        ADD_FAILURE() << "no KQ status " << code << "\n" << qvo->Output();
        return -1;
    };
    // The first record: PRIMARY_PROCESSOR (from the statistics' initial PROCESSOR_OFFLINE).
    const int online = modeReported(1, "03000000");
    EXPECT_EQ(online & 0x4, 0) << online;
    const int offline = modeReported(0, "04000000");
    EXPECT_NE(offline & 0x4, 0) << offline;
    const int back = modeReported(1, "03000000");
    EXPECT_EQ(back & 0x4, 0) << "no peripheral is off line any more: " << back;
    EXPECT_EQ(qvo->Output().find("is not installed"), std::string::npos) << qvo->Output();

    sim_->Send("out-of-service " + std::to_string(kHandleA));
    EXPECT_NE(qvo->WaitExit(), -1);
}

}  // namespace side_weights_node_test_local
