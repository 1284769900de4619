// Packets and bytes per second between two FWZ endpoints on loopback, for 64-byte and 4012-byte bodies.
#include <arpa/inet.h>
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "platform/temp_dir.h"
#include "transport/fwz.h"

namespace {

struct LoopbackPair {
    uint32_t client = FWZ_INVALID_ID;
    uint32_t server = FWZ_INVALID_ID;
    platform::TempDir runtimeDir{"fwz_bench"};

    bool Open(uint32_t flags) {
        if (runtimeDir.Path().empty()) return false;
        setenv("QVO_RUNTIME_DIR", runtimeDir.Path().c_str(), 1);
        if (FWZInit(nullptr, 0, 0, 0) != 0) return false;
        sockaddr_in local{};
        local.sin_family = AF_INET;
        local.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        uint32_t listener = FWZ_INVALID_ID;
        if (FWZListen(&local, &listener, flags, nullptr) != 0) return false;
        char localText[64], remoteText[64];
        uint32_t localSize = sizeof localText, remoteSize = sizeof remoteText;
        FWZGetAddressStrings(listener, localText, &localSize, remoteText, &remoteSize);
        int a, b, c, d, port = 0;
        std::sscanf(localText, "[%d.%d.%d.%d]/[%d]", &a, &b, &c, &d, &port);
        sockaddr_in remote = local;
        remote.sin_port = htons(static_cast<uint16_t>(port));
        uint32_t acceptResult = 1;
        std::thread acceptor([&] { acceptResult = FWZAccept(listener, nullptr, nullptr, &server); });
        uint32_t connectResult =
            FWZConnect(nullptr, &remote, FWZ_NO_HEARTBEATS, nullptr, &client, flags, nullptr);
        acceptor.join();
        FWZDisconnect(listener);
        return connectResult == 0 && acceptResult == 0;
    }
    ~LoopbackPair() { FWZCleanup(); }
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

void BM_FwzLoopbackSendReceive(benchmark::State& state) {
    const uint16_t body = static_cast<uint16_t>(state.range(0));
    LoopbackPair pair;
    if (!pair.Open(0)) {
        state.SkipWithError("loopback pair did not connect");
        return;
    }
    std::vector<uint8_t> packet = DataPacket(body, 0x5A);
    std::vector<uint8_t> buffer(65539);
    for (auto _ : state) {
        if (FWZSend(pair.client, packet.data()) != 0 ||
            FWZReceive(pair.server, buffer.data(), static_cast<uint32_t>(buffer.size())) != 0) {
            state.SkipWithError("transfer failed");
            break;
        }
    }
    state.SetItemsProcessed(state.iterations());
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(packet.size()));
}
BENCHMARK(BM_FwzLoopbackSendReceive)->Arg(64)->Arg(4012)->UseRealTime();

// A sender and a receiver thread: the stream rate with the pipeline full.
void BM_FwzLoopbackStream(benchmark::State& state) {
    const uint16_t body = static_cast<uint16_t>(state.range(0));
    LoopbackPair pair;
    if (!pair.Open(0)) {
        state.SkipWithError("loopback pair did not connect");
        return;
    }
    constexpr int kBatch = 256;
    std::vector<uint8_t> packet = DataPacket(body, 0xA5);
    std::vector<uint8_t> buffer(65539);
    for (auto _ : state) {
        std::thread sender([&] {
            for (int i = 0; i < kBatch; ++i) FWZSend(pair.client, packet.data());
        });
        for (int i = 0; i < kBatch; ++i)
            FWZReceive(pair.server, buffer.data(), static_cast<uint32_t>(buffer.size()));
        sender.join();
    }
    state.SetItemsProcessed(state.iterations() * kBatch);
    state.SetBytesProcessed(state.iterations() * kBatch * static_cast<int64_t>(packet.size()));
}
BENCHMARK(BM_FwzLoopbackStream)->Arg(64)->Arg(4012)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
