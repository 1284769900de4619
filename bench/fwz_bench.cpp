// FWZ send and receive over loopback against the simplest sound baseline, a plain blocking TCP socket pair
// with the same framing (one send of header and body; a receive of the 4-byte header, then of the body), for
// 64-byte and 4012-byte bodies. Each iteration times a batch of each, alternately; the reported time is
// FWZ's and the counter `ratio` is FWZ time over baseline time.
#include <arpa/inet.h>
#include <benchmark/benchmark.h>
#include <netinet/tcp.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <thread>
#include <vector>

#include "platform/temp_dir.h"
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

}  // namespace

BENCHMARK_MAIN();
