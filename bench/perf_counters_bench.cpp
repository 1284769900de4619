// One count of a call or agent state change through the process performance counters (the lock, the kind's
// counter and the store into the shared-memory segment of the instance), against the simplest sound
// baseline in the same run: a std::mutex around an increment of a 32-bit value in the same shared-memory
// segment. Both are timed in the calling thread's processor time in alternating blocks; `ratio` = project
// time / baseline time.
#include <benchmark/benchmark.h>

#include <ctime>
#include <mutex>

#include "controller/perf_counters/kwv_performance.h"
#include "controller/perf_counters/qvo_perf_counters.h"
#include "controller/perf_counters/shared_counter_table.h"
#include "in_turn.h"
#include "platform/machine/runtime_dir.h"
#include "platform/machine/shared_memory.h"
#include "platform/machine/temp_dir.h"

namespace {

constexpr int kBlock = 100'000;

using bench_in_turn::ThreadSeconds;
void BM_CountStateChange(benchmark::State& state) {
    platform::TempDir dir("qvo-perf-bench");
    platform::SetRuntimeDir(dir.Path());
    {
        SharedCounterTable table;
        KwvPerformance library(&table);
        QVOPerfCounters::SetLibrary(&library);
        QVOPerfCounters counters;
        counters.Initialize("bench node");
        platform::SharedMemory plain;
        plain.Create("Global\\PerfBenchBaseline", 64);
        auto* word = reinterpret_cast<int32_t*>(plain.Data());
        std::mutex mutex;
        const int32_t kind = QVO_ACTIVE_CALLS;
        double project = 0, baseline = 0;
        for (auto _ : state) {
            double t = ThreadSeconds();
            for (int i = 0; i < kBlock; ++i) {
                std::lock_guard<std::mutex> lock(mutex);
                __atomic_store_n(word, *word + 1, __ATOMIC_RELEASE);
                benchmark::ClobberMemory();
            }
            baseline += ThreadSeconds() - t;
            t = ThreadSeconds();
            for (int i = 0; i < kBlock; ++i) {
                counters.IncrementCounter(&kind);
                benchmark::ClobberMemory();
            }
            const double elapsed = ThreadSeconds() - t;
            project += elapsed;
            state.SetIterationTime(elapsed);
        }
        state.counters["ns_per_count"] = project * 1e9 / (static_cast<double>(state.iterations()) * kBlock);
        state.counters["ratio"] = baseline > 0 ? project / baseline : 0;
        counters.Reset();
        QVOPerfCounters::SetLibrary(nullptr);
        plain.Unlink();
    }
    platform::SetRuntimeDir("");
}
BENCHMARK(BM_CountStateChange)->UseManualTime()->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
