// A simplex qvo-tvl as the KQ's controller, end to end: xrb-sim (clock ticks sent by the test), central-sim
// as the central controller (its KQ agent "kqag") and the controller started from scratch. The tests of the
// KQ-wide statistics start it up to its controller data service and stop it by taking it out of service.
#pragma once

#include <gtest/gtest.h>

#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "node_clock.h"
#include "platform/clock.h"
#include "platform/machine/temp_dir.h"
#include "xrb-sim/xrb_sim_fixture.h"

namespace kq_controller_node {

inline constexpr const char* kBase = "HZX\\kq1";
inline constexpr int kHandle = 20;
inline constexpr int kAgentHandle = 30;
inline constexpr uint16_t kPhysicalID = 7;

class KQControllerNodeTest : public testing::Test {
  protected:
    using ChildProcess = xrbsim::ChildProcess;

    void SetUp() override {
        sim_ = std::make_unique<xrbsim::XrbSimProcess>(
            XRB_SIM_PROGRAM, node_.Path(), std::vector<std::string>{"--tick-ms", "0", "--log-messages"});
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
        if (central_ != nullptr) {
            central_->Send("exit");
            central_->WaitExit();
        }
    }
    // Registry text the controller's registry file takes after the node's own (none by default).
    virtual std::string RegistryExtras() const { return ""; }

    std::unique_ptr<ChildProcess> Launch() {
        if (!xrbsim::WriteXrbNodeRegistry(machine_.Path(), kBase, sim_->Port(), sim_->StatePort(),
                                          {{"qvo", kHandle}, {"kqag", kAgentHandle}}))
            return nullptr;
        const std::string extras = RegistryExtras();
        if (!extras.empty()) {
            std::ofstream out(machine_.Path() + "/registry.reg", std::ios::app);
            out << extras;
            if (!out) return nullptr;
        }
        auto qvo = std::make_unique<ChildProcess>(
            QVO_TVL_PROGRAM, std::vector<std::string>{"qvo", "CLEAN", "SIMPLEX", "A", machine_.Path(), "3",
                                                      kBase, "/host", "kqhost", "/icid", "2"});
        if (sim_->WaitFor("started " + std::to_string(kHandle)).empty()) return nullptr;
        return qvo;
    }
    // Starts the controller with the configuration central-sim holds, up to its controller data service
    // (which also starts its restore from the temp files).
    void StartDataService() {
        qvo_ = Launch();
        ASSERT_NE(qvo_, nullptr) << sim_->Output();
        ASSERT_GT(node_clock::TickUntil(*sim_, kHandle, &now_, {qvo_.get()},
                                        "QVOInput: initialised with a fresh", 1, 100),
                  0)
            << qvo_->Output();
        central_->Send("status 0");
        ASSERT_NE(central_->WaitFor("@ ok status 0"), "");
        // The VKT status counts once the controller has asked the KQ agent to become active (the agent's
        // client status may reach it after its initialisation).
        ASSERT_NE(Line(*qvo_, "KQ agent activation:"), "") << qvo_->Output();
        sim_->Send("send " + std::to_string(kHandle) + " 3 132 010000000100000001000000");  // VKT in service
        ASSERT_NE(Line(*qvo_, "QVOInput: configuration complete"), "") << qvo_->Output();
        ASSERT_NE(Line(*qvo_, "Controller Data Service ACTIVATED"), "") << qvo_->Output();
    }
    // The completions of the full KQ-wide table updates central-sim received (PD 26), each as the hex of its
    // physical controller id and table, once there are two of them.
    void TwoCompletions(std::vector<std::string>* completions) {
        ASSERT_GT(node_clock::TickUntil(*sim_, kHandle, &now_, {central_.get()}, "@ recv 130 26 ", 2, 20), 0)
            << central_->Output();
        for (const std::string& line : central_->Lines())
            if (line.rfind("@ recv 130 26 ", 0) == 0) completions->push_back(line.substr(line.size() - 8));
    }
    // Takes the controller out of service: it stops as a side the XRB process left.
    void Stop() {
        sim_->Send("out-of-service " + std::to_string(kHandle));
        EXPECT_EQ(qvo_->WaitExit(), 100003 & 0xFF) << qvo_->Output();
    }
    static std::string Line(ChildProcess& p, const std::string& text, size_t from = 0) {
        return p.WaitUntil([&](const std::string& line) { return line.find(text) != std::string::npos; },
                           nullptr, from);
    }

    platform::TempDir node_{"qvo-kqnode"};
    platform::TempDir machine_{"qvo-kq-a"};
    std::unique_ptr<xrbsim::XrbSimProcess> sim_;
    std::unique_ptr<ChildProcess> central_;
    std::unique_ptr<ChildProcess> qvo_;
    uint64_t now_ = platform::FileTimeNow();
};

}  // namespace kq_controller_node
