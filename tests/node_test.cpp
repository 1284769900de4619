// The simulated node end to end: xrb-sim, central-sim and qvo-tvl as processes. The test drives the clock
// (clock ticks of its own time through xrb-sim, so a timer of an hour runs at once), puts the VKT service
// in service, and follows the controller through get-in-sync, the configuration request, the router
// midnight and the download of every table, comparing what central-sim received with golden bodies.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "config/config_exchange.h"
#include "config/ic_messages/ic_messages.h"
#include "node_clock.h"
#include "platform/byte_order.h"
#include "platform/clock.h"
#include "platform/hex_text.h"
#include "platform/machine/temp_dir.h"
#include "xrb-sim/xrb_sim_fixture.h"

namespace node_test_local {

using xrbsim::ChildProcess;
using xrbsim::XrbSimProcess;

constexpr const char* kBase = "HZX\\kq1";
constexpr int kHandleA = 20;
constexpr int kHandleB = 21;
constexpr int kAgentHandle = 30;
constexpr uint8_t kVKTSystemID = 3;
constexpr uint16_t kLogicalID = 2;
constexpr uint16_t kPhysicalID = 7;
constexpr uint64_t kSecond = 10000000ull;
constexpr int kOutOfServiceStatus = 100003 & 0xFF;

using platform::HexText;

// The 8-byte sub-header the controller puts in front of an IC message, then the header bytes.
std::string ICBody(uint8_t subHeaderType, const uint8_t* header, size_t size) {
    uint8_t sub[ic::sub_header::kSize] = {kVKTSystemID, 0, subHeaderType, 0, 0, 0, 0, 0};
    return HexText(sub, sizeof sub) + HexText(header, size);
}

struct Received {
    int messageClass = 0, type = 0, source = 0, length = 0;
    std::string body;
};

std::vector<Received> ReadRecord(const std::string& path) {
    std::vector<Received> out;
    std::ifstream in(path);
    for (std::string line; std::getline(in, line);) {
        Received r;
        char body[9000] = {};
        if (std::sscanf(line.c_str(), "recv %d %d %d %d %8999s", &r.messageClass, &r.type, &r.source,
                        &r.length, body) < 4)
            continue;
        r.body = body;
        out.push_back(r);
    }
    return out;
}

// Appends the registry of one qvo-tvl machine: its own client and the KQ agent's handle, and the id both
// sides of the pair use for get-in-sync.
bool WriteControllerRegistry(const std::string& dir, const XrbSimProcess& sim, int handle) {
    if (!xrbsim::WriteXrbNodeRegistry(dir, kBase, sim.Port(), sim.StatePort(),
                                      {{"qvo", handle}, {"kqag", kAgentHandle}}))
        return false;
    std::ofstream out(dir + "/registry.reg", std::ios::app);
    out << "[SOFTWARE\\Velmora Systems, Inc.\\" << kBase
        << "\\KQ\\CurrentVersion\\Configuration\\StateTransfer]\n";
    char line[64];
    std::snprintf(line, sizeof line, "\"PairClientHandle\"=dword:%08X\n", kHandleA);
    out << line;
    return static_cast<bool>(out);
}

class NodeTest : public testing::Test {
  protected:
    void StartNode(std::vector<std::string> simOptions) {
        simOptions.insert(simOptions.end(), {"--tick-ms", "0", "--log-messages"});
        sim_ = std::make_unique<XrbSimProcess>(XRB_SIM_PROGRAM, node_.Path(), simOptions);
        ASSERT_TRUE(sim_->Started()) << sim_->Output();
        ASSERT_TRUE(xrbsim::WriteXrbNodeRegistry(node_.Path(), kBase, sim_->Port(), sim_->StatePort(),
                                                 {{"kqag", kAgentHandle}}));
        central_ = std::make_unique<ChildProcess>(
            CENTRAL_SIM_PROGRAM,
            std::vector<std::string>{"--runtime-dir", node_.Path(), "--base", kBase, "--pcid",
                                     std::to_string(kPhysicalID), "--record", Record()});
        ASSERT_EQ(central_->WaitFor("@ registered "), "@ registered 0x00000000 30") << central_->Output();
        if (std::find(simOptions.begin(), simOptions.end(), "--no-auto-in-service") != simOptions.end()) {
            ASSERT_NE(sim_->WaitFor("started " + std::to_string(kAgentHandle)), "") << sim_->Output();
            sim_->Send("in-service " + std::to_string(kAgentHandle));
        }
        ASSERT_NE(central_->WaitFor("@ recv 0 0 "), "") << central_->Output();
        // The node reports the KQ agent process on side A; a controller asks it to become active there and
        // central-sim answers with its VKT status (in service, both links connected).
        sim_->Send("client-side " + std::to_string(kAgentHandle) + " A");
        ASSERT_NE(sim_->WaitFor("client-side "), "") << sim_->Output();
    }
    std::unique_ptr<ChildProcess> StartController(const platform::TempDir& machine, int handle,
                                                  const char* mode, const char* side) {
        if (!WriteControllerRegistry(machine.Path(), *sim_, handle)) return nullptr;
        auto qvo = std::make_unique<ChildProcess>(
            QVO_TVL_PROGRAM,
            std::vector<std::string>{"qvo", "CLEAN", mode, side, machine.Path(), std::to_string(kVKTSystemID),
                                     kBase, "/host", "kqhost", "/icid", std::to_string(kLogicalID)});
        if (sim_->WaitFor("started " + std::to_string(handle)).empty()) return nullptr;
        return qvo;
    }
    // One clock tick of the test's time into the synchronised input of `handle`, delivered before it returns.
    bool Tick(int handle, uint64_t time) { return node_clock::TickAt(*sim_, handle, time); }
    // Ticks one second at a time until every process shows `text`: after each tick the processes get up to
    // 100 ms to show it (at most `limit` ticks).
    static bool Shows(ChildProcess* p, const std::string& text) {
        for (const auto& line : p->Lines())
            if (line.find(text) != std::string::npos) return true;
        return false;
    }
    bool TickUntil(int handle, const std::vector<ChildProcess*>& processes, const std::string& text,
                   int limit) {
        for (int i = 0; i < limit; ++i) {
            if (!Tick(handle, now_ += kSecond)) return false;
            const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(100);
            for (;;) {
                bool all = true;
                for (ChildProcess* p : processes) all = all && Shows(p, text);
                if (all) return true;
                if (std::chrono::steady_clock::now() > until) break;
                std::this_thread::sleep_for(std::chrono::milliseconds(2));
            }
        }
        return false;
    }
    static std::string Line(ChildProcess& p, const std::string& text) {
        return p.WaitUntil([&](const std::string& line) { return line.find(text) != std::string::npos; });
    }
    std::string Record() const { return node_.Path() + "/central.rec"; }

    platform::TempDir node_{"qvo-node"};
    std::unique_ptr<XrbSimProcess> sim_;
    std::unique_ptr<ChildProcess> central_;
    uint64_t now_ = platform::FileTimeNow();
};

TEST_F(NodeTest, ASimplexControllerGetsConfiguredAndEndsWhenTheNodeTakesItOutOfService) {
    ASSERT_NO_FATAL_FAILURE(StartNode({}));
    // The first request is refused for its revision: the protocol-error timer of an hour asks again when
    // the clock gets there, and that request is accepted with an unknown sequence number (download all).
    central_->Send("status 13");
    ASSERT_NE(central_->WaitFor("@ ok status"), "");
    platform::TempDir machine("qvo-side-a");
    auto qvo = StartController(machine, kHandleA, "SIMPLEX", "A");
    ASSERT_NE(qvo, nullptr) << sim_->Output();
    ASSERT_TRUE(TickUntil(kHandleA, {qvo.get()}, "QVOInput: initialised with a fresh model", 100))
        << qvo->Output();

    // The controller asks the KQ agent process to become active on side A; its VKT status confirms it and
    // the configuration is requested.
    ASSERT_NE(central_->WaitFor("@ recv 3 130 "), "") << central_->Output();
    ASSERT_NE(central_->WaitFor("@ sent 2 "), "") << central_->Output();
    ASSERT_NE(Line(*qvo, "Configuration refused"), "") << qvo->Output();
    central_->Send("status 0");
    ASSERT_NE(central_->WaitFor("@ ok status 0"), "");
    now_ += 3601 * kSecond;
    ASSERT_TRUE(Tick(kHandleA, now_));
    ASSERT_NE(Line(*qvo, "QVOInput: configuration complete"), "") << qvo->Output();

    // The node takes the controller out of service: it ends with its exit code.
    sim_->Send("out-of-service " + std::to_string(kHandleA));
    EXPECT_EQ(qvo->WaitExit(), kOutOfServiceStatus) << qvo->Output();
    // Every event and status the controller reported on its way has its text.
    EXPECT_EQ(qvo->Output().find("Event 0x"), std::string::npos) << qvo->Output();
    EXPECT_EQ(qvo->Output().find("Unknown status code"), std::string::npos) << qvo->Output();
    central_->Send("exit");
    EXPECT_EQ(central_->WaitExit(), 0);

    std::vector<Received> ic;
    bool relayedEvent = false;
    for (const Received& r : ReadRecord(Record())) {
        if (r.messageClass == ic::kClassIC && r.source == kHandleA) ic.push_back(r);
        relayedEvent = relayedEvent || (r.messageClass == 128 && r.type == 1 && r.source == kHandleA);
    }
    EXPECT_TRUE(relayedEvent) << "no LNQ event of the controller reached the KQ agent";

    // Two configuration requests (transactions 1 and 2), the router midnight request, the XRB time
    // request, then every table in the download order, each with the next transaction id.
    ASSERT_GE(ic.size(), 3u);
    for (int i = 0; i < 2; ++i) {
        // Written out byte by byte: logical id 2, transaction i + 1, client type 42, the three revisions
        // 0x1261, the DOS date-time, three sequence numbers -1.0, then 4 + 80 + 80 zero bytes.
        const std::string transaction = i == 0 ? "0100" : "0200";
        std::string expected =
            "0300010000000000" /* sub-header: VKT system 3, type 1 */ "0200" + transaction +
            "2a00"
            "6112"
            "6112"
            "6112"
            "dddddddd"
            "000000000000f0bf"
            "000000000000f0bf"
            "000000000000f0bf" +
            std::string(2 * 164, '0');
        ASSERT_EQ(ic[i].type, ic::kConfigureKQReq);
        ASSERT_EQ(ic[i].body.size(), expected.size());
        // The local time of the request is the controller's clock: taken from what was received.
        const size_t dos = 2 * (8 + 12);
        expected.replace(dos, 8, ic[i].body.substr(dos, 8));
        EXPECT_EQ(ic[i].body, expected) << "request " << i;
    }
    const uint8_t midnight[4] = {kPhysicalID, 0, 0, 0};  // the id the accepting answer gave
    EXPECT_EQ(ic[2].type, ic::kGetRouterMidnightReq);
    EXPECT_EQ(ic[2].body, ICBody(1, midnight, sizeof midnight));
    // The accepted request also asks the central controller for its time, with the controller's clock
    // (taken from what was received).
    const uint8_t timeReq[12] = {kPhysicalID, 0, 0, 0};
    ASSERT_EQ(ic[3].type, ic::kXRBTimeReq);
    ASSERT_EQ(ic[3].body.size(), 2 * (8 + sizeof timeReq));
    std::string expectedTime = ICBody(1, timeReq, sizeof timeReq);
    expectedTime.replace(2 * (8 + 4), 16, ic[3].body.substr(2 * (8 + 4), 16));
    EXPECT_EQ(ic[3].body, expectedTime);
    EXPECT_NE(ic[3].body.substr(2 * (8 + 4), 16), std::string(16, '0'));
    // The download order, written out; each request: physical controller 7, the table, the transaction
    // id, the send flag (0 only for table 36 of a client type other than 51 and 52) and three zero bytes.
    const std::vector<uint16_t> tables = {44, 17, 20, 22, 21, 14, 10, 13, 12, 16, 9,  27, 28, 5,
                                          1,  18, 19, 2,  6,  4,  11, 3,  7,  8,  15, 23, 24, 25,
                                          29, 30, 31, 32, 36, 37, 38, 39, 40, 41, 42, 43};
    // The end of the configuration starts the KQ-wide reporting: KQ_DATA_READY_IND, ready, last.
    ASSERT_EQ(ic.size(), 5 + tables.size());
    EXPECT_EQ(ic.back().type, 21);
    EXPECT_EQ(ic.back().body.substr(ic.back().body.size() - 8), "07000100");
    for (size_t i = 0; i < tables.size(); ++i) {
        char golden[64];
        const unsigned transaction = static_cast<unsigned>(3 + i);
        std::snprintf(golden, sizeof golden,
                      "0300020000000000"
                      "0700"
                      "%02x00"
                      "%02x000000"
                      "%s000000",
                      static_cast<unsigned>(tables[i]), transaction, tables[i] == 36 ? "00" : "01");
        EXPECT_EQ(ic[4 + i].type, ic::kGetConfigInd);
        EXPECT_EQ(ic[4 + i].body, golden) << "table " << tables[i];
    }
}

TEST_F(NodeTest, BothSidesOfAPairGetConfiguredWithTheSameModel) {
    ASSERT_NO_FATAL_FAILURE(StartNode({"--pair", "20,21"}));
    platform::TempDir machineA("qvo-side-a"), machineB("qvo-side-b");
    auto a = StartController(machineA, kHandleA, "DUPLEX", "A");
    ASSERT_NE(a, nullptr) << sim_->Output();
    auto b = StartController(machineB, kHandleB, "DUPLEX", "B");
    ASSERT_NE(b, nullptr) << sim_->Output();
    ASSERT_TRUE(TickUntil(kHandleA, {a.get(), b.get()}, "QVOInput: initialised with a", 100))
        << a->Output() << "----\n"
        << b->Output();
    // One side built the model, the other received it.
    const bool aFresh = Shows(a.get(), "initialised with a fresh model");
    EXPECT_TRUE(Shows(aFresh ? b.get() : a.get(), "initialised with a received model"));

    const std::string doneA = Line(*a, "QVOInput: configuration complete");
    const std::string doneB = Line(*b, "QVOInput: configuration complete");
    ASSERT_NE(doneA, "") << a->Output();
    ASSERT_NE(doneB, "") << b->Output();
    const std::string checksumA = doneA.substr(doneA.find("checksum"));
    EXPECT_EQ(checksumA, doneB.substr(doneB.find("checksum"))) << a->Output() << "----\n" << b->Output();
}

// A configuration refused with a status that has no handling of its own is reported with the logical
// controller id, the status and the status's WZU error name; the event reaches the KQ agent.
TEST_F(NodeTest, ARefusedConfigurationReachesTheKQAgentWithItsWZUErrorName) {
    ASSERT_NO_FATAL_FAILURE(StartNode({}));
    central_->Send("status 27");
    ASSERT_NE(central_->WaitFor("@ ok status"), "");
    platform::TempDir machine("qvo-side-a");
    auto qvo = StartController(machine, kHandleA, "SIMPLEX", "A");
    ASSERT_NE(qvo, nullptr) << sim_->Output();
    ASSERT_TRUE(TickUntil(kHandleA, {qvo.get()}, "QVOInput: initialised with a fresh model", 100))
        << qvo->Output();
    ASSERT_NE(central_->WaitFor("@ sent 2 "), "") << central_->Output();
    const std::string text = "2 27 E_INVALID_RCCALLID";
    ASSERT_NE(Line(*qvo, "Configuration refused by the central controller: " + text), "") << qvo->Output();
    // The relayed body is the 8-byte sub-header, then the event record from its version byte: the event id
    // at body offset 20, the argument texts (NUL-ended) in the data area. The trace library relays the
    // event from its own thread: the side goes out of service only once the KQ agent has it.
    uint8_t id[4];
    platform::StoreU32(id, 0xE1080085);
    const std::string idHex = HexText(id, sizeof id);
    const std::string textHex = HexText(reinterpret_cast<const uint8_t*>(text.c_str()), text.size() + 1);
    const std::string prefix = "@ recv 128 1 " + std::to_string(kHandleA) + " ";
    EXPECT_NE(central_->WaitUntil([&](const std::string& line) {
        return line.rfind(prefix, 0) == 0 && line.find(idHex) != std::string::npos &&
               line.find(textHex) != std::string::npos;
    }),
              "")
        << central_->Output();
    sim_->Send("out-of-service " + std::to_string(kHandleA));
    EXPECT_EQ(qvo->WaitExit(), kOutOfServiceStatus) << qvo->Output();
    central_->Send("exit");
    EXPECT_EQ(central_->WaitExit(), 0);
    bool relayed = false;
    for (const Received& r : ReadRecord(Record())) {
        if (r.messageClass != 128 || r.type != 1 || r.source != kHandleA || r.body.size() < 48) continue;
        relayed = relayed || (r.body.compare(40, 8, idHex) == 0 && r.body.find(textHex) != std::string::npos);
    }
    EXPECT_TRUE(relayed) << "the refusal's event did not reach the KQ agent with its WZU error name";
}

// The node puts the controller in service only after it has started with a fresh model (as a node whose XRB
// process was restarted meanwhile does): its client-status and other-side status requests of the start went
// while it was out of service, so they go again once it is in service, and the KQ agent is activated.
TEST_F(NodeTest, AControllerPutInServiceAfterItsStartStillActivatesTheKQAgent) {
    ASSERT_NO_FATAL_FAILURE(StartNode({"--no-auto-in-service"}));
    platform::TempDir machine("qvo-side-a");
    auto qvo = StartController(machine, kHandleA, "SIMPLEX", "A");
    ASSERT_NE(qvo, nullptr) << sim_->Output();
    ASSERT_TRUE(TickUntil(kHandleA, {qvo.get()}, "QVOInput: initialised with a fresh model", 100))
        << qvo->Output();
    const size_t from = sim_->LineCount();
    sim_->Send("in-service " + std::to_string(kHandleA));
    EXPECT_NE(sim_->WaitFor("service-request 20 9", nullptr, from), "") << sim_->Output();
    EXPECT_NE(sim_->WaitFor("service-request 20 12", nullptr, from), "") << sim_->Output();
    // The client status of the KQ agent (in service on side A) brings the activation request.
    ASSERT_TRUE(Tick(kHandleA, now_ += kSecond));
    ASSERT_NE(central_->WaitFor("@ recv 3 130 "), "") << central_->Output() << qvo->Output();
    sim_->Send("out-of-service " + std::to_string(kHandleA));
    EXPECT_EQ(qvo->WaitExit(), kOutOfServiceStatus) << qvo->Output();
}

// A clock tick too short to hold its time (0 to 11 bytes) is traced and dropped, and the controller goes on:
// a whole tick after them is taken, and the node's out-of-service message still ends it.
TEST_F(NodeTest, ShortClockTicksAreDroppedAndTheControllerGoesOn) {
    ASSERT_NO_FATAL_FAILURE(StartNode({}));
    platform::TempDir machine("qvo-side-a");
    auto qvo = StartController(machine, kHandleA, "SIMPLEX", "A");
    ASSERT_NE(qvo, nullptr) << sim_->Output();
    ASSERT_TRUE(TickUntil(kHandleA, {qvo.get()}, "QVOInput: initialised with a fresh model", 100))
        << qvo->Output();
    for (size_t length = 0; length < 12; ++length) {
        const std::vector<uint8_t> body(length, 0xA5);
        sim_->Send("send " + std::to_string(kHandleA) + " 0 2 " + HexText(body.data(), body.size()));
    }
    ASSERT_NE(Line(*qvo, "XRB: Clock tick of 11 bytes ignored."), "") << qvo->Output();
    for (int length = 0; length < 11; ++length)
        EXPECT_TRUE(Shows(qvo.get(), "XRB: Clock tick of " + std::to_string(length) + " bytes ignored."));
    ASSERT_TRUE(Tick(kHandleA, now_ += kSecond));
    sim_->Send("out-of-service " + std::to_string(kHandleA));
    EXPECT_EQ(qvo->WaitExit(), kOutOfServiceStatus) << "the controller no longer takes its input\n"
                                                    << qvo->Output();
    central_->Send("exit");
    EXPECT_EQ(central_->WaitExit(), 0);
}

// A hostile peer: messages of every class but the node's own service class and the get-in-sync class (whose
// unknown types end the process by design), with random types and bodies,
// in the synchronised input and straight to the controller. Whatever it makes of them, it neither crashes
// nor hangs: afterwards it still takes a clock tick and ends on the node's out-of-service message.
TEST_F(NodeTest, RandomMessagesOfEveryClassLeaveTheControllerRunning) {
    ASSERT_NO_FATAL_FAILURE(StartNode({}));
    platform::TempDir machine("qvo-side-a");
    auto qvo = StartController(machine, kHandleA, "SIMPLEX", "A");
    ASSERT_NE(qvo, nullptr) << sim_->Output();
    ASSERT_TRUE(TickUntil(kHandleA, {qvo.get()}, "QVOInput: initialised with a fresh model", 100))
        << qvo->Output();
    constexpr int gisClass = 11;
    uint32_t seed = 0x5EED1234;  // QVO_HOSTILE_SEED runs another sequence
    if (const char* text = std::getenv("QVO_HOSTILE_SEED"))
        seed = static_cast<uint32_t>(std::strtoul(text, nullptr, 0));
    auto next = [&seed] {
        seed = seed * 1103515245u + 12345u;
        return seed >> 8;
    };
    for (int i = 0; i < 600; ++i) {
        int messageClass = 1 + static_cast<int>(next() % 255);
        if (messageClass == gisClass) messageClass = 12;
        const int type = static_cast<int>(next() % 40);
        std::vector<uint8_t> body(next() % 96);
        for (uint8_t& byte : body) byte = static_cast<uint8_t>(next());
        const char* verb = (next() & 1) != 0 ? "send " : "deliver ";
        sim_->Send(verb + std::to_string(kHandleA) + " " + std::to_string(messageClass) + " " +
                   std::to_string(type) + " " + HexText(body.data(), body.size()));
        if (i % 50 == 49) {
            ASSERT_TRUE(Tick(kHandleA, now_ += kSecond)) << sim_->Output();
        }
    }
    ASSERT_TRUE(Tick(kHandleA, now_ += kSecond));
    ASSERT_EQ(qvo->WaitExit(std::chrono::milliseconds(200)), -1) << "the controller ended\n" << qvo->Output();
    sim_->Send("out-of-service " + std::to_string(kHandleA));
    EXPECT_EQ(qvo->WaitExit(), kOutOfServiceStatus) << "the controller no longer takes its input\n"
                                                    << qvo->Output();
    central_->Send("exit");
    EXPECT_EQ(central_->WaitExit(), 0);
}

// Side B of a running pair is killed at each phase of getting in sync (before its request, after the
// partner's answer, between its request to receive and the partner's send, in the middle of the state stream,
// before the stream's end record) and started again:
// each time the partner keeps running and the new side gets the state, rebuilt with the sender's checksum.
// QVO_KILL_ROUNDS sets the number of rounds (1 by default; 20 for the full run).
TEST_F(NodeTest, ASideKilledAtEachPhaseOfGettingInSyncGetsBackInSync) {
    int rounds = 1;
    if (const char* text = std::getenv("QVO_KILL_ROUNDS")) rounds = std::max(1, std::atoi(text));
    ASSERT_NO_FATAL_FAILURE(StartNode({"--pair", "20,21"}));
    platform::TempDir machineA("qvo-side-a"), machineB("qvo-side-b");
    auto a = StartController(machineA, kHandleA, "DUPLEX", "A");
    ASSERT_NE(a, nullptr) << sim_->Output();
    auto b = StartController(machineB, kHandleB, "DUPLEX", "B");
    ASSERT_NE(b, nullptr) << sim_->Output();
    ASSERT_TRUE(TickUntil(kHandleA, {a.get(), b.get()}, "QVOInput: initialised with a", 100))
        << a->Output() << "----\n"
        << b->Output();
    // Starts side B again and waits until the node has it; the sim's lines from `from` on.
    auto restartB = [&](size_t* from) {
        b.reset();
        *from = sim_->LineCount();
        if (!WriteControllerRegistry(machineB.Path(), *sim_, kHandleB)) return false;
        b = std::make_unique<ChildProcess>(
            QVO_TVL_PROGRAM, std::vector<std::string>{"qvo", "CLEAN", "DUPLEX", "B", machineB.Path(),
                                                      std::to_string(kVKTSystemID), kBase, "/host", "kqhost",
                                                      "/icid", std::to_string(kLogicalID)});
        return !sim_->WaitFor("started " + std::to_string(kHandleB), nullptr, *from).empty();
    };
    // Ticks until the sim shows `text` (from line `from`): after each tick the sim gets up to 100 ms to show
    // it (at most `limit` ticks).
    auto tickUntilSim = [&](const std::string& text, size_t from, int limit) {
        auto shown = [&] {
            const auto lines = sim_->Lines();
            for (size_t n = from; n < lines.size(); ++n)
                if (lines[n].find(text) != std::string::npos) return true;
            return false;
        };
        for (int i = 0; i < limit; ++i) {
            if (!Tick(kHandleA, now_ += kSecond)) return false;
            for (const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(100);
                 std::chrono::steady_clock::now() < until;) {
                if (shown()) return true;
                std::this_thread::sleep_for(std::chrono::milliseconds(2));
            }
        }
        return shown();
    };
    struct Phase {
        const char* name;
        std::vector<std::string> before;  // control lines for the sim once B runs
        const char* killAt;               // what the sim shows when B is killed ("" at once)
        std::vector<std::string> after;   // control lines once B is gone
    };
    const std::string b21 = std::to_string(kHandleB);
    const Phase phases[] = {
        {"before its request", {}, "", {}},
        {"after the partner's answer", {"hold " + b21 + " 11 2"}, "state-request 20 1 ", {}},
        // Its request to receive is in, the partner's send not yet: the send that comes then has no receiver.
        {"between its request and the state", {"hold 20 11 2"}, "state-request 21 2 ", {"release 20"}},
        {"in the middle of the stream", {"hold-state on"}, "state-held", {"hold-state off"}},
        {"before the end record", {"hold-state end"}, "state-held", {"hold-state off"}},
    };
    for (int round = 0; round < rounds; ++round) {
        for (const Phase& phase : phases) {
            SCOPED_TRACE(std::string(phase.name) + ", round " + std::to_string(round + 1));
            size_t from = 0;
            ASSERT_TRUE(restartB(&from)) << sim_->Output();
            for (const auto& line : phase.before) ASSERT_TRUE(sim_->Control(line));
            if (*phase.killAt != 0) {
                ASSERT_TRUE(tickUntilSim(phase.killAt, from, 100)) << sim_->Output() << "----\n"
                                                                   << a->Output();
            }
            b->Kill();
            ASSERT_NE(sim_->WaitFor("lost " + b21, nullptr, from), "") << sim_->Output();
            for (const auto& line : phase.after) ASSERT_TRUE(sim_->Control(line));
            ASSERT_EQ(a->WaitExit(std::chrono::milliseconds(0)), -1) << "side A ended\n" << a->Output();

            ASSERT_TRUE(restartB(&from)) << sim_->Output();
            ASSERT_TRUE(TickUntil(kHandleA, {b.get()}, "QVOInput: initialised with a received model", 200))
                << "side B did not get back in sync\n"
                << b->Output() << "----\n"
                << a->Output() << "----\n"
                << sim_->Output();
            EXPECT_NE(Line(*b, "TransferBuilder: checksum match: "), "") << b->Output();
            ASSERT_EQ(a->WaitExit(std::chrono::milliseconds(0)), -1) << "side A ended\n" << a->Output();
        }
    }
}

}  // namespace node_test_local
