// Two FWZ endpoints (or an endpoint and a raw peer double) over loopback.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/ip.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "platform/machine/temp_dir.h"
#include "platform/thread.h"
#include "transport/common/fwz_trace.h"
#include "transport/fwz/fwz.h"
#include "transport/fwz/fwz_packet.h"
#include "transport/fwz/fwz_private.h"
#include "transport/fwz/fwz_qos_apply.h"
#include "transport/fwz/runtime/fwz_clock.h"
#include "transport/fwz/runtime/fwz_rtt.h"
#include "transport/fwz/runtime/fwz_test_clock.h"

namespace fwz_connection_test_local {

sockaddr_in Loopback(uint16_t port) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(port);
    return address;
}

std::vector<uint8_t> Packet(uint16_t length, uint8_t packetClass, uint8_t fill) {
    std::vector<uint8_t> packet(length + kFwzPacketHeaderSize);
    EncodePacketHeader(FwzPacketHeader{length, packetClass, 1}, packet.data());
    for (size_t i = kFwzPacketHeaderSize; i < packet.size(); ++i) packet[i] = static_cast<uint8_t>(fill + i);
    return packet;
}

template <typename Check>
void WithBlock(uint32_t id, Check check) {
    FwzControlBlock* cb = FwzFindBlock(id);
    ASSERT_NE(cb, nullptr);
    check(cb);
    FwzUnlockBlock(cb);
}

std::mutex traceLock;
std::vector<std::string> traces;
// With a clock set, each "Missing heartbeat" trace with the clock's time when it was traced (the test clock
// may move on before the thread that waits for the break the last one leads to runs again).
FwzTestClock* traceClock = nullptr;
std::vector<std::pair<std::string, uint64_t>> missing;
void CaptureTrace(const char* text) {
    std::lock_guard<std::mutex> guard(traceLock);
    traces.push_back(text);
    if (traceClock != nullptr && std::strstr(text, "Missing heartbeat") != nullptr)
        missing.emplace_back(text, traceClock->NowMs());
}

// An FWZAccept on a thread of its own. Join waits for it in bounded real time; when the accept has not
// returned by then, closing its listener ends it.
class AcceptOnThread {
  public:
    AcceptOnThread(uint32_t listener, platform::Event* broken)
        : listener_(listener), thread_([this, broken] {
              result = FWZAccept(listener_, broken, nullptr, &accepted);
              done_ = true;
          }) {}
    ~AcceptOnThread() {
        if (thread_.joinable()) Join();
    }
    // → true when the accept returned in time.
    bool Join() {
        bool inTime = FwzSpinUntil([this] { return done_.load(); });
        if (!inTime) FWZDisconnect(listener_);
        thread_.join();
        return inTime;
    }
    uint32_t result = 1;
    uint32_t accepted = FWZ_INVALID_ID;

  private:
    uint32_t listener_;
    std::atomic<bool> done_{false};
    std::thread thread_;
};

class FwzConnectionTest : public testing::Test {
  protected:
    void SetUp() override {
        ASSERT_FALSE(runtimeDir_.Path().empty());
        setenv("QVO_RUNTIME_DIR", runtimeDir_.Path().c_str(), 1);
        clock_.Install();  // installed until the library has stopped: its threads wait on it
        ASSERT_EQ(FWZInit(nullptr, 0, 0, 0), 0u);
    }
    void TearDown() override {
        {
            FwzClockAdvancer advancing(clock_, true);
            FWZCleanup();
        }
        FwzTestClock::Uninstall();
        FwzSetTraceSink(nullptr);
        FwzSetTraceMaskOverride(false, 0);
    }

    // A listener on a free loopback port → its identifier and address.
    uint32_t Listen(sockaddr_in* address, uint32_t flags = 0) {
        uint32_t listener = FWZ_INVALID_ID;
        sockaddr_in local = Loopback(0);
        EXPECT_EQ(FWZListen(&local, &listener, flags, nullptr), 0u);
        char localText[64], remoteText[64];
        uint32_t localSize = sizeof localText, remoteSize = sizeof remoteText;
        EXPECT_EQ(FWZGetAddressStrings(listener, localText, &localSize, remoteText, &remoteSize), 0u);
        int a, b, c, d, port;
        EXPECT_EQ(std::sscanf(localText, "[%d.%d.%d.%d]/[%d]", &a, &b, &c, &d, &port), 5);
        *address = Loopback(static_cast<uint16_t>(port));
        return listener;
    }

    // Connects a client to a fresh listener → both identifiers.
    void Pair(uint32_t heartbeatUnits, uint32_t flags, uint32_t* client, uint32_t* server,
              uint32_t listenFlags = 0) {
        sockaddr_in address{};
        uint32_t listener = Listen(&address, listenFlags);
        AcceptOnThread acceptor(listener, &serverBroken_);
        uint32_t connected = 1;
        {
            FwzClockAdvancer advancing(clock_, true);  // the time of the connect's waits, while it connects
            connected = FWZConnectTcp(nullptr, &address, heartbeatUnits, &clientBroken_, 30000, client, flags,
                                      nullptr);
            ASSERT_TRUE(acceptor.Join()) << "accept";
        }
        ASSERT_EQ(connected, 0u);
        ASSERT_EQ(acceptor.result, 0u);
        *server = acceptor.accepted;
        ASSERT_EQ(FWZDisconnect(listener), 0u);
    }

    // Time moves only while a test lets an advancer move it.
    FwzTestClock clock_;
    platform::TempDir runtimeDir_{"fwz_conn"};
    platform::Event clientBroken_{true, false};
    platform::Event serverBroken_{true, false};
};

void ExpectExchange(uint32_t from, uint32_t to, uint16_t length) {
    std::vector<uint8_t> packet = Packet(length, 2, static_cast<uint8_t>(length));
    ASSERT_EQ(FWZSend(from, packet.data()), 0u) << length;
    std::vector<uint8_t> buffer(65539);
    ASSERT_EQ(FWZReceive(to, buffer.data(), static_cast<uint32_t>(buffer.size())), 0u) << length;
    EXPECT_EQ(0, std::memcmp(buffer.data(), packet.data(), packet.size())) << length;
}

TEST_F(FwzConnectionTest, QosEnabledPairCarriesPacketsOfEverySizeBothWays) {
    uint32_t client = 0, server = 0;
    Pair(FWZ_NO_HEARTBEATS, 0, &client, &server);
    WithBlock(client, [](FwzControlBlock* cb) {
        EXPECT_EQ(cb->m_qosVersion, FWZ_QOS_VERSION_1);
        EXPECT_NE(cb->m_sendFlow.flags & FWZ_QOS_NO_QOS, 0u);  // a local peer never asks for QoS
        EXPECT_EQ(cb->m_udpSocket, -1);  // no heartbeat socket on a QoS-enabled connection
        EXPECT_EQ(cb->m_heartbeatThread, nullptr);
    });
    WithBlock(server, [](FwzControlBlock* cb) { EXPECT_EQ(cb->m_qosVersion, FWZ_QOS_VERSION_1); });
    for (uint16_t length : {0, 1, 64, 4012, 65534, 65535}) {
        ExpectExchange(client, server, length);
        ExpectExchange(server, client, length);
    }
    FWZ_STATS stats;
    ASSERT_EQ(FWZGetStatistics(client, &stats), 0u);
    EXPECT_GE(stats.qwPacketsSent, 7u);  // the handshake and six packets
    EXPECT_GE(stats.qwBytesReceived, 65535u + 65534u + 4012u);
    EXPECT_EQ(FWZGetStatus(client), 0u);
    EXPECT_EQ(FWZGetStatus(server), 0u);
    FWZ_QOS qos{};
    ASSERT_EQ(FWZGetQoS(client, &qos), 0u);
    EXPECT_EQ(qos.ucPriority, FWZ_PRIORITY_LOW);
    EXPECT_EQ(qos.dwReservedWord, 0u);

    // Closing the socket writes the statistics text when the detail traces are on.
    traces.clear();
    FwzSetTraceSink(&CaptureTrace);
    FwzSetTraceMaskOverride(true, FWZ_TRACE_DETAIL);
    ASSERT_EQ(FWZDisconnect(client), 0u);
    std::string statistics;
    {
        std::lock_guard<std::mutex> guard(traceLock);
        for (const std::string& text : traces)
            if (text.rfind("FWZ " + std::to_string(client) + " Connection Statistics", 0) == 0)
                statistics = text;
    }
    EXPECT_NE(statistics.find("\n\t[127.0.0.1]/["), std::string::npos) << statistics;
    EXPECT_NE(statistics.find("\n\tTotal FWZ packets sent: " + std::to_string(stats.qwPacketsSent)),
              std::string::npos)
        << statistics;
    EXPECT_NE(statistics.find("\n\tLocal RTT mean: "), std::string::npos);
    EXPECT_EQ(statistics.find("Heartbeat total on-time"), std::string::npos);  // QoS-enabled: no heartbeats
}

TEST_F(FwzConnectionTest, MarkingShowsInTheTypeOfServiceOfALiveConnection) {
    uint32_t client = 0, server = 0;
    Pair(FWZ_NO_HEARTBEATS, 0, &client, &server);
    WithBlock(client, [](FwzControlBlock* cb) {
        ASSERT_TRUE(cb->m_io);
        int tos = -1;
        socklen_t length = sizeof tos;
        // A local peer never asks for QoS: nothing is marked.
        EXPECT_EQ(FwzApplyQos(cb, true), 0u);
        ASSERT_EQ(::getsockopt(cb->m_io->fd(), IPPROTO_IP, IP_TOS, &tos, &length), 0);
        EXPECT_EQ(tos, 0);
        // A connection that asks for QoS, without a reservation provider: marked with DSCP 46.
        cb->m_sendFlow.flags &= ~FWZ_QOS_NO_QOS;
        cb->m_recvFlow.flags &= ~FWZ_QOS_NO_QOS;
        cb->m_sendFlow.dscp = 46;
        EXPECT_EQ(FwzApplyQos(cb, true), 0u);
        ASSERT_EQ(::getsockopt(cb->m_io->fd(), IPPROTO_IP, IP_TOS, &tos, &length), 0);
        EXPECT_EQ(tos, 184);
        cb->m_sendFlow.flags |= FWZ_QOS_NO_QOS;
        cb->m_recvFlow.flags |= FWZ_QOS_NO_QOS;
    });
    ExpectExchange(client, server, 64);
}

// A reservation refused as a QoS-enabled connection is inserted is traced with the code, and the connection
// stays in use.
TEST_F(FwzConnectionTest, ARefusedReservationAtInsertionIsTracedAndTheConnectionKept) {
    struct Refusing : FwzQosReserver {
        uint32_t Reserve(uint32_t, const FwzFlowSpec&, const FwzFlowSpec&) override { return 10045; }
    } refusing;
    uint32_t client = 0, server = 0;
    Pair(FWZ_NO_HEARTBEATS, 0, &client, &server);
    traces.clear();
    FwzSetTraceSink(&CaptureTrace);
    FwzSetTraceMaskOverride(true, FWZ_TRACE_DETAIL);
    FwzSetQosReserver(&refusing);
    WithBlock(client, [](FwzControlBlock* cb) {
        // Inserted again as a connection that asks for QoS (a local peer never does).
        FwzUnlinkBlock(cb);
        cb->m_sendFlow.flags &= ~FWZ_QOS_NO_QOS;
        cb->m_recvFlow.flags &= ~FWZ_QOS_NO_QOS;
        FwzInsertBlock(cb);
        cb->m_sendFlow.flags |= FWZ_QOS_NO_QOS;
        cb->m_recvFlow.flags |= FWZ_QOS_NO_QOS;
    });
    FwzSetQosReserver(nullptr);
    FwzSetTraceSink(nullptr);
    {
        std::lock_guard<std::mutex> guard(traceLock);
        const std::string expected = "FWZ " + std::to_string(client) + ": perform QoS reservations failed.";
        EXPECT_NE(std::find(traces.begin(), traces.end(), expected), traces.end());
    }
    ExpectExchange(client, server, 64);
}

TEST_F(FwzConnectionTest, AFailedRegistryReadUndoesTheStart) {
    FwzClockAdvancer advancing(clock_, true);
    ASSERT_EQ(FWZCleanup(), 0u);
    FwzSetRegistryReader([](const std::string&, const char*, uint32_t*) -> uint32_t { return 2; });
    EXPECT_EQ(FWZInitFromRegistry("SOFTWARE\\Nowhere", nullptr, 0, 0, 0), 2u);
    EXPECT_EQ(FWZGetStatus(1), FWZ_E_NOT_STARTED);
    FwzSetRegistryReader(nullptr);
    ASSERT_EQ(FWZInit(nullptr, 0, 0, 0), 0u);  // for TearDown
}

TEST_F(FwzConnectionTest, QosEnabledHeartbeatsBecomeTcpKeepAlive) {
    uint32_t client = 0, server = 0;
    Pair(20, 0, &client, &server);  // 2000 ms
    WithBlock(client, [](FwzControlBlock* cb) {
        EXPECT_EQ(cb->m_qosVersion, FWZ_QOS_VERSION_1);
        EXPECT_EQ(cb->m_heartbeatInterval, 2000);
        EXPECT_EQ(cb->m_heartbeatThread, nullptr);  // no UDP heartbeats on this form
        int on = 0, idle = 0, every = 0;
        socklen_t length = sizeof on;
        getsockopt(cb->m_io->fd(), SOL_SOCKET, SO_KEEPALIVE, &on, &length);
        length = sizeof idle;
        getsockopt(cb->m_io->fd(), IPPROTO_TCP, TCP_KEEPIDLE, &idle, &length);
        length = sizeof every;
        getsockopt(cb->m_io->fd(), IPPROTO_TCP, TCP_KEEPINTVL, &every, &length);
        EXPECT_EQ(on, 1);
        EXPECT_EQ(idle, 2);   // the heartbeat interval
        EXPECT_EQ(every, 3);  // 2000 x 5 / 4 = 2500 ms, in whole seconds
    });
    WithBlock(server, [](FwzControlBlock* cb) { EXPECT_EQ(cb->m_heartbeatInterval, 2000); });
}

TEST_F(FwzConnectionTest, PreQosFirstFlagConnectsWithHeartbeats) {
    uint32_t client = 0, server = 0;
    Pair(10, FWZ_FLAG_PRE_QOS_FIRST, &client, &server);
    WithBlock(client, [](FwzControlBlock* cb) {
        EXPECT_EQ(cb->m_qosVersion, FWZ_QOS_VERSION_PRE_QOS);
        EXPECT_EQ(cb->m_heartbeatInterval, 1000);
        EXPECT_NE(cb->m_heartbeatThread, nullptr);
        EXPECT_GE(ntohs(cb->m_localHeartbeat.sin_port), 39500);
        EXPECT_LE(ntohs(cb->m_localHeartbeat.sin_port), 39999);
    });
    WithBlock(server, [](FwzControlBlock* cb) {
        EXPECT_EQ(cb->m_qosVersion, FWZ_QOS_VERSION_PRE_QOS);
        EXPECT_EQ(cb->m_heartbeatInterval, 1000);
    });
    ExpectExchange(client, server, 100);
    ExpectExchange(server, client, 0);
}

// A raw server of the older kind: it sends its pre-QoS handshake as soon as it accepts.
class OldServer {
  public:
    OldServer() {
        fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address = Loopback(0);
        ::bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address);
        ::listen(fd_, 4);
        timeval limit{kFwzTestWaitMs / 1000, 0};  // an accept waits at most this long
        setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
        socklen_t length = sizeof address;
        getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &length);
        address_ = address;
    }
    ~OldServer() {
        for (int fd : accepted_) ::close(fd);
        ::close(fd_);
    }
    int Accept() {
        int fd = ::accept(fd_, nullptr, nullptr);
        accepted_.push_back(fd);
        return fd;
    }
    sockaddr_in address_;

  private:
    int fd_;
    std::vector<int> accepted_;
};

// Reads `size` bytes from a raw socket, each receive bounded in time → false on an error or time-out.
bool ReadAll(int fd, uint8_t* data, size_t size) {
    timeval limit{kFwzTestWaitMs / 1000, 0};
    setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
    size_t have = 0;
    while (have < size) {
        ssize_t got = ::recv(fd, data + have, size - have, 0);
        if (got <= 0) return false;
        have += static_cast<size_t>(got);
    }
    return true;
}

TEST_F(FwzConnectionTest, NextAttemptFallsBackToThePreQosForm) {
    OldServer old;
    std::vector<uint8_t> firstBytes(kFwzQosClientSize);
    uint8_t second[kFwzPreQosClientSize] = {};
    std::thread server([&] {
        const uint8_t hello[4] = {0xCD, 0, 0x9C, 0x3F};
        int first = old.Accept();
        ::send(first, hello, sizeof hello, MSG_NOSIGNAL);
        ReadAll(first, firstBytes.data(), firstBytes.size());
        int next = old.Accept();
        ::send(next, hello, sizeof hello, MSG_NOSIGNAL);
        ReadAll(next, second, sizeof second);
    });
    uint32_t client = 0;
    {
        FwzClockAdvancer advancing(clock_, true);
        ASSERT_EQ(
            FWZConnectTcp(nullptr, &old.address_, FWZ_NO_HEARTBEATS, nullptr, 30000, &client, 0, nullptr),
            0u);
    }
    server.join();
    EXPECT_EQ(firstBytes[0], 0xCD);
    EXPECT_EQ(firstBytes[1], 1);  // the first attempt offered the QoS-enabled form
    EXPECT_EQ(second[0], 0xCD);
    EXPECT_EQ(second[1], 0);  // the second answered in the pre-QoS form
    EXPECT_EQ(second[2], 0xFF);
    EXPECT_EQ(second[3], 0xFF);
    WithBlock(client, [](FwzControlBlock* cb) {
        EXPECT_EQ(cb->m_qosVersion, FWZ_QOS_VERSION_PRE_QOS);
        EXPECT_EQ(ntohs(cb->m_remoteHeartbeat.sin_port), 39999);
    });
}

// A server that stops part-way through each handshake: the connect ends at its time-out instead of waiting
// for the rest. The first attempt gets the first 4 bytes of a QoS-enabled server handshake, the second (in
// the pre-QoS form) 1 byte of a pre-QoS one.
TEST_F(FwzConnectionTest, AServerStalledInItsHandshakeEndsTheConnectAtItsTimeOut) {
    OldServer stalled;
    std::atomic<int> open[2] = {-1, -1};
    std::thread server([&] {
        int first = stalled.Accept();
        open[0] = first;
        std::vector<uint8_t> hello(kFwzQosClientSize);
        if (!ReadAll(first, hello.data(), hello.size())) return;
        const uint8_t start[4] = {FWZ_HANDSHAKE_MARK, 1, 0, 0};
        ::send(first, start, sizeof start, MSG_NOSIGNAL);
        int second = stalled.Accept();
        open[1] = second;
        ::send(second, &FWZ_HANDSHAKE_MARK, 1, MSG_NOSIGNAL);
    });
    std::atomic<bool> done{false};
    uint32_t result = 0;
    uint32_t id = FWZ_INVALID_ID;
    std::thread connecting([&] {
        result =
            FWZConnectTcp(nullptr, &stalled.address_, FWZ_NO_HEARTBEATS, nullptr, 15000, &id, 0, nullptr);
        done = true;
    });
    bool inTime = false;
    {
        FwzClockAdvancer advancing(clock_, true);
        inTime = FwzSpinUntil([&] { return done.load(); });
        server.join();
        for (auto& fd : open)  // a connect still waiting ends when its peer goes
            if (!inTime && fd.load() >= 0) ::shutdown(fd.load(), SHUT_RDWR);
        connecting.join();
    }
    EXPECT_TRUE(inTime);
    EXPECT_EQ(result, FWZ_WSAETIMEDOUT);
    EXPECT_EQ(id, FWZ_INVALID_ID);
}

// A client that sends the first 6 bytes of a QoS-enabled handshake and then nothing more: the listen thread
// gives it up with the handshake time-out and goes on accepting.
TEST_F(FwzConnectionTest, AClientStalledInItsHandshakeDoesNotHoldTheListenThread) {
    sockaddr_in address{};
    uint32_t listener = Listen(&address);
    {
        std::lock_guard<std::mutex> guard(traceLock);
        traces.clear();
    }
    FwzSetTraceSink(&CaptureTrace);
    FwzSetTraceMaskOverride(true, FWZ_TRACE_DETAIL);
    int stalled = ::socket(AF_INET, SOCK_STREAM, 0);
    ASSERT_EQ(::connect(stalled, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    const uint8_t start[kFwzPreQosClientSize] = {FWZ_HANDSHAKE_MARK, 1, 0, 1, 0xFF, 0xFF};
    ASSERT_EQ(::send(stalled, start, sizeof start, MSG_NOSIGNAL), static_cast<ssize_t>(sizeof start));
    auto tracedGivingUp = [] {
        std::lock_guard<std::mutex> guard(traceLock);
        for (const std::string& text : traces)
            if (text.find("FWZ connection handshake failed.") != std::string::npos) return true;
        return false;
    };
    bool gaveUp = false;
    {
        FwzClockAdvancer advancing(clock_, true);
        gaveUp = FwzSpinUntil(tracedGivingUp);
    }
    ::close(stalled);  // ends a listen thread still waiting for the rest
    EXPECT_TRUE(gaveUp);

    AcceptOnThread acceptor(listener, &serverBroken_);
    uint32_t client = FWZ_INVALID_ID;
    uint32_t connected = 1;
    {
        FwzClockAdvancer advancing(clock_, true);
        connected =
            FWZConnectTcp(nullptr, &address, FWZ_NO_HEARTBEATS, &clientBroken_, 30000, &client, 0, nullptr);
        ASSERT_TRUE(acceptor.Join());
    }
    EXPECT_EQ(connected, 0u);
    EXPECT_EQ(acceptor.result, 0u);
    EXPECT_EQ(FWZDisconnect(listener), 0u);
}

TEST_F(FwzConnectionTest, ATooSmallBufferKeepsThePacketForTheNextReceive) {
    uint32_t client = 0, server = 0;
    Pair(FWZ_NO_HEARTBEATS, 0, &client, &server);
    std::vector<uint8_t> packet = Packet(20, 2, 9);
    ASSERT_EQ(FWZSend(client, packet.data()), 0u);
    uint8_t small[10] = {};
    EXPECT_EQ(FWZReceive(server, small, sizeof small), FWZ_E_BUFFER_TOO_SMALL);
    EXPECT_EQ(0, std::memcmp(small, packet.data(), 4));  // the header is shown to the caller
    EXPECT_EQ(FWZReceive(server, small, sizeof small), FWZ_E_BUFFER_TOO_SMALL);
    uint8_t enough[24] = {};
    ASSERT_EQ(FWZReceive(server, enough, sizeof enough), 0u);
    EXPECT_EQ(0, std::memcmp(enough, packet.data(), packet.size()));
    EXPECT_EQ(FWZGetStatus(server), 0u);
}

TEST_F(FwzConnectionTest, RttPacketsNeverReachTheCaller) {
    uint32_t client = 0, server = 0;
    Pair(FWZ_NO_HEARTBEATS, 0, &client, &server);
    std::vector<uint8_t> first = Packet(8, 2, 1);
    std::vector<uint8_t> second = Packet(9, 2, 2);
    FwzRttRecord probe;
    probe.flags = FWZ_RTT_HAS_PROBE;
    probe.probeStamp = 1234;
    uint8_t rtt[kFwzRttPacketSize];
    EncodeRttPacket(probe, rtt);
    ASSERT_EQ(FWZSend(client, first.data()), 0u);
    ASSERT_EQ(FWZSend(client, rtt), 0u);
    ASSERT_EQ(FWZSend(client, second.data()), 0u);
    uint8_t buffer[64];
    ASSERT_EQ(FWZReceive(server, buffer, sizeof buffer), 0u);
    EXPECT_EQ(0, std::memcmp(buffer, first.data(), first.size()));
    ASSERT_EQ(FWZReceive(server, buffer, sizeof buffer), 0u);
    EXPECT_EQ(0, std::memcmp(buffer, second.data(), second.size()));
    WithBlock(server, [](FwzControlBlock* cb) {
        EXPECT_TRUE(cb->m_rtt.EchoPending());  // the probe was taken in
        EXPECT_EQ(cb->m_rtt.lastReceived.probeStamp, 1234u);
    });
    // The server's next send carries the echo in front of its packet; the client takes it in silently.
    ASSERT_EQ(FWZSend(server, first.data()), 0u);
    ASSERT_EQ(FWZReceive(client, buffer, sizeof buffer), 0u);
    EXPECT_EQ(0, std::memcmp(buffer, first.data(), first.size()));
    WithBlock(client, [](FwzControlBlock* cb) { EXPECT_EQ(cb->m_rtt.localHistory.size(), 1u); });
}

TEST_F(FwzConnectionTest, AMalformedRttPacketBreaksTheConnection) {
    uint32_t client = 0, server = 0;
    Pair(FWZ_NO_HEARTBEATS, 0, &client, &server);
    std::vector<uint8_t> bad = Packet(20, FWZ_RTT_CLASS, 0);
    ASSERT_EQ(FWZSend(client, bad.data()), 0u);
    uint8_t buffer[64];
    EXPECT_EQ(FWZReceive(server, buffer, sizeof buffer), FWZ_E_BAD_RTT_PACKET);
    EXPECT_EQ(FWZGetStatus(server), FWZ_E_BAD_RTT_PACKET);
    EXPECT_EQ(serverBroken_.Wait(kFwzTestWaitMs), platform::WaitResult::kSignalled);
    EXPECT_EQ(FWZReceive(server, buffer, sizeof buffer), FWZ_E_BAD_RTT_PACKET);
}

TEST_F(FwzConnectionTest, DisconnectDuringAReceiveFreesTheBlockWhenTheReceiveReturns) {
    uint32_t client = 0, server = 0;
    Pair(FWZ_NO_HEARTBEATS, 0, &client, &server);
    std::atomic<uint32_t> result{1};
    std::thread receiver([&] {
        uint8_t buffer[64];
        result = FWZReceive(server, buffer, sizeof buffer);
    });
    ASSERT_TRUE(FwzSpinUntil([&] {  // until the receive waits on the socket with its reference held
        FwzControlBlock* cb = FwzFindBlock(server);
        if (cb == nullptr) return false;
        int32_t references = cb->GetRefCount();
        FwzUnlockBlock(cb);
        return references == 1;
    })) << "the receive never held its reference";
    EXPECT_EQ(FWZDisconnect(server), 0u);
    receiver.join();
    EXPECT_EQ(result.load(), FWZ_E_DISCONNECTED);
    EXPECT_EQ(serverBroken_.Wait(kFwzTestWaitMs), platform::WaitResult::kSignalled);
    EXPECT_TRUE(FwzSpinUntil([&] { return FWZGetStatus(server) == FWZ_E_NO_CONNECTION; }))
        << "the delayed disconnect never freed the block";
    uint8_t buffer[64];
    EXPECT_NE(FWZReceive(client, buffer, sizeof buffer), 0u);  // the peer sees the end of the connection
    EXPECT_NE(FWZGetStatus(client), 0u);
    EXPECT_EQ(clientBroken_.Wait(kFwzTestWaitMs), platform::WaitResult::kSignalled);
}

TEST_F(FwzConnectionTest, TheFirstBreakReasonWins) {
    uint32_t client = 0, server = 0;
    Pair(FWZ_NO_HEARTBEATS, 0, &client, &server);
    EXPECT_EQ(FwzBreakConnectionById(client, FWZ_E_HEARTBEAT_SEND), FWZ_E_HEARTBEAT_SEND);
    EXPECT_EQ(FwzBreakConnectionById(client, FWZ_E_HEARTBEAT_RECV), FWZ_E_HEARTBEAT_SEND);
    EXPECT_EQ(FWZGetStatus(client), FWZ_E_HEARTBEAT_SEND);
    std::vector<uint8_t> packet = Packet(4, 2, 0);
    EXPECT_EQ(FWZSend(client, packet.data()), FWZ_E_HEARTBEAT_SEND);
    EXPECT_EQ(clientBroken_.Wait(kFwzTestWaitMs), platform::WaitResult::kSignalled);
    EXPECT_EQ(FWZDisconnect(client), 0u);
    EXPECT_EQ(FWZGetStatus(client), FWZ_E_NO_CONNECTION);
}

TEST_F(FwzConnectionTest, ARefusedConnectRetriesUntilItsTimeOut) {
    int probe = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address = Loopback(0);
    ::bind(probe, reinterpret_cast<sockaddr*>(&address), sizeof address);
    socklen_t length = sizeof address;
    getsockname(probe, reinterpret_cast<sockaddr*>(&address), &length);
    ::close(probe);  // nothing listens there now

    uint64_t start = clock_.NowMs();
    uint32_t id = FWZ_INVALID_ID;
    uint32_t result = 0;
    {
        FwzClockAdvancer advancing(clock_, false);
        result = FWZConnectTcp(nullptr, &address, FWZ_NO_HEARTBEATS, nullptr, 3000, &id, 0, nullptr);
    }
    EXPECT_EQ(result, FWZ_WSAETIMEDOUT);
    EXPECT_EQ(id, FWZ_INVALID_ID);
    EXPECT_GE(clock_.NowMs() - start, 3000u);
}

// The heartbeat thread of a pre-QoS connection starts through the runtime's thread start; when the system
// refuses it the connect fails with the thread error, frees its attempt and leaves the caller's event alone.
TEST_F(FwzConnectionTest, AHeartbeatThreadThatCannotStartFailsTheConnect) {
    OldServer peer;
    std::thread server([&] {
        int fd = peer.Accept();
        uint8_t hello[kFwzPreQosClientSize];
        if (!ReadAll(fd, hello, sizeof hello)) return;
        uint8_t reply[kFwzPreQosServerSize];
        EncodePreQosServerHandshake(39999, reply);
        ::send(fd, reply, sizeof reply, MSG_NOSIGNAL);
    });
    platform::FailNextThreadStartsForTest(1);
    uint32_t client = FWZ_INVALID_ID;
    uint32_t result = 0;
    {
        FwzClockAdvancer advancing(clock_, true);
        result = FWZConnectTcp(nullptr, &peer.address_, 10, &clientBroken_, 30000, &client,
                               FWZ_FLAG_PRE_QOS_FIRST, nullptr);
    }
    server.join();
    platform::FailNextThreadStartsForTest(0);
    EXPECT_EQ(result, FWZ_E_THREAD);
    EXPECT_EQ(client, FWZ_INVALID_ID);
    EXPECT_FALSE(clientBroken_.IsSignalled());
}

// A raw pre-QoS server that answers the handshake and sends one heartbeat, then falls silent.
TEST_F(FwzConnectionTest, ASilentPeerBreaksAfterFiveIntervals) {
    OldServer peer;
    int udp = ::socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in udpAddress = Loopback(0);
    ::bind(udp, reinterpret_cast<sockaddr*>(&udpAddress), sizeof udpAddress);
    socklen_t length = sizeof udpAddress;
    getsockname(udp, reinterpret_cast<sockaddr*>(&udpAddress), &length);
    std::thread server([&] {
        int fd = peer.Accept();
        uint8_t hello[kFwzPreQosClientSize];
        if (!ReadAll(fd, hello, sizeof hello)) return;
        uint8_t reply[kFwzPreQosServerSize];
        EncodePreQosServerHandshake(ntohs(udpAddress.sin_port), reply);
        ::send(fd, reply, sizeof reply, MSG_NOSIGNAL);
        sockaddr_in clientHeartbeat = Loopback(static_cast<uint16_t>(hello[4] << 8 | hello[5]));
        uint32_t sequence = htonl(1);
        ::sendto(udp, &sequence, sizeof sequence, 0, reinterpret_cast<sockaddr*>(&clientHeartbeat),
                 sizeof clientHeartbeat);
    });
    {
        std::lock_guard<std::mutex> guard(traceLock);
        traces.clear();
        traceClock = &clock_;
        missing.clear();
    }
    FwzSetTraceSink(&CaptureTrace);
    FwzSetTraceMaskOverride(true, FWZ_TRACE_CONNECTIONS);
    uint32_t client = FWZ_INVALID_ID;
    uint32_t connected = 1;
    uint64_t connectedAt = 0, brokenAt = 0;
    int stranger = ::socket(AF_INET, SOCK_DGRAM, 0);
    {
        FwzClockAdvancer advancing(clock_, true);
        connected = FWZConnectTcp(nullptr, &peer.address_, 10, &clientBroken_, 30000, &client,
                                  FWZ_FLAG_PRE_QOS_FIRST, nullptr);
        server.join();
        if (connected == 0) {
            connectedAt = clock_.NowMs();
            // A datagram from any other sender is dropped: it does not count as the peer's heartbeat.
            WithBlock(client, [&](FwzControlBlock* cb) {
                uint32_t sequence = htonl(2);
                ::sendto(stranger, &sequence, sizeof sequence, 0,
                         reinterpret_cast<const sockaddr*>(&cb->m_localHeartbeat),
                         sizeof cb->m_localHeartbeat);
            });
            EXPECT_EQ(clientBroken_.Wait(kFwzTestWaitMs), platform::WaitResult::kSignalled);
        }
    }
    ::close(stranger);
    {
        std::lock_guard<std::mutex> guard(traceLock);
        // The connection breaks in the pass that counts down its last missed heartbeat.
        const std::string last = "FWZ " + std::to_string(client) + ": Missing heartbeat, countdown is 1,";
        for (const auto& [text, at] : missing)
            if (text.rfind(last, 0) == 0) brokenAt = at;
        traceClock = nullptr;
    }
    ASSERT_EQ(connected, 0u);
    EXPECT_EQ(FWZGetStatus(client), FWZ_E_HEARTBEAT_LOSS);
    WithBlock(client, [](FwzControlBlock* cb) {
        EXPECT_EQ(cb->m_heartbeatsMissed.load(), 5u);
        EXPECT_EQ(cb->m_heartbeatsLate.load(), 0u);
        EXPECT_EQ(cb->m_lastHeartbeatSeq.load(), 1u);
    });
    EXPECT_GE(brokenAt - connectedAt, 4000u);
    EXPECT_LE(brokenAt - connectedAt, 5000u);
    std::vector<int> countdowns;
    {
        std::lock_guard<std::mutex> guard(traceLock);
        for (const std::string& text : traces) {
            int countdown = 0;
            if (std::sscanf(text.c_str(), "FWZ %*d: Missing heartbeat, countdown is %d", &countdown) == 1)
                countdowns.push_back(countdown);
        }
    }
    EXPECT_EQ(countdowns, (std::vector<int>{5, 4, 3, 2, 1}));
    ::close(udp);
}

TEST_F(FwzConnectionTest, InterfaceArgumentsAndStatesAreChecked) {
    uint8_t buffer[16];
    EXPECT_EQ(FWZReceive(12345, buffer, 3), FWZ_E_BUFFER_TOO_SMALL);  // before any lookup
    EXPECT_EQ(FWZReceive(12345, nullptr, 16), FWZ_ERROR_BAD_ARGUMENTS);
    EXPECT_EQ(FWZReceive(12345, buffer, 16), FWZ_E_NO_CONNECTION);
    EXPECT_EQ(FwzGetLastError(), FWZ_E_NO_CONNECTION);
    sockaddr_in address{};
    uint32_t listener = Listen(&address);
    EXPECT_EQ(FWZGetStatus(listener), FWZ_WSAENOTCONN);
    EXPECT_EQ(FWZReceive(listener, buffer, 16), FWZ_WSAENOTCONN);
    char local[10], remote[10];
    uint32_t localSize = 10, remoteSize = 10;
    EXPECT_EQ(FWZGetAddressStrings(listener, local, &localSize, remote, &remoteSize), FWZ_WSAENOBUFS);
    EXPECT_EQ(localSize, 32u);
    EXPECT_EQ(remoteSize, 10u);  // only one size is raised per call
    FWZ_QOS bad{};
    bad.ucPriority = 3;
    uint32_t id = 0;
    EXPECT_EQ(FWZConnectTcp(nullptr, &address, FWZ_NO_HEARTBEATS, nullptr, FWZ_NO_TIMEOUT, &id, 0, &bad),
              FWZ_WSAEINVAL);
    EXPECT_EQ(FWZListen(&address, &id, 0, &bad), FWZ_WSAEINVAL);
    EXPECT_EQ(FWZDisconnect(listener), 0u);

    uint32_t client = 0, server = 0;
    Pair(FWZ_NO_HEARTBEATS, 0, &client, &server);
    sockaddr_in own{};
    uint32_t size = 8;
    EXPECT_EQ(FwzGetSockOption(client, 0, 1, &own, &size), FWZ_WSAEFAULT);
    size = 16;
    EXPECT_EQ(FwzGetSockOption(client, 0, 1, &own, &size), 0u);
    EXPECT_EQ(own.sin_addr.s_addr, htonl(INADDR_LOOPBACK));
    int sendBuffer = 0;
    size = sizeof sendBuffer;
    EXPECT_EQ(FwzGetSockOption(client, 0xFFFF, 4097, &sendBuffer, &size), 0u);
    EXPECT_GT(sendBuffer, 0);
    EXPECT_EQ(FwzGetSockOption(client, 6, 1, &sendBuffer, &size), FWZ_WSAEOPNOTSUPP);
    auto routine = [](const void*, uint32_t, uint32_t, uintptr_t) {};
    EXPECT_EQ(FWZSendAsync(client, buffer, routine, 0), FWZ_WSAEOPNOTSUPP);  // not a TCP-only connection
}

TEST_F(FwzConnectionTest, ListenAcceptTakesOneConnectionWithinItsTimeOut) {
    EXPECT_EQ(FwzIsLocalAddress(Loopback(1)), 1);
    sockaddr_in elsewhere = Loopback(1);
    inet_pton(AF_INET, "192.0.2.7", &elsewhere.sin_addr);  // a documentation address: never this machine
    EXPECT_EQ(FwzIsLocalAddress(elsewhere), 0);

    FwzClockAdvancer advancing(clock_, true);
    sockaddr_in address{};
    uint32_t probe = Listen(&address);  // learn a free port, then listen there once more
    ASSERT_EQ(FWZDisconnect(probe), 0u);
    uint32_t accepted = FWZ_INVALID_ID;
    sockaddr_in remote{};
    uint32_t result = 1;
    std::thread server(
        [&] { result = FWZListenAccept(&serverBroken_, 20000, &address, &remote, &accepted, 0, nullptr); });
    uint32_t client = FWZ_INVALID_ID;
    uint32_t connected = 1;
    for (int attempt = 0; attempt < 50 && connected != 0; ++attempt)
        connected = FWZConnectTcp(nullptr, &address, FWZ_NO_HEARTBEATS, nullptr, 2000, &client, 0, nullptr);
    server.join();
    ASSERT_EQ(connected, 0u);
    ASSERT_EQ(result, 0u);
    EXPECT_EQ(remote.sin_addr.s_addr, htonl(INADDR_LOOPBACK));
    ExpectExchange(client, accepted, 12);
}

TEST_F(FwzConnectionTest, ASixteenthWaitingConnectionIsClosed) {
    sockaddr_in address{};
    uint32_t listener = Listen(&address);
    constexpr int kClients = 16;
    uint32_t clients[kClients];
    uint32_t results[kClients];
    {
        FwzClockAdvancer advancing(clock_, true);
        std::vector<std::thread> connectors;
        for (int i = 0; i < kClients; ++i)
            connectors.emplace_back([&, i] {
                results[i] = FWZConnectTcp(nullptr, &address, FWZ_NO_HEARTBEATS, nullptr, 30000, &clients[i],
                                           0, nullptr);
            });
        for (std::thread& connector : connectors) connector.join();
    }
    for (int i = 0; i < kClients; ++i) ASSERT_EQ(results[i], 0u) << i;
    size_t waiting = 0;
    ASSERT_TRUE(FwzSpinUntil([&] {  // the listen thread queues or refuses the last one after its handshake
        int broken = 0;
        for (uint32_t client : clients) broken += FWZGetStatus(client) != 0;
        WithBlock(listener, [&](FwzControlBlock* cb) {
            std::lock_guard<std::recursive_mutex> guard(cb->m_lock);
            waiting = cb->m_acceptQueue.size();
        });
        return broken == 1;
    })) << "no connection was refused";
    EXPECT_EQ(waiting, kFwzAcceptQueueLimit);
    for (size_t i = 0; i < kFwzAcceptQueueLimit; ++i) {
        uint32_t accepted = FWZ_INVALID_ID;
        ASSERT_EQ(FWZAccept(listener, nullptr, nullptr, &accepted), 0u);
        EXPECT_EQ(FWZGetStatus(accepted), 0u);
    }
}

TEST_F(FwzConnectionTest, StartsAreCountedAndCleanupClosesWhatIsOpen) {
    ASSERT_EQ(FWZInit(nullptr, 0, 0, 0), 0u);
    uint32_t client = 0, server = 0;
    Pair(FWZ_NO_HEARTBEATS, 0, &client, &server);
    FwzClockAdvancer advancing(clock_, true);
    EXPECT_EQ(FWZCleanup(), 0u);
    EXPECT_EQ(FWZGetStatus(client), 0u);  // still started
    ASSERT_EQ(FWZCleanup(), 0u);
    EXPECT_EQ(FWZGetStatus(client), FWZ_E_NOT_STARTED);
    EXPECT_EQ(clientBroken_.Wait(kFwzTestWaitMs), platform::WaitResult::kSignalled);
    ASSERT_EQ(FWZInit(nullptr, 0, 0, 0), 0u);  // for TearDown
}

std::atomic<int> asyncDone{0};
std::atomic<uint32_t> asyncError{1};
std::atomic<uint32_t> asyncBytes{0};
platform::Event asyncEvent{false, false};

TEST_F(FwzConnectionTest, TcpOnlyConnectionsReceiveAndSendOverlapped) {
    uint32_t client = 0, server = 0;
    Pair(FWZ_NO_HEARTBEATS, FWZ_FLAG_TCP_ONLY, &client, &server, FWZ_FLAG_TCP_ONLY);
    asyncDone = 0;
    asyncEvent.Reset();
    std::vector<uint8_t> packet = Packet(300, 2, 5);
    std::vector<uint8_t> buffer(400);
    auto received = [](uint32_t error, uint32_t bytes, uint32_t, uintptr_t) {
        asyncError = error;
        asyncBytes = bytes;
        asyncEvent.Set();
    };
    ASSERT_EQ(FWZReceiveAsync(server, buffer.data(), static_cast<uint32_t>(buffer.size()), received, 0), 0u);
    auto sent = [](const void*, uint32_t error, uint32_t bytes, uintptr_t) {
        if (error == 0 && bytes == 304) ++asyncDone;
    };
    ASSERT_EQ(FWZSendAsync(client, packet.data(), sent, 0), 0u);
    ASSERT_EQ(asyncEvent.Wait(kFwzTestWaitMs), platform::WaitResult::kSignalled);
    EXPECT_EQ(asyncError.load(), 0u);
    EXPECT_EQ(asyncBytes.load(), 304u);
    EXPECT_EQ(0, std::memcmp(buffer.data(), packet.data(), packet.size()));
    ASSERT_TRUE(FwzSpinUntil([] { return asyncDone.load() >= 1; })) << "overlapped send";

    // A buffer too small: the overlapped receive ends with the code and the packet waits for the next call.
    ASSERT_EQ(FWZSendAsync(client, packet.data(), sent, 0), 0u);
    ASSERT_EQ(FWZReceiveAsync(server, buffer.data(), 100, received, 0), 0u);
    ASSERT_EQ(asyncEvent.Wait(kFwzTestWaitMs), platform::WaitResult::kSignalled);
    EXPECT_EQ(asyncError.load(), FWZ_E_BUFFER_TOO_SMALL);
    EXPECT_EQ(FWZReceiveAsync(server, buffer.data(), 100, received, 0), FWZ_E_BUFFER_TOO_SMALL);
    ASSERT_EQ(FWZReceive(server, buffer.data(), static_cast<uint32_t>(buffer.size())), 0u);
    EXPECT_EQ(0, std::memcmp(buffer.data(), packet.data(), packet.size()));
    // The packet stays the caller's until then.
    ASSERT_TRUE(FwzSpinUntil([] { return asyncDone.load() >= 2; })) << "second overlapped send";
}

// A peer's QoS-enabled handshake that asks for ping and acknowledgement intervals of 0: the connection keeps
// the intervals of its priority, so its sends do not each carry a probe.
TEST_F(FwzConnectionTest, APeersZeroIntervalsDoNotPutAProbeOnEverySend) {
    sockaddr_in address{};
    uint32_t listener = Listen(&address);
    AcceptOnThread acceptor(listener, nullptr);
    int peer = ::socket(AF_INET, SOCK_STREAM, 0);
    ASSERT_EQ(::connect(peer, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    FwzQosClientHandshake hello;
    hello.pingInterval = 0;
    hello.ackInterval = 0;
    hello.sendFlow = FwzBuildFlow(FwzCompleteQos(nullptr), true);
    hello.recvFlow = FwzBuildFlow(FwzCompleteQos(nullptr), false);
    uint8_t bytes[kFwzQosClientSize];
    EncodeQosClientHandshake(hello, bytes);
    ASSERT_EQ(::send(peer, bytes, sizeof bytes, MSG_NOSIGNAL), static_cast<ssize_t>(sizeof bytes));
    uint8_t reply[kFwzQosServerSize];
    ASSERT_TRUE(ReadAll(peer, reply, sizeof reply));
    ASSERT_TRUE(acceptor.Join()) << "accept";
    ASSERT_EQ(acceptor.result, 0u);
    uint32_t server = acceptor.accepted;
    FWZ_QOS qos{};
    ASSERT_EQ(FWZGetQoS(server, &qos), 0u);
    EXPECT_EQ(qos.dwPingInterval, 30u);  // the Low priority's interval
    WithBlock(server, [](FwzControlBlock* cb) { EXPECT_EQ(cb->m_rtt.ackInterval, 1u); });
    clock_.Advance(1000);  // a second on: an interval of 0 would make a probe due now
    std::vector<uint8_t> packet = Packet(8, 2, 3);
    ASSERT_EQ(FWZSend(server, packet.data()), 0u);
    uint8_t got[12] = {};
    ASSERT_TRUE(ReadAll(peer, got, sizeof got));
    EXPECT_EQ(0, std::memcmp(got, packet.data(), packet.size()));  // the packet alone, no RTT packet first
    ::close(peer);
    ASSERT_EQ(FWZDisconnect(listener), 0u);
}

// Packets that arrive together are read ahead in one receive; the blocking and the overlapped receive both
// take them from there in order.
TEST_F(FwzConnectionTest, PacketsReadAheadReachBlockingAndOverlappedReceivesInOrder) {
    uint32_t client = 0, server = 0;
    Pair(FWZ_NO_HEARTBEATS, FWZ_FLAG_TCP_ONLY, &client, &server, FWZ_FLAG_TCP_ONLY);
    std::vector<uint8_t> packets[3] = {Packet(10, 2, 1), Packet(3000, 2, 2), Packet(0, 2, 3)};
    for (auto& packet : packets) ASSERT_EQ(FWZSend(client, packet.data()), 0u);
    std::vector<uint8_t> buffer(4000);
    ASSERT_EQ(FWZReceive(server, buffer.data(), static_cast<uint32_t>(buffer.size())), 0u);
    EXPECT_EQ(0, std::memcmp(buffer.data(), packets[0].data(), packets[0].size()));
    static platform::Event received{false, false};
    static std::atomic<uint32_t> receivedError{1}, receivedBytes{0};
    auto routine = [](uint32_t error, uint32_t bytes, uint32_t, uintptr_t) {
        receivedError = error;
        receivedBytes = bytes;
        received.Set();
    };
    ASSERT_EQ(FWZReceiveAsync(server, buffer.data(), static_cast<uint32_t>(buffer.size()), routine, 0), 0u);
    ASSERT_EQ(received.Wait(10000), platform::WaitResult::kSignalled) << "overlapped receive";
    EXPECT_EQ(receivedError.load(), 0u);
    EXPECT_EQ(receivedBytes.load(), packets[1].size());
    EXPECT_EQ(0, std::memcmp(buffer.data(), packets[1].data(), packets[1].size()));
    ASSERT_EQ(FWZReceive(server, buffer.data(), static_cast<uint32_t>(buffer.size())), 0u);
    EXPECT_EQ(0, std::memcmp(buffer.data(), packets[2].data(), packets[2].size()));
}

// Connects a QoS-enabled pair in this process and ends it with exit() without FWZCleanup. Its runtime
// directory belongs to the caller: exit() runs no destructor of this frame.
void ConnectAndExitWithoutCleanup(const std::string& runtimeDir) {
    setenv("QVO_RUNTIME_DIR", runtimeDir.c_str(), 1);
    if (FWZInit(nullptr, 0, 0, 0) != 0) std::_Exit(2);
    sockaddr_in local = Loopback(0);
    uint32_t listener = FWZ_INVALID_ID;
    if (FWZListen(&local, &listener, 0, nullptr) != 0) std::_Exit(3);
    FwzControlBlock* cb = FwzFindBlock(listener);
    if (cb == nullptr) std::_Exit(4);
    local = cb->m_local;
    FwzUnlockBlock(cb);
    uint32_t server = FWZ_INVALID_ID;
    uint32_t client = FWZ_INVALID_ID;
    std::thread acceptor([&] { FWZAccept(listener, nullptr, nullptr, &server); });
    uint32_t connected =
        FWZConnectTcp(nullptr, &local, FWZ_NO_HEARTBEATS, nullptr, 30000, &client, 0, nullptr);
    acceptor.join();
    if (connected != 0 || server == FWZ_INVALID_ID) std::_Exit(5);
    FWZDisconnect(listener);
    // The death test's child runs the test body again and so made a directory of its own: exit() destroys
    // no local, so it goes now.
    std::error_code ignored;
    std::filesystem::remove_all(runtimeDir, ignored);
    std::exit(0);
}

// A process may end without FWZCleanup while a QoS-enabled connection is watched by the connection monitor:
// the monitor's thread is stopped and joined as the process ends instead of aborting it.
TEST(FwzProcessEnd, EndsCleanlyWithoutCleanupAfterAQosEnabledConnection) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const auto leftovers = [] {
        std::set<std::string> names;
        const char* base = std::getenv("TMPDIR");
        std::error_code ignored;
        for (const auto& entry :
             std::filesystem::directory_iterator(base != nullptr && *base != '\0' ? base : "/tmp", ignored)) {
            const std::string name = entry.path().filename().string();
            if (name.rfind("fwz_exit_", 0) == 0) names.insert(name);
        }
        return names;
    };
    const std::set<std::string> before = leftovers();
    {
        platform::TempDir runtimeDir("fwz_exit");
        ASSERT_FALSE(runtimeDir.Path().empty());
        EXPECT_EXIT(ConnectAndExitWithoutCleanup(runtimeDir.Path()), testing::ExitedWithCode(0), "");
    }
    EXPECT_EQ(leftovers(), before) << "the test left its runtime directory behind";
}

// A try-send goes at once while the socket takes it; once it does not, the bytes that went are reported and
// the rest follows as a fragment, which nothing passes: the receiver gets every packet whole and in order.
TEST_F(FwzConnectionTest, TrySendGoesAtOnceOrLeavesItsRestToAFragment) {
    uint32_t client = 0, server = 0;
    Pair(FWZ_NO_HEARTBEATS, 0, &client, &server);
    ExpectExchange(client, server, 8);  // any round-trip record owed goes with a plain send
    constexpr uint16_t kBody = 4012;
    std::vector<std::vector<uint8_t>> sent;
    uint32_t result = 0;
    uint32_t went = 0;
    // The server reads nothing yet: the socket buffers fill within a few megabytes.
    while (sent.size() < 20000) {
        sent.push_back(Packet(kBody, 2, static_cast<uint8_t>(sent.size())));
        result = FwzTrySend(client, sent.back().data(), &went);
        if (result != 0) break;
        EXPECT_EQ(went, kBody + kFwzPacketHeaderSize);
    }
    ASSERT_EQ(result, FWZ_WSAEWOULDBLOCK) << "the socket never filled";
    ASSERT_GT(sent.size(), 1u) << "the first packets go at once";
    ASSERT_LT(went, kBody + kFwzPacketHeaderSize);
    if (went > 0) {
        // The rest of a partly sent packet comes first: a try-send meanwhile sends nothing.
        std::vector<uint8_t> other = Packet(kBody, 2, 0xEE);
        uint32_t otherWent = 99;
        EXPECT_EQ(FwzTrySend(client, other.data(), &otherWent), FWZ_WSAEWOULDBLOCK);
        EXPECT_EQ(otherWent, 0u);
    }
    uint32_t restResult = 1;
    std::thread rest;
    ASSERT_TRUE(platform::LaunchThread(&rest, [&] {
        const std::vector<uint8_t>& last = sent.back();
        restResult =
            went > 0 ? FWZSendFragment(client, last.data(), went, static_cast<uint32_t>(last.size()) - went)
                     : FWZSend(client, last.data());
    }));
    std::vector<uint8_t> buffer(65539);
    for (size_t i = 0; i < sent.size(); ++i) {
        ASSERT_EQ(FWZReceive(server, buffer.data(), static_cast<uint32_t>(buffer.size())), 0u) << i;
        ASSERT_EQ(std::memcmp(buffer.data(), sent[i].data(), sent[i].size()), 0) << i;
    }
    rest.join();
    EXPECT_EQ(restResult, 0u);
    // Drained: a try-send goes at once again.
    std::vector<uint8_t> again = Packet(64, 2, 7);
    EXPECT_EQ(FwzTrySend(client, again.data(), &went), 0u);
    ASSERT_EQ(FWZReceive(server, buffer.data(), static_cast<uint32_t>(buffer.size())), 0u);
    EXPECT_EQ(std::memcmp(buffer.data(), again.data(), again.size()), 0);
    FWZ_STATS stats;
    ASSERT_EQ(FWZGetStatistics(server, &stats), 0u);
    EXPECT_GE(stats.qwPacketsReceived, sent.size() + 2);
}

}  // namespace fwz_connection_test_local
