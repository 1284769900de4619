// One real-time cycle of a peripheral with 2,000 agents in 200 skill groups: in each 3-second period every
// agent moves (ready, talking, wrap-up, ready again: its moves counted into its skill group as the agent
// model counts them) and its skill group offers, answers and handles calls; then the peripheral's
// real-time timers run one pass of every table (the skill groups, services, routes, trunk groups and the
// peripheral itself): each skill group computes its real-time values and writes its changed elements into
// the table updates that go to the central controller, and every ring advances.
//
// The baseline in the same run is the plainest form of the pass's output: a loop that copies the same
// deltas (the elements the pass wrote, read back from its messages outside the timing) into the same
// records of the same message builder and hands each full message to the same output. The first pass
// writes every element, the following ones those that the filling rings move; once the rings have filled
// (about 110 passes), the moves of a period change no real-time element (each period moves the same, so the
// five-minute windows stand still, and the interval values are not real-time elements), and the baseline
// then copies nothing. `elements_per_pass` is the average over every pass of the run, warm-up included: the
// ratio is mostly the cost of a pass that finds nothing to send against an empty copy.
//
// Both sides are timed in the calling thread's processor time, in turn (bench/in_turn.h), each through its
// named side so that an instruction profile can tell them apart. The iteration time is the project's;
// `ratio` = project time / baseline time.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "controller/global_information.h"
#include "foundation/lnq/lnq.h"
#include "foundation/object/timer_master.h"
#include "in_turn.h"
#include "messages/central/wzu/wzu_msg.h"
#include "model/peripheral/peripheral.h"
#include "model/peripheral/peripheral_output.h"
#include "model/peripheral/peripheral_timer.h"
#include "model/peripheral/services/peripheral_data_service.h"
#include "model/peripheral_agents/peripheral_agents.h"
#include "reporting/realtime/real_time_cycle.h"
#include "statistics/skill_group/agent_group_perform.h"
#include "statistics/skill_group/data/skill_group_elements.h"
#include "statistics/skill_group/tables/skill_group_install.h"

namespace {

constexpr int kSkillGroups = 200;
constexpr int kAgentsPerGroup = 10;
constexpr int32_t kPeripheralID = 5;

struct Silent : LnqOutputs {
    void DisplayEvent(const uint8_t*, int, int) override {}
    void ReportEvent(const uint8_t*) override {}
    void CloseLogFiles() override {}
};

struct ActivePDService : PeripheralDataService {
    bool IsPDServiceActive(Peripheral&) override { return true; }
};

// Keeps the bodies it is handed.
struct KeptOutput : PeripheralOutput {
    std::vector<std::pair<uint8_t, std::vector<uint8_t>>> bodies;
    void SendToKQAgent(uint8_t type, uint8_t, std::span<const uint8_t> body) override {
        bodies.emplace_back(type, std::vector<uint8_t>(body.begin(), body.end()));
    }
};

// One element written by the pass.
struct Written {
    int table;
    int32_t id;
    WZUElement element;
};

// The elements of the pass's messages in order, each record closed by an end-of-record element.
std::vector<Written> ReadBack(const std::vector<std::pair<uint8_t, std::vector<uint8_t>>>& bodies) {
    std::vector<Written> out;
    for (const auto& [type, body] : bodies) {
        WZUMsg reader;
        if (reader.Open(kWZUPDRevision, body.data(), static_cast<uint32_t>(body.size()), type) != type)
            continue;
        int table = 0;
        int32_t id = 0;
        WZUElement element;
        while (reader.ReadNextUpdateElement(&table, &id, &element) == 1) {
            if (element.id == kWZUEndOfTable) break;
            out.push_back(Written{table, id, element});
        }
    }
    return out;
}

// The agents of one skill group move through a period, and the group takes calls.
void MoveAgents(AgentGroupPerform& group) {
    for (int agent = 0; agent < kAgentsPerGroup; ++agent) {
        group.AddToElement(SKILL_GROUP_AGENTS_AVAIL, -1);
        group.AddToElement(SKILL_GROUP_AGENTS_TALKING_IN, 1);
        group.AddToElement(SKILL_GROUP_CALLS_OFFERED_TODAY, 1);
        group.AddToElement(SKILL_GROUP_CALLS_ANSWERED_TODAY, 1);
        group.AddToElement(SKILL_GROUP_ANSWER_WAIT_TIME_TODAY, 4);
        group.AddToElement(SKILL_GROUP_AGENTS_TALKING_IN, -1);
        group.AddToElement(SKILL_GROUP_AGENTS_WORK_READY, 1);
        group.AddToElement(SKILL_GROUP_CALLS_HANDLED_TODAY, 1);
        group.AddToElement(SKILL_GROUP_HANDLED_CALLS_TIME_TODAY, 60);
        group.AddToElement(SKILL_GROUP_HANDLED_CALLS_TALK_TIME_TODAY, 50);
        group.AddToElement(SKILL_GROUP_AGENTS_WORK_READY, -1);
        group.AddToElement(SKILL_GROUP_AGENTS_AVAIL, 1);
    }
}

void BM_PeripheralRealTimeCycle(benchmark::State& state) {
    static Silent outputs;
    LNQSetOutputs(&outputs);
    const uint64_t start = 133000000000000000ull;
    InitTimers(0, 0, start, start);
    GlobalInformation* info = GetGlobalInformation();
    info->CreateGlobalObject();
    InstallSkillGroupStatistics();
    InstallRealTimeCycle();
    ActivePDService pd;
    KeptOutput output;
    SetPeripheralDataService(&pd);
    SetPeripheralOutput(&output);
    auto* peripheral = new Peripheral(kPeripheralID, "PR5", 30);
    peripheral->Register();
    std::vector<AgentGroupPerform*> groups;
    for (int i = 0; i < kSkillGroups; ++i) {
        auto* group =
            new AgentGroupPerform(AgentGroupPerform::kDefaultBuckets, 100 + i, 0, 6000 + i, 0, peripheral, 1);
        group->Register();
        PeripheralAgents::Of(*peripheral).HashInAgentGroupPerform(*group);
        for (int agent = 0; agent < kAgentsPerGroup; ++agent) {
            group->AddToElement(SKILL_GROUP_AGENTS_LOGGED_ON, 1);
            group->AddToElement(SKILL_GROUP_AGENTS_AVAIL, 1);
        }
        groups.push_back(group);
    }
    constexpr int32_t kTimers[] = {PeripheralTimer::kAgentGroupRT, PeripheralTimer::kServiceRT,
                                   PeripheralTimer::kRouteRT, PeripheralTimer::kTrunkGroupRT,
                                   PeripheralTimer::kPeripheralRT};
    std::vector<uint8_t> buffer(kWZUMsgBufferLength + 1);
    std::vector<Written> deltas;
    int64_t records = 0;
    double project = 0, baseline = 0;
    bool projectFirst = true;
    for (auto _ : state) {
        for (AgentGroupPerform* group : groups) MoveAgents(*group);
        auto runProject = [&] {
            for (int32_t kind : kTimers) real_time_cycle::RunTimer(*peripheral, kind);
        };
        auto runBaseline = [&] {
            WZUMsg message;
            int table = -1;
            auto startMessage = [&](int t) {
                message.InitTableUpdateMsg(kWZUPDRevision, 24, 7, 1, kPeripheralID, t, buffer.data(),
                                           kWZUMsgBufferLength);
                table = t;
            };
            auto send = [&] {
                message.QuickAddEndOfTable(table);
                const std::vector<uint8_t> body(buffer.data(), buffer.data() + message.GetMsgLength());
                output.SendToKQAgent(24, 2, body);
            };
            for (const Written& w : deltas) {
                if (w.table != table) {
                    if (table != -1) send();
                    startMessage(w.table);
                }
                if (w.element.id == kWZUEndOfRecord) {
                    message.QuickAddEndOfRecord(w.table, w.id);
                    if (!message.HasRoomForRecord(w.table, 0)) {
                        send();
                        startMessage(w.table);
                    }
                    continue;
                }
                if (w.element.valueType == 2)
                    message.QuickAddUpdateRecordScaledPercentageElement(w.table, w.id, w.element.id,
                                                                        w.element.value);
                else
                    message.QuickAddUpdateRecordIntegerElement(w.table, w.id, w.element.id, w.element.value);
            }
            if (table != -1) send();
        };
        // The baseline copies what this period's pass writes: when the baseline's turn comes first, the
        // previous period's deltas stand in (the same shape every period).
        auto timeProject = [&] {
            output.bodies.clear();
            const double t = bench_in_turn::ProjectSide(runProject).seconds;
            deltas = ReadBack(output.bodies);
            return t;
        };
        auto timeBaseline = [&] {
            output.bodies.clear();
            return bench_in_turn::BaselineSide(runBaseline).seconds;
        };
        double p = 0, b = 0;
        if (projectFirst || deltas.empty()) {
            p = timeProject();
            b = timeBaseline();
        } else {
            b = timeBaseline();
            p = timeProject();
        }
        projectFirst = !projectFirst;
        state.SetIterationTime(p);
        project += p;
        baseline += b;
        records += static_cast<int64_t>(deltas.size());
    }
    state.counters["skill_groups"] = kSkillGroups;
    state.counters["agents"] = kSkillGroups * kAgentsPerGroup;
    state.counters["elements_per_pass"] =
        state.iterations() > 0 ? static_cast<double>(records) / static_cast<double>(state.iterations()) : 0;
    state.counters["ratio"] = baseline > 0 ? project / baseline : 0;
    SetPeripheralOutput(nullptr);
    SetPeripheralDataService(nullptr);
    for (AgentGroupPerform* group : groups) {
        PeripheralAgents::Of(*peripheral).HashOutAgentGroupPerform(*group);
        DestroyObject(group);
    }
    peripheral->RemoveAllObjects();
    DestroyObject(peripheral);
    info->DestroyGlobalObject();
    DeleteTimers();
}
BENCHMARK(BM_PeripheralRealTimeCycle)
    ->UseManualTime()
    ->Unit(benchmark::kMicrosecond)
    ->Repetitions(5)
    ->ReportAggregatesOnly();

}  // namespace

BENCHMARK_MAIN();
