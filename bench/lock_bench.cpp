// A lock and unlock pair of LockObject (the lock the main thread takes on every clock tick, among others),
// against the same pair on a plain std::mutex in the same run.
//
// Both sides are timed in the calling thread's processor time, in alternating blocks, so that other load
// on the machine skews neither side. The iteration time is the project's; `ratio` = project time /
// baseline time. Run with --benchmark_repetitions=5 --benchmark_report_aggregates_only=true for medians.
#include <benchmark/benchmark.h>

#include <ctime>
#include <mutex>

#include "foundation/sync/lock_object.h"
#include "in_turn.h"

namespace {

constexpr int kBlock = 100'000;

using bench_in_turn::ThreadSeconds;
void BM_LockUnlock(benchmark::State& state) {
    LockObject lock("BenchLock");
    std::mutex mutex;
    double project = 0, baseline = 0;
    for (auto _ : state) {
        double t = ThreadSeconds();
        for (int i = 0; i < kBlock; ++i) {
            mutex.lock();
            benchmark::ClobberMemory();
            mutex.unlock();
        }
        baseline += ThreadSeconds() - t;
        t = ThreadSeconds();
        for (int i = 0; i < kBlock; ++i) {
            benchmark::DoNotOptimize(lock.Lock());
            benchmark::ClobberMemory();
            benchmark::DoNotOptimize(lock.Unlock());
        }
        const double elapsed = ThreadSeconds() - t;
        project += elapsed;
        state.SetIterationTime(elapsed);
    }
    state.counters["ns_per_pair"] = project * 1e9 / (static_cast<double>(state.iterations()) * kBlock);
    state.counters["ratio"] = baseline > 0 ? project / baseline : 0;
}
BENCHMARK(BM_LockUnlock)->UseManualTime()->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
