// A restarted side of a duplex pair getting back in sync. The running side (this process) holds a model
// configured with 16,000 rows (1,000 peripheral targets, 10,000 dialed numbers, 5,000 device targets,
// through the table row handlers); the restarted side is this program started again with
// --restarted-side: a process of its own with the same classes and a fresh global object and control block,
// registered with the simulated XRB node as the partner. Once it is up, the time runs from its request for
// the state until it has rebuilt the model, verified it against the sender's checksum and said so: the
// running side builds its state into a state file when asked and sends it over the XRB state channel
// (through xrb-sim), as getting in sync does.
// Baseline, in the same iteration: the bytes the state took on the wire (as many packets, of their mean
// size) over the same two hops through a plain TCP relay process. `ratio` = in-sync time / baseline time.
// Counters split the in-sync time (ask_ms, build_ms, receive_cpu_ms, receive_faults; see below) and give the
// floor of its verification (checksum_ms, checksums_ratio); with GET_IN_SYNC_BENCH_PHASES set each
// iteration's phases are printed as well.
// The receive's own floor, in the same iteration: a third process of this program (--receive-floor), as
// fresh as the restarted side, takes the same compressed records as the state channel sends them from
// memory and puts them into a TransferBuilder on one thread (expansion, decoding, the rebuilt model and the
// two checksum passes of its verification), then ends the receive. `floor_ratio` = in-sync time / that
// floor (the sender's build and compression before the first frame count in the in-sync time).
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "../tests/peers/xrb-sim/xrb_sim_fixture.h"
#include "config_download_support.h"
#include "controller/global_object.h"
#include "foundation/lnq/lnq.h"
#include "foundation/transfer/transfer_builder.h"
#include "platform/byte_order.h"
#include "platform/event.h"
#include "platform/host.h"
#include "platform/machine/runtime_dir.h"
#include "platform/machine/shared_memory.h"
#include "platform/machine/temp_dir.h"
#include "platform/memory/heap.h"
#include "platform/thread.h"
#include "tcp_relay.h"
#include "transport/xrb/xrb_client.h"
#include "transport/xrb/xrb_state_channel.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr const char* kBase = "bench\\KQ1A";
constexpr int kRunning = 20;
constexpr int kRestarted = 21;
constexpr int kRows = 16000;
constexpr int32_t kVKTSystemID = 3;
constexpr int32_t kLogicalControllerID = 2;

// The identity both sides are started with (the global object that comes with the state must match it).
void SetIdentity() {
    GlobalInformation* info = GetGlobalInformation();
    info->SetVKTSystemID(kVKTSystemID);
    info->SetLogicalControllerID(kLogicalControllerID);
    if (GlobalObject* global = info->PeekGlobalObject()) {
        global->SetVKTSystemID(kVKTSystemID);
        global->SetLogicalControllerID(kLogicalControllerID);
    }
}

platform::Event g_inService{true, false};
void ServiceHandler(const uint8_t* header, uint8_t*) {
    if (DecodeXrbHeader(header).messageType == XRB_MSG_IN_SERVICE) g_inService.Set();
}

// Registers this process as `name` with the node of `dir` and runs its receive loop → true once in service.
bool JoinNode(const std::string& dir, const char* name) {
    setenv("QVO_RUNTIME_DIR", dir.c_str(), 1);
    platform::SetRuntimeDir(dir);
    XRBRegistration registration;
    registration.processName = name;
    registration.registryBase = kBase;
    registration.sideA = 1;
    registration.class0Handler = ServiceHandler;
    uint8_t handle = 0;
    if (XRBRegisterClient(&registration, &handle) != 0) return false;
    std::thread loop;
    if (!platform::LaunchThread(&loop, [] { XRBStartClient(); })) return false;
    loop.detach();
    return g_inService.Wait(10000) == platform::WaitResult::kSignalled;
}

// ---- the restarted side ---------------------------------------------------------------------------------

// Joins the node, says "@ ready", receives the state on "receive" and says "@ in-sync <result> <objects>".
int RestartedSide(const std::string& dir) {
    // A side that starts has its timers and the configuration's listeners, and no model yet: the model,
    // global object and control block included, comes with the state.
    config_download::SilentOutputs silent;
    if (std::getenv("GET_IN_SYNC_BENCH_TRACE") == nullptr) LNQSetOutputs(&silent);
    InitTimers(0, 0, config_download::kStart, config_download::kStart);
    config_tables::InstallListeners();
    SetIdentity();
    if (!JoinNode(dir, "pgB")) {
        std::printf("@ failed to join the node\n");
        std::fflush(stdout);
        return 1;
    }
    std::printf("@ ready\n");
    std::fflush(stdout);
    for (std::string line; std::getline(std::cin, line);) {
        if (line != "receive") continue;
        rusage before{}, after{};
        getrusage(RUSAGE_SELF, &before);
        const auto start = Clock::now();
        TransferBuilder builder;
        builder.SetVersion(1);
        const int result = XRBReceiveSynchronousState(&builder);
        const uint32_t error = result ? 0u : platform::ThreadLastError();
        getrusage(RUSAGE_SELF, &after);
        auto cpu = [](const rusage& u) {
            return (static_cast<double>(u.ru_utime.tv_sec) + static_cast<double>(u.ru_stime.tv_sec)) * 1e3 +
                   (static_cast<double>(u.ru_utime.tv_usec) + static_cast<double>(u.ru_stime.tv_usec)) * 1e-3;
        };
        // The receive's wall time, the process's processor time in it and its minor page faults.
        std::printf("@ in-sync %d %d 0x%08X %.2f %.2f %ld\n", result, GetObjectList()->count, error,
                    std::chrono::duration<double, std::milli>(Clock::now() - start).count(),
                    cpu(after) - cpu(before), after.ru_minflt - before.ru_minflt);
        std::fflush(stdout);
        // Then, outside the timed receive, one more checksum pass over the rebuilt model, as the receive's
        // verification makes one.
        double checksumMs = 0;
        if (result) {
            const auto from = Clock::now();
            TransferBuilder check;
            benchmark::DoNotOptimize(check.ComputeChecksum(builder.GetBuildVersion()));
            checksumMs = std::chrono::duration<double, std::milli>(Clock::now() - from).count();
        }
        std::printf("@ checksum %.3f\n", checksumMs);
        std::fflush(stdout);
    }
    std::_Exit(0);  // the receive loop's thread goes with the process
}

// Prepares a side as RestartedSide does, without joining the node: reads the records of `file` (each
// behind a 4-byte length), then times their receive in memory; says "@ floor <result> <objects> <ms>".
int ReceiveFloor(const std::string& file) {
    config_download::SilentOutputs silent;
    LNQSetOutputs(&silent);
    InitTimers(0, 0, config_download::kStart, config_download::kStart);
    config_tables::InstallListeners();
    SetIdentity();
    std::vector<uint8_t> bytes;
    if (std::FILE* in = std::fopen(file.c_str(), "rb")) {
        uint8_t chunk[65536];
        for (size_t n; (n = std::fread(chunk, 1, sizeof chunk, in)) > 0;)
            bytes.insert(bytes.end(), chunk, chunk + n);
        std::fclose(in);
    }
    const auto start = Clock::now();
    TransferBuilder builder;
    builder.SetVersion(1);
    int result = bytes.empty() ? 0 : 1;
    for (size_t at = 0; result && at + 4 <= bytes.size();) {
        const uint32_t length = platform::LoadU32(bytes.data() + at);
        if (length > bytes.size() - at - 4) {
            result = 0;
            break;
        }
        result = builder.PutRecord(bytes.data() + at + 4, length);
        at += 4 + length;
    }
    result = result && builder.IsComplete() && builder.EndReceive();
    std::printf("@ floor %d %d %.3f\n", result, GetObjectList()->count,
                std::chrono::duration<double, std::milli>(Clock::now() - start).count());
    std::fflush(stdout);
    std::_Exit(0);
}

// ---- the running side -----------------------------------------------------------------------------------

struct Pair {
    platform::TempDir nodeDir{"get_in_sync_bench_node"};
    std::unique_ptr<xrbsim::XrbSimProcess> sim;
    tcp_relay::TcpRelay relay;
    config_download::Model model;
    std::string error;

    bool Start() {
        if (!relay.Start()) return Fail("the TCP relay did not start");
        sim = std::make_unique<xrbsim::XrbSimProcess>(XRB_SIM_PROGRAM, nodeDir.Path());
        if (!sim->Started()) return Fail("xrb-sim did not start");
        if (!xrbsim::WriteXrbNodeRegistry(nodeDir.Path(), kBase, sim->Port(), sim->StatePort(),
                                          {{"pgA", kRunning}, {"pgB", kRestarted}}))
            return Fail("registry not written");
        SetIdentity();
        model.Fresh();
        for (const config_download::Section& section : config_download::Download(kRows)) model.Apply(section);
        if (!JoinNode(nodeDir.Path(), "pgA")) return Fail("the running side is not in service");
        return true;
    }
    bool Fail(const char* text) {
        error = text;
        return false;
    }
    ~Pair() { LeaveNothing(); }
    // The running side's state as the state channel sends it (compressed records), each behind its 4-byte
    // length, into a file of the node's directory → its path, or "" on failure.
    std::string WriteSentRecords() {
        const std::string path = nodeDir.Path() + "/sent-records";
        TransferBuilder builder;
        if (!builder.SetStateFile("") || !builder.BuildState(1)) return "";
        builder.EnableCompression();
        std::FILE* out = std::fopen(path.c_str(), "wb");
        if (out == nullptr) return "";
        bool ok = true;
        const uint8_t* record = nullptr;
        uint32_t length = 0;
        for (int more = builder.GetFirstRecord(&record, &length); ok && more && record != nullptr;
             more = builder.GetNextRecord(&record, &length)) {
            uint8_t prefix[4];
            platform::StoreU32(prefix, length);
            ok = std::fwrite(prefix, 1, 4, out) == 4 && std::fwrite(record, 1, length, out) == length;
        }
        ok = std::fclose(out) == 0 && ok;
        return ok ? path : "";
    }
    // Ends the node and removes what its processes left: their shared memory and the node's directory.
    // The model stays (the process ends next).
    void LeaveNothing() {
        sim.reset();
        platform::SharedMemory::Unlink("Global\\MBUF Limit Table");
        if (nodeDir.Path().empty()) return;
        platform::RemoveSharedMemoryOf(nodeDir.Path());
        std::error_code ignored;
        std::filesystem::remove_all(nodeDir.Path(), ignored);
    }
};

// The node of the benchmark, made by its first run and kept to the end of the program (its model and the
// XRB client's thread live as long as the process).
Pair* g_pair = nullptr;

// The restarted side's process, started with posix_spawn: the running side's memory is not made
// copy-on-write by a fork, which would make its next writes to the model fault page by page.
class SpawnedSide {
  public:
    SpawnedSide(const std::string& program, const std::string& dir, const char* role = "--restarted-side") {
        int in[2], out[2];
        if (pipe2(in, O_CLOEXEC) != 0 || pipe2(out, O_CLOEXEC) != 0) return;
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, in[0], 0);
        posix_spawn_file_actions_adddup2(&actions, out[1], 1);
        std::string flag = role, where = dir, self = program;
        char* argv[] = {self.data(), flag.data(), where.data(), nullptr};
        if (posix_spawn(&m_Pid, program.c_str(), &actions, nullptr, argv, environ) != 0) m_Pid = -1;
        posix_spawn_file_actions_destroy(&actions);
        close(in[0]);
        close(out[1]);
        m_In = in[1];
        m_Out = out[0];
    }
    ~SpawnedSide() {
        if (m_In >= 0) close(m_In);  // the end of its input ends it
        if (m_Out >= 0) close(m_Out);
        if (m_Pid > 0) waitpid(m_Pid, nullptr, 0);
    }
    void Send(const std::string& line) {
        const std::string text = line + "\n";
        if (write(m_In, text.data(), text.size()) < 0) return;
    }
    // The next line that starts with `prefix` within 10 s (lines before it are kept in Output), or "".
    std::string WaitFor(const std::string& prefix) {
        const auto until = Clock::now() + std::chrono::seconds(10);
        for (;;) {
            const size_t end = m_Buffer.find('\n', m_Scanned);
            if (end != std::string::npos) {
                const std::string line = m_Buffer.substr(m_Scanned, end - m_Scanned);
                m_Scanned = end + 1;
                if (line.rfind(prefix, 0) == 0) return line;
                continue;
            }
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - Clock::now());
            pollfd ready{m_Out, POLLIN, 0};
            if (left.count() <= 0 || poll(&ready, 1, static_cast<int>(left.count())) <= 0) return "";
            char chunk[4096];
            const ssize_t n = read(m_Out, chunk, sizeof chunk);
            if (n <= 0) return "";
            m_Buffer.append(chunk, static_cast<size_t>(n));
        }
    }
    const std::string& Output() const { return m_Buffer; }

  private:
    pid_t m_Pid = -1;
    int m_In = -1;
    int m_Out = -1;
    std::string m_Buffer;
    size_t m_Scanned = 0;
};

std::string SelfPath() {
    char path[4096];
    const ssize_t n = readlink("/proc/self/exe", path, sizeof path - 1);
    return n > 0 ? std::string(path, static_cast<size_t>(n)) : std::string();
}

void BM_RestartedSideInSync(benchmark::State& state) {
    static Pair* pair = [] {
        g_pair = new Pair();
        g_pair->Start();
        return g_pair;
    }();
    if (!pair->error.empty()) {
        state.SkipWithError(pair->error.c_str());
        return;
    }
    const std::string self = SelfPath();
    static const std::string sentRecords = pair->WriteSentRecords();
    if (sentRecords.empty()) {
        state.SkipWithError("the sent records could not be written");
        return;
    }
    double floorTime = 0;
    double syncTime = 0, rawTime = 0, wireBytes = 0, objects = 0;
    double askTime = 0, buildTime = 0, receiveCpu = 0, receiveFaults = 0, checksumTime = 0;
    for (auto _ : state) {
        SpawnedSide side(self, pair->nodeDir.Path());
        if (side.WaitFor("@ ready").empty()) {
            state.SkipWithError(("the restarted side did not join: " + side.Output()).c_str());
            break;
        }
        const XrbClientCounters before = XrbGetClientCounters();
        const size_t simFrom = pair->sim->LineCount();
        const auto start = Clock::now();
        side.Send("receive");
        if (pair->sim->WaitFor("state-request 21 ", nullptr, simFrom).empty()) {
            state.SkipWithError("the restarted side did not ask for the state");
            break;
        }
        int sent = 0;
        const auto asked = Clock::now();
        auto built = asked;
        {
            TransferBuilder builder;
            sent = builder.SetStateFile("") && builder.BuildState(1);
            built = Clock::now();
            sent = sent && XRBSendSynchronousState(&builder);
        }
        const auto sentAt = Clock::now();
        const std::string done = side.WaitFor("@ in-sync ");
        if (std::getenv("GET_IN_SYNC_BENCH_PHASES") != nullptr) {
            auto ms = [](Clock::time_point a, Clock::time_point b) {
                return std::chrono::duration<double, std::milli>(b - a).count();
            };
            std::fprintf(stderr, "asked %.1f built %.1f sent %.1f done %.1f ms; restarted side: %s\n",
                         ms(start, asked), ms(asked, built), ms(built, sentAt), ms(sentAt, Clock::now()),
                         done.c_str());
        }
        const double sync = std::chrono::duration<double>(Clock::now() - start).count();
        int result = 0, count = 0;
        unsigned error = 0;
        double receiveWall = 0, cpu = 0, faults = 0;
        if (!sent ||
            std::sscanf(done.c_str(), "@ in-sync %d %d 0x%x %lf %lf %lf", &result, &count, &error,
                        &receiveWall, &cpu, &faults) != 6 ||
            result != 1) {
            state.SkipWithError(("the restarted side did not get in sync: " + side.Output()).c_str());
            break;
        }
        double checksumMs = 0;
        if (std::sscanf(side.WaitFor("@ checksum ").c_str(), "@ checksum %lf", &checksumMs) != 1) {
            state.SkipWithError("the restarted side did not time its checksum");
            break;
        }
        const XrbClientCounters after = XrbGetClientCounters();
        const uint64_t packets = after.messagesSent - before.messagesSent;
        const uint64_t bytes = after.bytesSent - before.bytesSent;
        // Each packet as a frame of the relay: its 4-byte length word and the mean packet.
        const double raw = pair->relay.Stream(
            static_cast<int>(packets), static_cast<uint32_t>(bytes / std::max<uint64_t>(packets, 1)) + 4);
        if (raw < 0) {
            state.SkipWithError("the TCP relay failed");
            break;
        }
        double floorMs = 0;
        {
            SpawnedSide floorSide(self, sentRecords, "--receive-floor");
            int floorResult = 0, floorCount = 0;
            if (std::sscanf(floorSide.WaitFor("@ floor ").c_str(), "@ floor %d %d %lf", &floorResult,
                            &floorCount, &floorMs) != 3 ||
                floorResult != 1 || floorCount != count) {
                state.SkipWithError(("the receive's floor failed: " + floorSide.Output()).c_str());
                break;
            }
        }
        floorTime += floorMs / 1e3;
        syncTime += sync;
        rawTime += raw;
        askTime += std::chrono::duration<double>(asked - start).count();
        buildTime += std::chrono::duration<double>(built - asked).count();
        receiveCpu += cpu / 1e3;
        receiveFaults += faults;
        checksumTime += checksumMs / 1e3;
        wireBytes = static_cast<double>(bytes);
        objects = count;
        state.SetIterationTime(sync);
    }
    state.counters["ratio"] = rawTime > 0 ? syncTime / rawTime : 0;
    state.counters["floor_ratio"] = floorTime > 0 ? syncTime / floorTime : 0;
    // The two checksum passes that a receive's verification makes over the rebuilt model (one before
    // TransferComplete, one at the end), against the same baseline: a floor under `ratio` that no decoding
    // or transfer can lower.
    state.counters["checksums_ratio"] = rawTime > 0 ? 2 * checksumTime / rawTime : 0;
    state.counters["wire_MB"] = wireBytes / 1e6;
    state.counters["objects"] = objects;
    // Where the time goes, per iteration: the state channel opened and the state asked for, the state built
    // by the running side, the restarted side's processor time in its receive (all its threads) and the
    // fresh pages it touched there (each a page fault).
    const double n = static_cast<double>(state.iterations());
    if (n > 0) {
        state.counters["ask_ms"] = askTime * 1e3 / n;
        state.counters["build_ms"] = buildTime * 1e3 / n;
        state.counters["receive_cpu_ms"] = receiveCpu * 1e3 / n;
        state.counters["receive_faults"] = receiveFaults / n;
        state.counters["checksum_ms"] = checksumTime * 1e3 / n;
        state.counters["floor_ms"] = floorTime * 1e3 / n;
    }
}
BENCHMARK(BM_RestartedSideInSync)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace

int main(int argc, char** argv) {
    platform::PrepareHeap(platform::kModelHeapReserve);  // both sides, as the program does first thing
    LNQSetDisplayToScreen(std::getenv("GET_IN_SYNC_BENCH_TRACE") != nullptr ? 1 : 0);
    if (argc == 3 && std::string(argv[1]) == "--restarted-side") return RestartedSide(argv[2]);
    if (argc == 3 && std::string(argv[1]) == "--receive-floor") return ReceiveFloor(argv[2]);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    if (g_pair != nullptr) g_pair->LeaveNothing();
    return 0;
}
