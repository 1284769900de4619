// Throughput of the timer wheel (timers scheduled and expired per second) and of hash-table lookups.
#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

#include "foundation/object/hash_table.h"
#include "foundation/object/hash_table_test_support.h"
#include "foundation/object/timer.h"
#include "foundation/object/timer_master.h"

namespace {

constexpr uint64_t kStart = 134'000'000'000'000'000ULL;  // some day in 2025, 100 ns units since 1601

class CountingTimer : public Timer {
  public:
    void Execute() override { ++m_Runs; }
    int64_t m_Runs = 0;
};

// Schedules N timers spread over ten minutes, then ticks once a second until all have run.
void BM_TimerScheduleAndExpire(benchmark::State& state) {
    const int64_t timers = state.range(0);
    InitTimers(0, 0, kStart, kStart);
    std::vector<CountingTimer> pool(static_cast<size_t>(timers));
    uint64_t now = kStart;
    for (auto _ : state) {
        ProcessTimerTick(now, now);
        for (int64_t i = 0; i < timers; ++i)
            pool[static_cast<size_t>(i)].SetMilliseconds(static_cast<uint32_t>(1 + (i * 7919) % 600'000));
        for (int second = 0; second <= 601; ++second) {
            now += kTimerUnitsPerSecond;
            ProcessTimerTick(now, now);
        }
    }
    state.SetItemsProcessed(state.iterations() * timers);
    state.counters["expired/s"] =
        benchmark::Counter(static_cast<double>(state.iterations() * timers), benchmark::Counter::kIsRate);
    pool.clear();
    DeleteTimers();
}
BENCHMARK(BM_TimerScheduleAndExpire)->Arg(1'000)->Arg(100'000);

// Rescheduling a pending timer (cancel and add) in place.
void BM_TimerReschedule(benchmark::State& state) {
    InitTimers(0, 0, kStart, kStart);
    CountingTimer timer;
    uint32_t seconds = 1;
    for (auto _ : state) {
        timer.SetSeconds(seconds);
        seconds = seconds % 3600 + 1;
    }
    state.SetItemsProcessed(state.iterations());
    timer.Cancel();
    DeleteTimers();
}
BENCHMARK(BM_TimerReschedule);

void BM_HashTableLookup(benchmark::State& state) {
    const int32_t entries = static_cast<int32_t>(state.range(0));
    hash_table_test::KeyedTable table;
    table.InitAutoGrow(hash_table_test::KeyedEntryOffset());
    std::vector<std::unique_ptr<hash_table_test::KeyedObject>> objects;
    for (int32_t i = 0; i < entries; ++i) {
        objects.push_back(std::make_unique<hash_table_test::KeyedObject>(i * 31));
        table.Insert(objects.back().get());
    }
    int32_t key = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(table.FindKey(key * 31));
        key = key + 1 == entries ? 0 : key + 1;
    }
    state.SetItemsProcessed(state.iterations());
    for (auto& object : objects) table.Remove(object.get());
}
BENCHMARK(BM_HashTableLookup)->Arg(1'000)->Arg(100'000);

void BM_HashString(benchmark::State& state) {
    const char* text = "Peripheral 5001 agent 12345 skill group 77";
    for (auto _ : state) benchmark::DoNotOptimize(HashTable::HashString(text));
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_HashString);

}  // namespace

BENCHMARK_MAIN();
