// Zelvo publishing on a running duplex pair: the congestion control row of central-sim enables it, each side
// listens for a Zelvo client on its own QEX port, and zelvo-client, connected to side A, receives with
// sequence numbers the agent state of agent 1001 scripted on qtf-sim, the TCD of a call that ends, the
// clock's time reports, and the snapshots it asks for; a snapshot request whose id is too long is refused
// with a trace and the side goes on. Clients that send garbage to the QEX and WUJ ports are traced and
// dropped, and a proper client is served after them.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "csta_private_data.h"
#include "qex_node_support.h"
#include "qtf_duplex_node_fixture.h"
#include "zelvo/qex/qex_time.h"

namespace zelvo_node_test_local {

using namespace qtf_duplex_test;
using qex_node_support::AppendQexListener;
using qex_node_support::FreeLoopbackPort;

class ZelvoNodeTest : public QtfDuplexPairFixture {
  protected:
    ZelvoNodeTest() {
        // A peer that left must not take the test with it when a line is sent to it.
        std::signal(SIGPIPE, SIG_IGN);
        ports_ = {FreeLoopbackPort(), FreeLoopbackPort(), FreeLoopbackPort(), FreeLoopbackPort()};
        moreRegistry_ = [this](const std::string& machine, const char* side) {
            const bool a = side[0] == 'A';
            return AppendQexListener(machine, kBase, ports_[a ? 0 : 2], ports_[a ? 1 : 3]);
        };
    }
    void TearDown() override {
        if (client_) client_->Send("quit");
        QtfDuplexPairFixture::TearDown();
    }
    // zelvo-client on side A's QEX port from sequence number `start`, recording every line it receives.
    void StartClient(long long start) {
        ++clients_;
        client_ = std::make_unique<ChildProcess>(
            ZELVO_CLIENT_PROGRAM, std::vector<std::string>{"--port", std::to_string(ports_[0]), "--connect",
                                                           "--start", std::to_string(start), "--control",
                                                           "--record", Record(), "--timeout-ms", "600000"});
    }
    // The record of the client started last.
    std::string Record() const { return node_.Path() + "/zelvo" + std::to_string(clients_) + ".rec"; }
    std::vector<std::string> Received(const std::string& text) const {
        std::vector<std::string> lines;
        std::ifstream in(Record());
        // A line still being written has no closing brace yet.
        for (std::string line; std::getline(in, line);)
            if (!line.empty() && line.back() == '}' && line.find(text) != std::string::npos)
                lines.push_back(line);
        return lines;
    }
    // Ticks (at most `limit`) until the client received a line holding `text` → that line, or empty.
    std::string TickUntilReceived(const std::string& text, int limit = 40) {
        for (int i = 0; i < limit; ++i) {
            const auto lines = Received(text);
            if (!lines.empty()) return lines.back();
            if (!Tick()) return "";
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        return "";
    }

    // Deployment type 7 with a peripheral of client type 30: Zelvo publishing is enabled. The pair starts
    // with its QTF kept alive, both sides start their QEX service and side A waits for a client.
    void StartPublishingPair() {
        central_->Send("section 40 1 1 " + Row().I32(2).I32(7).Str("label").Hex());
        ASSERT_NE(central_->WaitFor("@ ok section"), "") << central_->Output();
        StartPair();
        if (HasFatalFailure()) return;
        KeepQtfAlive();
        ASSERT_TRUE(TickUntil({a_.get(), b_.get()}, "QEXController::Started QEX service", 1, 20))
            << a_->Output() << "----\n"
            << b_->Output();
        ASSERT_TRUE(Shown(*a_, "QEX waiting for incoming connection", 1, kWaitMs)) << a_->Output();
    }

    std::vector<int> ports_;
    std::unique_ptr<ChildProcess> client_;
    int clients_ = 0;
};

TEST_F(ZelvoNodeTest, AClientReceivesTheAgentTheCallAndTheSnapshotsItAsksFor) {
    ASSERT_EQ(std::count(ports_.begin(), ports_.end(), 0), 0);
    ASSERT_NO_FATAL_FAILURE(StartPublishingPair());
    StartClient(1);
    ASSERT_NE(TickUntilReceived("\"msgType\":\"ConnectResponse\""), "") << client_->Output() << a_->Output();
    // The clock's time reports come with every tick, numbered.
    const std::string report = TickUntilReceived("\"referenceTime\":0,\"peripheralIds\":[5000]");
    ASSERT_NE(report, "");
    EXPECT_NE(report.find("\"appMsgSequenceNum\":"), std::string::npos) << report;
    EXPECT_NE(report.find("\"msgType\":\"TimeReportEvent\""), std::string::npos) << report;

    // Agent 1001 logs in and becomes ready: the agent state reaches the client.
    central_->Send("pd-start 5000 1");
    ASSERT_NE(central_->WaitFor("@ sent pd 5 "), "") << central_->Output();
    central_->Send("temp-ids 5000 -1000 -1999");
    ASSERT_NE(central_->WaitFor("@ sent pd 21 "), "") << central_->Output();
    central_->Send("pd-start 5000 1");
    ASSERT_TRUE(
        TickUntil({a_.get(), b_.get()}, "ProcessStartPDResp: PD service of Peripheral 5000 active", 2, 40))
        << a_->Output();
    qtf_->Send("agent-device 5000 1001 2001 SEP2001;x T1");
    ASSERT_TRUE(TickUntil({central_.get()}, "@ agent-record 24 5000 -1000 ", 1, 20)) << central_->Output();
    qtf_->Send("agent-state 5000 1001 12 0");
    qtf_->Send("agent-state 5000 1001 12 3");
    const std::string ready = TickUntilReceived("\"state\":\"READY\"");
    ASSERT_NE(ready, "") << a_->Output();
    EXPECT_NE(ready.find("\"msgType\":\"AgentStateEvent\""), std::string::npos) << ready;
    EXPECT_NE(ready.find("\"skillTargetID\":-1000,\"peripheralID\":5000,\"agentID\":\"1001\""),
              std::string::npos)
        << ready;

    // A call offered, answered and cleared at a device without agent: its TCD.
    const std::string call =
        Script("call.csta", {"5000 delivered call=101 dev=4001 state=3 cause=22 d2=5551234 d3=8000",
                             "5000 established call=101 dev=4001 state=3 cause=22 d1=4001 d2=5551234 d3=8000",
                             "5000 connection-cleared call=101 dev=4001 state=0 cause=22 d1=4001"});
    ASSERT_NE(qtf_->Ask("csta-script " + call, "@ csta-script 3"), "") << qtf_->Output();
    const std::string tcd = TickUntilReceived("\"msgType\":\"TCDPub\"");
    ASSERT_NE(tcd, "") << a_->Output();
    EXPECT_NE(tcd.find("\"peripheralID\":5000,\"mrDomainID\":1,\"peripheralCallKey\":101,"),
              std::string::npos)
        << tcd;

    // The client asks for a snapshot: the answer, then the agent's snapshot for that request.
    client_->Send("snapshot req-1");
    const std::string answer = TickUntilReceived("\"requestId\":\"req-1\"");
    ASSERT_NE(answer, "") << a_->Output();
    EXPECT_NE(answer.find("\"msgType\":\"SnapshotResponse\""), std::string::npos) << answer;
    const std::string snapshot = TickUntilReceived("\"msgType\":\"AgentStateSnapshotEvent\"");
    ASSERT_NE(snapshot, "") << a_->Output();
    EXPECT_NE(snapshot.find("\"agentID\":\"1001\""), std::string::npos) << snapshot;
    EXPECT_NE(snapshot.find("\"dateTimeLogin\":"), std::string::npos) << snapshot;

    // An id of 300 characters is refused on the receiving side; a later request is answered.
    client_->Send("snapshot-long 300");
    ASSERT_TRUE(Shown(*a_, "snapshot request id of 300 characters refused", 1, kWaitMs)) << a_->Output();
    client_->Send("snapshot req-2");
    ASSERT_NE(TickUntilReceived("\"requestId\":\"req-2\""), "") << a_->Output();
    EXPECT_TRUE(Received(std::string(300, 'x')).empty());

    // The client leaves. Every event it received carries a sequence number one above the one before.
    client_->Send("quit");
    client_->WaitExit();
    long long last = 0;
    for (const std::string& line : Received("\"msgClass\":\"QEX-application\"")) {
        const size_t at = line.find("\"appMsgSequenceNum\":");
        ASSERT_NE(at, std::string::npos) << line;
        const long long number = std::stoll(line.substr(at + 20));
        if (last != 0) {
            EXPECT_EQ(number, last + 1) << line;
        }
        last = number;
    }
    EXPECT_GT(last, 5);

    // A client started again from the number after its last one goes on from there.
    StartClient(last + 1);
    ASSERT_NE(TickUntilReceived("\"msgClass\":\"QEX-application\""), "") << a_->Output();
    const std::string next = Received("\"msgClass\":\"QEX-application\"").front();
    EXPECT_NE(next.find("\"appMsgSequenceNum\":" + std::to_string(last + 1) + ","), std::string::npos)
        << next;
    // Both sides published alike: the same model, sequence numbers included.
    const auto sums = MidnightChecksums(*a_, *b_);
    ASSERT_NE(sums.first, "") << a_->Output() << "----\n" << b_->Output();
    EXPECT_EQ(sums.first, sums.second);
    StopPair();
}

// A non-ACD call of an agent counts in the agent's voice MRD (its peripheral has multiline agent control):
// agent 1001, ready at extension 2001, takes an incoming call on a non-ACD line (line type 10) that lasts a
// few seconds; when the call ends the client hears the agent's state with one incoming non-ACD call and its
// seconds, on a pair that keeps the same model.
TEST_F(ZelvoNodeTest, ANonACDCallOfAnAgentCountsInItsVoiceMrdAtTheClient) {
    ASSERT_NO_FATAL_FAILURE(StartPublishingPair());
    StartClient(1);
    ASSERT_NE(TickUntilReceived("\"msgType\":\"ConnectResponse\""), "") << client_->Output() << a_->Output();
    central_->Send("pd-start 5000 1");
    ASSERT_NE(central_->WaitFor("@ sent pd 5 "), "") << central_->Output();
    central_->Send("temp-ids 5000 -1000 -1999");
    ASSERT_NE(central_->WaitFor("@ sent pd 21 "), "") << central_->Output();
    central_->Send("pd-start 5000 1");
    ASSERT_TRUE(
        TickUntil({a_.get(), b_.get()}, "ProcessStartPDResp: PD service of Peripheral 5000 active", 2, 40))
        << a_->Output();
    qtf_->Send("agent-device 5000 1001 2001 SEP2001;x T1");
    ASSERT_TRUE(TickUntil({central_.get()}, "@ agent-record 24 5000 -1000 ", 1, 20)) << central_->Output();
    qtf_->Send("agent-state 5000 1001 12 0");
    qtf_->Send("agent-state 5000 1001 12 3");
    ASSERT_NE(TickUntilReceived("\"state\":\"READY\""), "") << a_->Output();

    // Offered to and answered at the agent's extension on line 0 of type LT_NON_ACD_IN; the agent's side
    // clears after three seconds and the call ends.
    // The events are in the pair's input before the ticks that follow them (CSTA events: QTF type 7).
    ASSERT_NO_FATAL_FAILURE(SendFromQtf(
        {"csta 5000 delivered call=301 dev=5551234 state=2 cause=22 d1=2001 d2=5551234 d3=8000",
         "csta 5000 established call=301 dev=2001 state=3 cause=22 d1=2001 d2=5551234 d3=8000 pd=" +
             csta_private_data::Established(12, 0, 10)},
        7));
    for (int i = 0; i < 3; ++i) ASSERT_TRUE(Tick());
    ASSERT_NO_FATAL_FAILURE(
        SendFromQtf({"csta 5000 connection-cleared call=301 dev=2001 state=0 cause=22 d1=2001"}, 7));
    ASSERT_TRUE(
        TickUntil({a_.get(), b_.get()}, "Peripheral::SendTerminationCallDetail(PID=5000 CID=301)", 1, 20))
        << a_->Output();

    // The agent's state event at the call's end carries the voice MRD's non-ACD counters: one incoming call
    // of three seconds, no outgoing one.
    const std::string counted =
        TickUntilReceived("\"nonAcdCallInTimeToday\":3,\"nonAcdCallInCountToday\":1}");
    ASSERT_NE(counted, "") << ::testing::PrintToString(Received("AgentStateEvent"));
    EXPECT_NE(counted.find("\"msgType\":\"AgentStateEvent\""), std::string::npos) << counted;
    EXPECT_EQ(counted.find("nonAcdCallOut"), std::string::npos) << counted;

    const auto sums = MidnightChecksums(*a_, *b_);
    ASSERT_NE(sums.first, "") << a_->Output() << "----\n" << b_->Output();
    EXPECT_EQ(sums.first, sums.second);
    StopPair();
}

// Connects to the loopback `port`, writes `text` and closes → whether everything was written.
bool SendAndClose(int port, const std::string& text) {
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    if (fd < 0) return false;
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(static_cast<uint16_t>(port));
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bool ok = connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
    size_t written = 0;
    while (ok && written < text.size()) {
        const ssize_t n = send(fd, text.data() + written, text.size() - written, MSG_NOSIGNAL);
        ok = n > 0;
        if (ok) written += static_cast<size_t>(n);
    }
    close(fd);
    return ok;
}

TEST_F(ZelvoNodeTest, GarbageOnTheQexAndWujPortsIsDroppedAndAProperClientIsServedAfter) {
    ASSERT_NO_FATAL_FAILURE(StartPublishingPair());

    std::string garbage = "plain words\n[1,2,3]\n{\"msgClass\":7}\n";
    garbage += R"({"msgClass":"QEX-protocol","msgType":"SequenceNumAck","msgTimestamp":1,"requestId":"1"})"
               "\n";
    garbage += R"({"msgClass":"QEX-protocol","msgType":"StartDataRequest","msgTimestamp":1,"requestId":"2",)"
               R"("startSequenceNum":18446744073709551615})"
               "\n";
    garbage += R"({"msgClass":"QEX-application","msgType":"SnapshotRequest","msgTimestamp":1,)"
               R"("applicationData":[1]})"
               "\n";
    garbage += R"({"msgClass":"QEX-application","msgType":"SnapshotRequest","msgTimestamp":1,)"
               R"("applicationData":{"requestId":"gb\u0000tail"}})"
               "\n";
    garbage += std::string(200000, '[') + "\n";
    garbage += std::string("\0\xff\x01{\n", 5);
    ASSERT_TRUE(SendAndClose(ports_[0], garbage));
    ASSERT_TRUE(Shown(*a_, "parsing exception [no value associated with [ackSequenceNum]]", 1, kWaitMs))
        << a_->Output();
    ASSERT_TRUE(Shown(*a_, "QEX waiting for incoming connection", 2, kWaitMs)) << a_->Output();
    // The id is read up to its NUL, on both sides, at the same point of their input.
    ASSERT_TRUE(TickUntil({a_.get(), b_.get()}, "Received Zelvo SnapshotRequest for RequestID(gb)", 1, 20))
        << a_->Output();

    std::string wuj = "plain words\n";
    wuj += R"({"msgType":"WUJConnect","reqTimestamp":-1,"reqClusterName":"X"})"
           "\n";
    ASSERT_TRUE(SendAndClose(ports_[1], wuj));
    ASSERT_TRUE(Shown(*a_, "WUJ Failed to process input from socket", 1, kWaitMs)) << a_->Output();

    StartClient(1);
    ASSERT_NE(TickUntilReceived("\"msgType\":\"ConnectResponse\""), "") << client_->Output() << a_->Output();
    ASSERT_NE(TickUntilReceived("\"msgType\":\"TimeReportEvent\""), "") << a_->Output();
    StopPair();
}

// The end of a configuration update of the central controller reaches the Zelvo controller: both sides
// tell that their QEX server is started.
// A tick that the timers do not take (here one before the last tick) still sets the controller time, and
// the client is told that time in a time report like on any tick.
TEST_F(ZelvoNodeTest, ATickBeforeTheLastStillReachesTheClientAsATimeReport) {
    ASSERT_NO_FATAL_FAILURE(StartPublishingPair());
    StartClient(1);
    ASSERT_NE(TickUntilReceived("\"msgType\":\"ConnectResponse\""), "") << client_->Output() << a_->Output();
    ASSERT_NE(TickUntilReceived("\"msgType\":\"TimeReportEvent\""), "") << a_->Output();
    // Off the whole seconds of the node's ticks, so that no earlier report carries the same time.
    const uint64_t back = now_ - 30 * node_clock::kSecond - 1234567;
    ASSERT_TRUE(node_clock::TickAt(*sim_, kHandleA, back));
    ASSERT_TRUE(Shown(*a_, "ClockTick: tick ", 1, kWaitMs)) << a_->Output();
    const std::string kqTime = "\"kqTime\":" + std::to_string(QEX::FileTimeToMs(back)) + ",";
    std::string report;
    for (int i = 0; i < 50 && report.empty(); ++i) {
        const auto lines = Received(kqTime);
        if (!lines.empty()) report = lines.back();
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    EXPECT_NE(report.find("\"referenceTime\":0,"), std::string::npos) << report << client_->Output();
    StopPair();
}

TEST_F(ZelvoNodeTest, AConfigurationUpdateEndTellsThatTheQexServerIsStarted) {
    ASSERT_NO_FATAL_FAILURE(StartPublishingPair());
    // CONFIGURATION_UPDATE_COMPLETE_IND for physical controller 7: sequence numbers 12, 11 and 10 (64-bit
    // floating point), then the router's date-time.
    const std::string update = config_rows_test::Row()
                                   .U16(7)
                                   .U16(0)
                                   .I32(0)
                                   .I32(0)
                                   .I32(0x40280000)
                                   .I32(0)
                                   .I32(0x40260000)
                                   .I32(0)
                                   .I32(0x40240000)
                                   .I32(0x5A8C0000)
                                   .Hex();
    ASSERT_NE(central_->Ask("ic 12 " + update, "@ ok ic 12"), "") << central_->Output();
    ASSERT_TRUE(TickUntil({a_.get(), b_.get()}, "QEX server is started!", 1, 20)) << a_->Output() << "----\n"
                                                                                  << b_->Output();
    StopPair();
}

// Side A checks its Zelvo client's heartbeats every 20 ms and gives up after 5 unanswered requests.
class ZelvoHeartbeatNodeTest : public ZelvoNodeTest {
  protected:
    ZelvoHeartbeatNodeTest() {
        moreRegistry_ = [this](const std::string& machine, const char* side) {
            const bool a = side[0] == 'A';
            if (!AppendQexListener(machine, kBase, ports_[a ? 0 : 2], ports_[a ? 1 : 3])) return false;
            if (!a) return true;
            std::ofstream out(machine + "/registry.reg", std::ios::app);
            out << "\"HeartbeatInterval\"=dword:00000014\n\"HeartbeatCount\"=dword:00000005\n";
            return static_cast<bool>(out);
        };
    }
};

// A client that keeps the QEX port busy with lines but never answers a heartbeat is disconnected for its
// lost heartbeats all the same, five intervals after it connected (it gives up by itself after 1.5 s); a
// client that answers is served after it.
TEST_F(ZelvoHeartbeatNodeTest, AClientThatFloodsLinesButNeverAnswersHeartbeatsIsDisconnected) {
    ASSERT_NO_FATAL_FAILURE(StartPublishingPair());
    {
        ChildProcess flood(ZELVO_CLIENT_PROGRAM,
                           {"--port", std::to_string(ports_[0]), "--no-heartbeat-answers", "--flood",
                            "--timeout-ms", "1500"});
        EXPECT_EQ(flood.WaitExit(), 3) << a_->Output();  // 3: the server closed; 4: its own time-out
    }
    ASSERT_TRUE(Shown(*a_, "QEX Stop connection due to heartbeat response losses!", 1, kWaitMs))
        << a_->Output();
    ASSERT_TRUE(Shown(*a_, "QEX waiting for incoming connection", 2, kWaitMs)) << a_->Output();

    StartClient(1);
    ASSERT_NE(TickUntilReceived("\"msgType\":\"ConnectResponse\""), "") << client_->Output() << a_->Output();
    ASSERT_NE(TickUntilReceived("\"msgType\":\"TimeReportEvent\""), "") << a_->Output();
    StopPair();
}

}  // namespace zelvo_node_test_local
