// The central controller's timer notification reaching the peripherals end to end: xrb-sim, central-sim
// (two peripheral rows in the download) and qvo-tvl as processes. After the configuration central-sim sends
// TIMER_NOTIFICATION_IND; the router-time code hands it to every peripheral of the model. The ACD
// peripheral (client type 5) has no half-hour of its own and says so; the call-manager peripheral (client
// type 30) without an active routing-client service has its meters reset and sends its QTF nothing.
#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "central_rows.h"
#include "config/decoders/config_rows_test_support.h"
#include "node_clock.h"
#include "platform/byte_order.h"
#include "platform/clock.h"
#include "platform/machine/temp_dir.h"
#include "xrb-sim/xrb_sim_fixture.h"

namespace peripheral_time_node_test_local {

using config_rows_test::Row;
using xrbsim::ChildProcess;
using xrbsim::XrbSimProcess;

constexpr const char* kBase = "HZX\\kq1";
constexpr int kHandleA = 20;
constexpr int kAgentHandle = 30;

using central_rows::PeripheralRow;

class PeripheralTimeNodeTest : public testing::Test {
  protected:
    void SetUp() override {
        sim_ = std::make_unique<XrbSimProcess>(XRB_SIM_PROGRAM, node_.Path(),
                                               std::vector<std::string>{"--tick-ms", "0", "--log-messages"});
        ASSERT_TRUE(sim_->Started()) << sim_->Output();
        ASSERT_TRUE(xrbsim::WriteXrbNodeRegistry(node_.Path(), kBase, sim_->Port(), sim_->StatePort(),
                                                 {{"kqag", kAgentHandle}}));
        central_ = std::make_unique<ChildProcess>(
            CENTRAL_SIM_PROGRAM,
            std::vector<std::string>{"--runtime-dir", node_.Path(), "--base", kBase, "--pcid", "7"});
        ASSERT_EQ(central_->WaitFor("@ registered "), "@ registered 0x00000000 30") << central_->Output();
        ASSERT_NE(central_->WaitFor("@ recv 0 0 "), "") << central_->Output();
        const size_t from = sim_->LineCount();
        sim_->Send("client-side " + std::to_string(kAgentHandle) + " A");
        ASSERT_NE(sim_->WaitFor("client-side ", nullptr, from), "") << sim_->Output();
        Row rows = PeripheralRow(5000, 5, "ACD1");
        const Row manager = PeripheralRow(5001, 30, "CM1");
        rows.bytes.insert(rows.bytes.end(), manager.bytes.begin(), manager.bytes.end());
        central_->Send("section 10 1 2 " + rows.Hex());
        ASSERT_NE(central_->WaitFor("@ ok section"), "") << central_->Output();
    }
    void TearDown() override {
        if (central_) central_->Send("exit");
    }
    std::unique_ptr<ChildProcess> StartController() {
        if (!xrbsim::WriteXrbNodeRegistry(machine_.Path(), kBase, sim_->Port(), sim_->StatePort(),
                                          {{"qvo", kHandleA}, {"kqag", kAgentHandle}}))
            return nullptr;
        {
            std::ofstream out(machine_.Path() + "/registry.reg", std::ios::app);
            out << "[SOFTWARE\\Velmora Systems, Inc.\\" << kBase
                << "\\LNQ\\CurrentVersion\\Library\\Processes\\qvo]\n\"LNQTraceMask\"=dword:00000080\n";
            if (!out) return nullptr;
        }
        auto qvo = std::make_unique<ChildProcess>(
            QVO_TVL_PROGRAM, std::vector<std::string>{"qvo", "CLEAN", "SIMPLEX", "A", machine_.Path(), "3",
                                                      kBase, "/host", "kqhost", "/icid", "2"});
        if (sim_->WaitFor("started " + std::to_string(kHandleA)).empty()) return nullptr;
        return qvo;
    }
    bool Tick() { return node_clock::Tick(*sim_, kHandleA, &now_); }
    static int Count(ChildProcess& p, const std::string& text) { return node_clock::Count(p, text); }
    // One tick a second until `p` shows `text` `times` times (at most `limit` ticks, 100 ms each).
    bool TickUntil(ChildProcess& p, const std::string& text, int times, int limit) {
        return node_clock::TickUntil(*sim_, kHandleA, &now_, {&p}, text, times, limit) > 0;
    }

    platform::TempDir node_{"qvo-ptime-node"};
    platform::TempDir machine_{"qvo-side-a"};
    std::unique_ptr<XrbSimProcess> sim_;
    std::unique_ptr<ChildProcess> central_;
    uint64_t now_ = platform::FileTimeNow();
};

TEST_F(PeripheralTimeNodeTest, TheTimerNotificationReachesEveryPeripheralOfTheModel) {
    auto qvo = StartController();
    ASSERT_NE(qvo, nullptr) << sim_->Output();
    ASSERT_TRUE(TickUntil(*qvo, "QVOInput: initialised with a fresh model", 1, 100)) << qvo->Output();
    sim_->Send("send " + std::to_string(kHandleA) + " 3 132 010000000100000001000000");  // VKT in service
    ASSERT_TRUE(TickUntil(*qvo, "QVOInput: configuration complete", 1, 20)) << qvo->Output();

    const std::string acd =
        "Peripheral::TimerNotification - For Peripheral 5000. Is the QTF providing the Half-Hour!!!!!";
    EXPECT_EQ(Count(*qvo, acd), 0);
    central_->Send("timer 5A8C6420");  // 2025-04-12 12:33:00
    ASSERT_TRUE(TickUntil(*qvo, "TIMER_NOTIFICATION_IND received: 5A8C6420", 1, 20)) << qvo->Output();
    ASSERT_TRUE(TickUntil(*qvo, acd, 1, 10)) << qvo->Output();
    // The call manager takes it without a trace of its own.
    EXPECT_EQ(Count(*qvo, "For Peripheral 5001."), 0) << qvo->Output();
    central_->Send("timer 5A8C6780");
    ASSERT_TRUE(TickUntil(*qvo, acd, 2, 20)) << qvo->Output();
}

}  // namespace peripheral_time_node_test_local
