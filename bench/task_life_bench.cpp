// A multichannel task's life in the model: taken from the peripheral's pool, filed in the peripheral's task
// table and the agent's MRD entry, offered, found by its id and started, found again and ended (out of the
// table and the entry, back to the pool), next to a plain task table (a standard hash map of plain records
// with a free list) doing the same look-ups and the same state-time sums, timed in turn. Counter `ratio` =
// model time / plain table time.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

#include "controller/global_information.h"
#include "controller/global_object.h"
#include "controller/qvo_ctrl_block.h"
#include "cti/cti_task_install.h"
#include "foundation/object/timer_master.h"
#include "in_turn.h"
#include "model/agent/agent.h"
#include "model/agent/mrd_list_entry.h"
#include "model/multichannel/task_table.h"
#include "model/peripheral/peripheral.h"
#include "model/peripheral_agents/peripheral_agent_providers.h"
#include "model/peripheral_agents/peripheral_agents.h"
#include "model/tasks/task_obj.h"
#include "model/tasks/task_pool.h"

namespace {

// Tasks in flight at once: fewer than the pool's growth step, so that the pool reuses its objects.
constexpr int kTasksPerPass = 40;
// Lives per pass, so that a pass is long beside the clock reads that time it.
constexpr int kRoundsPerPass = 20;
constexpr uint64_t kStart = 133000000000000000ull;

struct Model {
    Model() {
        GlobalInformation* info = GetGlobalInformation();
        info->SetVKTSystemID(-1);
        info->SetLogicalControllerID(-1);
        info->SetQTFHeartBeat(-1);
        info->SetProfileTimeout(0);
        InitTimers(0, 0, kStart, kStart);
        info->CreateGlobalObject();
        info->CreateQVOCtrlBlock();
        info->SetCurrentTime(kStart, 0);
        peripheral_agents::InstallPeripheralAgents();
        InstallMultichannelTasks();
        peripheral = new Peripheral(5000, "PR1", 1);
        peripheral->Register();
        agents = &PeripheralAgents::Of(*peripheral);
        Agent* agent = agents->AddAgent("1001", 77, true);
        entry = agent->GetOrAddMRDListEntry(5);
        entry->SetStateAndInitTime(agent_state::READY);
        // The agent may work on every task of a round at once (its task slots are kept).
        entry->SetMaxTaskLimit(kTasksPerPass);
    }
    Peripheral* peripheral = nullptr;
    PeripheralAgents* agents = nullptr;
    MRDListEntry* entry = nullptr;
};

// The plain table's task: its id, state, state start and state times.
struct PlainTask {
    int32_t day = -1, key = -1, sequence = -1;
    int32_t state = 7, mrd = -1, agent = -1;
    uint64_t stateStart = 0, offer = 0, active = 0;
};

uint64_t Key(int32_t day, int32_t key, int32_t sequence) {
    return (static_cast<uint64_t>(static_cast<uint32_t>(day)) << 40) ^
           (static_cast<uint64_t>(static_cast<uint32_t>(key)) << 8) ^ static_cast<uint32_t>(sequence);
}

struct PlainTable {
    std::unordered_map<uint64_t, PlainTask*> byID;
    std::vector<PlainTask*> free;
    std::vector<PlainTask> store = std::vector<PlainTask>(kTasksPerPass);
    PlainTable() {
        for (PlainTask& t : store) free.push_back(&t);
        byID.reserve(kTasksPerPass * 2);
    }
    static void SetState(PlainTask& t, int32_t state, uint64_t now) {
        const uint64_t elapsed = now - t.stateStart;
        if (t.state == 4) t.offer += elapsed;
        if (t.state == 1) t.active += elapsed;
        t.state = state;
        t.stateStart = now;
    }
};

void BM_TaskLife(benchmark::State& state) {
    static Model model;
    PlainTable plain;
    PeripheralTasks table(*model.agents);
    TaskPool& pool = TaskPool::Of(*model.peripheral);
    int32_t day = 1;
    uint64_t checksum = 0;
    const auto project = [&] {
        for (int round = 0; round < kRoundsPerPass; ++round) {
            ++day;
            for (int32_t i = 0; i < kTasksPerPass; ++i) {
                TaskObj* task = pool.Allocate();
                task->SetTaskID({day, i, 0});
                task->SetMRDomainID(5);
                task->SetAgentSkillTargetID(77);
                table.AddTaskObj(task);
                model.entry->AddTask(task);
                task->SetState(task_states::TS_OFFERED);
            }
            for (int32_t i = 0; i < kTasksPerPass; ++i)
                TaskObj::Of(table.FindTaskObj(day, i, 0))->SetState(task_states::TS_ACTIVE);
            for (int32_t i = 0; i < kTasksPerPass; ++i) {
                TaskObj* task = TaskObj::Of(table.FindTaskObj(day, i, 0));
                task->SaveStateWhenTerminated();
                task->SetState(task_states::TS_LOGGED_OUT);
                checksum += static_cast<uint64_t>(task->GetActiveDuration());
                table.RemoveTaskObj(task);
                model.entry->RemoveTask(task);
                pool.Free(task);
            }
        }
    };
    const auto baseline = [&] {
        for (int round = 0; round < kRoundsPerPass; ++round) {
            ++day;
            const uint64_t now = kStart;
            for (int32_t i = 0; i < kTasksPerPass; ++i) {
                PlainTask* task = plain.free.back();
                plain.free.pop_back();
                *task = PlainTask{day, i, 0, 7, 5, 77, now, 0, 0};
                plain.byID.emplace(Key(day, i, 0), task);
                PlainTable::SetState(*task, 4, now);
            }
            for (int32_t i = 0; i < kTasksPerPass; ++i)
                PlainTable::SetState(*plain.byID.at(Key(day, i, 0)), 1, now);
            for (int32_t i = 0; i < kTasksPerPass; ++i) {
                auto found = plain.byID.find(Key(day, i, 0));
                PlainTable::SetState(*found->second, 7, now);
                checksum += (found->second->active + 5000000) / 10000000;
                plain.free.push_back(found->second);
                plain.byID.erase(found);
            }
        }
    };
    bench_in_turn::RunInTurn(state, project, baseline);
    benchmark::DoNotOptimize(checksum);
    state.counters["tasks"] = kTasksPerPass * kRoundsPerPass;
}

BENCHMARK(BM_TaskLife);

}  // namespace

BENCHMARK_MAIN();
