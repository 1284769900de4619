// Hostile peers of a live controller: xrb-sim, central-sim, qtf-sim (the QTF of peripheral 5000, its link
// active) and cti-sim (CTI server 1, active) with qvo-tvl as processes. Batches of random messages go to the
// controller from the XRB process (every class but the node's service class and the get-in-sync class,
// whose unknown types end the process by design; in the ordered input and straight to the controller) and
// from the QTF and the CTI server themselves (classes 10 and 17 from the handles their handlers serve), with
// types 0 to 255 and bodies up to 4012 bytes. After each batch a liveness probe must pass: a clock tick a
// second before the controller's clock is traced as dropped by its main thread, and the process still runs.
// At the end the node's out-of-service message still ends it with its exit code.
//
// QVO_HOSTILE_SEED picks another sequence, QVO_HOSTILE_BATCHES the number of batches of 50 messages (4 by
// default; scripts/hostile-peer runs more under the sanitizers).
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "node_clock.h"
#include "node_registry.h"
#include "platform/byte_order.h"
#include "platform/clock.h"
#include "platform/hex_text.h"
#include "platform/machine/temp_dir.h"
#include "qtf_node_peers.h"
#include "xrb-sim/xrb_sim_fixture.h"

namespace hostile_peers_node_test_local {

using xrbsim::ChildProcess;
using xrbsim::XrbSimProcess;

constexpr const char* kBase = "inst1\\kq1";
constexpr int kHandleA = qtf_node_peers::kControllerHandle;
constexpr int kOutOfServiceStatus = 100003 & 0xFF;
constexpr int kBatchSize = 50;

using platform::HexText;

class HostilePeersNodeTest : public testing::Test {
  protected:
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(qtf_node_peers::Start(
            node_.Path(), kBase, std::vector<std::string>{"--tick-ms", "0", "--log-messages"}, 13, &sim_,
            &central_, &qtf_, 0xFFFF, {&cti_, ""}));
    }
    void TearDown() override {
        for (ChildProcess* peer : {qtf_.get(), cti_.get(), central_.get()})
            if (peer != nullptr) peer->Send("exit");
    }
    std::unique_ptr<ChildProcess> StartController() {
        // The trace mask 0x80 shows the QTF link's state changes.
        return qtf_node_peers::StartController(machine_.Path(), kBase, *sim_, true, {});
    }
    bool Tick() { return node_clock::Tick(*sim_, kHandleA, &now_); }
    bool TickUntil(ChildProcess& p, const std::string& text, int limit) {
        return node_clock::TickUntil(*sim_, kHandleA, &now_, {&p}, text, 1, limit) > 0;
    }
    // Waits (at most 10 seconds) until `p` shows `text` `times` times.
    static bool WaitCount(ChildProcess& p, const std::string& text, int times) {
        for (int i = 0; i < 1000; ++i) {
            if (node_clock::Count(p, text) >= times) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return false;
    }

    platform::TempDir node_{"qvo-hostile-node"};
    platform::TempDir machine_{"qvo-side-a"};
    std::unique_ptr<XrbSimProcess> sim_;
    std::unique_ptr<ChildProcess> central_;
    std::unique_ptr<ChildProcess> qtf_;
    std::unique_ptr<ChildProcess> cti_;
    uint64_t now_ = platform::FileTimeNow();
};

TEST_F(HostilePeersNodeTest, RandomMessagesFromTheNodeTheQtfAndTheCtiServerLeaveTheControllerRunning) {
    auto qvo = StartController();
    ASSERT_NE(qvo, nullptr) << sim_->Output();
    ASSERT_TRUE(TickUntil(*qvo, "QVOInput: initialised with a fresh model", 100)) << qvo->Output();
    // CTI server 1 answers its idle request once a tick has synchronised the controller (see cti_node_test).
    ASSERT_TRUE(TickUntil(*cti_, "@ sent 2 ", 30)) << qvo->Output() << "----\n" << cti_->Output();
    sim_->Send("send " + std::to_string(kHandleA) + " 3 132 010000000100000001000000");  // VKT in service
    ASSERT_TRUE(TickUntil(*qvo, "Peripheral 5000 state set to QTF_ACTIVE on side SideA.", 60))
        << qvo->Output() << "----\n"
        << qtf_->Output();
    ASSERT_TRUE(WaitCount(*qvo, "QVOInput: CTI server 1 active", 1)) << qvo->Output() << cti_->Output();

    uint32_t seed = 0x5EED1234;
    if (const char* text = std::getenv("QVO_HOSTILE_SEED"))
        seed = static_cast<uint32_t>(std::strtoul(text, nullptr, 0));
    int batches = 4;
    if (const char* text = std::getenv("QVO_HOSTILE_BATCHES")) batches = std::max(1, std::atoi(text));
    auto next = [&seed] {
        seed = seed * 1103515245u + 12345u;
        return seed >> 8;
    };
    constexpr int gisClass = 11;
    const std::string dropped = "ClockTick: tick ";
    for (int batch = 1; batch <= batches; ++batch) {
        SCOPED_TRACE("batch " + std::to_string(batch));
        for (int i = 0; i < kBatchSize; ++i) {
            const uint32_t type = next() % 256;
            // Mostly short bodies; one in eight up to the largest an XRB message holds.
            std::vector<uint8_t> body((next() % 8 == 0) ? next() % 4013 : next() % 200);
            for (uint8_t& byte : body) byte = static_cast<uint8_t>(next());
            switch (next() % 4) {
                case 0:
                case 1: {
                    int messageClass = 1 + static_cast<int>(next() % 255);
                    if (messageClass == gisClass) messageClass = 12;
                    const char* verb = (next() & 1) != 0 ? "send " : "deliver ";
                    sim_->Send(verb + std::to_string(kHandleA) + " " + std::to_string(messageClass) + " " +
                               std::to_string(type) + " " + HexText(body));
                    break;
                }
                case 2:
                    qtf_->Send("raw " + std::to_string(type) + " " + HexText(body));
                    break;
                default:
                    cti_->Send("raw " + std::to_string(type) + " " + HexText(body));
                    break;
            }
        }
        // The liveness probe: a tick a second before the controller's clock, which its main thread traces
        // as dropped once it has taken everything before it; then the clock goes on.
        ASSERT_TRUE(node_clock::TickAt(*sim_, kHandleA, now_ - node_clock::kSecond));
        ASSERT_TRUE(WaitCount(*qvo, dropped, batch)) << "no answer to the liveness probe\n" << qvo->Output();
        ASSERT_EQ(qvo->WaitExit(std::chrono::milliseconds(0)), -1) << "the controller ended\n"
                                                                   << qvo->Output();
        ASSERT_TRUE(Tick());
    }
    sim_->Send("out-of-service " + std::to_string(kHandleA));
    EXPECT_EQ(qvo->WaitExit(), kOutOfServiceStatus) << "the controller no longer takes its input\n"
                                                    << qvo->Output();
}

}  // namespace hostile_peers_node_test_local
