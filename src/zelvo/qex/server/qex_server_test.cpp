// The QEX server over loopback: a client connects to a started QexManager and speaks QEX lines.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/time.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "foundation/lnq/lnq_test_support.h"
#include "zelvo/qex/qex_time.h"
#include "zelvo/qex/server/qex_manager.h"
#include "zelvo/qex/server/qex_server_test_support.h"

namespace qex_server_test_local {

using qex_test::ConnectRequest;
using qex_test::LoopbackClient;
using qex_test::SequenceNumAck;
using qex_test::SmallEvent;
using qex_test::StartDataRequest;

// Waits (bounded) until the condition holds.
bool Eventually(const std::function<bool()>& condition, int timeoutMs = 5000) {
    // The steady clock keeps the limit independent of changes to the wall clock.
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (std::chrono::steady_clock::now() < deadline) {
        if (condition()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    // One last look, so that a condition that came true during the final sleep still counts.
    return condition();
}

// Gives each test its own manager, sequence and configuration, and builds the exact lines the
// server should send. A test changes config before Start, because the manager is constructed from
// it there. TearDown destroys the manager before the base fixture is taken down and while the
// sequence it points to still exists.
class QexServerTest : public lnq_test::LnqTest {
  protected:
    void Start() {
        manager = std::make_unique<QEX::QexManager>(config, &sequence);
        ASSERT_TRUE(manager->Start("KQ", 5000, 3, 5001));
        // Binding happens on the listener thread, so the port is read only after this wait.
        ASSERT_TRUE(manager->GetConnectionHandler()->WaitListening(5000));
        port = manager->GetBoundPort();
        ASSERT_NE(port, 0);
    }
    void TearDown() override {
        manager.reset();
        LnqTest::TearDown();
    }
    // The numbers in first are agent ids, not sequence numbers: on a new manager QueueEvents(100,
    // 3) makes events 1, 2 and 3 with agents 100, 101 and 102.
    void QueueEvents(int first, int count) {
        for (int i = 0; i < count; ++i) ASSERT_TRUE(manager->Queue(std::make_shared<SmallEvent>(first + i)));
    }
    std::string Timestamp() const { return std::to_string(QEX::GetCurrentTimeMs()); }
    std::string EventLine(uint64_t number, int agent) const {
        return R"({"msgClass":"QEX-application","msgType":"AgentStateEvent","msgTimestamp":)" + Timestamp() +
               R"(,"appMsgSequenceNum":)" + std::to_string(number) + R"(,"applicationData":{"agentID":)" +
               std::to_string(agent) + "}}";
    }
    std::string Ack(const char* id) const {
        return R"({"msgClass":"QEX-protocol","msgType":"GenericAck","msgTimestamp":)" + Timestamp() +
               R"(,"requestId":")" + id + "\"}";
    }
    // A heartbeat round trip: everything the client sent before has been handled.
    static void Barrier(LoopbackClient& client) {
        ASSERT_TRUE(client.Send(
            R"({"msgClass":"Heartbeat","msgType":"HeartbeatRequest","msgTimestamp":77,"requestId":"b"})"));
        std::string line;
        // Events and answers that arrive before the response are read and thrown away, so a test
        // has to read the lines it wants to check before it calls this.
        while (client.ReadData(&line)) {
            if (line.find("\"HeartbeatResponse\"") != std::string::npos) return;
        }
        FAIL() << "no heartbeat response";
    }

    qex_test::TestConfiguration config;
    qex_test::TestSequence sequence;
    std::unique_ptr<QEX::QexManager> manager;
    uint16_t port = 0;
};

// Walks through the normal exchange: connect, start from 1, the held events, one event queued
// while the sender runs, and an acknowledgement.
TEST_F(QexServerTest, ConnectStartAcknowledge) {
    Start();
    QueueEvents(100, 3);  // 1, 2, 3
    LoopbackClient client;
    ASSERT_TRUE(client.Connect(port));
    ASSERT_TRUE(client.Send(ConnectRequest()));
    std::string line;
    ASSERT_TRUE(client.ReadData(&line));
    // Compared as a whole line, which checks the order of the fields and that no others are
    // present.
    EXPECT_EQ(line, R"({"msgClass":"QEX-protocol","msgType":"ConnectResponse","msgTimestamp":)" +
                        Timestamp() + R"(,"requestId":"c1","oldestSequenceNum":1,"sequenceNumGroup":")" +
                        sequence.uuid +
                        R"(","qexVersion":2,"qexServerType":"KQ","peripheralID":5000,"peripheralType":3,)"
                        R"("logicalControllerID":5001})");
    ASSERT_TRUE(client.Send(StartDataRequest(1)));
    ASSERT_TRUE(client.ReadData(&line));
    EXPECT_EQ(line, Ack("s1"));
    for (int n = 1; n <= 3; ++n) {
        ASSERT_TRUE(client.ReadData(&line));
        // The agents began at 100 with event 1, so event n carries agent 99 + n.
        EXPECT_EQ(line, EventLine(static_cast<uint64_t>(n), 99 + n));
    }
    QueueEvents(200, 1);  // 4, while sending
    ASSERT_TRUE(client.ReadData(&line));
    EXPECT_EQ(line, EventLine(4, 200));
    EXPECT_TRUE(manager->IsSending());
    ASSERT_TRUE(client.Send(SequenceNumAck(3)));
    // Nothing answers an acknowledgement, so without this round trip the queue could be read
    // before it was applied.
    Barrier(client);
    // Events that were sent stay in the retransmit queue until acknowledged; after 3 only event 4
    // is left.
    EXPECT_EQ(manager->RetransmitNumbers(), std::deque<uint64_t>{4});
    EXPECT_EQ(manager->GetLastAckSeqNumber(), 3u);
    EXPECT_EQ(manager->GetConnectCount1(false), 1);
    EXPECT_EQ(manager->GetStartDataCount2(false), 1);
}

// Follows held events across two connections. The acknowledgement of 2 leaves 3 as the oldest;
// starting again at 4 acknowledges 3 as well, so 4 and 5 are sent a second time.
TEST_F(QexServerTest, AReconnectResumesFromItsStartNumber) {
    Start();
    QueueEvents(0, 5);
    std::string line;
    {
        LoopbackClient client;
        ASSERT_TRUE(client.Connect(port));
        ASSERT_TRUE(client.Send(StartDataRequest(1)));
        ASSERT_TRUE(client.ReadData(&line));  // GenericAck
        for (int n = 1; n <= 5; ++n) ASSERT_TRUE(client.ReadData(&line));
        ASSERT_TRUE(client.Send(SequenceNumAck(2)));
        Barrier(client);
    }
    // The server notices the closed connection on its own threads, some time after the client has
    // gone, hence the bounded wait.
    ASSERT_TRUE(Eventually([&] { return manager->GetConnectionsEnded(false) == 1; }));
    LoopbackClient again;
    ASSERT_TRUE(again.Connect(port));
    ASSERT_TRUE(again.Send(ConnectRequest("c2")));
    ASSERT_TRUE(again.ReadData(&line));
    EXPECT_EQ(qex_test::LoopbackClient::Member(line, "oldestSequenceNum"), "3");
    ASSERT_TRUE(again.Send(StartDataRequest(4, "s2")));
    ASSERT_TRUE(again.ReadData(&line));
    EXPECT_EQ(line, Ack("s2"));
    ASSERT_TRUE(again.ReadData(&line));
    // Agents began at 0 with event 1, so event 4 carries agent 3.
    EXPECT_EQ(line, EventLine(4, 3));
    ASSERT_TRUE(again.ReadData(&line));
    EXPECT_EQ(line, EventLine(5, 4));
    // The next new event takes number 6: a reconnect does not restart the numbering.
    QueueEvents(50, 1);
    ASSERT_TRUE(again.ReadData(&line));
    EXPECT_EQ(line, EventLine(6, 50));
    // No acknowledgement of 3 was sent; the start at 4 implied it.
    EXPECT_EQ(manager->GetLastAckSeqNumber(), 3u);
    EXPECT_EQ(manager->GetConnectionsAccepted(false), 2);
}

// A second StartDataRequest while the events flow is answered and applied on the running sender: the held
// events from its number on come again, and no second sender starts.
TEST_F(QexServerTest, ASecondStartWhileSendingRestartsFromItsNumberOnTheSameSender) {
    Start();
    QueueEvents(0, 4);
    LoopbackClient client;
    ASSERT_TRUE(client.Connect(port));
    ASSERT_TRUE(client.Send(StartDataRequest(1)));
    std::string line;
    ASSERT_TRUE(client.ReadData(&line));  // GenericAck
    for (int n = 1; n <= 4; ++n) ASSERT_TRUE(client.ReadData(&line));
    // All four events have been sent by now, so 3 and 4 must come back from the retransmit queue,
    // while 1 and 2 count as acknowledged.
    ASSERT_TRUE(client.Send(StartDataRequest(3, "s2")));
    ASSERT_TRUE(client.ReadData(&line));
    EXPECT_EQ(line, Ack("s2"));
    for (int n = 3; n <= 4; ++n) {
        ASSERT_TRUE(client.ReadData(&line));
        EXPECT_EQ(line, EventLine(static_cast<uint64_t>(n), n - 1));
    }
    QueueEvents(9, 1);  // 5
    ASSERT_TRUE(client.ReadData(&line));
    EXPECT_EQ(line, EventLine(5, 9));
    EXPECT_EQ(manager->GetLastAckSeqNumber(), 2u);
    EXPECT_EQ(manager->GetStartDataCount1(false), 2);
    const std::vector<uint32_t> ids = ReportedIds();
    // Two start requests were counted above, but the sender reported its start once.
    EXPECT_EQ(std::count(ids.begin(), ids.end(), kQexEventSenderStarted), 1);
}

// Events 1 to 3 are dropped unsent. The numbering goes on, so the next event is 4, and the drop is
// not counted as an acknowledgement: the last acknowledged number stays 0.
TEST_F(QexServerTest, StartZeroDropsEverythingHeld) {
    Start();
    QueueEvents(0, 3);
    LoopbackClient client;
    ASSERT_TRUE(client.Connect(port));
    ASSERT_TRUE(client.Send(StartDataRequest(0)));
    std::string line;
    ASSERT_TRUE(client.ReadData(&line));
    EXPECT_EQ(line, Ack("s1"));
    Barrier(client);    // the request is applied: the drop happened after the answer
    QueueEvents(7, 1);  // 4
    ASSERT_TRUE(client.ReadData(&line));
    EXPECT_EQ(line, EventLine(4, 7));
    EXPECT_EQ(manager->GetLastAckSeqNumber(), 0u);
}

TEST_F(QexServerTest, AnAcknowledgementBeyondWhatWasSentKeepsTheUnsentEvents) {
    Start();
    QueueEvents(0, 5);
    LoopbackClient client;
    ASSERT_TRUE(client.Connect(port));
    ASSERT_TRUE(client.Send(SequenceNumAck(100)));  // nothing was sent yet
    Barrier(client);
    // With 0 as the last sent number, the acknowledgement removes nothing and all five events stay
    // queued.
    EXPECT_EQ(manager->GetOutputQueueSize(), 5u);
    EXPECT_TRUE(Traced("QEX SequenceNumAck 100 is beyond the last sent seq# 0, taken as 0"));
    ASSERT_TRUE(client.Send(StartDataRequest(1)));
    std::string line;
    ASSERT_TRUE(client.ReadData(&line));
    for (int n = 1; n <= 5; ++n) ASSERT_TRUE(client.ReadData(&line));
    QueueEvents(0, 3);  // 6..8 may be unsent when the acknowledgement comes
    ASSERT_TRUE(client.Send(SequenceNumAck(100)));
    Barrier(client);
    // How many of 6 to 8 were sent before the acknowledgement depends on timing, so only limits
    // are checked: nothing up to 5 is still waiting, and the acknowledged number does not pass 8.
    for (uint64_t n : manager->OutputNumbers()) EXPECT_GT(n, 5u);
    EXPECT_LE(manager->GetLastAckSeqNumber(), 8u);
}

TEST_F(QexServerTest, HeartbeatLossResetsTheConnection) {
    // A request every 20 ms and three losses allowed, so a silent client is cut off after about 60
    // ms.
    config.heartbeatInterval = 20;
    config.heartbeatCount = 3;
    Start();
    LoopbackClient silent;
    silent.answerHeartbeats = false;
    ASSERT_TRUE(silent.Connect(port));
    std::string line;
    // Reads until the connection ends or 5 seconds bring no line; WasClosed below tells the two
    // apart.
    while (silent.ReadData(&line, 5000)) {
    }
    EXPECT_TRUE(silent.WasClosed());
    EXPECT_GE(silent.heartbeatRequests, 3);
    EXPECT_TRUE(Eventually([&] { return manager->GetConnectionsEnded(false) == 1; }));
    EXPECT_EQ(manager->GetHeartbeatTimeouts(false), 3);
    EXPECT_TRUE(Traced("QEX Stop connection due to heartbeat response losses!"));
}

// A client that keeps its connection busy with lines but never answers a heartbeat is found dead all the
// same: the ticks run while its lines wait to be read.
TEST_F(QexServerTest, AClientThatFloodsLinesButNeverAnswersHeartbeatsIsReset) {
    config.heartbeatInterval = 20;
    config.heartbeatCount = 3;
    Start();
    LoopbackClient flood;
    ASSERT_TRUE(flood.Connect(port));
    // 100000 microseconds: once the buffers are full a send gives up after 100 ms, so the loop can
    // look at its deadline again.
    timeval sendTimeout{0, 100000};
    ASSERT_EQ(setsockopt(flood.fd(), SOL_SOCKET, SO_SNDTIMEO, &sendTimeout, sizeof sendTimeout), 0);
    // Lines that need no answer, sent faster than the server takes them, until the connection ends: the
    // third unanswered tick comes 60 ms after the connection began, well within a second.
    std::string burst;
    for (int i = 0; i < 200; ++i) burst += SequenceNumAck(0) + "\n";
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(1);
    bool ended = false;
    while (!ended && std::chrono::steady_clock::now() < deadline) {
        // MSG_NOSIGNAL makes a write to a closed connection return an error instead of raising
        // SIGPIPE, which would end the test process. A short send is not continued, so a line may
        // arrive broken; the test needs traffic, not whole lines.
        ssize_t sent = send(flood.fd(), burst.data(), burst.size(), MSG_NOSIGNAL);
        // A send that timed out or was interrupted is simply tried again. Another error means the
        // connection is gone, and the manager's own count is the second sign of that.
        ended = (sent < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) ||
                manager->GetConnectionsEnded(false) == 1;
    }
    EXPECT_TRUE(ended);
    EXPECT_TRUE(Eventually([&] { return manager->GetConnectionsEnded(false) == 1; }));
    EXPECT_EQ(manager->GetHeartbeatTimeouts(false), 3);
    EXPECT_TRUE(Traced("QEX Stop connection due to heartbeat response losses!"));
}

// A client that answers stays connected through many intervals (long enough ones that a loaded machine
// does not make a late answer a loss).
TEST_F(QexServerTest, AnsweredHeartbeatsKeepTheConnection) {
    config.heartbeatInterval = 200;
    config.heartbeatCount = 3;
    Start();
    LoopbackClient alive;
    ASSERT_TRUE(alive.Connect(port));
    std::string line;
    // Only heartbeats come, each answered; the reading ends halfway between two requests.
    EXPECT_FALSE(alive.ReadData(&line, 1100));
    EXPECT_FALSE(alive.WasClosed());
    // Five intervals of 200 ms fit into the 1100 ms; asking for four leaves room for one late
    // request.
    EXPECT_GE(alive.heartbeatRequests, 4);
    // At most the last request is still on its way back (a loaded machine may answer it late).
    EXPECT_GE(manager->GetHeartbeatCountdown(), 2);
    EXPECT_EQ(manager->GetHeartbeatTimeouts(false), 0);
}

TEST_F(QexServerTest, HeartbeatsOfTheClientAreAnsweredUnlessSuppressed) {
    Start();
    LoopbackClient client;
    ASSERT_TRUE(client.Connect(port));
    ASSERT_TRUE(client.Send(
        R"({"msgClass":"Heartbeat","msgType":"HeartbeatRequest","msgTimestamp":1234,"requestId":"h9"})"));
    std::string line;
    ASSERT_TRUE(client.ReadData(&line));
    EXPECT_EQ(
        line,
        R"({"msgClass":"Heartbeat","msgType":"HeartbeatResponse","msgTimestamp":1234,"requestId":"h9"})");
    // true switches the answers off, as the trace checked below says.
    manager->SetHeartbeatResponses(true);
    ASSERT_TRUE(client.Send(
        R"({"msgClass":"Heartbeat","msgType":"HeartbeatRequest","msgTimestamp":1235,"requestId":"h10"})"));
    // The missing answer can be shown only by waiting: 200 ms is ample for a reply over loopback.
    EXPECT_FALSE(client.ReadData(&line, 200));
    EXPECT_TRUE(Traced("QEX heartbeat responses turned OFF"));
}

TEST_F(QexServerTest, ASecondClientIsServedOnlyAfterTheFirstLeaves) {
    Start();
    auto first = std::make_unique<LoopbackClient>();
    ASSERT_TRUE(first->Connect(port));
    ASSERT_TRUE(first->Send(ConnectRequest("one")));
    std::string line;
    ASSERT_TRUE(first->ReadData(&line));
    LoopbackClient second;
    ASSERT_TRUE(second.Connect(port));  // waits in the listen backlog
    ASSERT_TRUE(second.Send(ConnectRequest("two")));
    // The system completes the connection and buffers the request, so Connect and Send succeed
    // although the server has not taken this client yet.
    EXPECT_FALSE(second.ReadData(&line, 300));
    first.reset();
    // The request sent earlier was kept in the socket buffer and is answered without being sent
    // again.
    ASSERT_TRUE(second.ReadData(&line));
    EXPECT_EQ(qex_test::LoopbackClient::Member(line, "requestId"), "\"two\"");
}

TEST_F(QexServerTest, APortInUseIsReportedAsTheBindFailure) {
    Start();
    // A second handler on the port that the manager's listener already holds.
    QEXConnectionHandler second(manager.get(), "127.0.0.1", port, 0, 0);
    ASSERT_TRUE(second.Start());  // binding happens on the listener thread
    EXPECT_FALSE(second.WaitListening(300));
    second.Stop();
    // rfind from position 0 tests the prefix alone; the rest is the system's error text, which can
    // vary.
    EXPECT_EQ(second.GetFailureText().rfind("bind: ", 0), 0u) << second.GetFailureText();
    EXPECT_TRUE(Traced("ConnectionHandler::ListenerThread() failed [bind: "));
}

// Called on the receiver thread. The test reads types only after a later line has been answered,
// when the earlier messages have been handed over.
class RecordingObserver : public QEX::ApplicationMsgObserverInterface {
  public:
    void HandleApplicationMessage(std::shared_ptr<const QEX::ApplicationMessage> message) override {
        types.push_back(message->GetMsgType());
    }
    std::vector<std::string> types;
};

TEST_F(QexServerTest, ApplicationMessagesReachTheirObserversUndecodableLinesAreTraced) {
    auto observer = std::make_shared<RecordingObserver>();
    // Built here instead of through Start, because the observer has to be registered before the
    // first line can arrive and the ids have to be 0.
    manager = std::make_unique<QEX::QexManager>(config, &sequence);
    manager->RegisterObserver("SnapshotRequest", observer);
    ASSERT_TRUE(manager->Start("KQ", 0, 0, 0));
    ASSERT_TRUE(manager->GetConnectionHandler()->WaitListening(5000));
    LoopbackClient client;
    ASSERT_TRUE(client.Connect(manager->GetBoundPort()));
    ASSERT_TRUE(client.Send(
        R"({"msgClass":"QEX-application","msgType":"SnapshotRequest","msgTimestamp":5,"applicationData":{}})"));
    ASSERT_TRUE(client.Send(
        R"({"msgClass":"QEX-application","msgType":"Other","msgTimestamp":5,"applicationData":{}})"));
    // Lacks ackSequenceNum, so the decoder refuses it with a reason. The text that is not JSON is
    // refused without one, which is why a single parsing exception is counted at the end.
    ASSERT_TRUE(client.Send(
        R"({"msgClass":"QEX-protocol","msgType":"SequenceNumAck","msgTimestamp":5,"requestId":"x"})"));
    ASSERT_TRUE(client.Send("not json at all"));
    // This one decodes, but HandleMessage has no case for its kind.
    ASSERT_TRUE(client.Send(
        R"({"msgClass":"QEX-protocol","msgType":"GenericNak","msgTimestamp":5,"requestId":"n"})"));
    // The lines are handled in order, so the answer to this one shows that the five before it are
    // done.
    ASSERT_TRUE(client.Send(ConnectRequest()));
    std::string line;
    ASSERT_TRUE(client.ReadData(&line));
    EXPECT_EQ(qex_test::LoopbackClient::Member(line, "qexServerType"), "\"KQ\"");
    EXPECT_EQ(line.find("peripheralID"), std::string::npos);  // 0: left out
    EXPECT_EQ(observer->types, std::vector<std::string>{"SnapshotRequest"});
    EXPECT_TRUE(Traced("No observer configured for [Other] : discarded"));
    EXPECT_TRUE(
        Traced("ConnectionHandler::ReceiverThread(): parsing exception [no value associated with "
               "[ackSequenceNum]] for ["));
    EXPECT_TRUE(Traced("QEX ConnectionHandler::HandleMessage unknown message GetType"));
    EXPECT_EQ(TraceCount("parsing exception"), 1);
}

TEST_F(QexServerTest, StopWithAConnectedClientEndsEveryThread) {
    // At 50 ms an interval, 100 losses take 5 seconds, so heartbeats run during the test but do
    // not end the connection before Stop does.
    config.heartbeatInterval = 50;
    config.heartbeatCount = 100;
    Start();
    QueueEvents(0, 2);
    LoopbackClient client;
    ASSERT_TRUE(client.Connect(port));
    ASSERT_TRUE(client.Send(StartDataRequest(1)));
    std::string line;
    // The GenericAck and the two events.
    for (int i = 0; i < 3; ++i) ASSERT_TRUE(client.ReadData(&line));
    ASSERT_TRUE(Eventually([&] { return manager->IsSending(); }));
    // The client is still connected and has asked for nothing to end, so Stop itself must close
    // the connection and end the receiver, sender and listener threads.
    EXPECT_TRUE(manager->Stop());
    EXPECT_FALSE(manager->IsConnected());
    // The two-second limit keeps the test from hanging if the close does not arrive.
    EXPECT_FALSE(client.ReadData(&line, 2000));
    EXPECT_TRUE(client.WasClosed());
    EXPECT_TRUE(Traced("QEX Receiver thread exiting..."));
    EXPECT_TRUE(Traced("QEX Sender thread exiting..."));
    EXPECT_TRUE(Traced("QEX Listener thread exiting..."));
}

}  // namespace qex_server_test_local
