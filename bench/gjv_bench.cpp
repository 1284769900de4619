// FWZ between two processes over GJV shared memory against its baseline, FWZ over TCP on loopback between
// the same two processes, in the same run, for 64-byte and 4012-byte bodies. The child (this program
// started again) connects twice to the parent's listener: once through GJV, once through TCP; on each
// connection it receives a batch of packets and answers with one acknowledgement. Each iteration times a
// batch over each transport, alternately; the reported time is GJV's, `ratio` is GJV time over TCP time,
// and packets and bytes per second are reported for both, with the processor time both processes spent
// per packet (a GJV reader looks at its ring a while before it sleeps, which costs processor time) and the
// context switches of the two GJV threads per packet (with a ring of 7 packets, at least two per 7).
// A second benchmark times request and answer: one packet each way at a time, over each transport.
// The second argument of each benchmark loads the machine: with 1 the benchmark starts one busy-loop process
// per processor first (and ends them after), so that both transports wait for processors as on a loaded
// node; with 0 the machine is left quiet.
#include <arpa/inet.h>
#include <benchmark/benchmark.h>
#include <dirent.h>
#include <pthread.h>
#include <signal.h>
#include <spawn.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "busy_load.h"
#include "platform/byte_order.h"
#include "platform/machine/runtime_dir.h"
#include "platform/machine/temp_dir.h"
#include "platform/thread.h"
#include "transport/fwz/fwz.h"
#include "transport/fwz/fwz_private.h"
#include "transport/fwz/gjv_connection.h"

extern char** environ;

namespace {

constexpr int kBatch = 64;
constexpr uint32_t kMaxPacket = 65539;
constexpr uint8_t kRequestSubtype = 2;

sockaddr_in Loopback(uint16_t port) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(port);
    return address;
}

// The child's part on one connection: batches of kBatch packets, each answered by an empty packet; a
// request is answered at once. The thread is named, so that the parent can tell its processor time from
// the rest of the child's.
void Sink(uint32_t id, const char* name) {
    pthread_setname_np(pthread_self(), name);
    std::vector<uint8_t> buffer(kMaxPacket);
    uint8_t ack[4] = {0, 0, 7, 1};
    for (;;) {
        for (int i = 0; i < kBatch; ++i) {
            if (FWZReceive(id, buffer.data(), kMaxPacket) != 0) return;
            // A request (subtype 2) is answered at once and is no part of a batch.
            if (buffer[3] == kRequestSubtype) {
                if (FWZSend(id, ack) != 0) return;
                --i;
            }
        }
        if (FWZSend(id, ack) != 0) return;
    }
}

int ChildMain(uint16_t port) {
    GjvSetLocalTransport(true);
    if (FWZInit(nullptr, 0, 0, 0) != 0) return 2;
    sockaddr_in remote = Loopback(port);
    uint32_t gjv = FWZ_INVALID_ID;
    uint32_t tcp = FWZ_INVALID_ID;
    if (FWZConnectTimeout(nullptr, &remote, FWZ_NO_HEARTBEATS, nullptr, 20000, &gjv, 0, nullptr) != 0)
        return 3;
    if (FWZConnectTcp(nullptr, &remote, FWZ_NO_HEARTBEATS, nullptr, 20000, &tcp, 0, nullptr) != 0) return 4;
    std::thread tcpSink;
    if (!platform::LaunchThread(&tcpSink, [tcp] { Sink(tcp, "tcp-sink"); })) return 5;
    Sink(gjv, "gjv-sink");
    tcpSink.join();
    FWZDisconnect(gjv);
    FWZDisconnect(tcp);
    FWZCleanup();  // removes this process's sockets
    return 0;
}

// The parent's two connections to the child, made once for the whole run.
struct Peer {
    platform::TempDir runtimeDir{"gjv_bench"};
    pid_t child = 0;
    uint32_t gjv = FWZ_INVALID_ID;
    uint32_t tcp = FWZ_INVALID_ID;
    bool ready = false;

    Peer() {
        if (runtimeDir.Path().empty()) return;
        setenv("QVO_RUNTIME_DIR", runtimeDir.Path().c_str(), 1);
        platform::SetRuntimeDir(runtimeDir.Path());
        GjvSetLocalTransport(true);
        if (FWZInit(nullptr, 0, 0, 0) != 0) return;
        sockaddr_in local = Loopback(0);
        uint32_t listener = FWZ_INVALID_ID;
        if (FWZListen(&local, &listener, 0, nullptr) != 0) return;
        FwzControlBlock* cb = FwzFindBlock(listener);
        if (cb == nullptr) return;
        uint16_t port = ntohs(cb->m_local.sin_port);
        FwzUnlockBlock(cb);
        std::string self = "/proc/self/exe";
        std::string arg = "--gjv-bench-child=" + std::to_string(port);
        char* argv[] = {self.data(), arg.data(), nullptr};
        if (posix_spawn(&child, self.c_str(), nullptr, nullptr, argv, environ) != 0) return;
        for (int i = 0; i < 2; ++i) {
            uint32_t id = FWZ_INVALID_ID;
            if (FWZAccept(listener, nullptr, nullptr, &id) != 0) return;
            FwzControlBlock* accepted = FwzFindBlock(id);
            if (accepted == nullptr) return;
            (accepted->m_transport == FWZ_TRANSPORT_GJV ? gjv : tcp) = id;
            FwzUnlockBlock(accepted);
        }
        FWZDisconnect(listener);
        ready = gjv != FWZ_INVALID_ID && tcp != FWZ_INVALID_ID;
    }
    ~Peer() {
        FWZDisconnect(gjv);
        FWZDisconnect(tcp);
        // The child ends when its connections do; it is killed only when it does not within 10 s.
        for (int i = 0; child > 0 && i < 1000; ++i) {
            if (waitpid(child, nullptr, WNOHANG) == child)
                child = 0;
            else
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        if (child > 0) {
            kill(child, SIGKILL);
            waitpid(child, nullptr, 0);
        }
        FWZCleanup();
    }
};

// Processor time in nanoseconds: of the calling thread, of this process, and of the child's threads (the
// GJV sink apart from all others) from /proc/<pid>/task/<tid>/schedstat, whose first field is the time the
// thread ran.
uint64_t CpuNs(clockid_t clock) {
    timespec now{};
    clock_gettime(clock, &now);
    return static_cast<uint64_t>(now.tv_sec) * 1000000000ULL + static_cast<uint64_t>(now.tv_nsec);
}
// Context switches of the calling thread so far, voluntary and involuntary.
uint64_t ThreadSwitches() {
    rusage usage{};
    getrusage(RUSAGE_THREAD, &usage);
    return static_cast<uint64_t>(usage.ru_nvcsw + usage.ru_nivcsw);
}
struct ChildCpu {
    uint64_t gjvSink = 0;
    uint64_t rest = 0;
    uint64_t gjvSinkSwitches = 0;  // voluntary and involuntary context switches of the GJV sink
};
ChildCpu ReadChildCpu(pid_t child) {
    ChildCpu cpu;
    std::string tasks = "/proc/" + std::to_string(child) + "/task";
    DIR* dir = opendir(tasks.c_str());
    if (dir == nullptr) return cpu;
    while (dirent* entry = readdir(dir)) {
        if (entry->d_name[0] == '.') continue;
        std::string task = tasks + "/" + entry->d_name;
        char name[32] = {};
        unsigned long long ran = 0;
        FILE* comm = std::fopen((task + "/comm").c_str(), "r");
        if (comm != nullptr) {
            if (std::fgets(name, sizeof name, comm) == nullptr) name[0] = 0;
            std::fclose(comm);
        }
        FILE* stat = std::fopen((task + "/schedstat").c_str(), "r");
        if (stat != nullptr) {
            if (std::fscanf(stat, "%llu", &ran) != 1) ran = 0;
            std::fclose(stat);
        }
        const bool sink = std::strncmp(name, "gjv-sink", 8) == 0;
        (sink ? cpu.gjvSink : cpu.rest) += ran;
        FILE* status = sink ? std::fopen((task + "/status").c_str(), "r") : nullptr;
        if (status != nullptr) {
            char line[128];
            unsigned long long count = 0;
            while (std::fgets(line, sizeof line, status) != nullptr)
                if (std::sscanf(line, "voluntary_ctxt_switches: %llu", &count) == 1 ||
                    std::sscanf(line, "nonvoluntary_ctxt_switches: %llu", &count) == 1)
                    cpu.gjvSinkSwitches += count;
            std::fclose(status);
        }
    }
    closedir(dir);
    return cpu;
}

Peer& ThePeer() {
    static Peer peer;
    return peer;
}

// One batch and its acknowledgement → seconds, or a negative value on failure.
double Batch(uint32_t id, const std::vector<uint8_t>& packet, std::vector<uint8_t>& buffer) {
    auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < kBatch; ++i)
        if (FWZSend(id, packet.data()) != 0) return -1;
    if (FWZReceive(id, buffer.data(), kMaxPacket) != 0) return -1;
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// The peer with its two connections; none, and the benchmark skipped, when they could not be made.
Peer* ReadyPeer(benchmark::State& state) {
    Peer& peer = ThePeer();
    if (peer.ready) return &peer;
    state.SkipWithError("the two-process connections could not be made");
    return nullptr;
}

// A packet of class 7 with `body` bytes after its header.
std::vector<uint8_t> MakePacket(uint32_t body, uint8_t subtype) {
    std::vector<uint8_t> packet(body + 4, 0x5A);
    platform::StoreU16(packet.data(), static_cast<uint16_t>(body));
    packet[2] = 7;
    packet[3] = subtype;
    return packet;
}

void BM_GjvVersusTcp(benchmark::State& state) {
    Peer* ready = ReadyPeer(state);
    if (ready == nullptr) return;
    Peer& peer = *ready;
    uint32_t body = static_cast<uint32_t>(state.range(0));
    std::vector<uint8_t> packet = MakePacket(body, 1);
    std::vector<uint8_t> buffer(kMaxPacket);
    bench_load::BusyCores cores;
    const bench_load::ScopedLoad load(&cores, state.range(1) != 0);
    double gjvTime = 0;
    double tcpTime = 0;
    uint64_t gjvThreadCpu = 0;
    uint64_t tcpThreadCpu = 0;
    uint64_t gjvThreadSwitches = 0;
    ChildCpu childStart = ReadChildCpu(peer.child);
    uint64_t processStart = CpuNs(CLOCK_PROCESS_CPUTIME_ID);
    uint64_t threadStart = CpuNs(CLOCK_THREAD_CPUTIME_ID);
    for (auto _ : state) {
        uint64_t switchesBefore = ThreadSwitches();
        uint64_t before = CpuNs(CLOCK_THREAD_CPUTIME_ID);
        double gjv = Batch(peer.gjv, packet, buffer);
        uint64_t between = CpuNs(CLOCK_THREAD_CPUTIME_ID);
        gjvThreadSwitches += ThreadSwitches() - switchesBefore;
        double tcp = Batch(peer.tcp, packet, buffer);
        uint64_t after = CpuNs(CLOCK_THREAD_CPUTIME_ID);
        if (gjv < 0 || tcp < 0) {
            state.SkipWithError("a batch failed");
            return;
        }
        gjvTime += gjv;
        tcpTime += tcp;
        gjvThreadCpu += between - before;
        tcpThreadCpu += after - between;
        state.SetIterationTime(gjv);
    }
    // Processor time of both sides: this thread's by transport; this process's other threads (completion
    // port workers) and the child's threads other than the GJV sink count for TCP.
    uint64_t otherThreads =
        (CpuNs(CLOCK_PROCESS_CPUTIME_ID) - processStart) - (CpuNs(CLOCK_THREAD_CPUTIME_ID) - threadStart);
    ChildCpu childEnd = ReadChildCpu(peer.child);
    double gjvCpu = static_cast<double>(gjvThreadCpu + (childEnd.gjvSink - childStart.gjvSink));
    double tcpCpu = static_cast<double>(tcpThreadCpu + otherThreads + (childEnd.rest - childStart.rest));
    double packets = static_cast<double>(state.iterations()) * kBatch;
    state.counters["gjv_cpu_us_per_packet"] = packets > 0 ? gjvCpu / packets / 1000 : 0;
    state.counters["tcp_cpu_us_per_packet"] = packets > 0 ? tcpCpu / packets / 1000 : 0;
    // Context switches of both GJV threads (writer and sink) per packet: each is a trip through the
    // scheduler.
    state.counters["gjv_switches_per_packet"] =
        packets > 0 ? static_cast<double>(gjvThreadSwitches +
                                          (childEnd.gjvSinkSwitches - childStart.gjvSinkSwitches)) /
                          packets
                    : 0;
    state.counters["ratio"] = tcpTime > 0 ? gjvTime / tcpTime : 0;
    state.counters["gjv_packets_per_s"] = gjvTime > 0 ? packets / gjvTime : 0;
    state.counters["tcp_packets_per_s"] = tcpTime > 0 ? packets / tcpTime : 0;
    state.counters["gjv_bytes_per_s"] = gjvTime > 0 ? packets * (body + 4) / gjvTime : 0;
    state.counters["tcp_bytes_per_s"] = tcpTime > 0 ? packets * (body + 4) / tcpTime : 0;
}
BENCHMARK(BM_GjvVersusTcp)
    ->ArgNames({"bytes", "busy"})
    ->ArgsProduct({{64, 4012}, {0, 1}})
    ->UseManualTime()
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);

// Request and answer: kBatch requests one after the other, each waiting for its answer, over each
// transport alternately. The reported time is GJV's, `ratio` is GJV time over TCP time.
void BM_GjvVersusTcpRequest(benchmark::State& state) {
    Peer* ready = ReadyPeer(state);
    if (ready == nullptr) return;
    Peer& peer = *ready;
    std::vector<uint8_t> packet = MakePacket(static_cast<uint32_t>(state.range(0)), kRequestSubtype);
    std::vector<uint8_t> buffer(kMaxPacket);
    bench_load::BusyCores cores;
    const bench_load::ScopedLoad load(&cores, state.range(1) != 0);
    auto requests = [&](uint32_t id) {
        auto start = std::chrono::steady_clock::now();
        for (int i = 0; i < kBatch; ++i)
            if (FWZSend(id, packet.data()) != 0 || FWZReceive(id, buffer.data(), kMaxPacket) != 0)
                return -1.0;
        return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    };
    double gjvTime = 0;
    double tcpTime = 0;
    for (auto _ : state) {
        double gjv = requests(peer.gjv);
        double tcp = requests(peer.tcp);
        if (gjv < 0 || tcp < 0) {
            state.SkipWithError("a request failed");
            return;
        }
        gjvTime += gjv;
        tcpTime += tcp;
        state.SetIterationTime(gjv);
    }
    double count = static_cast<double>(state.iterations()) * kBatch;
    state.counters["gjv_us_per_request"] = count > 0 ? gjvTime / count * 1e6 : 0;
    state.counters["tcp_us_per_request"] = count > 0 ? tcpTime / count * 1e6 : 0;
    state.counters["ratio"] = tcpTime > 0 ? gjvTime / tcpTime : 0;
}
BENCHMARK(BM_GjvVersusTcpRequest)
    ->ArgNames({"bytes", "busy"})
    ->ArgsProduct({{64}, {0, 1}})
    ->UseManualTime()
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);

}  // namespace

int main(int argc, char** argv) {
    const char* prefix = "--gjv-bench-child=";
    if (argc == 2 && std::strncmp(argv[1], prefix, std::strlen(prefix)) == 0)
        return ChildMain(static_cast<uint16_t>(std::atoi(argv[1] + std::strlen(prefix))));
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::AddCustomContext("busy_loop_processes", std::to_string(sysconf(_SC_NPROCESSORS_ONLN)));
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
