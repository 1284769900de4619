// A call's life of state changes through the call model against a hand-written baseline, measured in the
// same run: one pooled call of a configured peripheral, linked to a route and a service, is driven NONE ->
// QUEUED -> ALERTING -> CONNECT -> HOLD -> CONNECT -> NULL on a moving clock (SetCallState charging each
// state's accumulator, the route and service elements moving through the call model's statistics
// interface into a map); the baseline keeps the same accumulators in a plain struct and the same element
// moves in the same kind of map. `ratio` = call model time / baseline time (lower is better), both in
// thread processor time; `instruction_ratio` where the machine counts instructions.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <unordered_map>

#include "controller/global_information.h"
#include "controller/global_object.h"
#include "controller/peripheral_base/peripheral_maker.h"
#include "controller/qvo_ctrl_block.h"
#include "foundation/object/timer_master.h"
#include "in_turn.h"
#include "model/call/call.h"
#include "model/call/call_pool.h"
#include "model/call/seams/call_statistics.h"
#include "model/peripheral/peripheral.h"
#include "model/peripheral/peripheral_model.h"

namespace {

constexpr uint64_t kStart = 134'000'000'000'000'000ULL;
constexpr uint64_t kSecond = 10'000'000ULL;
constexpr int kStates[] = {CS_QUEUED, CS_ALERTING, CS_CONNECT, CS_HOLD, CS_CONNECT, CS_NULL};

// Element moves keyed by target (0 route, 1 service) and element.
using Elements = std::unordered_map<int32_t, int64_t>;

class BenchTarget : public StdObject {
  public:
    explicit BenchTarget(int32_t kind) : m_Kind(kind) {}
    int32_t m_Kind;
};

struct MapStatistics : CallStatistics {
    Elements elements;
    void AddToRouteElement(StdObjectBase&, int32_t element, int32_t delta) override {
        elements[element] += delta;
    }
    void AddToServiceElement(StdObjectBase&, int32_t element, int32_t delta) override {
        elements[1000 + element] += delta;
    }
};

// The baseline: the same accumulators and element moves, by hand.
struct PlainCall {
    int32_t state = CS_NONE;
    uint64_t stateStart = 0;
    uint64_t switchDelay = 0, ring = 0, queue = 0, talk = 0, hold = 0;
    void Change(int32_t newState, uint64_t time, Elements& elements) {
        const uint64_t elapsed = time - stateStart;
        switch (state) {
            case CS_NONE:
            case CS_NULL:
                switchDelay += elapsed;
                break;
            case CS_ALERTING:
                ring += elapsed;
                break;
            case CS_CONNECT:
                talk += elapsed;
                break;
            case CS_HOLD:
                hold += elapsed;
                break;
            case CS_QUEUED:
                queue += elapsed;
                elements[16] += 1;
                elements[12] -= 1;
                elements[1016] += 1;
                elements[1012] -= 1;
                break;
            default:
                break;
        }
        if (newState == CS_QUEUED) {
            elements[12] += 1;
            elements[1012] += 1;
        }
        state = newState;
        stateStart = time;
    }
};

struct Model {
    Model() {
        GlobalInformation* info = GetGlobalInformation();
        info->SetQTFHeartBeat(-1);
        info->SetProfileTimeout(0);
        InitTimers(0, 0, kStart, kStart);
        RegisterPeripheralMaker(&MakeModelPeripheral);
        info->CreateGlobalObject();
        info->CreateQVOCtrlBlock();
        peripheral = dynamic_cast<Peripheral*>(info->GetQVOCB()->AddPeripheral(5, "p", 5));
        SetCallStatistics(&statistics);
        call = CallPool::FindOrCreate(*peripheral)->Allocate(77);
        call->AddReference(kHolderActiveCalls);
        call->SetFlag(CallFlag::PeripheralActiveCall);
        call->LinkRoute(&route);
        call->LinkService(&service);
        plain.stateStart = call->GetCurrentStateInitTime();
        plain.state = call->GetState();
    }
    Peripheral* peripheral = nullptr;
    PlainCall plain;
    Elements plainElements;
    uint64_t now = kStart;
    Call* call = nullptr;
    MapStatistics statistics;
    BenchTarget route{0}, service{1};
};

void BM_CallLifeOfStateChanges(benchmark::State& state) {
    static Model* model = new Model;
    Call& call = *model->call;
    PlainCall& plain = model->plain;
    Elements& plainElements = model->plainElements;
    uint64_t& now = model->now;
    bench_in_turn::Totals totals;
    constexpr int kLives = 1000;
    for (auto _ : state) {
        const uint64_t from = now;
        uint64_t time = from;
        const bench_in_turn::Measure model = bench_in_turn::ProjectSide([&] {
            for (int life = 0; life < kLives; ++life) {
                for (int newState : kStates) {
                    time += kSecond;
                    call.SetCallState(newState, time, 0);
                }
            }
        });
        time = from;
        const bench_in_turn::Measure baseline = bench_in_turn::BaselineSide([&] {
            for (int life = 0; life < kLives; ++life) {
                for (int newState : kStates) {
                    time += kSecond;
                    plain.Change(newState, time, plainElements);
                }
            }
        });
        now = time;
        state.SetIterationTime(model.seconds);
        totals.AddProject(model);
        totals.AddBaseline(baseline);
        benchmark::DoNotOptimize(plain.talk);
    }
    if (call.GetTalkTime() != plain.talk || call.GetQueueTime() != plain.queue ||
        call.GetHoldTime() != plain.hold)
        state.SkipWithError("the call model and the baseline accumulated different times");
    if (model->statistics.elements[12] != plainElements[12] ||
        model->statistics.elements[1016] != plainElements[1016])
        state.SkipWithError("the call model and the baseline moved different elements");
    totals.Report(state);
    state.SetItemsProcessed(state.iterations() * kLives * 6);
}
BENCHMARK(BM_CallLifeOfStateChanges)->UseManualTime()->Repetitions(5)->ReportAggregatesOnly();

}  // namespace

BENCHMARK_MAIN();
