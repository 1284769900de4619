// FWZ send and receive over loopback against the simplest sound baseline, a plain blocking TCP socket pair
// with the same framing (one send of header and body; a receive of the 4-byte header, then of the body), for
// 64-byte and 4012-byte bodies. Each iteration times a batch of each, alternately; the reported time is
// FWZ's and the counter `ratio` is FWZ time over baseline time.
// A third benchmark times a whole connection's life on this machine: connect, one request and its answer,
// and the close of both ends. FWZ connects to a local peer through GJV shared memory; its baseline is the
// same cycle through FWZ over TCP only (`ratio`; its connect begins with a fixed pause of 250 ms), and a
// plain TCP socket pair doing the same is reported beside it (`plain_ratio`).
#include <arpa/inet.h>
#include <benchmark/benchmark.h>
#include <netinet/tcp.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/machine/temp_dir.h"
#include "platform/thread.h"
#include "transport/fwz/fwz.h"

namespace {

constexpr int kBatch = 64;

sockaddr_in LoopbackAddress(uint16_t port) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(port);
    return address;
}

// Two FWZ endpoints connected over TCP on loopback (a local peer would otherwise take shared memory).
struct FwzPair {
    uint32_t client = FWZ_INVALID_ID;
    uint32_t server = FWZ_INVALID_ID;
    platform::TempDir runtimeDir{"fwz_bench"};
    bool started = false;

    bool Open() {
        if (runtimeDir.Path().empty()) return false;
        setenv("QVO_RUNTIME_DIR", runtimeDir.Path().c_str(), 1);
        if (FWZInit(nullptr, 0, 0, 0) != 0) return false;
        started = true;
        sockaddr_in local = LoopbackAddress(0);
        uint32_t listener = FWZ_INVALID_ID;
        if (FWZListen(&local, &listener, 0, nullptr) != 0) return false;
        char localText[64], remoteText[64];
        uint32_t localSize = sizeof localText, remoteSize = sizeof remoteText;
        FWZGetAddressStrings(listener, localText, &localSize, remoteText, &remoteSize);
        int a, b, c, d, port = 0;
        if (std::sscanf(localText, "[%d.%d.%d.%d]/[%d]", &a, &b, &c, &d, &port) != 5) return false;
        sockaddr_in remote = LoopbackAddress(static_cast<uint16_t>(port));
        uint32_t acceptResult = 1;
        std::thread acceptor([&] { acceptResult = FWZAccept(listener, nullptr, nullptr, &server); });
        uint32_t connectResult =
            FWZConnectTcp(nullptr, &remote, FWZ_NO_HEARTBEATS, nullptr, FWZ_NO_TIMEOUT, &client, 0, nullptr);
        acceptor.join();
        FWZDisconnect(listener);
        return connectResult == 0 && acceptResult == 0;
    }
    ~FwzPair() {
        if (started) FWZCleanup();
    }
};

// Two connected plain TCP sockets on loopback, Nagle off as FWZ has it.
struct PlainPair {
    int sender = -1;
    int receiver = -1;

    bool Open() {
        int listener = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address = LoopbackAddress(0);
        socklen_t length = sizeof address;
        if (listener < 0 || ::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
            ::listen(listener, 1) != 0 ||
            getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length))
            return false;
        sender = ::socket(AF_INET, SOCK_STREAM, 0);
        bool connected = ::connect(sender, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
        receiver = ::accept(listener, nullptr, nullptr);
        ::close(listener);
        int on = 1;
        setsockopt(sender, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
        setsockopt(receiver, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
        return connected && receiver >= 0;
    }
    bool Send(const std::vector<uint8_t>& packet) {
        return ::send(sender, packet.data(), packet.size(), MSG_NOSIGNAL) ==
               static_cast<ssize_t>(packet.size());
    }
    bool Receive(uint8_t* buffer) {
        if (::recv(receiver, buffer, 4, MSG_WAITALL) != 4) return false;
        size_t body = buffer[0] | (buffer[1] << 8);
        return body == 0 || ::recv(receiver, buffer + 4, body, MSG_WAITALL) == static_cast<ssize_t>(body);
    }
    ~PlainPair() {
        if (sender >= 0) ::close(sender);
        if (receiver >= 0) ::close(receiver);
    }
};

// A whole packet of class 2, subtype 1 with a body of `body` bytes.
std::vector<uint8_t> DataPacket(uint16_t body, uint8_t fill) {
    std::vector<uint8_t> packet(body + 4u, fill);
    packet[0] = static_cast<uint8_t>(body);
    packet[1] = static_cast<uint8_t>(body >> 8);
    packet[2] = 2;
    packet[3] = 1;
    return packet;
}

using Clock = std::chrono::steady_clock;

double Seconds(Clock::time_point from) {
    return std::chrono::duration<double>(Clock::now() - from).count();
}

// One thread sends a packet and receives it on the other end, kBatch times per timed batch.
void BM_FwzSendReceive(benchmark::State& state) {
    const uint16_t body = static_cast<uint16_t>(state.range(0));
    FwzPair fwz;
    PlainPair plain;
    if (!fwz.Open() || !plain.Open()) {
        state.SkipWithError("loopback pairs did not connect");
        return;
    }
    std::vector<uint8_t> packet = DataPacket(body, 0x5A);
    std::vector<uint8_t> buffer(65539);
    double fwzTime = 0, plainTime = 0;
    for (auto _ : state) {
        Clock::time_point start = Clock::now();
        for (int i = 0; i < kBatch; ++i) {
            if (FWZSend(fwz.client, packet.data()) != 0 ||
                FWZReceive(fwz.server, buffer.data(), static_cast<uint32_t>(buffer.size())) != 0) {
                state.SkipWithError("FWZ transfer failed");
                return;
            }
        }
        double fwzBatch = Seconds(start);
        start = Clock::now();
        for (int i = 0; i < kBatch; ++i) {
            if (!plain.Send(packet) || !plain.Receive(buffer.data())) {
                state.SkipWithError("plain transfer failed");
                return;
            }
        }
        plainTime += Seconds(start);
        fwzTime += fwzBatch;
        state.SetIterationTime(fwzBatch);
    }
    state.SetItemsProcessed(state.iterations() * kBatch);
    state.SetBytesProcessed(state.iterations() * kBatch * static_cast<int64_t>(packet.size()));
    state.counters["ratio"] = plainTime > 0 ? fwzTime / plainTime : 0;
}
BENCHMARK(BM_FwzSendReceive)->Arg(64)->Arg(4012)->UseManualTime()->Repetitions(5)->ReportAggregatesOnly(true);

// A sender thread and a receiving thread: the stream rate with the pipeline full.
void BM_FwzStream(benchmark::State& state) {
    const uint16_t body = static_cast<uint16_t>(state.range(0));
    FwzPair fwz;
    PlainPair plain;
    if (!fwz.Open() || !plain.Open()) {
        state.SkipWithError("loopback pairs did not connect");
        return;
    }
    constexpr int kStream = 256;
    std::vector<uint8_t> packet = DataPacket(body, 0xA5);
    std::vector<uint8_t> buffer(65539);
    double fwzTime = 0, plainTime = 0;
    for (auto _ : state) {
        Clock::time_point start = Clock::now();
        std::thread fwzSender([&] {
            for (int i = 0; i < kStream; ++i) FWZSend(fwz.client, packet.data());
        });
        for (int i = 0; i < kStream; ++i)
            FWZReceive(fwz.server, buffer.data(), static_cast<uint32_t>(buffer.size()));
        fwzSender.join();
        double fwzBatch = Seconds(start);
        start = Clock::now();
        std::thread plainSender([&] {
            for (int i = 0; i < kStream; ++i) plain.Send(packet);
        });
        for (int i = 0; i < kStream; ++i) plain.Receive(buffer.data());
        plainSender.join();
        plainTime += Seconds(start);
        fwzTime += fwzBatch;
        state.SetIterationTime(fwzBatch);
    }
    state.SetItemsProcessed(state.iterations() * kStream);
    state.SetBytesProcessed(state.iterations() * kStream * static_cast<int64_t>(packet.size()));
    state.counters["ratio"] = plainTime > 0 ? fwzTime / plainTime : 0;
}
BENCHMARK(BM_FwzStream)->Arg(64)->Arg(4012)->UseManualTime()->Repetitions(5)->ReportAggregatesOnly(true);

// Counts the connections whose server end has closed, so that a cycle ends only when both ends have.
class CloseCount {
  public:
    void Add() {
        {
            std::lock_guard<std::mutex> hold(lock_);
            ++count_;
        }
        changed_.notify_all();
    }
    uint64_t Value() {
        std::lock_guard<std::mutex> hold(lock_);
        return count_;
    }
    bool WaitPast(uint64_t from) {
        std::unique_lock<std::mutex> hold(lock_);
        return changed_.wait_for(hold, std::chrono::seconds(20), [&] { return count_ > from; });
    }

  private:
    std::mutex lock_;
    std::condition_variable changed_;
    uint64_t count_ = 0;
};

// An FWZ listener (TCP and GJV) whose thread answers one request per connection, then waits for the client
// to close and closes its end.
struct FwzEchoServer {
    uint32_t listener = FWZ_INVALID_ID;
    uint16_t port = 0;
    CloseCount closed;
    std::thread thread;

    bool Start() {
        sockaddr_in local = LoopbackAddress(0);
        if (FWZListen(&local, &listener, 0, nullptr) != 0) return false;
        char localText[64], remoteText[64];
        uint32_t localSize = sizeof localText, remoteSize = sizeof remoteText;
        FWZGetAddressStrings(listener, localText, &localSize, remoteText, &remoteSize);
        int a, b, c, d, bound = 0;
        if (std::sscanf(localText, "[%d.%d.%d.%d]/[%d]", &a, &b, &c, &d, &bound) != 5) return false;
        port = static_cast<uint16_t>(bound);
        return platform::LaunchThread(&thread, [this] { Serve(); });
    }
    void Serve() {
        std::vector<uint8_t> buffer(65539);
        for (;;) {
            uint32_t id = FWZ_INVALID_ID;
            if (FWZAccept(listener, nullptr, nullptr, &id) != 0) return;
            if (FWZReceive(id, buffer.data(), static_cast<uint32_t>(buffer.size())) == 0) {
                FWZSend(id, buffer.data());
                while (FWZReceive(id, buffer.data(), static_cast<uint32_t>(buffer.size())) == 0) {
                }
            }
            FWZDisconnect(id);
            closed.Add();
        }
    }
    ~FwzEchoServer() {
        if (listener != FWZ_INVALID_ID) FWZDisconnect(listener);
        if (thread.joinable()) thread.join();
    }
};

// A plain TCP listener doing the same with blocking sockets.
struct PlainEchoServer {
    int listener = -1;
    sockaddr_in address = LoopbackAddress(0);
    CloseCount closed;
    std::atomic<bool> stop{false};
    std::thread thread;

    bool Start() {
        listener = ::socket(AF_INET, SOCK_STREAM, 0);
        socklen_t length = sizeof address;
        if (listener < 0 || ::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
            ::listen(listener, 16) != 0 ||
            getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length))
            return false;
        return platform::LaunchThread(&thread, [this] { Serve(); });
    }
    void Serve() {
        uint8_t buffer[4096];
        for (;;) {
            int connection = ::accept(listener, nullptr, nullptr);
            if (connection < 0 || stop.load()) {
                if (connection >= 0) ::close(connection);
                return;
            }
            int on = 1;
            setsockopt(connection, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
            ssize_t got = ::recv(connection, buffer, sizeof buffer, 0);
            if (got > 0) ::send(connection, buffer, static_cast<size_t>(got), MSG_NOSIGNAL);
            while (::recv(connection, buffer, sizeof buffer, 0) > 0) {
            }
            ::close(connection);
            closed.Add();
        }
    }
    ~PlainEchoServer() {
        stop.store(true);
        if (listener >= 0) {
            int wake = ::socket(AF_INET, SOCK_STREAM, 0);
            ::connect(wake, reinterpret_cast<sockaddr*>(&address), sizeof address);
            if (thread.joinable()) thread.join();
            ::close(wake);
            ::close(listener);
        }
    }
};

// One FWZ cycle: connect (GJV unless tcpOnly), request, answer, close, and the server's close → success.
bool FwzCycle(FwzEchoServer* server, bool tcpOnly, const std::vector<uint8_t>& packet, uint8_t* buffer) {
    const uint64_t closedBefore = server->closed.Value();
    sockaddr_in remote = LoopbackAddress(server->port);
    uint32_t id = FWZ_INVALID_ID;
    const uint32_t connected =
        tcpOnly ? FWZConnectTcp(nullptr, &remote, FWZ_NO_HEARTBEATS, nullptr, 5000, &id, 0, nullptr)
                : FWZConnectTimeout(nullptr, &remote, FWZ_NO_HEARTBEATS, nullptr, 5000, &id, 0, nullptr);
    if (connected != 0) return false;
    const bool answered = FWZSend(id, packet.data()) == 0 && FWZReceive(id, buffer, 65539) == 0;
    FWZDisconnect(id);
    return server->closed.WaitPast(closedBefore) && answered;
}

bool PlainCycle(PlainEchoServer* server, const std::vector<uint8_t>& packet, uint8_t* buffer) {
    const uint64_t closedBefore = server->closed.Value();
    int s = ::socket(AF_INET, SOCK_STREAM, 0);
    if (s < 0) return false;
    int on = 1;
    setsockopt(s, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    bool answered =
        ::connect(s, reinterpret_cast<const sockaddr*>(&server->address), sizeof server->address) == 0 &&
        ::send(s, packet.data(), packet.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(packet.size()) &&
        ::recv(s, buffer, packet.size(), MSG_WAITALL) == static_cast<ssize_t>(packet.size());
    ::close(s);
    return server->closed.WaitPast(closedBefore) && answered;
}

void BM_FwzConnectClose(benchmark::State& state) {
    constexpr int kCycles = 16;
    FwzPair library;  // starts the library in a runtime directory of its own
    FwzEchoServer fwz;
    PlainEchoServer plain;
    if (!library.Open() || !fwz.Start() || !plain.Start()) {
        state.SkipWithError("the servers did not start");
        return;
    }
    std::vector<uint8_t> packet = DataPacket(64, 0x3C);
    std::vector<uint8_t> buffer(65539);
    double gjvTime = 0, tcpTime = 0, plainTime = 0;
    int64_t gjvCycles = 0, tcpCycles = 0, plainCycles = 0;
    for (auto _ : state) {
        Clock::time_point start = Clock::now();
        for (int i = 0; i < kCycles; ++i) {
            if (!FwzCycle(&fwz, false, packet, buffer.data())) {
                state.SkipWithError("GJV cycle failed");
                return;
            }
        }
        double gjvBatch = Seconds(start);
        gjvTime += gjvBatch;
        gjvCycles += kCycles;
        start = Clock::now();
        if (!FwzCycle(&fwz, true, packet, buffer.data())) {
            state.SkipWithError("TCP cycle failed");
            return;
        }
        tcpTime += Seconds(start);
        tcpCycles += 1;
        start = Clock::now();
        for (int i = 0; i < kCycles; ++i) {
            if (!PlainCycle(&plain, packet, buffer.data())) {
                state.SkipWithError("plain cycle failed");
                return;
            }
        }
        plainTime += Seconds(start);
        plainCycles += kCycles;
        state.SetIterationTime(gjvBatch / kCycles);
    }
    const double gjvEach = gjvTime / static_cast<double>(gjvCycles);
    const double tcpEach = tcpTime / static_cast<double>(tcpCycles);
    const double plainEach = plainTime / static_cast<double>(plainCycles);
    state.counters["ratio"] = tcpEach > 0 ? gjvEach / tcpEach : 0;
    state.counters["plain_ratio"] = plainEach > 0 ? gjvEach / plainEach : 0;
    state.counters["gjv_us"] = gjvEach * 1e6;
    state.counters["plain_us"] = plainEach * 1e6;
}
BENCHMARK(BM_FwzConnectClose)->UseManualTime()->Iterations(8)->Repetitions(3)->ReportAggregatesOnly(true);

}  // namespace

BENCHMARK_MAIN();
