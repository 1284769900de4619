#pragma once
// Times the project's code and its baseline in the same run, in turn: each pass swaps which of the two runs
// first, so that neither always finds the caches warmed by the other. Times are the thread's processor time.
//
// Beside the times, the user-space instructions each side retires are counted through the kernel's
// performance counters, and `instruction_ratio` reports project over baseline. Where the machine does not
// count instructions (a virtual machine without them, a kernel that forbids them) the counter is absent from
// the report, never zero. scripts/bench-instructions gives the same ratio from valgrind's instruction count
// on such machines: it reads the inclusive cost of ProjectSide and BaselineSide below.
#include <benchmark/benchmark.h>
#include <linux/perf_event.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>

namespace bench_in_turn {

inline double ThreadSeconds() {
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}

// The user-space instructions retired by the calling thread, counted from its first use on that thread.
class InstructionCounter {
  public:
    static InstructionCounter& ForThisThread() {
        thread_local InstructionCounter counter;
        return counter;
    }
    bool Available() const { return m_Fd >= 0; }
    // The count so far (0 when not available).
    uint64_t Read() const {
        uint64_t value = 0;
        if (m_Fd < 0 || read(m_Fd, &value, sizeof value) != static_cast<ssize_t>(sizeof value)) return 0;
        return value;
    }
    InstructionCounter(const InstructionCounter&) = delete;
    InstructionCounter& operator=(const InstructionCounter&) = delete;
    ~InstructionCounter() {
        if (m_Fd >= 0) close(m_Fd);
    }

  private:
    InstructionCounter() {
        perf_event_attr attr;
        std::memset(&attr, 0, sizeof attr);
        attr.size = sizeof attr;
        attr.type = PERF_TYPE_HARDWARE;
        attr.config = PERF_COUNT_HW_INSTRUCTIONS;
        attr.exclude_kernel = 1;
        attr.exclude_hv = 1;
        m_Fd = static_cast<int>(syscall(SYS_perf_event_open, &attr, 0, -1, -1, 0));
    }
    int m_Fd = -1;
};

// One measured run of a side: its processor time and the instructions it retired (0 when not counted).
struct Measure {
    double seconds = 0;
    double instructions = 0;
};

template <typename Body>
Measure MeasureBody(Body&& body) {
    InstructionCounter& counter = InstructionCounter::ForThisThread();
    const uint64_t before = counter.Read();
    const double start = ThreadSeconds();
    body();
    const double seconds = ThreadSeconds() - start;
    const uint64_t after = counter.Read();
    return {seconds, static_cast<double>(after - before)};
}

// The project's side and the baseline's, apart so that an instruction profile can tell them by name.
template <typename Body>
[[gnu::noinline]] Measure ProjectSide(Body&& body) {
    return MeasureBody(body);
}
template <typename Body>
[[gnu::noinline]] Measure BaselineSide(Body&& body) {
    return MeasureBody(body);
}

template <typename Body>
double Time(Body&& body) {
    const double start = ThreadSeconds();
    body();
    return ThreadSeconds() - start;
}

// The project's and the baseline's totals of a benchmark.
struct Totals {
    Measure project;
    Measure baseline;
    void AddProject(const Measure& m) {
        project.seconds += m.seconds;
        project.instructions += m.instructions;
    }
    void AddBaseline(const Measure& m) {
        baseline.seconds += m.seconds;
        baseline.instructions += m.instructions;
    }
    // Sets `ratio` (time) and, where instructions are counted, `instruction_ratio`.
    void Report(benchmark::State& state) const {
        state.counters["ratio"] = baseline.seconds > 0 ? project.seconds / baseline.seconds : 0;
        if (InstructionCounter::ForThisThread().Available() && baseline.instructions > 0)
            state.counters["instruction_ratio"] = project.instructions / baseline.instructions;
    }
};

struct Seconds {
    double project = 0;
    double baseline = 0;
};

// Runs project() and baseline() once per pass and reports project time over baseline time as `ratio` (and
// the instruction ratio where counted). With manualTime the pass's project time is the benchmark's
// iteration time (for ->UseManualTime()).
template <typename Project, typename Baseline>
Seconds RunInTurn(benchmark::State& state, Project&& project, Baseline&& baseline, bool manualTime = false) {
    Totals totals;
    bool projectFirst = true;
    for (auto _ : state) {
        Measure p;
        Measure b;
        if (projectFirst) {
            p = ProjectSide(project);
            b = BaselineSide(baseline);
        } else {
            b = BaselineSide(baseline);
            p = ProjectSide(project);
        }
        projectFirst = !projectFirst;
        if (manualTime) state.SetIterationTime(p.seconds);
        totals.AddProject(p);
        totals.AddBaseline(b);
    }
    totals.Report(state);
    return {totals.project.seconds, totals.baseline.seconds};
}

}  // namespace bench_in_turn
