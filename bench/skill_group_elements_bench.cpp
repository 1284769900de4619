// AddToElement of a skill group for a mix of element codes (call counters of the current bucket, the three
// first-use call counters, the queue delay, agent counts of the WZU data, a Net counter), against the
// plainest form of the same work in the same run: an add into an array of 93 counters with the same
// bounds check on the code. Both are calls that the compiler does not inline, as the callers of
// AddToElement (calls, agents, queues in other units) make them.
//
// Both sides are timed in the calling thread's processor time, in alternating blocks, so that other load
// on the machine skews neither side. The iteration time is the project's; `ratio` = project time /
// baseline time. Run with --benchmark_repetitions=5 --benchmark_report_aggregates_only=true for medians.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <ctime>

#include "controller/global_information.h"
#include "foundation/lnq/lnq.h"
#include "foundation/object/timer_master.h"
#include "in_turn.h"
#include "model/peripheral/peripheral.h"
#include "statistics/skill_group/agent_group_perform.h"

namespace {

constexpr int kBlock = 100'000;

// The mix: what a call offered, queued, answered and handled and an agent changing state add.
constexpr int32_t kCodes[] = {
    SKILL_GROUP_CALLS_OFFERED_TODAY,
    SKILL_GROUP_CALLS_Q_TODAY,
    SKILL_GROUP_DELAY_Q_TIME_TODAY,
    SKILL_GROUP_CALLS_ANSWERED_TODAY,
    SKILL_GROUP_ANSWER_WAIT_TIME_TODAY,
    SKILL_GROUP_AGENTS_TALKING_IN,
    SKILL_GROUP_CALLS_HANDLED_TODAY,
    SKILL_GROUP_HANDLED_CALLS_TIME_TODAY,
    SKILL_GROUP_HANDLED_CALLS_TALK_TIME_TODAY,
    SKILL_GROUP_AGENTS_WORK_READY,
    SKILL_GROUP_AGENTS_AVAIL,
    SKILL_GROUP_NET_TRANSFER_OUT_CALLS_TODAY,
    SKILL_GROUP_TRANSFER_OUT_CALLS_TODAY,
    SKILL_GROUP_CALLS_IN_PROGRESS,
    SKILL_GROUP_AGENT_OUT_CALLS_TODAY,
    SKILL_GROUP_SHORT_CALLS_TODAY,
};
constexpr int kMix = sizeof(kCodes) / sizeof(kCodes[0]);

// The baseline: one add into a plain array of counters, with the bounds check on the code.
__attribute__((noinline)) void PlainAdd(int32_t* counters, int32_t code, int32_t delta) {
    if (code < 0 || code >= kSkillGroupElementCodes) return;
    counters[code] += delta;
}

using bench_in_turn::ThreadSeconds;
struct Silent : LnqOutputs {
    void DisplayEvent(const uint8_t*, int, int) override {}
    void ReportEvent(const uint8_t*) override {}
    void CloseLogFiles() override {}
};

void BM_AddToElement(benchmark::State& state) {
    static Silent outputs;
    LNQSetOutputs(&outputs);
    InitTimers(0, 0, 133000000000000000ull, 133000000000000000ull);
    GlobalInformation* info = GetGlobalInformation();
    info->CreateGlobalObject();
    auto* peripheral = new Peripheral(5, "PR5", 30);
    peripheral->Register();
    auto* group = new AgentGroupPerform(AgentGroupPerform::kDefaultBuckets, 5012, 0, 7000, 40, peripheral, 1);
    group->Register();
    int32_t counters[kSkillGroupElementCodes] = {};
    benchmark::DoNotOptimize(counters);  // the array escapes: ClobberMemory keeps every add a store
    double project = 0, baseline = 0;
    for (auto _ : state) {
        double t = ThreadSeconds();
        for (int i = 0; i < kBlock; ++i) {
            PlainAdd(counters, kCodes[i % kMix], 1);
            benchmark::ClobberMemory();
        }
        baseline += ThreadSeconds() - t;
        t = ThreadSeconds();
        for (int i = 0; i < kBlock; ++i) {
            group->AddToElement(kCodes[i % kMix], 1);
            benchmark::ClobberMemory();
        }
        const double elapsed = ThreadSeconds() - t;
        project += elapsed;
        state.SetIterationTime(elapsed);
        // A new real-time period: the delta was sent and the ring advances.
        group->GetCurrentBucket(AgentGroupPerform::kRead)->ClearStatusBits(AgentGroup::kDeltaPending);
        group->SelectNextBucket();
    }
    benchmark::DoNotOptimize(counters);
    state.counters["ns_per_add"] = project * 1e9 / (static_cast<double>(state.iterations()) * kBlock);
    state.counters["ratio"] = baseline > 0 ? project / baseline : 0;
    DestroyObject(group);
    peripheral->RemoveAllObjects();
    DestroyObject(peripheral);
    info->DestroyGlobalObject();
    DeleteTimers();
}
BENCHMARK(BM_AddToElement)->UseManualTime()->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
