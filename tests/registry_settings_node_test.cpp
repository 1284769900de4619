// The registry settings end to end: xrb-sim as the node of a duplex pair, central-sim, and two qvo-tvl
// processes as side A and side B, each with its own machine (runtime directory and registry). A value the
// operator changes in side A's registry comes back as class-6 input ordered by the node, and both sides
// apply it once, at the same point of their input.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "foundation/registry/registry_key.h"
#include "node_clock.h"
#include "platform/byte_order.h"
#include "platform/clock.h"
#include "platform/machine/temp_dir.h"
#include "platform/registry_store/registry_store.h"
#include "xrb-sim/xrb_sim_fixture.h"

namespace registry_settings_node_test_local {

using xrbsim::ChildProcess;
using xrbsim::XrbSimProcess;

constexpr const char* kBase = "HZX\\kq1";
// The pair handles 20 and 21 are repeated as text in the simulator's --pair option, and 20 again
// as a hex dword in StartController, so a change here has to be made there too.
constexpr int kHandleA = 20;
constexpr int kHandleB = 21;
constexpr int kAgentHandle = 30;

class RegistrySettingsNodeTest : public testing::Test {
  protected:
    // The node starts first because the registry written next needs its port and state port.
    // central-sim follows, since it reads that registry to find the node, and must register with
    // status 0 and handle 30, the value of kAgentHandle.
    void SetUp() override {
        sim_ = std::make_unique<XrbSimProcess>(
            XRB_SIM_PROGRAM, node_.Path(),
            std::vector<std::string>{"--pair", "20,21", "--tick-ms", "0", "--log-messages"});
        ASSERT_TRUE(sim_->Started()) << sim_->Output();
        ASSERT_TRUE(xrbsim::WriteXrbNodeRegistry(node_.Path(), kBase, sim_->Port(), sim_->StatePort(),
                                                 {{"kqag", kAgentHandle}}));
        central_ = std::make_unique<ChildProcess>(
            CENTRAL_SIM_PROGRAM,
            std::vector<std::string>{"--runtime-dir", node_.Path(), "--base", kBase, "--pcid", "7",
                                     "--record", node_.Path() + "/central.rec"});
        ASSERT_EQ(central_->WaitFor("@ registered "), "@ registered 0x00000000 30") << central_->Output();
    }
    // Gives one side its own registry in its own machine directory, starts qvo-tvl on it and waits
    // until the node reports the handle as started. Returns nullptr if the registry cannot be
    // written or that report does not come, so callers must check before using the process.
    std::unique_ptr<ChildProcess> StartController(const platform::TempDir& machine, int handle,
                                                  const char* side) {
        if (!xrbsim::WriteXrbNodeRegistry(machine.Path(), kBase, sim_->Port(), sim_->StatePort(),
                                          {{"qvo", handle}, {"kqag", kAgentHandle}}))
            return nullptr;
        // Opened for appending so that the node entries just written to the same file stay.
        std::ofstream out(machine.Path() + "/registry.reg", std::ios::app);
        // Both sides get the same PairClientHandle: dword 00000014 is hex for 20, which is
        // kHandleA.
        out << "[SOFTWARE\\Velmora Systems, Inc.\\" << kBase
            << "\\KQ\\CurrentVersion\\Configuration\\StateTransfer]\n\"PairClientHandle\"=dword:00000014\n";
        // Closed before the process is launched, so that the whole section is on disk when it
        // reads the registry.
        out.close();
        auto qvo = std::make_unique<ChildProcess>(
            QVO_TVL_PROGRAM, std::vector<std::string>{"qvo", "CLEAN", "DUPLEX", side, machine.Path(), "3",
                                                      kBase, "/host", "kqhost", "/icid", "2"});
        if (sim_->WaitFor("started " + std::to_string(handle)).empty()) return nullptr;
        return qvo;
    }
    // Ticks go to side A's handle, and now_ carries the simulated time from one call to the next,
    // shared with TickUntil.
    bool Tick() { return node_clock::Tick(*sim_, kHandleA, &now_); }
    static int Count(ChildProcess& p, const std::string& text) { return node_clock::Count(p, text); }
    // Ticks until every process shows `text` (at most `limit` ticks, each followed by up to 100 ms).
    bool TickUntil(const std::vector<ChildProcess*>& processes, const std::string& text, int limit) {
        return node_clock::TickUntil(*sim_, kHandleA, &now_, processes, text, 1, limit) > 0;
    }

    // Declared before the processes, so it is destroyed after them and the directory outlives its
    // users.
    platform::TempDir node_{"qvo-regnode"};
    std::unique_ptr<XrbSimProcess> sim_;
    std::unique_ptr<ChildProcess> central_;
    uint64_t now_ = platform::FileTimeNow();
};

TEST_F(RegistrySettingsNodeTest, AChangeInOneMachinesRegistryIsAppliedOnceOnBothSides) {
    platform::TempDir machineA("qvo-reg-a"), machineB("qvo-reg-b");
    auto a = StartController(machineA, kHandleA, "A");
    ASSERT_NE(a, nullptr) << sim_->Output();
    auto b = StartController(machineB, kHandleB, "B");
    ASSERT_NE(b, nullptr) << sim_->Output();
    // The text stops at "a" so that it matches whatever kind of model each side reports.
    ASSERT_TRUE(TickUntil({a.get(), b.get()}, "QVOInput: initialised with a", 100)) << a->Output() << "----\n"
                                                                                    << b->Output();
    const std::string applied = "Registry value QVO\\WZUData\\MaxNumTCDBuffered set to 4.";
    // A zero count beforehand ties the later counts to the change made below.
    ASSERT_EQ(Count(*a, applied) + Count(*b, applied), 0);
    {
        // Only side A's registry file is written, so side B can report the value only through
        // input it receives. The block closes the key and then the store before ticking goes on.
        platform::RegistryStore store(machineA.File("registry.reg"));
        RegistryKey key;
        const std::string path =
            std::string("SOFTWARE\\Velmora Systems, Inc.\\") + kBase + "\\KQ\\CurrentVersion\\QVO\\WZUData";
        ASSERT_EQ(key.Open(path.c_str(), platform::kKeyAllAccess, store.Root()), 1);
        ASSERT_EQ(key.SetDWORD("MaxNumTCDBuffered", 4), 1);
    }
    ASSERT_TRUE(TickUntil({a.get(), b.get()}, applied, 100)) << a->Output() << "----\n" << b->Output();
    // TickUntil returns once the text has appeared on both sides, so five more ticks and a short
    // wait give a repeated application time to show before the exact counts are checked.
    for (int i = 0; i < 5; ++i) ASSERT_TRUE(Tick());
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    EXPECT_EQ(Count(*a, applied), 1) << a->Output();
    EXPECT_EQ(Count(*b, applied), 1) << b->Output();

    // Both sides are taken out of service before either is waited for; central-sim is ended by its
    // own exit command.
    sim_->Send("out-of-service " + std::to_string(kHandleA));
    sim_->Send("out-of-service " + std::to_string(kHandleB));
    a->WaitExit();
    b->WaitExit();
    central_->Send("exit");
    central_->WaitExit();
}

}  // namespace registry_settings_node_test_local
