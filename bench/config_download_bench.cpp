// The configuration download through the table row handlers, against the simplest baselines measured in
// the same run. A download of N rows is N/16 peripheral targets, 10N/16 dialed numbers (one routing
// client) and 5N/16 device targets, applied to a fresh control block:
// - BM_DownloadPerRow: `ratio` = time of the download / time of decoding the same rows alone.
// - BM_DownloadScaling: `ratio` = time of a 64,000-row download / time of a 16,000-row one (4 is linear).
// Lower is better; run with --benchmark_repetitions=5 (the default here) and read the median.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

#include "config/config_rows.h"
#include "config/config_rows_test_support.h"
#include "config/config_table_rows.h"
#include "config/config_tables.h"
#include "config/dialed_number.h"
#include "config/kq_config_tables.h"
#include "controller/global_information.h"
#include "controller/qvo_ctrl_block.h"
#include "foundation/lnq/lnq.h"
#include "foundation/lnq/lnq_dispatch.h"
#include "foundation/object/timer_master.h"

namespace {

using config_rows_test::Row;
using Clock = std::chrono::steady_clock;

constexpr uint64_t kStart = 133'000'000'000'000'000ULL;
constexpr uint16_t kRoutingClient = 12;

struct SilentOutputs : LnqOutputs {
    void DisplayEvent(const uint8_t*, int, int) override {}
    void ReportEvent(const uint8_t*) override {}
};

struct Section {
    uint16_t table;
    uint16_t rows;
    std::vector<uint8_t> bytes;
};

// The sections of an N-row download.
std::vector<Section> Download(int64_t rows) {
    const auto targets = static_cast<uint16_t>(rows / 16);
    const auto numbers = static_cast<uint16_t>(rows * 10 / 16);
    const auto devices = static_cast<uint16_t>(rows * 5 / 16);
    Row peripheralTargets;
    for (int32_t i = 0; i < targets; ++i)
        peripheralTargets.Then(Row().I32(1000 + i).I32(-1).I32(5).I32(-1).Str(std::to_string(70000 + i)));
    Row dialedNumbers;
    for (int32_t i = 0; i < numbers; ++i) {
        dialedNumbers.Then(Row()
                               .I32(100000 + i)
                               .U16(kRoutingClient)
                               .U8(0)
                               .U8(0)
                               .I32(1)
                               .I32(0)
                               .Str("555" + std::to_string(1000000 + i))
                               .Str("label"));
    }
    Row deviceTargets;
    for (int32_t i = 0; i < devices; ++i)
        deviceTargets.Then(Row().I32(500000 + i).I32(1).I32(1).Str(std::to_string(8000000 + i)).Str("cfg"));
    return {{7, targets, std::move(peripheralTargets.bytes)},
            {12, numbers, std::move(dialedNumbers.bytes)},
            {20, devices, std::move(deviceTargets.bytes)}};
}

Row RoutingClientPeripheral() {
    Row row;
    row.U16(5).U16(kRoutingClient).U16(30).U16(1).U16(5).U16(47);
    row.I32(7).U16(10).U16(1).I32(3).U16(1).U8(1).U8(0).U8(0).U8(0).U8(2).U8(0);
    row.I32(4).I32(50).I32(0);
    return row.Str("PG5").Str("").Str("vars");
}

class Model {
  public:
    Model() {
        LNQSetOutputs(&m_Outputs);
        LNQSetDisplayToScreen(0);
        InitTimers(0, 0, kStart, kStart);
        config_tables::InstallListeners();
        m_Info = GetGlobalInformation();
        m_Info->CreateGlobalObject();
        m_Info->CreateQVOCtrlBlock();
    }
    ~Model() {
        m_Info->DestroyQVOCtrlBlock();
        m_Info->DestroyGlobalObject();
        DeleteTimers();
        LNQSetOutputs(nullptr);
    }
    QVOCtrlBlock& Block() { return *m_Info->GetQVOCB(); }

    // Wipes the block and adds the routing client the dialed numbers belong to (not timed).
    void Fresh() {
        config_tables::WipeTables(Block());
        const Row peripheral = RoutingClientPeripheral();
        Apply({10, 1, peripheral.bytes});
    }
    void Apply(const Section& section) {
        config_tables::DispatchTableRows(Block(), section.table, 1, section.rows, section.bytes.data(),
                                         section.bytes.data() + section.bytes.size());
    }
    // Seconds to apply the download to a fresh block.
    double Time(const std::vector<Section>& download) {
        Fresh();
        const Clock::time_point start = Clock::now();
        for (const Section& section : download) Apply(section);
        return std::chrono::duration<double>(Clock::now() - start).count();
    }

  private:
    SilentOutputs m_Outputs;
    GlobalInformation* m_Info = nullptr;
};

// Decodes every row of the download with the same readers, keeping a checksum so nothing is skipped.
double DecodeOnly(const std::vector<Section>& download, int64_t& checksum) {
    const Clock::time_point start = Clock::now();
    for (const Section& section : download) {
        const uint8_t* cursor = section.bytes.data();
        const uint8_t* end = cursor + section.bytes.size();
        switch (section.table) {
            case 7:
                for (uint16_t i = 0; i < section.rows; ++i) {
                    config_rows_kq::PeripheralTargetConfigRecord record;
                    if (!config_rows_kq::PeripheralTargetConfigRecord::Read(1, &cursor, end, &record)) break;
                    checksum += record.PeripheralTargetID + static_cast<int64_t>(record.DNIS.size());
                }
                break;
            case 12:
                config_rows::ReadSection<config_rows::DialedNumberConfigRecord>(
                    1, section.rows, cursor, end, config_rows::DefaultRowReporter(), [&](const auto& record) {
                        checksum += record.GetDialedNumberID() +
                                    static_cast<int64_t>(record.GetDialedNumberString().size());
                    });
                break;
            case 20:
                config_rows::ReadSection<config_rows::DeviceTargetConfigRecord>(
                    1, section.rows, cursor, end, config_rows::DefaultRowReporter(), [&](const auto& record) {
                        checksum += record.GetNetworkTargetID() +
                                    static_cast<int64_t>(record.GetGlobalAddress().size());
                    });
                break;
            default:
                break;
        }
    }
    return std::chrono::duration<double>(Clock::now() - start).count();
}

void BM_DownloadPerRow(benchmark::State& state) {
    const std::vector<Section> download = Download(state.range(0));
    Model model;
    double project = 0;
    double baseline = 0;
    int64_t checksum = 0;
    for (auto _ : state) {
        const double applied = model.Time(download);
        baseline += DecodeOnly(download, checksum);
        project += applied;
        state.SetIterationTime(applied);
    }
    benchmark::DoNotOptimize(checksum);
    DialedNumberTables* tables = DialedNumberTablesOf(*model.Block().FindPeripheral(5));
    if (tables == nullptr || tables->GetNumDialedNumbers() != state.range(0) * 10 / 16)
        state.SkipWithError("the dialed numbers were not all added");
    state.counters["ratio"] = baseline > 0 ? project / baseline : 0;
    state.counters["row_ns"] = benchmark::Counter(project * 1e9 / static_cast<double>(state.range(0)),
                                                  benchmark::Counter::kAvgIterations);
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_DownloadPerRow)->Arg(16'000)->UseManualTime()->Repetitions(5)->ReportAggregatesOnly();

void BM_DownloadScaling(benchmark::State& state) {
    const std::vector<Section> small = Download(16'000);
    const std::vector<Section> large = Download(64'000);
    Model model;
    double smallTime = 0;
    double largeTime = 0;
    for (auto _ : state) {
        smallTime += model.Time(small);
        const double applied = model.Time(large);
        largeTime += applied;
        state.SetIterationTime(applied);
    }
    state.counters["ratio"] = smallTime > 0 ? largeTime / smallTime : 0;
}
BENCHMARK(BM_DownloadScaling)->UseManualTime()->Repetitions(5)->ReportAggregatesOnly();

}  // namespace

BENCHMARK_MAIN();
