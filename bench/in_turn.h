#pragma once
// Times the project's code and its baseline in the same run, in turn: each pass swaps which of the two runs
// first, so that neither always finds the caches warmed by the other. Times are the thread's processor time.
#include <benchmark/benchmark.h>
#include <time.h>

namespace bench_in_turn {

inline double ThreadSeconds() {
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}

template <typename Body>
double Time(Body&& body) {
    const double start = ThreadSeconds();
    body();
    return ThreadSeconds() - start;
}

struct Seconds {
    double project = 0;
    double baseline = 0;
};

// Runs project() and baseline() once per pass and reports project time over baseline time as `ratio`. With
// manualTime the pass's project time is the benchmark's iteration time (for ->UseManualTime()).
template <typename Project, typename Baseline>
Seconds RunInTurn(benchmark::State& state, Project&& project, Baseline&& baseline, bool manualTime = false) {
    double projectTime = 0;
    double baselineTime = 0;
    bool projectFirst = true;
    for (auto _ : state) {
        double p = 0;
        double b = 0;
        if (projectFirst) {
            p = Time(project);
            b = Time(baseline);
        } else {
            b = Time(baseline);
            p = Time(project);
        }
        projectFirst = !projectFirst;
        if (manualTime) state.SetIterationTime(p);
        projectTime += p;
        baselineTime += b;
    }
    state.counters["ratio"] = baselineTime > 0 ? projectTime / baselineTime : 0;
    return {projectTime, baselineTime};
}

}  // namespace bench_in_turn
