// The configuration download through the table row handlers, against the simplest baselines measured in
// the same run. A download of N rows is N/16 peripheral targets, 10N/16 dialed numbers (one routing
// client) and 5N/16 device targets, applied to a fresh control block:
// - BM_DownloadPerRow: `ratio` = time of the download / time of decoding the same rows alone.
// - BM_DownloadScaling: `ratio` = time of a 64,000-row download / time of a 16,000-row one (4 is linear).
// Lower is better; run with --benchmark_repetitions=5 (the default here) and read the median.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>
#include <vector>

#include "config_download_support.h"

namespace {

using config_download::Clock;
using config_download::Download;
using config_download::Model;
using config_download::Section;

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
