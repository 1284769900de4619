// CSTA events end to end through a running node against the same frames relayed to a reader, measured in
// the same run. The node: xrb-sim, central-sim (peripheral 5000 of client type 30), qtf-sim (the QTF
// "qtf1") and qvo-tvl. Each iteration qtf-sim sends 200 scripted calls of five CSTA events each
// (delivered, established, held, retrieved, connection cleared) as CSTA_EVENT messages; the project time
// runs from the script's start until qvo-tvl has handled the last call's connection cleared event (its
// model has every event). The baseline sends the same script from the same qtf-sim through the same
// xrb-sim to xrb-test-client, which only counts the messages, until it has counted all of them.
// Reports events per second and `ratio` = project time / baseline time (lower is better).
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "central_rows.h"
#include "node_clock.h"
#include "node_registry.h"
#include "platform/clock.h"
#include "platform/machine/temp_dir.h"
#include "xrb-sim/xrb_sim_fixture.h"

namespace {

using xrbsim::ChildProcess;
using xrbsim::XrbSimProcess;

constexpr const char* kBase = "HZX\\kq1";
// These handles must agree with the registries written in Start, which map client names to them.
// kHandleA is the controller's and appears only in the machine registry; the reader's appears only
// in the node registry.
constexpr int kHandleA = 20;
constexpr int kAgentHandle = 30;
constexpr int kQtfHandle = 50;
constexpr int kReaderHandle = 60;
constexpr int kCalls = 200;
// Must match the five lines Script writes per call: the reader is told to count this many
// messages, 200 * 5 = 1000.
constexpr int kEvents = kCalls * 5;

double Seconds(std::chrono::steady_clock::duration duration) {
    return std::chrono::duration<double>(duration).count();
}

// Members are destroyed in reverse order: the client processes go first, then xrb-sim, and the two
// directories last, so the directories outlive the processes started on them.
struct Node {
    platform::TempDir node{"qvo-csta-node-bench"};
    platform::TempDir machine{"qvo-csta-node-bench-a"};
    std::unique_ptr<XrbSimProcess> sim;
    std::unique_ptr<ChildProcess> central, qtf, reader, qvo;
    uint64_t now = platform::FileTimeNow();
    // Id of the first call of the next script. Script moves it on by kCalls, so call ids do not
    // repeat within a Node: the first script has 1000 to 1199, the second 1200 to 1399.
    int firstCall = 1000;
    std::string error;

    // Keeps the reason for the benchmark's error message and returns false, so a step of Start can
    // fail in a single return statement.
    bool Fail(const std::string& what) {
        error = what;
        return false;
    }
    // Brings the node up in dependency order and stops at the first step that fails, with the
    // reason in error. Processes already started stay in their members for the destructor to shut
    // down.
    bool Start() {
        sim = std::make_unique<XrbSimProcess>(XRB_SIM_PROGRAM, node.Path(),
                                              std::vector<std::string>{"--tick-ms", "0", "--log-messages"});
        if (!sim->Started()) return Fail("xrb-sim did not start");
        // Can be written only once xrb-sim runs, because it records the sim's ports. The clients
        // started below are pointed at this directory.
        if (!xrbsim::WriteXrbNodeRegistry(
                node.Path(), kBase, sim->Port(), sim->StatePort(),
                {{"kqag", kAgentHandle}, {"qtf1", kQtfHandle}, {"rdr", kReaderHandle}}))
            return Fail("node registry");
        central = std::make_unique<ChildProcess>(
            CENTRAL_SIM_PROGRAM,
            std::vector<std::string>{"--runtime-dir", node.Path(), "--base", kBase, "--pcid", "7"});
        if (central->WaitFor("@ registered ").empty()) return Fail("central-sim: " + central->Output());
        qtf = std::make_unique<ChildProcess>(
            QTF_SIM_PROGRAM,
            std::vector<std::string>{"--runtime-dir", node.Path(), "--base", kBase, "--side", "A"});
        if (qtf->WaitFor("@ registered ").empty()) return Fail("qtf-sim: " + qtf->Output());
        for (int type : {9, 10}) {
            const std::string ack = "ack " + std::to_string(type) + " ok";
            if (qtf->Ask(ack, "@ ok " + ack).empty()) return Fail("qtf-sim ack");
        }
        if (qtf->Ask("config-ack ok", "@ ok config-ack ok").empty()) return Fail("qtf-sim config-ack");
        reader = std::make_unique<ChildProcess>(
            XRB_TEST_CLIENT_PROGRAM, std::vector<std::string>{"--runtime-dir", node.Path(), "--name", "rdr",
                                                              "--base", kBase, "--side", "A"});
        if (reader->WaitFor("@ registered ").empty()) return Fail("xrb-test-client: " + reader->Output());
        if (central->WaitFor("@ recv 0 0 ").empty()) return Fail("central-sim recv");
        for (int handle : {kAgentHandle, kQtfHandle}) {
            // The line count is taken before the command, so the wait looks only at newer output.
            // Otherwise the reply for the first handle could satisfy the wait for the second.
            const size_t from = sim->LineCount();
            sim->Send("client-side " + std::to_string(handle) + " A");
            if (sim->WaitFor("client-side ", nullptr, from).empty()) return Fail("client-side");
        }
        // Peripheral 5000 is the id that the script lines and the awaited log lines name, so this
        // row has to be in place before the controller starts.
        central->Send("section 10 1 1 " + central_rows::PeripheralRow(5000, 30, "PR1").Hex());
        if (central->WaitFor("@ ok section").empty()) return Fail("central section");

        // The controller gets a registry in its own directory, with its own handle and those of
        // the two clients it works with, but not the reader's.
        if (!xrbsim::WriteXrbNodeRegistry(machine.Path(), kBase, sim->Port(), sim->StatePort(),
                                          {{"qvo", kHandleA}, {"kqag", kAgentHandle}, {"qtf1", kQtfHandle}}))
            return Fail("machine registry");
        node_registry::ControllerRegistry registry;
        registry.pairClientHandle = true;
        registry.qtfClientType = 30;
        registry.traceMask = 0;
        if (!node_registry::AppendControllerRegistry(machine.Path(), kBase, registry))
            return Fail("registry");
        qvo = std::make_unique<ChildProcess>(
            QVO_TVL_PROGRAM, std::vector<std::string>{"qvo", "CLEAN", "SIMPLEX", "A", machine.Path(), "3",
                                                      kBase, "/host", "kqhost", "/icid", "2"});
        if (sim->WaitFor("started " + std::to_string(kHandleA)).empty()) return Fail("qvo-tvl did not start");
        // Ticks the clock for the controller's handle until the text shows up in the process's
        // output or the limit is reached. A result of zero or less counts as failure. The waits
        // share now, which is passed by address.
        auto tick = [&](ChildProcess& p, const std::string& text, int limit) {
            return node_clock::TickUntil(*sim, kHandleA, &now, {&p}, text, 1, limit) > 0;
        };
        if (!tick(*qvo, "QVOInput: initialised with a fresh model", 100))
            return Fail("qvo-tvl: " + qvo->Output());
        sim->Send("send " + std::to_string(kHandleA) + " 3 132 010000000100000001000000");
        // The QTF must be active for peripheral 5000 before any script is sent, since the measured
        // events come from it.
        if (!tick(*qvo, "Peripheral 5000: QTF qtf1 is active (SideA).", 40))
            return Fail("QTF: " + qvo->Output());
        return true;
    }
    // A script of the next kCalls calls → its path.
    std::string Script() {
        // The first call id makes the file name unique, so a new script does not overwrite an
        // earlier one.
        const std::string path = node.Path() + "/calls-" + std::to_string(firstCall) + ".csta";
        std::ofstream out(path);
        // The connection cleared line comes last for each call, and calls are written in id order.
        // Project relies on this when it takes the last call's cleared event as the end of the
        // script.
        for (int call = firstCall; call < firstCall + kCalls; ++call) {
            const std::string id = " call=" + std::to_string(call);
            out << "5000 delivered" << id << " dev=5551234 state=2 cause=22 d1=4001 d2=5551234 d3=8000\n"
                << "5000 established" << id << " dev=4001 state=3 cause=22 d1=4001 d2=5551234 d3=8000\n"
                << "5000 held" << id << " dev=4001 state=4 cause=22 d1=4001\n"
                << "5000 retrieved" << id << " dev=4001 state=3 cause=22 d1=4001\n"
                << "5000 connection-cleared" << id << " dev=4001 state=0 cause=22 d1=4001\n";
        }
        firstCall += kCalls;
        return path;
    }
    // The node's time for one script; negative when it did not finish.
    double Project() {
        // Must come before the text below is built, because Script advances firstCall. After the
        // first script firstCall is 1200, so firstCall - 1 = 1199 is that script's last call.
        const std::string script = Script();
        const std::string last = "CSTAConnectionClearedEvent - handled (PID=5000 Class=4 Type=56 CallID=" +
                                 std::to_string(firstCall - 1) + " ";
        // Baseline leaves qtf-sim pointed at the reader, so each pass sets the peer again. This is
        // done before the clock starts and is not timed.
        if (qtf->Ask("peer " + std::to_string(kHandleA), "@ ok peer").empty()) return -1;
        const auto start = std::chrono::steady_clock::now();
        qtf->Send("csta-script " + script);
        // Needs no starting line, unlike the reader's wait: the call id is new, so no earlier line
        // can match.
        const std::string seen =
            qvo->WaitUntil([&last](const std::string& line) { return line.find(last) != std::string::npos; });
        const double time = Seconds(std::chrono::steady_clock::now() - start);
        return seen.empty() ? -1 : time;
    }
    // The reader's time for the same kind of script.
    double Baseline() {
        const std::string script = Script();
        // The count is set up before the clock starts and before the script is sent, so no message
        // can arrive ahead of it.
        if (reader->Ask("count 10 " + std::to_string(kEvents), "@ ").empty()) return -1;
        if (qtf->Ask("peer " + std::to_string(kReaderHandle), "@ ok peer").empty()) return -1;
        // The awaited text is the same in every pass, so the search starts at the lines printed
        // from here on. Otherwise an earlier pass's result would end the wait at once.
        const size_t from = reader->LineCount();
        const auto start = std::chrono::steady_clock::now();
        qtf->Send("csta-script " + script);
        const std::string seen = reader->WaitFor("@ counted", nullptr, from);
        const double time = Seconds(std::chrono::steady_clock::now() - start);
        return seen.empty() ? -1 : time;
    }
    // Also runs after a failed Start, when some of the pointers are still null, hence the checks.
    // The controller is stopped through xrb-sim, so the sim has to be alive until the controller
    // has exited.
    ~Node() {
        if (qtf) qtf->Send("exit");
        if (reader) reader->Send("exit");
        if (central) central->Send("exit");
        if (qvo && sim) {
            sim->Send("out-of-service " + std::to_string(kHandleA));
            qvo->WaitExit();
        }
    }
};

void BM_CSTAEventsThroughTheNodeVsRelayedToAReader(benchmark::State& state) {
    Node node;
    if (!node.Start()) {
        state.SkipWithError(node.error.c_str());
        return;
    }
    double project = 0;
    double baseline = 0;
    for (auto _ : state) {
        // Both sides run in every iteration on the same processes, each with a script of its own.
        // A negative time from either one ends the benchmark instead of entering the ratio.
        const double b = node.Baseline();
        const double p = node.Project();
        if (p < 0 || b < 0) {
            state.SkipWithError(p < 0 ? "the node did not handle every event"
                                      : "the reader did not count them");
            return;
        }
        // The iteration time is the project's alone; the baseline enters only through the two
        // counters below.
        state.SetIterationTime(p);
        project += p;
        baseline += b;
    }
    state.SetItemsProcessed(state.iterations() * kEvents);
    state.counters["ratio"] = baseline > 0 ? project / baseline : 0;
    state.counters["baseline_events_per_s"] =
        benchmark::Counter(baseline > 0 ? static_cast<double>(state.iterations()) * kEvents / baseline : 0);
}
// The iteration count is fixed, so the library does not pick one from the measured time. One run
// sends 5 * 2 scripts of 1000 events through a single Node, whose start is not timed.
BENCHMARK(BM_CSTAEventsThroughTheNodeVsRelayedToAReader)
    ->UseManualTime()
    ->Iterations(5)
    ->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
