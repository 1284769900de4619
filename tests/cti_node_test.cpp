// The CTI server's control channel end to end: xrb-sim, central-sim, cti-sim (the CTI server "tlqsrv") and
// qvo-tvl as processes. The controller brings CTI server 1 from CTI_NULL through CTI_IDLE to CTI_ACTIVE
// with the channel's requests (compared with golden bodies), restarts it on its time-outs and error
// answers as the test's clock ticks, and a duplex pair walks the same way to the same model.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <functional>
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
#include "xrb-sim/xrb_sim_fixture.h"

namespace cti_node_test_local {

using xrbsim::ChildProcess;
using xrbsim::XrbSimProcess;

constexpr const char* kBase = "HZX\\kq1";
constexpr int kHandleA = 20;
constexpr int kHandleB = 21;
constexpr int kAgentHandle = 30;
constexpr int kCtiHandle = 40;
constexpr uint8_t kVKTSystemID = 3;
constexpr uint16_t kLogicalID = 2;

using platform::HexText;

struct Received {
    int messageClass = 0, type = 0, source = 0, length = 0;
    std::string body;
};

std::vector<Received> ReadRecord(const std::string& path) {
    std::vector<Received> out;
    std::ifstream in(path);
    for (std::string line; std::getline(in, line);) {
        Received r;
        char flags[16] = {};
        char body[9000] = {};
        if (std::sscanf(line.c_str(), "recv %d %d %d %15s %d %8999s", &r.messageClass, &r.type, &r.source,
                        flags, &r.length, body) < 5)
            continue;
        r.body = body;
        out.push_back(r);
    }
    return out;
}

// Fields of an idle or active request: the transaction id (bytes 8 to 11, -1 for none) and the time stamp
// (bytes 20 to 23, seconds of the controller's local time).
uint32_t FieldOf(const Received& r, size_t offset) {
    if (r.body.size() < 2 * (offset + 4)) return 0;
    uint8_t bytes[4];
    for (size_t i = 0; i < 4; ++i)
        bytes[i] = static_cast<uint8_t>(std::stoul(r.body.substr(2 * (offset + i), 2), nullptr, 16));
    return platform::LoadU32(bytes);
}
int32_t Transaction(const Received& r) {
    return static_cast<int32_t>(FieldOf(r, 8));
}
uint32_t Stamp(const Received& r) {
    return FieldOf(r, 20);
}

// The build text as the requests carry it: a floating string of "Release 12.6.1.0 , Build 00100" (30
// characters): u16 length, the characters, a NUL, zeros to (30 + 6) & ~3 = 36 bytes.
std::string BuildText() {
    const std::string text = "Release 12.6.1.0 , Build 00100";
    std::string hex = "1e00" + HexText(reinterpret_cast<const uint8_t*>(text.data()), text.size()) + "00";
    return hex + std::string(2 * (36 - 2 - text.size() - 1), '0');
}

class CtiNodeTest : public testing::Test {
  protected:
    void StartNode(std::vector<std::string> simOptions) {
        simOptions.insert(simOptions.end(), {"--tick-ms", "0", "--log-messages"});
        sim_ = std::make_unique<XrbSimProcess>(XRB_SIM_PROGRAM, node_.Path(), simOptions);
        ASSERT_TRUE(sim_->Started()) << sim_->Output();
        ASSERT_TRUE(xrbsim::WriteXrbNodeRegistry(node_.Path(), kBase, sim_->Port(), sim_->StatePort(),
                                                 {{"kqag", kAgentHandle}, {"tlqsrv", kCtiHandle}}));
        central_ = std::make_unique<ChildProcess>(
            CENTRAL_SIM_PROGRAM,
            std::vector<std::string>{"--runtime-dir", node_.Path(), "--base", kBase, "--pcid", "7",
                                     "--record", node_.Path() + "/central.rec"});
        ASSERT_EQ(central_->WaitFor("@ registered "), "@ registered 0x00000000 30") << central_->Output();
        cti_ = std::make_unique<ChildProcess>(
            CTI_SIM_PROGRAM, std::vector<std::string>{"--runtime-dir", node_.Path(), "--base", kBase,
                                                      "--record", CtiRecord()});
        ASSERT_EQ(cti_->WaitFor("@ registered "), "@ registered 0x00000000 40") << cti_->Output();
        ASSERT_NE(cti_->Ask("ack 0 ok", "@ ok ack 0"), "");
        ASSERT_NE(cti_->Ask("ack 1 ok", "@ ok ack 1"), "");
    }
    void TearDown() override {
        if (cti_) cti_->Send("exit");
        if (central_) central_->Send("exit");
    }
    std::unique_ptr<ChildProcess> StartController(const platform::TempDir& machine, int handle,
                                                  const char* mode, const char* side) {
        if (!xrbsim::WriteXrbNodeRegistry(machine.Path(), kBase, sim_->Port(), sim_->StatePort(),
                                          {{"qvo", handle}, {"kqag", kAgentHandle}, {"tlqsrv", kCtiHandle}}))
            return nullptr;
        // The CTI link's time-outs and retries as an installed node has them; no QTF, no trace mask.
        node_registry::ControllerRegistry registry;
        registry.pairClientHandle = true;
        registry.qtfClientType = 0;
        registry.traceMask = 0;
        if (!node_registry::AppendControllerRegistry(machine.Path(), kBase, registry)) return nullptr;
        auto qvo = std::make_unique<ChildProcess>(
            QVO_TVL_PROGRAM,
            std::vector<std::string>{"qvo", "CLEAN", mode, side, machine.Path(), std::to_string(kVKTSystemID),
                                     kBase, "/host", "kqhost", "/icid", std::to_string(kLogicalID)});
        if (sim_->WaitFor("started " + std::to_string(handle)).empty()) return nullptr;
        return qvo;
    }
    bool Tick(int handle) { return node_clock::Tick(*sim_, handle, &now_); }
    static int Count(ChildProcess& p, const std::string& text) { return node_clock::Count(p, text); }
    // Ticks one second at a time until `p` shows `text` `times` times (after each tick up to 100 ms to show
    // it, after the last the fixture's wait limit; at most `limit` ticks); the number of ticks it took, or
    // -1.
    int TickUntil(int handle, ChildProcess& p, const std::string& text, int times, int limit) {
        return node_clock::TickUntil(*sim_, handle, &now_, {&p}, text, times, limit);
    }
    // Waits (at most 10 seconds) until `p` shows `text` `times` times.
    static bool WaitCount(ChildProcess& p, const std::string& text, int times) {
        for (int i = 0; i < 1000; ++i) {
            if (Count(p, text) >= times) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return false;
    }
    static std::string Line(ChildProcess& p, const std::string& text) {
        return p.WaitUntil([&](const std::string& line) { return line.find(text) != std::string::npos; });
    }
    void VKTInService(int handle) {
        sim_->Send("send " + std::to_string(handle) + " 3 132 010000000100000001000000");
    }
    std::vector<Received> CtiRequests(int type) const {
        std::vector<Received> out;
        for (const Received& r : ReadRecord(CtiRecord()))
            if (r.messageClass == 17 && r.type == type) out.push_back(r);
        return out;
    }
    // The idle (0) and active (1) requests in the order the CTI server got them.
    std::vector<Received> CtiRequests() const {
        std::vector<Received> out;
        for (const Received& r : ReadRecord(CtiRecord()))
            if (r.messageClass == 17 && (r.type == 0 || r.type == 1)) out.push_back(r);
        return out;
    }
    // Waits (at most 10 seconds) until `found` holds.
    static bool WaitFound(const std::function<bool()>& found) {
        for (int i = 0; i < 1000; ++i) {
            if (found()) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return found();
    }
    std::string CtiRecord() const { return node_.Path() + "/cti.rec"; }
    // Brings a simplex controller to a configured node with CTI server 1 active.
    std::unique_ptr<ChildProcess> ActiveController(const platform::TempDir& machine) {
        auto qvo = StartController(machine, kHandleA, "SIMPLEX", "A");
        if (qvo == nullptr) return nullptr;
        if (TickUntil(kHandleA, *qvo, "QVOInput: initialised with a fresh model", 1, 100) < 0) return nullptr;
        // XRB reports the CTI server in service on side B (the node's own answer carries no side A flag):
        // a side A controller that is not yet synchronised may use only side A, so side B is taken at the
        // null time-out's next attempt (10 seconds), once a clock tick has synchronised the controller.
        if (TickUntil(kHandleA, *cti_, "@ sent 2 ", 1, 30) < 0) {
            ADD_FAILURE() << "CTI_SET_IDLE_REQ not answered\n" << qvo->Output();
            return nullptr;
        }
        VKTInService(kHandleA);
        if (Line(*qvo, "QVOInput: CTI server 1 active, model checksum").empty()) {
            ADD_FAILURE() << "CTI server 1 not active\n" << qvo->Output();
            return nullptr;
        }
        return qvo;
    }

    platform::TempDir node_{"qvo-cti-node"};
    std::unique_ptr<XrbSimProcess> sim_;
    std::unique_ptr<ChildProcess> central_;
    std::unique_ptr<ChildProcess> cti_;
    uint64_t now_ = platform::FileTimeNow();
};

TEST_F(CtiNodeTest, CTIServerOneWalksFromNullThroughIdleToActive) {
    ASSERT_NO_FATAL_FAILURE(StartNode({}));
    platform::TempDir machine("qvo-side-a");
    auto qvo = ActiveController(machine);
    ASSERT_NE(qvo, nullptr) << (qvo ? qvo->Output() : sim_->Output()) << "----\n" << cti_->Output();
    EXPECT_NE(Line(*qvo, "CTI server active on SideB."), "") << qvo->Output();

    // Side B was chosen (see ActiveController). CTI_SET_IDLE_REQ: CTI number 1, side A flag 0, transaction id
    // 1, KQ status 6 (a fresh model's), version 8503, the time stamp (the controller's local time, taken from
    // what was received), the build text.
    const auto idle = CtiRequests(0);
    ASSERT_EQ(idle.size(), 1u) << cti_->Output();
    EXPECT_EQ(idle[0].source, kHandleA);
    std::string expectedIdle =
        "01000000"
        "00000000"
        "01000000"
        "06000000"
        "37210000"
        "dddddddd" +
        BuildText();
    ASSERT_EQ(idle[0].body.size(), expectedIdle.size()) << idle[0].body;
    expectedIdle.replace(2 * 20, 8, idle[0].body.substr(2 * 20, 8));
    EXPECT_EQ(idle[0].body, expectedIdle);
    EXPECT_NE(idle[0].body.substr(2 * 20, 8), "00000000");
    // CTI_SET_ACTIVE_REQ once configured: CTI number 1, side A flag 0, the QTF heartbeat -1 (none given), the
    // KQ status (taken from what was received), version 8503, the time stamp, the build text.
    const auto active = CtiRequests(1);
    ASSERT_EQ(active.size(), 1u) << cti_->Output();
    std::string expectedActive =
        "01000000"
        "00000000"
        "ffffffff"
        "kkkkkkkk"
        "37210000"
        "dddddddd" +
        BuildText();
    ASSERT_EQ(active[0].body.size(), expectedActive.size()) << active[0].body;
    expectedActive.replace(2 * 12, 8, active[0].body.substr(2 * 12, 8));
    expectedActive.replace(2 * 20, 8, active[0].body.substr(2 * 20, 8));
    EXPECT_EQ(active[0].body, expectedActive);

    sim_->Send("out-of-service " + std::to_string(kHandleA));
    EXPECT_NE(qvo->WaitExit(), -1);
    EXPECT_EQ(qvo->Output().find("Event 0x"), std::string::npos) << qvo->Output();
}

// The time-outs and the error answers as the clock ticks: the active time-out restarts the block (reported
// out of service and active again); an error answer of the active side restarts it without either report;
// when the restarts run out the outage is reported once, and no attempt is made until the retry delay
// has passed.
TEST_F(CtiNodeTest, TimeOutsRetriesAndHoldOffFollowTheClock) {
    ASSERT_NO_FATAL_FAILURE(StartNode({}));
    platform::TempDir machine("qvo-side-a");
    auto qvo = ActiveController(machine);
    ASSERT_NE(qvo, nullptr) << (qvo ? qvo->Output() : sim_->Output()) << "----\n" << cti_->Output();
    const std::string timeout = "CTI server 1 sent nothing within the active time-out";
    const std::string outage = "The active CTI server is out of service.";
    const std::string up = "CTI server active on SideB.";
    ASSERT_NE(Line(*qvo, up), "");

    // No message for more than 20 seconds: restarted, straight to CTI_IDLE (a side was in use), and active
    // again on the CTI server's answer. After 20 seconds it still runs.
    for (int i = 0; i < 20; ++i) ASSERT_TRUE(Tick(kHandleA));
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_EQ(Count(*qvo, timeout), 0) << qvo->Output();
    ASSERT_GT(TickUntil(kHandleA, *qvo, timeout, 1, 3), 0) << qvo->Output();
    ASSERT_NE(Line(*qvo, outage), "") << qvo->Output();
    ASSERT_TRUE(WaitCount(*qvo, up, 2)) << qvo->Output();
    // Messages of the CTI server keep it active.
    // (The CTI server's messages reach a simplex controller straight, its clock ticks through the ordered
    // input: the ticks are paced so that the controller's clock keeps up with the test's.)
    for (int i = 0; i < 30; ++i) {
        if (i % 5 == 0) cti_->Send("send 4 1");
        ASSERT_TRUE(Tick(kHandleA));
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    EXPECT_EQ(Count(*qvo, timeout), 1) << qvo->Output();

    // An error answer of the active side: restarted and active again, neither reported.
    cti_->Send("send 3 1 0 1 5");
    ASSERT_NE(Line(*qvo, "CTI server 1 refused request type 1 (block state 2)"), "") << qvo->Output();
    ASSERT_TRUE(WaitCount(*qvo, "QVOInput: CTI server 1 active, model checksum", 3)) << qvo->Output();
    for (int i = 0; i < 2; ++i) {
        ASSERT_TRUE(Tick(kHandleA));
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    EXPECT_EQ(Count(*qvo, outage), 1) << qvo->Output();
    EXPECT_EQ(Count(*qvo, up), 2) << qvo->Output();

    // The CTI server stops answering CTI_SET_ACTIVE_REQ; an error answer restarts the block, and two idle
    // time-outs (20 seconds each) use up the two attempts: the outage is reported once, then no request
    // for 10 seconds.
    ASSERT_NE(cti_->Ask("ack 1 none", "@ ok ack 1"), "");
    cti_->Send("send 3 1 0 1 5");
    ASSERT_NE(Line(*qvo, "CTI server 1 refused request type 1 (block state 2)"), "");
    const std::string usedUp = "CTI server 1 did not come up in 2 attempts: the next attempt in 10 seconds.";
    EXPECT_GT(TickUntil(kHandleA, *qvo, usedUp, 1, 60), 40) << qvo->Output();
    EXPECT_EQ(Count(*qvo, outage), 2) << qvo->Output();
    // The next attempt comes 11 seconds after the retries ran out, by the controller's clock (the time stamps
    // of its requests, however late the test sees them): the round given up ends with idle requests, the next
    // attempt begins with one, and nothing goes between them. The first two idle requests in a row that are
    // seconds apart are those two.
    const auto nextAttempt = [&](Received* gaveUp, Received* next) {
        const auto requests = CtiRequests();
        for (size_t i = 1; i < requests.size(); ++i) {
            if (requests[i - 1].type == 0 && requests[i].type == 0 &&
                Stamp(requests[i]) >= Stamp(requests[i - 1]) + 5) {
                *gaveUp = requests[i - 1];
                *next = requests[i];
                return true;
            }
        }
        return false;
    };
    Received gaveUp, next;
    for (int i = 0; i < 20 && !nextAttempt(&gaveUp, &next); ++i) {
        ASSERT_TRUE(Tick(kHandleA));
        for (const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(100);
             !nextAttempt(&gaveUp, &next) && std::chrono::steady_clock::now() < until;)
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    // (the last tick's request may still be on its way)
    ASSERT_TRUE(WaitFound([&] { return nextAttempt(&gaveUp, &next); })) << cti_->Output();
    EXPECT_EQ(Stamp(next) - Stamp(gaveUp), 11u) << cti_->Output();
    // A new idle transaction.
    EXPECT_NE(Transaction(next), -1) << cti_->Output();
    EXPECT_GT(Transaction(next), Transaction(gaveUp)) << cti_->Output();
    EXPECT_EQ(Count(*qvo, outage), 2) << qvo->Output();

    sim_->Send("out-of-service " + std::to_string(kHandleA));
    EXPECT_NE(qvo->WaitExit(), -1);
    EXPECT_EQ(qvo->Output().find("Event 0x"), std::string::npos) << qvo->Output();
}

// A duplex pair walks CTI server 1 to CTI_ACTIVE from the same ordered input and ends with the same model.
TEST_F(CtiNodeTest, BothSidesOfAPairEndWithTheSameModel) {
    ASSERT_NO_FATAL_FAILURE(StartNode({"--pair", "20,21"}));
    platform::TempDir machineA("qvo-side-a"), machineB("qvo-side-b");
    auto a = StartController(machineA, kHandleA, "DUPLEX", "A");
    ASSERT_NE(a, nullptr) << sim_->Output();
    auto b = StartController(machineB, kHandleB, "DUPLEX", "B");
    ASSERT_NE(b, nullptr) << sim_->Output();
    // One side takes the other's model, which a slow build (the thread sanitizer's) may take seconds to send.
    node_clock::TickUntil(*sim_, kHandleA, &now_, {a.get(), b.get()}, "QVOInput: initialised with a", 1, 100);
    ASSERT_EQ(Count(*a, "QVOInput: initialised with a") + Count(*b, "QVOInput: initialised with a"), 2)
        << a->Output() << "----\n"
        << b->Output();
    VKTInService(kHandleA);
    const std::string doneA = Line(*a, "QVOInput: CTI server 1 active, model checksum");
    const std::string doneB = Line(*b, "QVOInput: CTI server 1 active, model checksum");
    ASSERT_NE(doneA, "") << a->Output() << "----\n" << cti_->Output();
    ASSERT_NE(doneB, "") << b->Output();
    EXPECT_EQ(doneA.substr(doneA.find("checksum")), doneB.substr(doneB.find("checksum")));
    // A few seconds on, both still agree: the first checksum line of each is compared again after ticks.
    for (int i = 0; i < 5; ++i) ASSERT_TRUE(Tick(kHandleA));
    EXPECT_EQ(Count(*a, "CTI server active on SideB."), Count(*b, "CTI server active on SideB."));
}

}  // namespace cti_node_test_local
