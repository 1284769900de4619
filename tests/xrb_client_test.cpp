// The XRB client against the simulated XRB node: each test starts xrb-sim and one or two xrb-test-client
// processes, each with its own runtime directory, on loopback ports the node chose.
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/machine/temp_dir.h"
#include "xrb-sim/xrb_sim_fixture.h"

namespace xrb_client_test_local {

using xrbsim::ChildProcess;
using xrbsim::XrbSimProcess;

constexpr const char* kBase = "inst\\KQ1A";

// One field of a "@ msg" or "data" line (0 is the verb).
std::vector<std::string> Fields(const std::string& line) {
    std::istringstream in(line);
    std::vector<std::string> fields;
    for (std::string field; in >> field;) fields.push_back(field);
    return fields;
}

class XrbClientTest : public testing::Test {
  protected:
    // The node: xrb-sim and the clients pgA (handle 20) and pgB (handle 21) share one runtime directory.
    void StartSim(std::vector<std::string> options = {}) {
        options.push_back("--log-messages");  // the tests read the "data" lines
        sim_ = std::make_unique<XrbSimProcess>(XRB_SIM_PROGRAM, nodeDir_.Path(), std::move(options));
        ASSERT_TRUE(sim_->Started()) << sim_->Output();
        ASSERT_TRUE(xrbsim::WriteXrbNodeRegistry(nodeDir_.Path(), kBase, sim_->Port(), sim_->StatePort(),
                                                 {{"pgA", 20}, {"pgB", 21}}));
    }
    // A client process of the node; short waits so no test waits for the real ones.
    std::unique_ptr<ChildProcess> StartClient(const std::string& name, int handle,
                                              const std::string& side = "A",
                                              std::vector<std::string> extra = {}) {
        (void)handle;  // the node's registry gives each name its handle
        const std::string dir = nodeDir_.Path();
        std::vector<std::string> arguments = {
            "--runtime-dir", dir,  "--name",         name, "--base",        kBase, "--side", side,
            "--retry-ms",    "50", "--reconnect-ms", "50", "--stop-ack-ms", "300"};
        arguments.insert(arguments.end(), extra.begin(), extra.end());
        return std::make_unique<ChildProcess>(XRB_TEST_CLIENT_PROGRAM, arguments);
    }
    // Starts a client and waits until it is registered and in service.
    std::unique_ptr<ChildProcess> ClientInService(const std::string& name, int handle,
                                                  const std::string& side = "A",
                                                  std::vector<std::string> extra = {}) {
        auto client = StartClient(name, handle, side, std::move(extra));
        EXPECT_EQ(client->WaitFor("@ registered "), "@ registered 0x00000000 " + std::to_string(handle))
            << client->Output();
        EXPECT_NE(client->WaitFor("@ msg 0 0 "), "") << client->Output();
        return client;
    }
    // Waits (bounded) until the client holds no buffer but `extra` and the one its receive loop waits with.
    static bool BuffersReturn(ChildProcess& client, int extra = 0) {
        // Asked until the count is right, for up to 10 s (a loaded machine may run the client's threads
        // late; a count of asks would end sooner the faster they are answered).
        const std::string want = "@ buffers " + std::to_string(1 + extra);
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        do {
            if (client.Ask("buffers", "@ buffers ") == want) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        } while (std::chrono::steady_clock::now() < until);
        return false;
    }

    platform::TempDir nodeDir_{"xrb_node"};
    std::unique_ptr<XrbSimProcess> sim_;
};

TEST_F(XrbClientTest, RegistersAfterRetryAndDispatchesClassedMessagesOnItsThread) {
    StartSim();
    ASSERT_TRUE(sim_->Control("register-status 0xE1043F05 2"));
    auto client = StartClient("pgA", 20);
    // Before registration a send fails and leaves the buffer alone.
    EXPECT_EQ(client->WaitFor("@ unregistered "), "@ unregistered 0 0xE1043F00");
    EXPECT_EQ(client->WaitFor("@ registered "), "@ registered 0x00000000 20") << client->Output();
    // Asked again on the same connection after each retry status.
    EXPECT_NE(sim_->WaitFor("registered 20 0x00000000"), "") << sim_->Output();
    std::vector<std::string> answers;
    for (const auto& line : sim_->Lines())
        if (line.rfind("registered 20 ", 0) == 0) answers.push_back(line);
    EXPECT_EQ(answers, (std::vector<std::string>{"registered 20 0xE1043F05", "registered 20 0xE1043F05",
                                                 "registered 20 0x00000000"}));
    EXPECT_NE(client->WaitFor("@ msg 0 0 -1 "), "") << "in service";

    ASSERT_TRUE(sim_->Control("send 20 10 7 2a000000ffee"));
    ASSERT_TRUE(sim_->Control("deliver 20 129 3 05000000"));
    const std::string input = client->WaitFor("@ msg 10 7 ");
    const std::vector<std::string> f = Fields(input);
    ASSERT_EQ(f.size(), 11u) << input;
    EXPECT_EQ(f[4], "1") << "vtime of the first ordered message";
    EXPECT_EQ(f[6], "1") << "delivered synchronised";
    EXPECT_EQ(f[9], "6");
    EXPECT_EQ(f[10], "42");
    EXPECT_NE(client->WaitFor("@ msg 129 3 -1 "), "");
    EXPECT_EQ(client->Ask("vtime", "@ vtime"), "@ vtime 1 1") << "a message without vtime leaves it";
    EXPECT_TRUE(BuffersReturn(*client)) << "the dispatcher frees every received buffer";
    EXPECT_EQ(client->Ask("handler-thread", "@ handler-thread"), "@ handler-thread loop")
        << "every handler ran on the thread that called XRBStartClient";
}

TEST_F(XrbClientTest, RegistrationFailureEndsTheProcessThroughTheFailurePath) {
    StartSim();
    ASSERT_TRUE(sim_->Control("register-status 0xE1043F33 1"));
    auto client = StartClient("pgA", 20);
    const int status = client->WaitExit();
    EXPECT_NE(status, 0) << client->Output();
    EXPECT_NE(status, -1) << "the process must end, not idle";
    EXPECT_EQ(client->WaitFor("@ registered"), "");
}

TEST_F(XrbClientTest, HeadersCarryConsecutiveSequenceNumbersAndCheckpointsLeaveNoGap) {
    StartSim();
    auto client = ClientInService("pgA", 20);
    ASSERT_TRUE(sim_->Control("hold 20"));  // nothing comes back to reset the counter during the run
    size_t from = sim_->LineCount();
    for (const char* line : {"output 30 17 5 8", "input 6 1 8", "checkpoint 6 2 8", "input 6 3 8 2",
                             "checkpoint 6 4 8 1", "output 30 17 6 8"})
        ASSERT_EQ(client->Ask(line, "@ sent ").substr(0, 9), "@ sent 1 ") << line;
    // data <src> <dst> <class> <type> <vtime> <sequence> <flags> <priority> <length>
    std::vector<std::string> wire;
    for (int i = 0; i < 6; ++i) {
        size_t at = 0;
        wire.push_back(sim_->WaitFor("data 20 ", &at, from));
        ASSERT_NE(wire.back(), "") << sim_->Output();
        from = at + 1;
    }
    EXPECT_EQ(wire, (std::vector<std::string>{
                        "data 20 30 17 5 -1 0 2 255 8",  // output, side A
                        "data 20 1 6 1 -1 1 2 0 8",      // input to the synchronised input
                        "data 20 1 6 2 -1 65535 6 0 8",  // checkpoint: 0xFFFF, flag 4
                        "data 20 1 6 3 -1 2 2 2 8",      // no gap after the checkpoint; priority 2
                        "data 20 1 6 4 -1 65535 6 1 8",  // checkpoint with priority 1
                        "data 20 30 17 6 -1 3 2 255 8"}));
    // The echoes carry vtime: the counter starts again from 0 and bit 0 is repeated.
    ASSERT_TRUE(sim_->Control("release 20"));
    ASSERT_NE(client->WaitFor("@ msg 6 4 4 "), "") << client->Output();
    ASSERT_EQ(client->Ask("input 6 5 8", "@ sent ").substr(0, 9), "@ sent 1 ");
    EXPECT_NE(sim_->WaitFor("data 20 1 6 5 4 0 3 0 8"), "") << sim_->Output();
}

TEST_F(XrbClientTest, SendChecksComeInTheirOrderAndFreeTheBuffer) {
    StartSim();
    auto client = ClientInService("pgA", 20);
    struct Case {
        const char* line;
        const char* answer;
    };
    const Case cases[] = {
        {"checkpoint 6 1 4013", "@ sent 0 0xE1043F0A"},
        {"input 6 1 4013 3", "@ sent 0 0xE1043F0A"},  // the length error wins over the priority
        {"checkpoint 6 1 16 3", "@ sent 0 0xE1043F0D"},
        {"input 6 1 16 7", "@ sent 0 0xE1043F0D"},
        {"output 30 17 1 4013", "@ sent 0 0xE1043F0A"},
    };
    for (const Case& c : cases) {
        const std::string answer = client->Ask(c.line, "@ sent ");
        EXPECT_EQ(answer.substr(0, std::string(c.answer).size()), c.answer) << c.line;
    }
    EXPECT_TRUE(BuffersReturn(*client)) << "a refused message's buffer is freed";
    const size_t from = sim_->LineCount();
    ASSERT_EQ(client->Ask("checkpoint 6 9 4012", "@ sent ").substr(0, 9), "@ sent 1 ");
    EXPECT_NE(sim_->WaitFor("data 20 1 6 9 ", nullptr, from).find(" 4012"), std::string::npos);
    for (const auto& line : sim_->Lines()) EXPECT_EQ(line.find(" 4013"), std::string::npos) << line;

    // Stopping: sends are taken (result 1), freed and never sent.
    EXPECT_EQ(client->Ask("stop 1", "@ stopped"), "@ stopped 1");
    ASSERT_NE(sim_->WaitFor("stop 20 1"), "");
    EXPECT_EQ(client->Ask("input 6 8 8", "@ sent ").substr(0, 9), "@ sent 1 ");
    EXPECT_TRUE(BuffersReturn(*client, -1)) << "stopped: not even the receive loop holds one";
    for (const auto& line : sim_->Lines()) EXPECT_NE(line.rfind("data 20 1 6 8 ", 0), 0u) << line;
}

TEST_F(XrbClientTest, HandlerThatSendsOrTakesItsBufferKeepsItFromTheDispatcher) {
    StartSim();
    auto client = ClientInService("pgA", 20);
    ASSERT_EQ(client->Ask("next resend 20", "@ ok"), "@ ok");
    ASSERT_TRUE(sim_->Control("deliver 20 17 1 07000000"));
    EXPECT_EQ(client->WaitFor("@ resent "), "@ resent 1");
    size_t first = 0;
    ASSERT_NE(client->WaitFor("@ msg 17 1 ", &first), "");
    EXPECT_NE(client->WaitFor("@ msg 17 1 ", nullptr, first + 1), "") << "the same body came back\n"
                                                                      << client->Output() << sim_->Output();
    EXPECT_TRUE(BuffersReturn(*client));

    ASSERT_EQ(client->Ask("next take", "@ ok"), "@ ok");
    ASSERT_TRUE(sim_->Control("deliver 20 17 2 08000000"));
    EXPECT_EQ(client->WaitFor("@ took "), "@ took 1");
    EXPECT_TRUE(BuffersReturn(*client, 1)) << "a taken buffer stays with the handler";
    ASSERT_EQ(client->Ask("release", "@ ok"), "@ ok");
    EXPECT_TRUE(BuffersReturn(*client));
}

// A send call that refuses the buffer a handler is handling frees it; the dispatcher then leaves it alone
// (freed twice, the client would end or lose count of its buffers).
TEST_F(XrbClientTest, HandlerWhoseSendIsRefusedLeavesItsBufferFreedOnce) {
    StartSim();
    auto client = ClientInService("pgA", 20);
    for (int round = 0; round < 3; ++round) {
        ASSERT_EQ(client->Ask("next resend 20 4013", "@ ok"), "@ ok");
        const size_t from = client->LineCount();
        ASSERT_TRUE(sim_->Control("deliver 20 17 1 07000000"));
        EXPECT_EQ(client->WaitFor("@ resent ", nullptr, from), "@ resent 0") << "longer than a body may be";
        EXPECT_TRUE(BuffersReturn(*client)) << round << "\n" << client->Output();
    }
    EXPECT_EQ(client->Ask("vtime", "@ vtime").substr(0, 7), "@ vtime") << "the client still runs";
}

TEST_F(XrbClientTest, CaptureWritesEachMessageAndStatisticsCountIt) {
    StartSim();
    auto client = ClientInService("pgA", 20);
    const std::string file = nodeDir_.Path() + "/capture.bin";
    ASSERT_EQ(client->Ask("stats 10", "@ ok"), "@ ok");
    EXPECT_EQ(client->Ask("capture " + file, "@ capture "), "@ capture 1 0x00000000");
    EXPECT_EQ(client->Ask("capture " + file, "@ capture "), "@ capture 0 0xE1043F01");
    ASSERT_TRUE(sim_->Control("send 20 10 7 0102030405ff"));
    ASSERT_TRUE(sim_->Control("send 20 10 7 0a0b"));
    size_t first = 0;
    ASSERT_NE(client->WaitFor("@ msg 10 7 ", &first), "");
    ASSERT_NE(client->WaitFor("@ msg 10 7 ", nullptr, first + 1), "");
    EXPECT_EQ(client->Ask("end-capture", "@ capture-end "), "@ capture-end 1 0x00000000");
    EXPECT_EQ(client->Ask("end-capture", "@ capture-end "), "@ capture-end 0 0xE1043F02");
    // Header and body back to back: 16 + 6 and 16 + 2 bytes, each header giving its body length.
    std::ifstream in(file, std::ios::binary);
    const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    ASSERT_EQ(bytes.size(), 40u);
    EXPECT_EQ(bytes[2], 6);
    EXPECT_EQ(bytes[14], 10);
    EXPECT_EQ(bytes[21], 0xFF);
    EXPECT_EQ(bytes[22 + 2], 2);
    EXPECT_EQ(bytes[39], 0x0B);
    // The record is updated on the loop thread once each handler has returned; the next handler call (a
    // message of a class without statistics) reads it there.
    ASSERT_EQ(client->Ask("stats-read 10 7", "@ stats-armed"), "@ stats-armed");
    const size_t from = client->LineCount();
    ASSERT_TRUE(sim_->Control("send 20 11 1 00"));
    EXPECT_EQ(client->WaitFor("@ stats ", nullptr, from), "@ stats 2 40 7") << client->Output();
}

TEST_F(XrbClientTest, LostConnectionDeliversOutOfServiceAndDisconnectedBeforeReconnecting) {
    StartSim();
    auto client = ClientInService("pgA", 20, "A", {"--notify"});
    ASSERT_TRUE(sim_->Control("reconnect-status 0xE1043F33 1"));
    const size_t from = client->LineCount();
    ASSERT_TRUE(sim_->Control("drop 20"));
    size_t outOfService = 0, disconnected = 0, connected = 0, inService = 0;
    ASSERT_NE(client->WaitFor("@ msg 0 1 -1 0 2 0 20 0", &outOfService, from), "") << client->Output();
    ASSERT_NE(client->WaitFor("@ msg 1 4 -1 0 2 0 20 0", &disconnected, from), "") << client->Output();
    ASSERT_NE(client->WaitFor("@ msg 1 3 ", &connected, disconnected), "") << client->Output();
    ASSERT_NE(client->WaitFor("@ msg 0 0 ", &inService, connected), "") << client->Output();
    EXPECT_LT(outOfService, disconnected);
    // The refused reconnect is tried again on a new connection.
    EXPECT_NE(sim_->WaitFor("reconnected 20 0xE1043F33"), "");
    EXPECT_NE(sim_->WaitFor("reconnected 20 0x00000000"), "") << sim_->Output();

    // A malformed data packet (XRB body length 100, 4 bytes sent) breaks the connection; no crash.
    const size_t before = sim_->LineCount();
    ASSERT_TRUE(sim_->Control("raw 20 140002010010640000140000ffffffff000011010a0b0c0d"));
    EXPECT_NE(sim_->WaitFor("lost 20", nullptr, before), "");
    EXPECT_NE(sim_->WaitFor("reconnected 20 0x00000000", nullptr, before), "") << sim_->Output();
    for (const auto& line : client->Lines())
        EXPECT_EQ(line.rfind("@ msg 17 1 ", 0), std::string::npos) << line;
}

// The status requests of the XRB service class (client status, type 9; the other side's status, type 12)
// go again each time the client comes (back) in service: one sent while out of service was discarded, one
// sent before a lost connection may never have been answered. Other checkpoints are not sent again.
TEST_F(XrbClientTest, StatusRequestsGoAgainEachTimeTheClientComesInService) {
    StartSim({"--no-auto-in-service"});
    auto client = StartClient("pgA", 20, "A");
    ASSERT_EQ(client->WaitFor("@ registered "), "@ registered 0x00000000 20") << client->Output();
    ASSERT_NE(sim_->WaitFor("started 20"), "") << sim_->Output();
    for (const char* request : {"checkpoint 0 9 4", "checkpoint 0 12 0", "checkpoint 0 3 4"})
        ASSERT_NE(client->Ask(request, "@ sent "), "") << client->Output();
    const size_t outOfService = sim_->LineCount();
    ASSERT_TRUE(sim_->Control("in-service 20"));
    EXPECT_NE(sim_->WaitFor("service-request 20 9", nullptr, outOfService), "") << sim_->Output();
    EXPECT_NE(sim_->WaitFor("service-request 20 12", nullptr, outOfService), "") << sim_->Output();
    // The connection is lost and made again: in service again, both go once more.
    const size_t beforeLoss = sim_->LineCount();
    ASSERT_TRUE(sim_->Control("drop 20"));
    ASSERT_NE(sim_->WaitFor("reconnected 20 0x00000000", nullptr, beforeLoss), "") << sim_->Output();
    const size_t reconnected = sim_->LineCount();
    ASSERT_TRUE(sim_->Control("in-service 20"));
    EXPECT_NE(sim_->WaitFor("service-request 20 9", nullptr, reconnected), "") << sim_->Output();
    EXPECT_NE(sim_->WaitFor("service-request 20 12", nullptr, reconnected), "") << sim_->Output();
    const auto lines = sim_->Lines();
    for (const auto& line : lines) EXPECT_EQ(line.find("service-request 20 3"), std::string::npos) << line;
    for (size_t n = 0; n < outOfService && n < lines.size(); ++n)
        EXPECT_EQ(lines[n].find("service-request "), std::string::npos)
            << "sent out of service: " << lines[n];
}

TEST_F(XrbClientTest, StopIsAcknowledgedOnTheHandlerThreadAndTimesOutWithoutAnAcknowledgement) {
    StartSim();
    auto inHandler = ClientInService("pgA", 20);
    ASSERT_EQ(inHandler->Ask("next stop 2", "@ ok"), "@ ok");
    ASSERT_TRUE(sim_->Control("deliver 20 6 1 01000000"));
    EXPECT_EQ(inHandler->WaitFor("@ stopped"), "@ stopped 1");
    EXPECT_NE(sim_->WaitFor("stop 20 2"), "");
    EXPECT_NE(sim_->WaitFor("lost 20"), "") << "the client disconnects after the acknowledgement";

    ASSERT_TRUE(sim_->Control("stop-ack off"));
    auto unanswered = ClientInService("pgB", 21);
    EXPECT_EQ(unanswered->Ask("stop 0", "@ stopped"), "@ stopped 1") << "gives up after the (shortened) wait";
    EXPECT_NE(sim_->WaitFor("stop 21 0"), "");
    EXPECT_NE(sim_->WaitFor("lost 21"), "");
}

TEST_F(XrbClientTest, ModelTravelsThroughTheStateChannelAndIsRebuiltWithTheSameChecksum) {
    StartSim();
    auto sender = ClientInService("pgA", 20, "A", {"--model", "300"});
    auto receiver = ClientInService("pgB", 21, "B");
    receiver->Send("receive-state");
    ASSERT_NE(sim_->WaitFor("state-request 21 2 "), "");
    const std::string sent = sender->Ask("send-state", "@ state-sent ");
    const std::string received = receiver->WaitFor("@ state-received ");
    const std::vector<std::string> s = Fields(sent), r = Fields(received);
    ASSERT_EQ(s.size(), 6u) << sent << sender->Output();
    ASSERT_EQ(r.size(), 6u) << received << receiver->Output();
    EXPECT_EQ(s[2], "1");
    EXPECT_EQ(r[2], "1") << r[3];
    EXPECT_EQ(r[4], s[4]) << "checksum of the rebuilt model";
    EXPECT_EQ(r[5], "300");
    EXPECT_NE(sim_->WaitFor("state-received"), "");
}

// A sender whose receiver never answers (here none ever comes) gives up when its bounded wait for the
// acknowledgement ends, and its client goes on working.
TEST_F(XrbClientTest, AStateSenderWithoutAnAnsweringReceiverGivesUpAfterItsWait) {
    StartSim();
    auto sender = ClientInService("pgA", 20, "A", {"--model", "20", "--state-ack-ms", "300"});
    const std::string sent = sender->Ask("send-state", "@ state-sent ");
    const std::vector<std::string> s = Fields(sent);
    ASSERT_EQ(s.size(), 6u) << sent << sender->Output();
    EXPECT_EQ(s[2], "0");
    EXPECT_EQ(s[3], "0xE1043F09") << "no response";
    ASSERT_TRUE(sim_->Control("send 20 10 7 01"));
    EXPECT_NE(sender->WaitFor("@ msg 10 7 "), "") << "the client still receives its input";
}

// The node closes a state stream whose other end is lost: a receiver whose sender drops mid-stream, and a
// sender still waiting for a receiver when the receiving member of its pair is lost.
TEST_F(XrbClientTest, TheNodeClosesAStateStreamWhoseOtherEndIsLost) {
    StartSim({"--pair", "20,21"});
    auto sideA = ClientInService("pgA", 20, "A", {"--model", "50"});
    auto sideB = ClientInService("pgB", 21, "B");
    // The sender pending (no receiver yet) when its partner's client is lost: the node closes it.
    sideA->Send("send-state");
    ASSERT_NE(sim_->WaitFor("state-relayed "), "") << sim_->Output();
    ASSERT_TRUE(sim_->Control("drop 21"));
    const std::vector<std::string> s = Fields(sideA->WaitFor("@ state-sent "));
    ASSERT_EQ(s.size(), 6u) << sideA->Output() << sim_->Output();
    EXPECT_EQ(s[2], "0");
    EXPECT_EQ(s[3], "0xE1043F09") << "the failure is kept past the close of the state connection";
    EXPECT_NE(sim_->WaitFor("state-closed 20"), "") << sim_->Output();
}

TEST_F(XrbClientTest, AReceiverWhoseSenderIsLostMidStreamIsClosed) {
    StartSim();
    auto sender = ClientInService("pgA", 20, "A", {"--model", "2000"});
    auto receiver = ClientInService("pgB", 21, "B");
    ASSERT_TRUE(sim_->Control("hold-state on"));  // the sender's frames stop after the first
    receiver->Send("receive-state");
    ASSERT_NE(sim_->WaitFor("state-request 21 2 "), "");
    sender->Send("send-state");
    ASSERT_NE(sim_->WaitFor("state-held"), "") << sim_->Output();
    EXPECT_EQ(sender->Kill(), 128 + SIGKILL);
    const std::vector<std::string> r = Fields(receiver->WaitFor("@ state-received "));
    ASSERT_EQ(r.size(), 6u) << receiver->Output() << sim_->Output();
    EXPECT_EQ(r[2], "0");
    EXPECT_NE(sim_->WaitFor("state-closed 21"), "") << sim_->Output();
}

// Registration writes EnablePerformanceMonitor as 0 when it is absent; a write the registry store cannot
// make (here a directory stands where its file is written) is traced, and registration goes on.
TEST_F(XrbClientTest, AnUnwritableEnablePerformanceMonitorIsTracedAndRegistrationGoesOn) {
    StartSim();
    ASSERT_TRUE(std::filesystem::create_directory(nodeDir_.Path() + "/registry.reg.tmp"));
    auto client = ClientInService("pgA", 20, "A", {"--display"});
    EXPECT_NE(client->WaitUntil([](const std::string& line) {
        return line.find("XRB: Unable to write") != std::string::npos &&
               line.find("EnablePerformanceMonitor") != std::string::npos;
    }),
              "")
        << client->Output();
}

TEST_F(XrbClientTest, BothSidesOfAPairSeeTheSameInputInTheSameOrder) {
    StartSim({"--pair", "20,21"});
    auto sideA = ClientInService("pgA", 20, "A");
    auto sideB = ClientInService("pgB", 21, "B");
    ASSERT_NE(sim_->WaitFor("started 21"), "");
    for (int i = 0; i < 5; ++i) {
        sideA->Send("checkpoint 6 1 8");
        sideB->Send("input 6 2 8");
        sim_->Send("send 20 10 7 0b0c0d0e");
        sim_->Send("tick");
    }
    sideA->Send("output 21 17 9 8");  // output to a pair member is ordered too
    auto isOrdered = [](const std::string& line) {
        const auto f = Fields(line);
        return f.size() == 11 && f[1] == "msg" && f[4] != "-1";
    };
    // Every side receives all 21 ordered messages: 5 checkpoints, 5 inputs, 5 node inputs, 5 ticks, 1 output.
    auto ordered = [&](ChildProcess& client) {
        std::vector<std::string> lines;
        size_t at = 0;
        for (int i = 0; i < 21; ++i) {
            lines.push_back(client.WaitUntil(isOrdered, &at, i == 0 ? 0 : at + 1));
            if (lines.back().empty()) break;
        }
        return lines;
    };
    const std::vector<std::string> a = ordered(*sideA), b = ordered(*sideB);
    ASSERT_EQ(a.size(), 21u);
    EXPECT_NE(a.back(), "") << sideA->Output();
    EXPECT_EQ(a, b);
    for (size_t i = 0; i < a.size(); ++i) EXPECT_EQ(Fields(a[i])[4], std::to_string(i + 1)) << a[i];
}

// A burst of output larger than what the same-machine connections queue goes through the node whole and in
// order, in messages of both the smallest and the largest size.
TEST_F(XrbClientTest, ABurstOfOutputArrivesWholeAndInOrder) {
    StartSim();
    auto sender = ClientInService("pgA", 20);
    auto receiver = ClientInService("pgB", 21, "B");
    constexpr int kMessages = 120;
    for (int i = 0; i < kMessages; ++i) sender->Send(i % 2 == 0 ? "output 21 17 5 4012" : "output 21 17 5 4");
    // @ msg <class> <type> <vtime> <sequence> <flags> <source> <destination> <length> <tag>
    auto isBurst = [](const std::string& line) { return line.rfind("@ msg 17 5 ", 0) == 0; };
    size_t at = 0;
    for (int i = 0; i < kMessages; ++i) {
        const std::string line = receiver->WaitUntil(isBurst, &at, i == 0 ? 0 : at + 1);
        ASSERT_NE(line, "") << i << receiver->Output();
        const auto f = Fields(line);
        ASSERT_EQ(f.size(), 11u) << line;
        EXPECT_EQ(f[5], std::to_string(i)) << line;  // the sender's sequence number
        EXPECT_EQ(f[9], i % 2 == 0 ? "4012" : "4") << line;
        EXPECT_EQ(f[10], std::to_string(i + 1)) << line;  // the sender's tag
    }
}

}  // namespace xrb_client_test_local
