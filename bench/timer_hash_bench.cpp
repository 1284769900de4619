// The timer wheel and the hash table against the simplest sound baselines, measured in the same run:
// 1,000 timers over 600 one-second ticks against a std::priority_queue of the same timers, and lookups of
// 100,000 shuffled keys against std::unordered_map holding the same elements. Each comparison reports
// `ratio` = project time / baseline time (lower is better); run with --benchmark_repetitions=5 (the
// default here) and read the median.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <queue>
#include <random>
#include <unordered_map>
#include <vector>

#include "foundation/object/hash_table.h"
#include "foundation/object/hash_table_test_support.h"
#include "foundation/object/timer.h"
#include "foundation/object/timer_master.h"

namespace {

constexpr uint64_t kStart = 134'000'000'000'000'000ULL;  // some day in 2025, 100 ns units since 1601
constexpr int kTicks = 600;

class CountingTimer : public Timer {
  public:
    void Execute() override { ++m_Runs; }
    int64_t m_Runs = 0;
};

// Project time and baseline time of one comparison; the benchmark's own time is the project time.
class Comparison {
  public:
    using Clock = std::chrono::steady_clock;
    template <typename Body>
    double Time(Body body) {
        const Clock::time_point start = Clock::now();
        body();
        return std::chrono::duration<double>(Clock::now() - start).count();
    }
    void Add(benchmark::State& state, double project, double baseline) {
        state.SetIterationTime(project);
        m_Project += project;
        m_Baseline += baseline;
    }
    void Report(benchmark::State& state) const {
        state.counters["ratio"] = m_Baseline > 0 ? m_Project / m_Baseline : 0;
        state.counters["baseline_ns"] =
            benchmark::Counter(m_Baseline * 1e9, benchmark::Counter::kAvgIterations);
    }

  private:
    double m_Project = 0;
    double m_Baseline = 0;
};

// Due offsets (ms) of the timers: spread over the 600 s, in no particular order.
std::vector<uint32_t> DueOffsets(int64_t timers) {
    std::vector<uint32_t> offsets(static_cast<size_t>(timers));
    for (size_t i = 0; i < offsets.size(); ++i) offsets[i] = static_cast<uint32_t>(1 + (i * 7919) % 599'000);
    return offsets;
}

// Every iteration sets every timer once and ticks once a second until all have run, first through the
// timer service, then through a priority queue of (due time, insertion number) that runs the same Execute.
void BM_TimerWheelVsPriorityQueue(benchmark::State& state) {
    const int64_t timers = state.range(0);
    const std::vector<uint32_t> offsets = DueOffsets(timers);
    InitTimers(0, 0, kStart, kStart);
    std::vector<CountingTimer> pool(static_cast<size_t>(timers));
    uint64_t now = kStart;
    ProcessTimerTick(now, now);

    struct Due {
        uint64_t time;
        uint64_t sequence;
        Timer* timer;
        bool operator>(const Due& other) const {
            return time != other.time ? time > other.time : sequence > other.sequence;
        }
    };
    std::vector<Due> storage;
    storage.reserve(static_cast<size_t>(timers));
    std::priority_queue<Due, std::vector<Due>, std::greater<Due>> queue(std::greater<Due>(),
                                                                        std::move(storage));

    Comparison comparison;
    for (auto _ : state) {
        const uint64_t from = now;
        const double project = comparison.Time([&] {
            for (size_t i = 0; i < pool.size(); ++i) pool[i].SetMilliseconds(offsets[i]);
            for (int tick = 1; tick <= kTicks; ++tick)
                ProcessTimerTick(from + tick * kTimerUnitsPerSecond, 0);
        });
        const double baseline = comparison.Time([&] {
            uint64_t sequence = 0;
            for (size_t i = 0; i < pool.size(); ++i)
                queue.push(Due{from + offsets[i] * kTimerUnitsPerMillisecond, sequence++, &pool[i]});
            for (int tick = 1; tick <= kTicks; ++tick) {
                const uint64_t time = from + tick * kTimerUnitsPerSecond;
                while (!queue.empty() && queue.top().time <= time) {
                    Timer* timer = queue.top().timer;
                    queue.pop();
                    timer->Execute();
                }
            }
        });
        now = from + kTicks * kTimerUnitsPerSecond;
        comparison.Add(state, project, baseline);
    }
    comparison.Report(state);
    state.SetItemsProcessed(state.iterations() * timers);
    int64_t runs = 0;
    for (const CountingTimer& timer : pool) runs += timer.m_Runs;
    if (runs != 2 * timers * state.iterations()) state.SkipWithError("a timer did not run once per pass");
    pool.clear();
    DeleteTimers();
}
BENCHMARK(BM_TimerWheelVsPriorityQueue)->Arg(1'000)->UseManualTime()->Repetitions(5)->ReportAggregatesOnly();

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

// Lookups of every key once, in shuffled order, in an auto-growing HashTable and in an
// std::unordered_map of the same elements.
void BM_HashLookupVsUnorderedMap(benchmark::State& state) {
    const int32_t entries = static_cast<int32_t>(state.range(0));
    hash_table_test::KeyedTable table;
    table.InitAutoGrow(hash_table_test::KeyedEntryOffset());
    std::unordered_map<int32_t, hash_table_test::KeyedObject*> map;
    std::vector<std::unique_ptr<hash_table_test::KeyedObject>> objects;
    std::vector<int32_t> keys;
    for (int32_t i = 0; i < entries; ++i) {
        objects.push_back(std::make_unique<hash_table_test::KeyedObject>(i * 31));
        table.Insert(objects.back().get());
        map.emplace(i * 31, objects.back().get());
        keys.push_back(i * 31);
    }
    std::shuffle(keys.begin(), keys.end(), std::mt19937(7));

    Comparison comparison;
    int64_t found = 0;
    for (auto _ : state) {
        const double project = comparison.Time([&] {
            for (int32_t key : keys) found += table.FindKey(key) != nullptr;
        });
        const double baseline = comparison.Time([&] {
            for (int32_t key : keys) {
                auto it = map.find(key);
                found += it != map.end() && it->second != nullptr;
            }
        });
        comparison.Add(state, project, baseline);
    }
    comparison.Report(state);
    state.SetItemsProcessed(state.iterations() * entries);
    if (found != 2 * static_cast<int64_t>(entries) * state.iterations())
        state.SkipWithError("a key was lost");
    for (auto& object : objects) table.Remove(object.get());
}
BENCHMARK(BM_HashLookupVsUnorderedMap)->Arg(100'000)->UseManualTime()->Repetitions(5)->ReportAggregatesOnly();

void BM_HashString(benchmark::State& state) {
    const char* text = "Peripheral 5001 agent 12345 skill group 77";
    for (auto _ : state) benchmark::DoNotOptimize(HashTable::HashString(text));
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_HashString);

}  // namespace

BENCHMARK_MAIN();
