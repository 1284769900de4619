#include "zelvo/wuj/wuj_relay.h"

#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "foundation/lnq/lnq_test_support.h"
#include "zelvo/qex/server/qex_server_test_support.h"

namespace wuj_relay_test_local {

using qex_test::LoopbackClient;

bool WaitFor(const std::function<bool()>& condition, int timeoutMs = 5000) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (std::chrono::steady_clock::now() < deadline) {
        if (condition()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return condition();
}

std::string Connect(const std::string& cluster) {
    return R"({"msgType":"WUJConnect","reqTimestamp":1,"reqClusterName":")" + cluster + "\"}";
}
std::string Request(const std::string& from, const std::string& to, int64_t id, uint64_t ts = 55) {
    return R"({"msgType":"WUJRequest","reqTimestamp":)" + std::to_string(ts) + R"(,"reqClusterName":")" +
           from + R"(","respClusterName":")" + to + R"(","requestId":)" + std::to_string(id) +
           R"(,"payload":"x"})";
}
std::string Response(const std::string& from, const std::string& to, int64_t id) {
    return R"({"respClusterName":")" + to +
           R"(","msgType":"WUJResponse","reqTimestamp":55,"reqClusterName":")" + from + R"(","requestId":)" +
           std::to_string(id) + R"(,"clusterState":"UP"})";
}
std::string Answer(const std::string& from, const std::string& to, int64_t id, const char* state) {
    return R"({"msgType":"WUJResponse","reqClusterName":")" + from + R"(","reqTimestamp":55,"requestId":)" +
           std::to_string(id) + R"(,"respClusterName":")" + to + R"(","clusterState":")" + state + "\"}";
}

class WujRelayTest : public lnq_test::LnqTest {
  protected:
    void Start(uint32_t responseTimeoutMs, uint32_t heartbeatIntervalMs = 0, uint16_t maxHeartbeats = 5,
               uint32_t maxClients = WUJConnectionHandler::kDefaultMaxClients,
               uint32_t maxPending = WUJConnectionHandler::kDefaultMaxPending) {
        relay_ = std::make_unique<WUJConnectionHandler>(
            "127.0.0.1", 0, responseTimeoutMs, heartbeatIntervalMs, maxHeartbeats, maxClients,
            [this] { return now_.load(); }, maxPending);
        ASSERT_TRUE(relay_->Start());
        ASSERT_TRUE(relay_->WaitListening(5000));
        port_ = relay_->GetListeningPort();
    }
    void TearDown() override {
        relay_.reset();
        LnqTest::TearDown();
    }
    // A client connected and counted by the relay (so its heartbeat schedule started at the current clock).
    std::unique_ptr<LoopbackClient> Join() {
        auto client = std::make_unique<LoopbackClient>();
        size_t before = relay_->GetConnectionCount();
        EXPECT_TRUE(client->Connect(port_));
        EXPECT_TRUE(WaitFor([&] { return relay_->GetConnectionCount() == before + 1; }));
        return client;
    }
    std::unique_ptr<LoopbackClient> Join(const std::string& cluster) {
        auto client = Join();
        EXPECT_TRUE(client->Send(Connect(cluster)));
        Barrier(*client);
        return client;
    }
    // A heartbeat round trip: the relay handled everything the client sent before, and wrote it nothing
    // else meanwhile.
    static void Barrier(LoopbackClient& client) {
        ASSERT_TRUE(client.Send(R"({"msgType":"WUJHBRequest","reqTimestamp":424242})"));
        std::string line;
        ASSERT_TRUE(client.ReadLine(&line));
        EXPECT_EQ(line, R"({"msgType":"WUJHBResponse","reqTimestamp":424242})");
    }
    static void Expect(LoopbackClient& client, const std::string& wanted) {
        std::string line;
        ASSERT_TRUE(client.ReadLine(&line)) << "waiting for " << wanted;
        EXPECT_EQ(line, wanted);
    }
    static void ExpectClosed(LoopbackClient& client) {
        std::string line;
        while (client.ReadLine(&line)) {
        }
        EXPECT_TRUE(client.WasClosed());
    }
    void Advance(uint64_t ms) { now_ += ms; }

    std::atomic<uint64_t> now_{13000000000000ull};
    std::unique_ptr<WUJConnectionHandler> relay_;
    uint16_t port_ = 0;
};

TEST_F(WujRelayTest, RequestsAndResponsesPassBetweenClustersAndAnUnknownTargetIsDown) {
    Start(0);
    auto a = Join("A");
    auto b = Join("B");
    ASSERT_TRUE(a->Send(Request("A", "B", 1)));
    Expect(*b, Request("A", "B", 1));  // as received, extra members kept
    ASSERT_TRUE(b->Send(Response("A", "B", 1)));
    Expect(*a, Response("A", "B", 1));

    ASSERT_TRUE(a->Send(Request("A", "C", -2)));
    Expect(*a, Answer("A", "C", -2, "DOWN"));
    Barrier(*b);  // B saw neither
}

TEST_F(WujRelayTest, UnansweredRequestTimesOutOnceAndALateResponseIsDropped) {
    Start(500);
    auto a = Join("A");
    auto b = Join("B");
    ASSERT_TRUE(a->Send(Request("A", "B", 7)));
    Expect(*b, Request("A", "B", 7));
    Advance(499);
    Barrier(*a);  // not yet
    Advance(1);
    Expect(*a, Answer("A", "B", 7, "TIMEOUT"));
    Advance(5000);
    Barrier(*a);  // one answer only
    // The pending entry ended with its TIMEOUT answer: the late response reaches no one.
    ASSERT_TRUE(b->Send(Response("A", "B", 7)));
    Barrier(*b);
    Barrier(*a);
}

TEST_F(WujRelayTest, WithoutResponseTimeoutNoTimeoutIsSentAndALateResponsePasses) {
    Start(0);
    auto a = Join("A");
    auto b = Join("B");
    ASSERT_TRUE(a->Send(Request("A", "B", 7)));
    Expect(*b, Request("A", "B", 7));
    Advance(1000000);
    Barrier(*a);
    ASSERT_TRUE(b->Send(Response("A", "B", 7)));
    Expect(*a, Response("A", "B", 7));
}

TEST_F(WujRelayTest, HeartbeatsEveryIntervalAndCloseAfterTheMaximumUnanswered) {
    Start(0, 1000, 5);
    auto silent = Join();
    auto answering = Join();
    for (int i = 1; i <= 5; ++i) {
        Advance(999);
        Barrier(*silent);  // nothing before the interval has passed
        Advance(1);
        const std::string hb =
            R"({"msgType":"WUJHBRequest","reqTimestamp":)" + std::to_string(now_.load()) + "}";
        Expect(*silent, hb);
        Expect(*answering, hb);
        ASSERT_TRUE(answering->Send(R"({"msgType":"WUJHBResponse","reqTimestamp":0})"));
        Barrier(*answering);
    }
    Advance(1000);  // the sixth check
    ExpectClosed(*silent);
    Expect(*answering, R"({"msgType":"WUJHBRequest","reqTimestamp":)" + std::to_string(now_.load()) + "}");
    EXPECT_TRUE(WaitFor([&] { return relay_->GetConnectionCount() == 1; }));
}

TEST_F(WujRelayTest, MaximumOfZeroHeartbeatsClosesAtTheFirstCheck) {
    Start(0, 1000, 0);
    auto client = Join("A");
    Advance(999);
    Barrier(*client);
    Advance(1);
    ExpectClosed(*client);
}

TEST_F(WujRelayTest, SendersAreChecked) {
    Start(0);
    auto a = Join("A");
    auto b = Join("B");
    auto c = Join("C");
    auto unnamed = Join();
    // A request naming another cluster than its connection's is not passed on, nor answered.
    ASSERT_TRUE(a->Send(Request("C", "B", 1)));
    ASSERT_TRUE(unnamed->Send(Request("", "B", 2)));
    Barrier(*a);
    Barrier(*unnamed);
    Barrier(*b);
    // A response is passed back only from the connection the request went to.
    ASSERT_TRUE(a->Send(Request("A", "B", 3)));
    Expect(*b, Request("A", "B", 3));
    ASSERT_TRUE(c->Send(Response("A", "B", 3)));
    Barrier(*c);
    Barrier(*a);
    ASSERT_TRUE(b->Send(Response("A", "B", 4)));  // an id that was never asked
    Barrier(*b);
    Barrier(*a);
    ASSERT_TRUE(b->Send(Response("A", "B", 3)));
    Expect(*a, Response("A", "B", 3));
    ASSERT_TRUE(b->Send(Response("A", "B", 3)));  // answered already
    Barrier(*b);
    Barrier(*a);
    // A cluster name held by another connection is refused: that connection ends.
    auto second = Join();
    ASSERT_TRUE(second->Send(Connect("A")));
    ExpectClosed(*second);
    ASSERT_TRUE(b->Send(Request("B", "A", 5)));
    Expect(*a, Request("B", "A", 5));
}

// A client whose target never answers cannot pile up pending requests without end: beyond the maximum a
// request is refused (traced, neither passed on nor answered); an answer frees its place again.
TEST_F(WujRelayTest, PendingRequestsOfAClientAreBounded) {
    Start(0, 0, 5, WUJConnectionHandler::kDefaultMaxClients, 2);
    auto a = Join("A");
    auto b = Join("B");
    ASSERT_TRUE(a->Send(Request("A", "B", 1)));
    ASSERT_TRUE(a->Send(Request("A", "B", 2)));
    Expect(*b, Request("A", "B", 1));
    Expect(*b, Request("A", "B", 2));
    ASSERT_TRUE(a->Send(Request("A", "B", 3)));
    Barrier(*a);
    Barrier(*b);  // 3 was not passed on
    EXPECT_TRUE(Traced("WUJ The request (A, 3) is refused: 2 requests of the cluster wait for an answer"));
    // B's own requests are counted on B's connection: A's pending ones do not hold them up.
    ASSERT_TRUE(b->Send(Request("B", "A", 9)));
    Expect(*a, Request("B", "A", 9));
    ASSERT_TRUE(b->Send(Response("A", "B", 1)));
    Expect(*a, Response("A", "B", 1));
    ASSERT_TRUE(a->Send(Request("A", "B", 4)));
    Expect(*b, Request("A", "B", 4));
}

TEST_F(WujRelayTest, RenamedConnectionKeepsItsPendingRequestsUnderTheirOwnName) {
    Start(100);
    auto a = Join("A");
    auto b = Join("B");
    ASSERT_TRUE(a->Send(Request("A", "B", 1)));
    Expect(*b, Request("A", "B", 1));
    ASSERT_TRUE(a->Send(Connect("A2")));
    Barrier(*a);
    Advance(100);
    Expect(*a, Answer("A", "B", 1, "TIMEOUT"));
    ASSERT_TRUE(b->Send(Request("B", "A2", 2)));
    Expect(*a, Request("B", "A2", 2));
    ASSERT_TRUE(b->Send(Request("B", "A", 3)));
    Expect(*b, Answer("B", "A", 3, "DOWN"));
}

TEST_F(WujRelayTest, FramingOfReceivedLines) {
    Start(0);
    auto a = Join("A");
    auto b = Join("B");
    // Two lines in one send are both handled.
    ASSERT_TRUE(a->Send(Request("A", "B", 1) + "\n" + Request("A", "B", 2)));
    Expect(*b, Request("A", "B", 1));
    Expect(*b, Request("A", "B", 2));
    // The start of a line waits for its end without holding up the other clients.
    const std::string split = Request("A", "B", 3);
    ASSERT_EQ(send(a->fd(), split.data(), 20, MSG_NOSIGNAL), 20);
    Barrier(*b);
    ASSERT_TRUE(a->Send(split.substr(20)));
    Expect(*b, split);
    // A line that does not decode ends its connection only.
    auto bad = Join("X");
    ASSERT_TRUE(bad->Send(R"({"msgType":"WUJConnect","reqClusterName":"Y"})"));
    ExpectClosed(*bad);
    Barrier(*a);
}

TEST_F(WujRelayTest, OverlongLineEndsItsConnection) {
    Start(0);
    auto a = Join("A");
    auto flood = Join();
    const std::string chunk(64 * 1024, ' ');
    bool sent = true;
    for (size_t total = 0; sent && total <= Connection::kMaxLineBytes; total += chunk.size())
        sent =
            send(flood->fd(), chunk.data(), chunk.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(chunk.size());
    ExpectClosed(*flood);
    Barrier(*a);
}

TEST_F(WujRelayTest, ClientMaximumAndNoCapOnWatchedSockets) {
    Start(0, 0, 5, 70);
    std::vector<std::unique_ptr<LoopbackClient>> crowd;
    for (int i = 0; i < 68; ++i) crowd.push_back(Join());
    auto a = Join("A");
    auto b = Join("B");  // the 70th: past 64 watched sockets
    ASSERT_TRUE(a->Send(Request("A", "B", 1)));
    Expect(*b, Request("A", "B", 1));
    ASSERT_TRUE(b->Send(Response("A", "B", 1)));
    Expect(*a, Response("A", "B", 1));
    LoopbackClient extra;
    ASSERT_TRUE(extra.Connect(port_));
    ExpectClosed(extra);
    EXPECT_EQ(relay_->GetConnectionCount(), 70u);
}

TEST_F(WujRelayTest, StopEndsEveryConnection) {
    Start(0);
    auto a = Join("A");
    ASSERT_TRUE(relay_->Stop());
    ExpectClosed(*a);
    EXPECT_EQ(relay_->GetConnectionCount(), 0u);
}

// Out of descriptors (a lowered limit, in a child process only): the pending request stays in the backlog;
// the relay stops watching the listener for a while instead of failing on it pass after pass, traces the
// shortage once, still serves its clients, and accepts the request once descriptors are free again.
TEST_F(WujRelayTest, OutOfDescriptorsPausesAcceptingWithoutSpinning) {
    // Threads do not survive a fork: the relay runs in the child alone.
    const auto child = [&]() -> int {
        Start(0);
        if (!relay_ || port_ == 0) return 1;
        auto a = Join("A");
        const int waiting = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        const int lowestFree = dup(0);
        if (waiting < 0 || lowestFree < 0) return 2;
        close(lowestFree);
        rlimit limit{};
        if (getrlimit(RLIMIT_NOFILE, &limit) != 0) return 3;
        const rlimit saved = limit;
        limit.rlim_cur = static_cast<rlim_t>(lowestFree);  // every descriptor below it is open
        if (setrlimit(RLIMIT_NOFILE, &limit) != 0) return 4;
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(port_);
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (connect(waiting, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) return 5;
        if (!WaitFor([&] { return Traced("WUJ could not accept a connection request"); })) return 6;
        rusage before{};
        getrusage(RUSAGE_SELF, &before);
        std::this_thread::sleep_for(std::chrono::milliseconds(600));
        rusage after{};
        getrusage(RUSAGE_SELF, &after);
        const auto ms = [](const rusage& r) {
            return (r.ru_utime.tv_sec + r.ru_stime.tv_sec) * 1000 +
                   (r.ru_utime.tv_usec + r.ru_stime.tv_usec) / 1000;
        };
        if (ms(after) - ms(before) > 300) return 7;  // a spinning relay thread takes the whole 600 ms
        if (TraceCount("WUJ could not accept a connection request") != 1) return 8;
        if (!a->Send(R"({"msgType":"WUJHBRequest","reqTimestamp":7})")) return 9;
        std::string line;
        if (!a->ReadLine(&line) || line != R"({"msgType":"WUJHBResponse","reqTimestamp":7})") return 10;
        if (relay_->GetConnectionCount() != 1) return 11;
        if (setrlimit(RLIMIT_NOFILE, &saved) != 0) return 12;
        if (!WaitFor([&] { return relay_->GetConnectionCount() == 2; })) return 13;
        if (!Traced("WUJ accepts connection requests again")) return 14;
        return 0;
    };
    EXPECT_EXIT(std::_Exit(child()), testing::ExitedWithCode(0), "");
}

}  // namespace wuj_relay_test_local
