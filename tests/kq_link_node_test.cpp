// The KQ agent link end to end: xrb-sim, central-sim (as the KQ agent process) and qvo-tvl as processes.
// The node reports the KQ agent process on side A; the controller asks it to become active there (class 3,
// type 130), central-sim answers with its VKT status, and the controller asks for its configuration. The
// profile time-out set on the command line then ends the process with its exit code on the clock ticks of
// the test.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "node_clock.h"
#include "platform/byte_order.h"
#include "platform/clock.h"
#include "platform/machine/temp_dir.h"
#include "xrb-sim/xrb_sim_fixture.h"

namespace kq_link_node_test_local {

using xrbsim::ChildProcess;
using xrbsim::XrbSimProcess;

constexpr const char* kBase = "HZX\\kq1";
constexpr int kHandleA = 20;
constexpr int kAgentHandle = 30;
constexpr uint64_t kSecond = 10000000ull;
constexpr int kProfileTimeoutStatus = 98;

class KQLinkNodeTest : public testing::Test {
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
        sim_->Send("client-side " + std::to_string(kAgentHandle) + " A");
        ASSERT_NE(sim_->WaitFor("client-side "), "") << sim_->Output();
    }
    void TearDown() override {
        if (central_ != nullptr) {
            central_->Send("exit");
            central_->WaitExit();
        }
    }
    // qvo-tvl as side A of a simplex node with the extra arguments.
    std::unique_ptr<ChildProcess> StartController(std::vector<std::string> extra) {
        if (!xrbsim::WriteXrbNodeRegistry(machine_.Path(), kBase, sim_->Port(), sim_->StatePort(),
                                          {{"qvo", kHandleA}, {"kqag", kAgentHandle}}))
            return nullptr;
        std::vector<std::string> args{"qvo",   "CLEAN",  "SIMPLEX", "A", machine_.Path(), "3", kBase,
                                      "/host", "kqhost", "/icid",   "2"};
        args.insert(args.end(), extra.begin(), extra.end());
        auto qvo = std::make_unique<ChildProcess>(QVO_TVL_PROGRAM, args);
        if (sim_->WaitFor("started " + std::to_string(kHandleA)).empty()) return nullptr;
        return qvo;
    }
    bool Tick(uint64_t time) { return node_clock::TickAt(*sim_, kHandleA, time); }
    static bool Shows(ChildProcess& p, const std::string& text) {
        for (const auto& line : p.Lines())
            if (line.find(text) != std::string::npos) return true;
        return false;
    }
    // One tick a second until the process shows the text (at most `limit` ticks, 100 ms each).
    bool TickUntil(ChildProcess& p, const std::string& text, int limit) {
        for (int i = 0; i < limit; ++i) {
            if (!Tick(now_ += kSecond)) return false;
            const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(100);
            while (std::chrono::steady_clock::now() < until) {
                if (Shows(p, text)) return true;
                std::this_thread::sleep_for(std::chrono::milliseconds(2));
            }
        }
        return false;
    }

    platform::TempDir node_{"qvo-node"};
    platform::TempDir machine_{"qvo-side-a"};
    std::unique_ptr<XrbSimProcess> sim_;
    std::unique_ptr<ChildProcess> central_;
    uint64_t now_ = platform::FileTimeNow();
};

TEST_F(KQLinkNodeTest, TheKQAgentIsActivatedAndTheProfileTimeoutEndsTheProcessWithItsCode) {
    auto qvo = StartController({"/profile", "5"});
    ASSERT_NE(qvo, nullptr) << sim_->Output();
    ASSERT_TRUE(TickUntil(*qvo, "QVOInput: initialised with a fresh model", 100)) << qvo->Output();
    // The activation asks for side A with the KQ agent present there only: {1, 1, 0}.
    EXPECT_EQ(central_->WaitFor("@ recv 3 130 "), "@ recv 3 130 20 12 010000000100000000000000")
        << central_->Output();
    ASSERT_NE(qvo->WaitUntil([](const std::string& line) {
        return line.find("QVOInput: configuration complete") != std::string::npos;
    }),
              "")
        << qvo->Output();
    EXPECT_TRUE(Shows(*qvo, "VKT status: side A, In-Service"));
    // The profile timer runs from the accepted configuration: a tick past its 5 seconds ends the process.
    ASSERT_TRUE(Tick(now_ += 4 * kSecond));
    ASSERT_TRUE(Tick(now_ += 2 * kSecond));
    EXPECT_EQ(qvo->WaitExit(), kProfileTimeoutStatus) << qvo->Output();
    EXPECT_TRUE(
        Shows(*qvo, "ProfileTimeout: ProfileTimeout has occured, terminating QTFs and exiting QVO process."));
}

}  // namespace kq_link_node_test_local
