// The TCD record stream against the simplest sound baseline, measured in the same run: 10,000 termination
// call detail records of 392 bytes appended to a peripheral's TCD stream (its PD service active, five records
// a message, each message handed to an output that only looks at it), against a plain memcpy of the same
// records behind the same 8-byte header into a 4004-byte buffer, restarted every five records. Reports
// records per second and `ratio` = project time / baseline time (lower is better); run with
// --benchmark_repetitions=5 (the default here) and read the median.
#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

#include "controller/global_information.h"
#include "foundation/object/timer_master.h"
#include "in_turn.h"
#include "model/peripheral/peripheral.h"
#include "model/peripheral/peripheral_output.h"
#include "model/peripheral/services/peripheral_data_service.h"
#include "platform/byte_order.h"
#include "reporting/streams/record_streams.h"

namespace {

constexpr int kRecords = 10'000;
constexpr int kRecordSize = 392;
constexpr int kPerMessage = 5;

struct ActivePDService : PeripheralDataService {
    bool IsPDServiceActive(Peripheral&) override { return true; }
};

// Counts the messages and touches their bodies.
struct LookingOutput : PeripheralOutput {
    int64_t messages = 0;
    void SendToKQAgent(uint8_t, uint8_t, std::span<const uint8_t> body) override {
        ++messages;
        benchmark::DoNotOptimize(body.data());
    }
};

void BM_TCDStreamVsMemcpy(benchmark::State& state) {
    const uint64_t now = 134'249'112'000'000'000ull;
    GetGlobalInformation()->CreateGlobalObject();
    InitTimers(0, 0, now, now);
    ActivePDService pd;
    LookingOutput output;
    SetPeripheralDataService(&pd);
    SetPeripheralOutput(&output);
    {
        Peripheral peripheral(5000, "PR1", 30);
        uint8_t record[kRecordSize];
        for (int i = 0; i < kRecordSize; ++i) record[i] = static_cast<uint8_t>(i);
        std::vector<uint8_t> target(record_streams::kMessageRoom);
        RecordStreams& streams = RecordStreams::Process();
        int64_t baselineMessages = 0;
        bench_in_turn::RunInTurn(
            state,
            [&] {
                for (int i = 0; i < kRecords; ++i)
                    streams.Append(peripheral, record_streams::kTCD, kRecordSize, false, [&](uint8_t* at) {
                        std::memcpy(at, record, kRecordSize);
                        return kRecordSize;
                    });
                streams.Flush(peripheral, record_streams::kTCD);
            },
            [&] {
                int32_t count = 0;
                size_t used = record_streams::kHeaderSize;
                platform::StoreU16(target.data(), 5000);
                for (int i = 0; i < kRecords; ++i) {
                    std::memcpy(target.data() + used, record, kRecordSize);
                    used += kRecordSize;
                    platform::StoreU32(target.data() + record_streams::kCountOffset,
                                       static_cast<uint32_t>(++count));
                    if (count == kPerMessage) {
                        benchmark::DoNotOptimize(target.data());
                        benchmark::ClobberMemory();
                        ++baselineMessages;
                        count = 0;
                        used = record_streams::kHeaderSize;
                    }
                }
            },
            true);
        state.SetItemsProcessed(state.iterations() * kRecords);
        if (output.messages != baselineMessages)
            state.SkipWithError("the stream and the baseline sent different messages");
        streams.Clear();
    }
    SetPeripheralOutput(nullptr);
    SetPeripheralDataService(nullptr);
    DeleteTimers();
    GetGlobalInformation()->DestroyGlobalObject();
}
BENCHMARK(BM_TCDStreamVsMemcpy)->UseManualTime()->Repetitions(5)->ReportAggregatesOnly();

}  // namespace

BENCHMARK_MAIN();
