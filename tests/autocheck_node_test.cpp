// The automatic checksum end to end: a duplex pair of qvo-tvl on xrb-sim (and a simplex one). The admin
// request reaches both sides at one point of their input; each side sends its state's checksum to both
// and reports to the requester (its answer goes to the side's debug pipe, which no admin tool listens on
// here).
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "node_clock.h"
#include "operations/admin/admin_reply.h"
#include "platform/byte_order.h"
#include "platform/clock.h"
#include "platform/hex_text.h"
#include "platform/machine/runtime_dir.h"
#include "platform/machine/temp_dir.h"
#include "transport/pipe_test_support.h"
#include "xrb-sim/xrb_sim_fixture.h"

namespace autocheck_node_test_local {

using xrbsim::ChildProcess;
using xrbsim::XrbSimProcess;

constexpr const char* kBase = "HZX\\kq1";
constexpr int kHandleA = 20;
constexpr int kHandleB = 21;
constexpr int kAgentHandle = 30;
constexpr uint64_t kSecond = 10000000ull;

using platform::HexText;

std::string TickBody(uint64_t time) {
    uint8_t body[12] = {};
    platform::StoreU64(body, time);
    return HexText(body, sizeof body);
}

class AutoChecksumNodeTest : public testing::Test {
  protected:
    void StartNode(std::vector<std::string> options) {
        options.insert(options.end(), {"--tick-ms", "0", "--log-messages"});
        sim_ = std::make_unique<XrbSimProcess>(XRB_SIM_PROGRAM, node_.Path(), options);
        ASSERT_TRUE(sim_->Started()) << sim_->Output();
    }
    std::unique_ptr<ChildProcess> StartController(const platform::TempDir& machine, int handle,
                                                  const char* mode, const char* side) {
        if (!xrbsim::WriteXrbNodeRegistry(machine.Path(), kBase, sim_->Port(), sim_->StatePort(),
                                          {{"qvo", handle}, {"kqag", kAgentHandle}}))
            return nullptr;
        {
            std::ofstream out(machine.Path() + "/registry.reg", std::ios::app);
            out << "[SOFTWARE\\Velmora Systems, Inc.\\" << kBase
                << "\\KQ\\CurrentVersion\\Configuration\\StateTransfer]\n\"PairClientHandle\"=dword:"
                   "00000014\n";
            // The admin requests of these tests come from the node itself (client 0), configured as the
            // admin tool.
            out << "[SOFTWARE\\Velmora Systems, Inc.\\" << kBase
                << "\\KQ\\CurrentVersion\\QVO]\n\"AdminToolHandles\"=dword:00000000\n";
        }
        // The side's debug pipe, where the answers to the admin requests arrive.
        platform::SetRuntimeDir(machine.Path());
        debugPipes_.push_back(
            std::make_unique<transport_test::PipeCollector>(std::string(kBase) + "\\QVODebugInput"));
        platform::SetRuntimeDir("");
        auto qvo = std::make_unique<ChildProcess>(
            QVO_TVL_PROGRAM, std::vector<std::string>{"qvo", "CLEAN", mode, side, machine.Path(), "3", kBase,
                                                      "/host", "kqhost", "/icid", "2"});
        if (sim_->WaitFor("started " + std::to_string(handle)).empty()) return nullptr;
        return qvo;
    }
    bool Tick(int handle) {
        now_ += kSecond;
        const size_t from = sim_->LineCount();
        sim_->Send("send " + std::to_string(handle) + " 0 2 " + TickBody(now_));
        return !sim_->WaitUntil(node_clock::IsOrderedTick, nullptr, from).empty();
    }
    static size_t Count(ChildProcess* p, const std::string& text) {
        size_t n = 0;
        for (const auto& line : p->Lines())
            if (line.find(text) != std::string::npos) ++n;
        return n;
    }
    // Ticks until every process shows `text` `times` times (at most `limit` ticks, 100 ms after each; after
    // the last one the fixture's wait limit, as a slow machine may still be taking the ticks sent).
    bool TickUntil(int handle, const std::vector<ChildProcess*>& processes, const std::string& text,
                   int limit, size_t times = 1) {
        for (int i = 0; i < limit; ++i) {
            if (!Tick(handle)) return false;
            const int ms = i + 1 < limit ? 100 : static_cast<int>(xrbsim::kWaitLimit.count());
            if (WaitShown(processes, text, times, ms)) return true;
        }
        return false;
    }
    static bool WaitShown(const std::vector<ChildProcess*>& processes, const std::string& text, size_t times,
                          int ms) {
        const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
        for (;;) {
            bool all = true;
            for (ChildProcess* p : processes) all = all && Count(p, text) >= times;
            if (all) return true;
            if (std::chrono::steady_clock::now() > until) return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
    }
    // The admin tool's automatic checksum request into the synchronised input of `handle` (both sides of a
    // pair): the 8-byte sub-header, then ReplyHandle 1, ReplyTag 2.
    void RequestAutoChecksum(int handle) {
        sim_->Send("send " + std::to_string(handle) + " 133 6 00000000000000000100000002000000");
    }

    // How many answers (class 133, type 13) on the debug pipe of the `side`-th side started hold `text`.
    size_t Replies(size_t side, const std::string& text) {
        size_t n = 0;
        for (const std::vector<uint8_t>& frame : debugPipes_[side]->Messages()) {
            admin_reply::Chunk chunk;
            if (frame.size() >= 16 + 8 && frame[14] == 133 && frame[15] == 13 &&
                admin_reply::ReadChunk(frame.data() + 16 + 8, frame.data() + frame.size(), &chunk) &&
                chunk.text.find(text) != std::string::npos)
                ++n;
        }
        return n;
    }
    // Whether every side started answered with `text` `times` times within `ms` of wall time.
    bool WaitReplied(const std::string& text, size_t times, int ms) {
        const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
        for (;;) {
            bool all = true;
            for (size_t side = 0; side < debugPipes_.size(); ++side)
                all = all && Replies(side, text) >= times;
            if (all) return true;
            if (std::chrono::steady_clock::now() > until) return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
    }
    void TearDown() override { debugPipes_.clear(); }

    platform::TempDir node_{"qvo-node"};
    std::vector<std::unique_ptr<transport_test::PipeCollector>> debugPipes_;
    std::unique_ptr<XrbSimProcess> sim_;
    uint64_t now_ = platform::FileTimeNow();
};

TEST_F(AutoChecksumNodeTest, DuplexPairComparesOKThenFailsOnAPlantedDifferenceThenMissesASilentPartner) {
    ASSERT_NO_FATAL_FAILURE(StartNode({"--pair", "20,21"}));
    platform::TempDir machineA("qvo-side-a"), machineB("qvo-side-b");
    auto a = StartController(machineA, kHandleA, "DUPLEX", "A");
    ASSERT_NE(a, nullptr) << sim_->Output();
    auto b = StartController(machineB, kHandleB, "DUPLEX", "B");
    ASSERT_NE(b, nullptr) << sim_->Output();
    ASSERT_TRUE(TickUntil(kHandleA, {a.get(), b.get()}, "QVOInput: initialised with a", 100))
        << a->Output() << "----\n"
        << b->Output();

    // Equal models.
    RequestAutoChecksum(kHandleA);
    ASSERT_TRUE(WaitReplied("Checksum compared OK between the two QVO.", 1, 10000)) << a->Output() << "----\n"
                                                                                    << b->Output();

    // A clock tick that reaches side A only: its model time differs from side B's. The node writes it to
    // side A before the request that follows on the same connection.
    sim_->Send("deliver " + std::to_string(kHandleA) + " 0 2 " + TickBody(now_ + 5 * kSecond));
    RequestAutoChecksum(kHandleA);
    const std::string failed = "Checksum compare failed between the two QVO. Dump data in";
    ASSERT_TRUE(WaitReplied(failed, 1, 10000)) << a->Output() << "----\n" << b->Output();
    for (const platform::TempDir* machine : {&machineA, &machineB}) {
        const std::string file = machine->Path() + "/chk2.sod";
        struct stat st {};
        ASSERT_EQ(::stat(file.c_str(), &st), 0) << file;
        EXPECT_EQ(st.st_mode & 0777, 0600u);
        EXPECT_GT(st.st_size, 0);
    }
    EXPECT_EQ(Replies(0, failed + machineA.Path() + "/chk2.sod."), 1u) << a->Output();
    EXPECT_EQ(Replies(1, failed + machineB.Path() + "/chk2.sod."), 1u) << b->Output();

    // Side B hears nothing more: side A's test ends after 15 seconds of ticks.
    sim_->Send("silent " + std::to_string(kHandleB) + " on");
    RequestAutoChecksum(kHandleA);
    ASSERT_TRUE(TickUntil(kHandleA, {a.get()}, "Incomplete AutoChecksum test 3 deleted.", 30)) << a->Output();
}

TEST_F(AutoChecksumNodeTest, SimplexAnswersAtTheNextTick) {
    ASSERT_NO_FATAL_FAILURE(StartNode({}));
    platform::TempDir machine("qvo-side-a");
    auto qvo = StartController(machine, kHandleA, "SIMPLEX", "A");
    ASSERT_NE(qvo, nullptr) << sim_->Output();
    ASSERT_TRUE(TickUntil(kHandleA, {qvo.get()}, "QVOInput: initialised with a fresh model", 100))
        << qvo->Output();
    RequestAutoChecksum(kHandleA);
    ASSERT_TRUE(
        TickUntil(kHandleA, {qvo.get()}, "AutoChecksum test cannot be run on Simplex configuration", 5))
        << qvo->Output();
    EXPECT_TRUE(WaitReplied("\nAutoChecksum test cannot be run on Simplex configuration.\n\n", 1, 10000));
}

}  // namespace autocheck_node_test_local
