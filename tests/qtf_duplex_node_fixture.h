// The node of the duplex end-to-end tests of a peripheral's QTF link: xrb-sim orders the input of qvo-tvl
// side A (handle 20) and side B (handle 21) and sends the pair's output once (--pair-output-once),
// central-sim is the KQ agent and the central controller and configures peripheral 5000 (client type 30),
// qtf-sim is its QTF "qtf1". The fixture starts the peers, starts a side, drives clock ticks and reads each
// side's model checksum.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "central_rows.h"
#include "config/decoders/config_rows_test_support.h"
#include "node_clock.h"
#include "node_registry.h"
#include "platform/byte_order.h"
#include "platform/clock.h"
#include "platform/machine/temp_dir.h"
#include "qtf_node_peers.h"
#include "xrb-sim/xrb_sim_fixture.h"

namespace qtf_duplex_test {

using config_rows_test::Row;
using xrbsim::ChildProcess;
using xrbsim::XrbSimProcess;

constexpr const char* kBase = "HZX\\kq1";
constexpr int kHandleA = 20;
constexpr int kHandleB = 21;
using qtf_node_peers::kAgentHandle;
using qtf_node_peers::kQtfHandle;
// Wall time a test waits for what arrives without clock ticks (answers of the peers), in milliseconds.
constexpr int kWaitMs = 10000;

class QtfDuplexNodeFixture : public testing::Test {
  protected:
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(
            qtf_node_peers::Start(node_.Path(), kBase,
                                  std::vector<std::string>{"--pair", "20,21", "--pair-output-once",
                                                           "--tick-ms", "0", "--log-messages"},
                                  30, &sim_, &central_, &qtf_));
    }
    void TearDown() override {
        if (qtf_) qtf_->Send("exit");
        if (central_) central_->Send("exit");
    }
    // A side of the pair on `machine`; with a CTI server's handle, a side that knows that server too.
    std::unique_ptr<ChildProcess> StartSide(const platform::TempDir& machine, int handle, const char* side,
                                            int ctiHandle = -1) {
        std::vector<xrbsim::XrbClientEntry> clients = {
            {"qvo", handle}, {"kqag", kAgentHandle}, {"qtf1", kQtfHandle}};
        if (ctiHandle >= 0) clients.push_back({"tlqsrv", ctiHandle});
        if (!xrbsim::WriteXrbNodeRegistry(machine.Path(), kBase, sim_->Port(), sim_->StatePort(), clients))
            return nullptr;
        node_registry::ControllerRegistry registry;
        registry.pairClientHandle = true;
        registry.qtfClientType = qtfClientType_;
        registry.activeTimeout = activeTimeout_;
        registry.wzuData = wzuData_;
        registry.traceMask = traceMask_;
        registry.settings = settings_;
        if (!node_registry::AppendControllerRegistry(machine.Path(), kBase, registry)) return nullptr;
        if (moreRegistry_ && !moreRegistry_(machine.Path(), side)) return nullptr;
        auto qvo = std::make_unique<ChildProcess>(
            program_, std::vector<std::string>{"qvo", "CLEAN", "DUPLEX", side, machine.Path(), "3", kBase,
                                               "/host", "kqhost", "/icid", "2"});
        if (sim_->WaitFor("started " + std::to_string(handle)).empty()) return nullptr;
        return qvo;
    }
    bool Tick() {
        if (beforeTick_) beforeTick_();
        return node_clock::Tick(*sim_, kHandleA, &now_);
    }
    // The QTF's heartbeat before each tick, as a live QTF's would come: a loaded machine may take many ticks
    // to carry a message, and the QTF must not time out meanwhile. qtf-sim confirms each send, so the
    // heartbeat is on its way before the tick.
    // Before the QTF has a peer qtf-sim answers "no-peer" at once.
    void KeepQtfAlive() {
        beforeTick_ = [this] {
            const size_t from = qtf_->LineCount();
            qtf_->Send("send 13 5000");
            qtf_->WaitUntil(
                [](const std::string& line) {
                    return line.rfind("@ sent 13 ", 0) == 0 || line.rfind("@ no-peer 13", 0) == 0;
                },
                nullptr, from);
        };
    }
    // Has qtf-sim send `lines`, each a control line that sends one QTF message of `type`, and waits until
    // xrb-sim has ordered them all, so that what another peer sends afterwards comes after them.
    void SendFromQtf(const std::vector<std::string>& lines, int type) {
        const size_t from = sim_->LineCount();
        for (const std::string& line : lines) qtf_->Send(line);
        ASSERT_TRUE(Ordered(from, 10, type, kQtfHandle, static_cast<int>(lines.size())))
            << sim_->Output() << qtf_->Output();
    }
    // Further keys of a side's registry (machine directory, side "A" or "B") → false when they could not be
    // written; none by default.
    std::function<bool(const std::string&, const char*)> moreRegistry_;
    // What a test sends before each tick (none by default).
    std::function<void()> beforeTick_;
    static int Count(ChildProcess& p, const std::string& text) { return node_clock::Count(p, text); }
    // Whether `p` shows `text` `times` times within `ms` milliseconds of wall time.
    static bool Shown(ChildProcess& p, const std::string& text, int times, int ms) {
        const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
        for (;;) {
            if (Count(p, text) >= times) return true;
            if (std::chrono::steady_clock::now() > until) return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
    }
    // Both sides of the pair, each on its machine, ticked until each has its model (fresh or received).
    void StartBothSides(std::unique_ptr<ChildProcess>* a, std::unique_ptr<ChildProcess>* b) {
        *a = StartSide(machineA_, kHandleA, "A");
        ASSERT_NE(*a, nullptr) << sim_->Output();
        *b = StartSide(machineB_, kHandleB, "B");
        ASSERT_NE(*b, nullptr) << sim_->Output();
        ASSERT_TRUE(TickUntil({a->get(), b->get()}, "QVOInput: initialised with a", 1, 100))
            << (*a)->Output() << "----\n"
            << (*b)->Output();
    }
    // One tick a second until every process shows `text` `times` times (at most `limit` ticks, 100 ms of
    // wall time after each).
    bool TickUntil(const std::vector<ChildProcess*>& processes, const std::string& text, int times,
                   int limit) {
        return node_clock::TickUntil(*sim_, kHandleA, &now_, processes, text, times, limit, beforeTick_) > 0;
    }
    // One tick a second while `seen` does not hold (none when it already does), at most `limit` ticks with
    // the wall time of TickUntil after each → whether it held. What the sides send on the ticks arrives
    // while the test waits, however far behind a loaded machine runs them.
    bool TickUntil(const std::function<bool()>& seen, int limit) {
        return seen() || node_clock::TickUntilSeen(*sim_, kHandleA, &now_, seen, limit, beforeTick_) > 0;
    }
    // Waits until xrb-sim, from its line `from` on, has put `count` messages of `messageClass` and `type`
    // from the client `source` into the pair's ordered input → whether it did within the wait limit. A peer's
    // "sent" only says the message left it: what another peer, or a tick, sends after this wait comes after
    // those messages in the sides' input.
    bool Ordered(size_t from, int messageClass, int type, int source, int count = 1) {
        const std::string tail =
            " " + std::to_string(messageClass) + " " + std::to_string(type) + " " + std::to_string(source);
        const auto ordered = [&](const std::string& l) {
            return l.rfind("ordered ", 0) == 0 && l.size() > tail.size() &&
                   l.compare(l.size() - tail.size(), tail.size(), tail) == 0;
        };
        for (int i = 0; i < count; ++i) {
            if (sim_->WaitUntil(ordered, &from, from).empty()) return false;
            ++from;
        }
        return true;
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
    // The vtimes at which `source` sent messages of `messageClass` and `type` to `destination`, in order
    // (xrb-sim's "data" lines): the vtime of the input that brought each one.
    std::vector<long> SentAt(int source, int destination, int messageClass, int type) {
        std::vector<long> out;
        for (const auto& line : sim_->Lines()) {
            int from = 0, to = 0, c = 0, t = 0;
            long vtime = 0;
            if (std::sscanf(line.c_str(), "data %d %d %d %d %ld", &from, &to, &c, &t, &vtime) == 5 &&
                from == source && to == destination && c == messageClass && t == type)
                out.push_back(vtime);
        }
        return out;
    }
    // How many clock ticks the pair's input held after vtime `after` up to vtime `upTo`.
    int TicksBetween(long after, long upTo) {
        int ticks = 0;
        for (const auto& line : sim_->Lines()) {
            long vtime = 0;
            int c = -1, t = -1;
            if (std::sscanf(line.c_str(), "ordered %ld %d %d", &vtime, &c, &t) == 3 && c == 0 && t == 2 &&
                vtime > after && vtime <= upTo)
                ++ticks;
        }
        return ticks;
    }
    // Sends a router midnight from central-sim and waits until both sides traced the model checksum after
    // it → the two checksum texts (empty when one did not within the wait).
    std::pair<std::string, std::string> MidnightChecksums(ChildProcess& a, ChildProcess& b) {
        const std::string marker = "QVOInput: router midnight processed, model checksum";
        const int countA = Count(a, marker), countB = Count(b, marker);
        central_->Send("midnight 5A8C3000");
        if (!Shown(a, marker, countA + 1, kWaitMs) || !Shown(b, marker, countB + 1, kWaitMs)) return {"", ""};
        return {LastChecksum(a, marker), LastChecksum(b, marker)};
    }
    // The "model checksum" text of the last line of `p` that shows `marker` (empty: none). Other events
    // report a checksum too (a CTI server coming up again, say), at times that differ between the sides.
    static std::string LastChecksum(ChildProcess& p, const std::string& marker) {
        const auto lines = p.Lines();
        for (auto line = lines.rbegin(); line != lines.rend(); ++line) {
            if (line->find(marker) == std::string::npos) continue;
            return line->substr(line->find("model checksum "));
        }
        return "";
    }

    platform::TempDir node_{"qvo-qtf-duplex-node"};
    platform::TempDir machineA_{"qvo-side-a"}, machineB_{"qvo-side-b"};
    std::unique_ptr<XrbSimProcess> sim_;
    std::unique_ptr<ChildProcess> central_;
    std::unique_ptr<ChildProcess> qtf_;
    uint64_t now_ = platform::FileTimeNow();
    // The reporting settings (key QVO, WZUData) of the sides started from now on.
    std::vector<std::pair<std::string, uint32_t>> wzuData_;
    // Further values of the controller's settings key (QVO) of the sides started from now on.
    std::vector<std::pair<std::string, uint32_t>> settings_;
    // The seconds of the node's clock after which a side takes a QTF it heard nothing from as gone.
    int activeTimeout_ = 20;
    // The trace mask of the sides (0x80: the QTF link's state changes).
    uint32_t traceMask_ = 0x80;
    // The client type of the QTF's registry entry of the sides started from now on.
    int qtfClientType_ = 30;
    // The program of the sides started from now on (QVO_TDM_PROGRAM for the TDM forms).
    const char* program_ = QVO_TVL_PROGRAM;
};

// A pair brought up in the usual order for call scripts: side A fresh, configured and its peripheral active,
// then side B with the received model; scripts of qtf-sim's CSTA events are written to the node's directory.
class QtfDuplexPairFixture : public QtfDuplexNodeFixture {
  protected:
    std::string Script(const std::string& name, const std::vector<std::string>& lines) {
        const std::string path = node_.Path() + "/" + name;
        std::ofstream out(path);
        for (const std::string& line : lines) out << line << "\n";
        return path;
    }
    // Side A alone, started with a fresh model, configured and its peripheral active.
    void StartSideA() {
        a_ = StartSide(machineA_, kHandleA, "A", ctiHandle_);
        ASSERT_NE(a_, nullptr) << sim_->Output();
        ASSERT_TRUE(TickUntil({a_.get()}, "QVOInput: initialised with a fresh model", 1, 100))
            << a_->Output();
        // The QTF's heartbeat goes with the ticks that bring the link up (unless the test sends something
        // before each tick already): once the test sees the QTF active, a loaded machine may still be taking
        // ticks sent before, and a QTF silent for them would time out.
        const std::function<void()> before = beforeTick_;
        if (!before) KeepQtfAlive();
        sim_->Send("send " + std::to_string(kHandleA) + " 3 132 010000000100000001000000");  // VKT in service
        const bool configured = TickUntil({a_.get()}, "QVOInput: configuration complete", 1, 20);
        const bool active =
            configured &&
            TickUntil({a_.get()}, "Peripheral 5000 state set to QTF_ACTIVE on side SideA.", 1, 40);
        beforeTick_ = before;
        ASSERT_TRUE(configured) << a_->Output();
        ASSERT_TRUE(active) << a_->Output();
    }
    // Both sides up, the peripheral active on side A.
    void StartPair() {
        StartSideA();
        if (HasFatalFailure()) return;
        b_ = StartSide(machineB_, kHandleB, "B", ctiHandle_);
        ASSERT_NE(b_, nullptr) << sim_->Output();
        ASSERT_TRUE(TickUntilSideBReceived(100)) << b_->Output() << "----\n" << a_->Output();
    }
    // Ticks until side B has taken the model (at most `limit` ticks), the QTF kept alive meanwhile.
    bool TickUntilSideBReceived(int limit) {
        return TickUntilKeepingQtf({b_.get()}, "QVOInput: initialised with a received model", limit);
    }
    // TickUntil (`text` once) with the QTF active on side A: unless the test sends something before each tick
    // already, the QTF's heartbeat goes with each of them meanwhile. A loaded machine may take more ticks
    // to start a side or bring a CTI server up than the QTF's active time-out, and the QTF would time out
    // (then the events it sends come from an inactive peripheral).
    bool TickUntilKeepingQtf(const std::vector<ChildProcess*>& processes, const std::string& text,
                             int limit) {
        const std::function<void()> before = beforeTick_;
        if (!before) KeepQtfAlive();
        const bool shown = TickUntil(processes, text, 1, limit);
        beforeTick_ = before;
        return shown;
    }
    // The peers with cti-sim (the CTI server "tlqsrv", recorded in cti.rec) for peripheral 5000 of
    // `clientType`; a test's SetUp calls it in place of the fixture's.
    void StartPeersWithCti(int clientType) {
        ASSERT_NO_FATAL_FAILURE(qtf_node_peers::Start(
            node_.Path(), kBase,
            std::vector<std::string>{"--pair", "20,21", "--pair-output-once", "--tick-ms", "0",
                                     "--log-messages"},
            clientType, &sim_, &central_, &qtf_, 0xFFFF, {&cti_, node_.Path() + "/cti.rec"}));
        ASSERT_NO_FATAL_FAILURE(
            qtf_node_peers::ClientsOnSideA(*sim_, *central_, {qtf_node_peers::kCtiHandle}));
    }
    // Both sides up with the CTI server, the peripheral active on side A.
    // The QTF's and the CTI server's heartbeats before each tick; then, should the CTI server have timed out
    // while the pair started (before its heartbeats went with the ticks), it is active again first.
    void KeepQtfAndCtiAlive() {
        KeepQtfAlive();
        beforeTick_ = [this, qtf = beforeTick_] {
            qtf();
            cti_->Send("send 4 1");
        };
        const std::string active = "QVOInput: CTI server 1 active";
        const std::string silent = "CTI server 1 sent nothing within the active time-out";
        TickUntil([&] { return Count(*a_, active) > Count(*a_, silent); }, 60);
        ASSERT_GT(Count(*a_, active), Count(*a_, silent)) << a_->Output();
    }
    void StartPairWithCti() {
        ctiHandle_ = qtf_node_peers::kCtiHandle;
        StartSideA();
        if (HasFatalFailure()) return;
        ASSERT_TRUE(TickUntilKeepingQtf({a_.get()}, "CTI server 1 active", 40))
            << a_->Output() << cti_->Output();
        b_ = StartSide(machineB_, kHandleB, "B", ctiHandle_);
        ASSERT_NE(b_, nullptr) << sim_->Output();
        ASSERT_TRUE(TickUntilSideBReceived(100)) << b_->Output();
    }
    // Has cti-sim send `line` (a "send" or "raw" line of CTI message `type`) and waits until xrb-sim has put
    // the message into the pair's ordered input, so that what another peer sends afterwards comes after it.
    void SendFromCti(const std::string& line, int type) {
        const size_t from = sim_->LineCount();
        ASSERT_NE(cti_->Ask(line, "@ sent " + std::to_string(type) + " "), "") << cti_->Output();
        ASSERT_TRUE(Ordered(from, 17, type, qtf_node_peers::kCtiHandle)) << sim_->Output();
    }
    void TearDown() override {
        if (cti_) cti_->Send("exit");
        QtfDuplexNodeFixture::TearDown();
    }
    void StopPair() {
        sim_->Send("out-of-service " + std::to_string(kHandleB));
        sim_->Send("out-of-service " + std::to_string(kHandleA));
        a_->WaitExit();
        b_->WaitExit();
    }

    std::unique_ptr<ChildProcess> a_;
    std::unique_ptr<ChildProcess> b_;
    std::unique_ptr<ChildProcess> cti_;
    // The CTI server's handle that StartPair's sides know (-1: none).
    int ctiHandle_ = -1;
};

}  // namespace qtf_duplex_test
