// The XRB client through the simulated XRB node: data messages per second from this process (one client) via
// xrb-sim to a second client process, and state-transfer throughput in MB/s for a model of 100,000 objects
// sent to the second client, which rebuilds and verifies it before it acknowledges (the time runs until the
// acknowledgement is back). The baseline of each is measured in the same iteration. For messages it is the
// same two hops through a plain TCP relay process: this process writes the same number of length-prefixed
// frames of the same size (one write each) to a relay process that copies its input to a reader process,
// which takes the frames apart and acknowledges the batch through a pipe. For the state it is the raw FWZ
// packet stream on a loopback pair in this process (the same bytes in 4032-byte packets). The iteration time
// is the XRB time; `ratio` is XRB time over baseline time. Beside it, the sleeps of every thread of each
// path per message (voluntary context switches; the threads of this process count for both paths).
// The second argument of the message benchmark loads the machine: 1 runs both paths while one busy-loop
// process per processor spins, 0 on a quiet machine.
#include <arpa/inet.h>
#include <benchmark/benchmark.h>
#include <dirent.h>
#include <netinet/tcp.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "../tests/peers/xrb-sim/xrb_sim_fixture.h"
#include "../tests/xrb_test_model.h"
#include "busy_load.h"
#include "foundation/lnq/lnq.h"
#include "foundation/object/std_object.h"
#include "foundation/transfer/transfer_builder.h"
#include "platform/byte_order.h"
#include "platform/event.h"
#include "platform/machine/runtime_dir.h"
#include "platform/machine/shared_memory.h"
#include "platform/machine/temp_dir.h"
#include "platform/thread.h"
#include "tcp_relay.h"
#include "transport/fwz/fwz.h"
#include "transport/xrb/xrb_client.h"
#include "transport/xrb/xrb_state_channel.h"

namespace {

using Clock = std::chrono::steady_clock;
double Since(Clock::time_point from) {
    return std::chrono::duration<double>(Clock::now() - from).count();
}

constexpr const char* kBase = "bench\\KQ1A";
constexpr int kSelf = 20;
constexpr int kPeer = 21;

platform::Event g_inService{true, false};
void ServiceHandler(const uint8_t* header, uint8_t*) {
    if (DecodeXrbHeader(header).messageType == XRB_MSG_IN_SERVICE) g_inService.Set();
}

using tcp_relay::TcpRelay;

// The node: xrb-sim, this process registered as client 20, xrb-test-client as client 21, a raw FWZ pair and
// the plain TCP relay.
struct Node {
    platform::TempDir nodeDir{"xrb_bench_node"};  // one machine: xrb-sim and both clients
    std::unique_ptr<xrbsim::XrbSimProcess> sim;
    std::unique_ptr<xrbsim::ChildProcess> peer;
    uint32_t rawClient = FWZ_INVALID_ID;
    uint32_t rawServer = FWZ_INVALID_ID;
    TcpRelay relay;
    std::string error;

    bool Start() {
        if (!relay.Start()) return Fail("the TCP relay did not start");
        sim = std::make_unique<xrbsim::XrbSimProcess>(XRB_SIM_PROGRAM, nodeDir.Path());
        if (!sim->Started()) return Fail("xrb-sim did not start");
        if (!xrbsim::WriteXrbNodeRegistry(nodeDir.Path(), kBase, sim->Port(), sim->StatePort(),
                                          {{"pgA", kSelf}, {"pgB", kPeer}}))
            return Fail("registry not written");
        peer = std::make_unique<xrbsim::ChildProcess>(
            XRB_TEST_CLIENT_PROGRAM,
            std::vector<std::string>{"--runtime-dir", nodeDir.Path(), "--name", "pgB", "--base", kBase});
        if (peer->WaitFor("@ msg 0 0 ").empty()) {
            std::fprintf(stderr, "%s", peer->Output().c_str());
            return Fail("peer client not in service");
        }

        setenv("QVO_RUNTIME_DIR", nodeDir.Path().c_str(), 1);
        platform::SetRuntimeDir(nodeDir.Path());
        XRBRegistration registration;
        registration.processName = "pgA";
        registration.registryBase = kBase;
        registration.sideA = 1;
        registration.class0Handler = ServiceHandler;
        uint8_t handle = 0;
        if (XRBRegisterClient(&registration, &handle) != 0) return Fail("registration failed");
        std::thread loop;
        if (!platform::LaunchThread(&loop, [] { XRBStartClient(); })) return Fail("no receive thread");
        loop.detach();
        if (g_inService.Wait(10000) != platform::WaitResult::kSignalled) return Fail("not in service");
        return OpenRawPair();
    }
    bool OpenRawPair() {
        sockaddr_in local{};
        local.sin_family = AF_INET;
        local.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        uint32_t listener = FWZ_INVALID_ID;
        if (FWZListen(&local, &listener, 0, nullptr) != 0) return Fail("raw listen failed");
        char localText[64], remoteText[64];
        uint32_t localSize = sizeof localText, remoteSize = sizeof remoteText;
        FWZGetAddressStrings(listener, localText, &localSize, remoteText, &remoteSize);
        int a, b, c, d, port = 0;
        std::sscanf(localText, "[%d.%d.%d.%d]/[%d]", &a, &b, &c, &d, &port);
        sockaddr_in remote = local;
        remote.sin_port = htons(static_cast<uint16_t>(port));
        uint32_t acceptResult = 1;
        std::thread acceptor;
        platform::LaunchThread(&acceptor,
                               [&] { acceptResult = FWZAccept(listener, nullptr, nullptr, &rawServer); });
        const uint32_t connected =
            FWZConnect(nullptr, &remote, FWZ_NO_HEARTBEATS, nullptr, &rawClient, 0, nullptr);
        if (acceptor.joinable()) acceptor.join();
        FWZDisconnect(listener);
        return connected == 0 && acceptResult == 0 ? true : Fail("raw pair did not connect");
    }
    bool Fail(const char* text) {
        error = text;
        return false;
    }
    ~Node() {
        peer.reset();
        sim.reset();
        platform::SharedMemory::Unlink("Global\\MBUF Limit Table");
    }
};

Node* g_node = nullptr;
Node* TheNode() {
    if (g_node == nullptr) {
        g_node = new Node();
        if (!g_node->Start()) LNQTraceMessage("xrb_bench: %s", g_node->error.c_str());
    }
    return g_node->error.empty() ? g_node : nullptr;
}

// How often the threads of a process went to sleep so far (the voluntary context switches of each thread
// in /proc/<pid>/task/*/status): a thread that waits for input sleeps unless it comes within its spin.
uint64_t Sleeps(pid_t pid) {
    uint64_t total = 0;
    const std::string tasks = "/proc/" + std::to_string(pid) + "/task";
    DIR* dir = opendir(tasks.c_str());
    if (dir == nullptr) return 0;
    while (dirent* entry = readdir(dir)) {
        if (entry->d_name[0] == '.') continue;
        FILE* status = std::fopen((tasks + "/" + entry->d_name + "/status").c_str(), "r");
        if (status == nullptr) continue;
        char line[128];
        unsigned long long count = 0;
        while (std::fgets(line, sizeof line, status) != nullptr)
            if (std::sscanf(line, "voluntary_ctxt_switches: %llu", &count) == 1) total += count;
        std::fclose(status);
    }
    closedir(dir);
    return total;
}

// `count` raw packets of `size` bytes (header included) from the client to the server end of the pair.
double RawStream(Node* node, int count, uint32_t size) {
    std::vector<uint8_t> packet(size, 0x5A);
    packet[0] = static_cast<uint8_t>(size - 4);
    packet[1] = static_cast<uint8_t>((size - 4) >> 8);
    packet[2] = 2;
    packet[3] = 14;
    std::vector<uint8_t> buffer(65540);
    const auto start = Clock::now();
    std::thread sender;
    platform::LaunchThread(&sender, [&] {
        for (int i = 0; i < count; ++i) FWZSend(node->rawClient, packet.data());
    });
    for (int i = 0; i < count; ++i)
        FWZReceive(node->rawServer, buffer.data(), static_cast<uint32_t>(buffer.size()));
    if (sender.joinable()) sender.join();
    return Since(start);
}

void BM_XrbClientToClient(benchmark::State& state) {
    Node* node = TheNode();
    if (node == nullptr) {
        state.SkipWithError(g_node->error.c_str());
        return;
    }
    const uint32_t body = static_cast<uint32_t>(state.range(0));
    constexpr int kBatch = 2000;
    double xrbTime = 0, rawTime = 0;
    uint64_t xrbSleeps = 0, rawSleeps = 0, simSleeps = 0, peerSleeps = 0;
    const pid_t self = getpid();
    bench_load::BusyCores cores;
    const bench_load::ScopedLoad load(&cores, state.range(1) != 0);
    for (auto _ : state) {
        if (node->peer->Ask("count 17 " + std::to_string(kBatch), "@ ok").empty()) {
            state.SkipWithError("peer does not answer");
            break;
        }
        const size_t from = node->peer->LineCount();
        const uint64_t simBefore = Sleeps(node->sim->Pid());
        const uint64_t peerBefore = Sleeps(node->peer->Pid());
        const uint64_t xrbSleepsBefore = Sleeps(self) + simBefore + peerBefore;
        const auto start = Clock::now();
        for (int i = 0; i < kBatch; ++i) {
            uint8_t* buffer = XRBAllocBuffer(body);
            std::memset(buffer, 0xA5, body);
            XRBSendOutput(kPeer, 17, 1, buffer, body);
        }
        if (node->peer->WaitFor("@ counted", nullptr, from).empty()) {
            state.SkipWithError("messages did not all arrive");
            break;
        }
        const double xrb = Since(start);
        // The peer's answer line and this thread's wait for it count once each way.
        const uint64_t simAfter = Sleeps(node->sim->Pid());
        const uint64_t peerAfter = Sleeps(node->peer->Pid());
        xrbSleeps += Sleeps(self) + simAfter + peerAfter - xrbSleepsBefore;
        simSleeps += simAfter - simBefore;
        peerSleeps += peerAfter - peerBefore;
        const uint64_t rawSleepsBefore =
            Sleeps(self) + Sleeps(node->relay.relay) + Sleeps(node->relay.reader);
        // The same frame size as the XRB packet: its 4-byte length word, the 16-byte XRB header and the body.
        const double raw = node->relay.Stream(kBatch, body + 20);
        rawSleeps += Sleeps(self) + Sleeps(node->relay.relay) + Sleeps(node->relay.reader) - rawSleepsBefore;
        if (raw < 0) {
            state.SkipWithError("the TCP relay failed");
            break;
        }
        xrbTime += xrb;
        rawTime += raw;
        state.SetIterationTime(xrb);
    }
    state.SetItemsProcessed(state.iterations() * kBatch);
    state.counters["msgs/s"] = benchmark::Counter(xrbTime > 0 ? state.iterations() * kBatch / xrbTime : 0);
    state.counters["tcp_relay_msgs/s"] =
        benchmark::Counter(rawTime > 0 ? state.iterations() * kBatch / rawTime : 0);
    state.counters["ratio"] = rawTime > 0 ? xrbTime / rawTime : 0;
    // Sleeps of all threads on each path per message: each costs the sleeper a trip through the scheduler
    // and its waker a wake-up, which on a loaded machine dominate the time of a message.
    const double messages = static_cast<double>(state.iterations()) * kBatch;
    state.counters["xrb_sleeps/msg"] = messages > 0 ? static_cast<double>(xrbSleeps) / messages : 0;
    state.counters["tcp_relay_sleeps/msg"] = messages > 0 ? static_cast<double>(rawSleeps) / messages : 0;
    // Of the XRB path's: those of xrb-sim and of the receiving client.
    state.counters["sim_sleeps/msg"] = messages > 0 ? static_cast<double>(simSleeps) / messages : 0;
    state.counters["peer_sleeps/msg"] = messages > 0 ? static_cast<double>(peerSleeps) / messages : 0;
}
BENCHMARK(BM_XrbClientToClient)
    ->ArgNames({"bytes", "busy"})
    ->ArgsProduct({{64, 4012}, {0, 1}})
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

void BM_XrbStateTransfer(benchmark::State& state) {
    Node* node = TheNode();
    if (node == nullptr) {
        state.SkipWithError(g_node->error.c_str());
        return;
    }
    constexpr int kObjects = 100000;
    BuildXrbTestModel(kObjects);
    double xrbTime = 0, rawTime = 0, bytes = 0;
    for (auto _ : state) {
        TransferBuilder builder;
        builder.BuildState(1);
        const double stateBytes = static_cast<double>(builder.GetQueue().TotalBytes());
        const size_t simFrom = node->sim->LineCount();
        const size_t from = node->peer->LineCount();
        node->peer->Send("receive-state");
        if (node->sim->WaitFor("state-request 21 ", nullptr, simFrom).empty()) {
            state.SkipWithError("the receiver did not ask");
            break;
        }
        const auto start = Clock::now();
        // Done when the receiver has acknowledged, that is rebuilt and verified the model.
        const int sent = XRBSendSynchronousState(&builder);
        const double xrb = Since(start);
        const std::string received = node->peer->WaitFor("@ state-received ", nullptr, from);
        if (!sent || received.rfind("@ state-received 1 ", 0) != 0) {
            state.SkipWithError("state transfer failed");
            break;
        }
        node->peer->Ask("clear", "@ ok");
        const int packets = static_cast<int>(stateBytes / 4028) + 1;
        rawTime += RawStream(node, packets, 4032);
        xrbTime += xrb;
        bytes += stateBytes;
        state.SetIterationTime(xrb);
    }
    state.counters["MB/s"] = benchmark::Counter(xrbTime > 0 ? bytes / xrbTime / 1e6 : 0);
    state.counters["raw_fwz_MB/s"] = benchmark::Counter(rawTime > 0 ? bytes / rawTime / 1e6 : 0);
    state.counters["ratio"] = rawTime > 0 ? xrbTime / rawTime : 0;
    DestroyRegisteredObjects();
}
BENCHMARK(BM_XrbStateTransfer)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace

int main(int argc, char** argv) {
    LNQSetDisplayToScreen(0);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    // The client's threads run until the process ends: leave without running static destructors under them.
    delete g_node;
    std::fflush(stdout);
    std::_Exit(0);
}
