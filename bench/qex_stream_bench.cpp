// 1,000,000 small events published through the QEX service (queue, sender thread, line encoding, one write
// per line) to the zelvo-client program over loopback, next to a plain socket writing the same lines, one
// send per line, to the same program in the same run. The time runs from the first event queued (or line
// written) until zelvo-client has counted the last one and exited. Counters: `ratio` = service time / plain
// socket time, `events_per_second` through the service, `plain_events_per_second`.
#include <arpa/inet.h>
#include <benchmark/benchmark.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "foundation/lnq/lnq.h"
#include "foundation/lnq/lnq_dispatch.h"
#include "zelvo/qex/server/qex_manager.h"
#include "zelvo/qex/server/qex_server_test_support.h"

// Spawns a client process for each side, feeds it numbered event lines, and takes the client's
// exit as the end of the timed span. Both sides share the spawn and wait helpers, so they are
// stopped by the same condition. Each returns its elapsed seconds, and the benchmark body sums
// them into the counters. Listening must come before the client is spawned, and the clock starts
// only after connection setup.
extern char** environ;

namespace {

constexpr int kEvents = 1000000;

struct SilentOutputs : LnqOutputs {
    void DisplayEvent(const uint8_t*, int, int) override {}
    void ReportEvent(const uint8_t*) override {}
};

// Reads the steady clock, so a change of the system time during a run does not distort the
// difference of two calls.
double Now() {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// Copies the arguments because argv needs writable char pointers; the copies only have to live
// until posix_spawn returns. The program name becomes argv[0], a null pointer ends the list, and a
// failed spawn gives -1.
pid_t SpawnClient(const std::vector<std::string>& args) {
    std::string program = ZELVO_CLIENT_PROGRAM;
    std::vector<std::string> copy = args;
    std::vector<char*> argv{program.data()};
    for (std::string& a : copy) argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t pid = 0;
    if (posix_spawn(&pid, program.c_str(), nullptr, nullptr, argv.data(), environ) != 0) return -1;
    return pid;
}

// Waits for the client's exit → true when it counted every event (exit code 0).
bool WaitClient(pid_t pid) {
    int status = 0;
    if (waitpid(pid, &status, 0) != pid) return false;
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

double ThroughTheService(benchmark::State& state) {
    qex_test::TestConfiguration config;
    config.outputQueueLimit = 4 * kEvents;  // nothing is deleted while the sender catches up
    config.heartbeatInterval = 1000;
    config.heartbeatCount = 5;
    qex_test::TestSequence sequence;
    // Declared after config and sequence, so it is destroyed before them.
    QEX::QexManager manager(config, &sequence);
    if (!manager.Start("KQ", 0, 0, 0) || !manager.GetConnectionHandler()->WaitListening(5000)) {
        state.SkipWithError("the QEX service did not start");
        return 0;
    }
    pid_t client =
        SpawnClient({"--port", std::to_string(manager.GetBoundPort()), "--start", "1", "--ack-every", "1000",
                     "--events", std::to_string(kEvents), "--timeout-ms", "120000"});
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    // Polls for at most 10 seconds until the manager is sending, which keeps connection setup out
    // of the timed span.
    while (!manager.IsSending() && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    // One payload is built before the clock starts and shared by all the queued events.
    auto payload = std::make_shared<const qex_test::SmallEvent>(5012);
    double start = Now();
    for (int i = 0; i < kEvents; ++i) manager.Queue(payload);
    // The client's exit ends the span, so the elapsed time is taken before Stop and shutdown is
    // not counted.
    bool complete = WaitClient(client);
    double elapsed = Now() - start;
    manager.Stop();
    if (!complete) state.SkipWithError("zelvo-client did not receive every event from the service");
    return elapsed;
}

double ThroughAPlainSocket(benchmark::State& state) {
    int listener = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof addr;
    // The port in addr is still zero, so bind lets the system choose one; getsockname writes it
    // back into addr for the client's --port argument.
    if (bind(listener, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || listen(listener, 1) != 0 ||
        getsockname(listener, reinterpret_cast<sockaddr*>(&addr), &length) != 0) {
        state.SkipWithError("no plain listener");
        close(listener);
        return 0;
    }
    // The same lines the service writes.
    std::vector<std::string> lines;
    lines.reserve(kEvents);
    auto body = std::make_shared<const QEX::QexEventBody>(std::make_shared<const qex_test::SmallEvent>(5012));
    // Encoding finishes before the clock starts, so the plain side is timed on sending alone.
    // Sequence numbers run from 1 to kEvents.
    for (int i = 1; i <= kEvents; ++i)
        lines.push_back(
            WireFormatter::Encode(QEX::QexEvent("AgentStateEvent", 0, static_cast<uint64_t>(i), body)));
    pid_t client = SpawnClient({"--port", std::to_string(ntohs(addr.sin_port)), "--events",
                                std::to_string(kEvents), "--timeout-ms", "120000"});
    int fd = accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
    int on = 1;
    // Turns off Nagle's algorithm, so a small line is not held back waiting for earlier data to be
    // acknowledged.
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    double start = Now();
    for (const std::string& line : lines) {
        const char* data = line.data();
        size_t left = line.size();
        // send may accept only part of a line: if it takes 100 of 150 bytes, data moves on by 100
        // and the next call offers the remaining 50.
        while (left > 0) {
            ssize_t n = send(fd, data, left, MSG_NOSIGNAL);
            if (n <= 0) break;
            data += n;
            left -= static_cast<size_t>(n);
        }
    }
    bool complete = WaitClient(client);
    double elapsed = Now() - start;
    close(fd);
    close(listener);
    if (!complete) state.SkipWithError("zelvo-client did not receive every line of the plain socket");
    return elapsed;
}

void BM_EventsToZelvoClient(benchmark::State& state) {
    static SilentOutputs outputs;
    LNQSetOutputs(&outputs);
    // Applies to the whole process: a write to a connection the client has closed then returns an
    // error instead of ending the benchmark.
    signal(SIGPIPE, SIG_IGN);
    double service = 0, plain = 0;
    for (auto _ : state) {
        service += ThroughTheService(state);
        plain += ThroughAPlainSocket(state);
    }
    // A side that fails to start returns 0, so each division is guarded. With 3 s for the service
    // and 2 s for the plain socket, ratio is 1.5 and events_per_second is about 333,333.
    state.counters["ratio"] = plain > 0 ? service / plain : 0;
    state.counters["events_per_second"] =
        service > 0 ? static_cast<double>(state.iterations()) * kEvents / service : 0;
    state.counters["plain_events_per_second"] =
        plain > 0 ? static_cast<double>(state.iterations()) * kEvents / plain : 0;
}
// One iteration already covers a million events per side. Wall time is used because much of the
// work runs outside this thread; it also includes setup, which the counters leave out.
BENCHMARK(BM_EventsToZelvoClient)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
