// One clock tick through the intake (decode, time set, due timers) against a hand-written loop that
// decodes the same tick and runs the same timers from a std::priority_queue, measured in the same run:
// 1,000 timers over 600 one-second ticks of a fresh model. The model's own timers (the control block's
// periodic ones) are in the loop's queue too: each that was pending before the pass and still is after it
// goes back in after every run, one interval later, as a periodic timer does (their actions, the model's
// work, are left out of the loop). Reports `ratio` = intake time / loop time
// (lower is better); run with --benchmark_repetitions=5 (the default here) and read the median.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>
#include <memory>
#include <queue>
#include <vector>

#include "config/ic_messages/ic_messages.h"
#include "controller/global_information.h"
#include "foundation/lnq/lnq.h"
#include "foundation/lnq/lnq_dispatch.h"
#include "foundation/object/timer.h"
#include "foundation/object/timer_master.h"
#include "intake/input/qvo_input.h"
#include "platform/machine/runtime_dir.h"
#include "platform/machine/temp_dir.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr uint64_t kStart = 133'000'000'000'000'000ULL;
constexpr int kTicks = 600;
constexpr int kTimers = 1000;

struct SilentOutputs : LnqOutputs {
    void DisplayEvent(const uint8_t*, int, int) override {}
    void ReportEvent(const uint8_t*) override {}
};

class CountingTimer : public Timer {
  public:
    void Execute() override { ++m_Runs; }
    int64_t m_Runs = 0;
};

// Every timer queued in the timer service that is not one of `pool`, with its due time and interval.
struct Pending {
    const Timer* timer;
    uint64_t due;
    uint64_t interval;
};
std::vector<Pending> ModelTimers(const std::vector<CountingTimer>& pool) {
    std::vector<Pending> found;
    CTimerBucketMaster* buckets = GetTimerMaster()->m_TimerBuckets;
    for (int32_t i = 0; i < buckets->BucketCount(); ++i) {
        const ObjectList& queue = buckets->BucketAt(i)->m_TimerQueue;
        for (StdObjectBase* e = queue.first; e != nullptr; e = queue.Next(e)) {
            const auto* timer = static_cast<const Timer*>(e);
            if (!pool.empty() && timer >= &pool.front() && timer <= &pool.back()) continue;
            found.push_back({timer, timer->m_TimeScheduled, timer->m_Interval});
        }
    }
    return found;
}

double Seconds(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

void BM_ClockTickThroughTheIntake(benchmark::State& state) {
    SilentOutputs outputs;
    LNQSetOutputs(&outputs);
    LNQSetDisplayToScreen(0);
    platform::TempDir dir("qvo-tick-bench");
    platform::SetRuntimeDir(dir.Path());
    InitTimers(0, 0, kStart, kStart);
    GlobalInformation* info = GetGlobalInformation();
    info->SetXRBIn(0);
    info->SetXRBOut(1);
    info->SetSideA(1);
    info->SetVKTSystemID(3);
    info->SetLogicalControllerID(5);
    info->SetClientType(GlobalInformation::kDefaultClientType);
    auto input = std::make_unique<QVOInput>(*info);
    QVOInput::SetCurrent(input.get());
    input->InitComplete(QVOInput::kFreshModel, kStart, 0);

    std::vector<CountingTimer> pool(kTimers);
    std::vector<uint32_t> offsets(kTimers);
    for (size_t i = 0; i < offsets.size(); ++i) offsets[i] = static_cast<uint32_t>(1 + (i * 7919) % 599'000);

    struct Due {
        uint64_t time;
        uint64_t sequence;
        Timer* timer;           // a timer of the pool, run when due
        uint64_t interval = 0;  // else a model timer: back in the queue one interval later
        bool operator>(const Due& other) const {
            return time != other.time ? time > other.time : sequence > other.sequence;
        }
    };
    std::vector<Due> storage;
    storage.reserve(kTimers);
    std::priority_queue<Due, std::vector<Due>, std::greater<Due>> queue(std::greater<Due>(),
                                                                        std::move(storage));

    XrbHeader header;
    header.messageClass = ic::kClassXRB;
    header.messageType = ic::kXRBClockTick;
    header.bodyLength = ic::ClockTick::kSize;
    uint8_t body[ic::ClockTick::kSize] = {};

    uint64_t now = kStart;
    double project = 0;
    double baseline = 0;
    int64_t decoded = 0;
    for (auto _ : state) {
        const uint64_t from = now;
        const std::vector<Pending> before = ModelTimers(pool);
        Clock::time_point start = Clock::now();
        for (size_t i = 0; i < pool.size(); ++i) pool[i].SetMilliseconds(offsets[i]);
        for (int tick = 1; tick <= kTicks; ++tick) {
            ic::Encode(ic::ClockTick{from + tick * kTimerUnitsPerSecond, 0}, body);
            input->Dispatch(header, body);
        }
        const double intake = Seconds(start);
        std::vector<Pending> periodic;
        for (const Pending& after : ModelTimers(pool))
            for (const Pending& earlier : before)
                if (earlier.timer == after.timer && earlier.interval != 0) periodic.push_back(earlier);

        start = Clock::now();
        uint64_t sequence = 0;
        for (const Pending& timer : periodic) queue.push(Due{timer.due, sequence++, nullptr, timer.interval});
        for (size_t i = 0; i < pool.size(); ++i)
            queue.push(Due{from + offsets[i] * kTimerUnitsPerMillisecond, sequence++, &pool[i]});
        for (int tick = 1; tick <= kTicks; ++tick) {
            ic::Encode(ic::ClockTick{from + tick * kTimerUnitsPerSecond, 0}, body);
            ic::ClockTick decodedTick;
            if (!ic::Decode(body, body + sizeof body, &decodedTick)) continue;
            decoded += decodedTick.zoneDelta + 1;
            while (!queue.empty() && queue.top().time <= decodedTick.time) {
                const Due due = queue.top();
                queue.pop();
                if (due.timer != nullptr)
                    due.timer->Execute();
                else
                    queue.push(Due{due.time + due.interval, sequence++, nullptr, due.interval});
            }
        }
        const double loop = Seconds(start);

        while (!queue.empty()) queue.pop();  // the model timers not due in this pass
        now = from + kTicks * kTimerUnitsPerSecond;
        project += intake;
        baseline += loop;
        state.SetIterationTime(intake);
    }
    benchmark::DoNotOptimize(decoded);
    int64_t runs = 0;
    for (const CountingTimer& timer : pool) runs += timer.m_Runs;
    if (runs != 2 * kTimers * state.iterations()) state.SkipWithError("a timer did not run once per pass");
    state.counters["ratio"] = baseline > 0 ? project / baseline : 0;
    state.counters["tick_ns"] =
        benchmark::Counter(project * 1e9 / kTicks, benchmark::Counter::kAvgIterations);

    pool.clear();
    QVOInput::SetCurrent(nullptr);
    input.reset();
    info->DestroyQVOCtrlBlock();
    info->DestroyGlobalObject();
    DeleteTimers();
    platform::SetRuntimeDir("");
    LNQSetOutputs(nullptr);
}
BENCHMARK(BM_ClockTickThroughTheIntake)->UseManualTime()->Repetitions(5)->ReportAggregatesOnly();

}  // namespace

BENCHMARK_MAIN();
