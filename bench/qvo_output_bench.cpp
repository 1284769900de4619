// QVOOutput against the simplest sound baseline, measured in the same run: 10,000 small records (24 bytes)
// behind a 16-byte header with a 16-bit record count, so that every 166 records a message is sent and the
// next one repeats the header (continuation), against a plain memcpy of the same records and headers into a
// 4012-byte buffer. Sent messages go to an XRB sink that recycles its buffers, so only the builder is
// measured. Reports records per second and `ratio` = project time / baseline time (lower is better); run
// with --benchmark_repetitions=5 (the default here) and read the median.
#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

#include "in_turn.h"
#include "transport/process_identity.h"
#include "transport/qvo_output.h"
#include "transport/xrb/xrb_send_sink.h"

namespace {

constexpr int kRecords = 10'000;
constexpr int kRecordSize = 24;
constexpr int kHeaderSize = 16;

// Hands out buffers from a small free list and takes every sent buffer straight back.
class RecyclingSink : public XRBSendSink {
  public:
    RecyclingSink() {
        for (int i = 0; i < 4; ++i) m_Blocks.emplace_back(kXRBBufferHeaderRoom + kXRBMaxBodyLength);
        for (auto& block : m_Blocks) m_Free.push_back(block.data() + kXRBBufferHeaderRoom);
    }
    uint8_t* AllocBuffer(uint32_t) override {
        if (m_Free.empty()) return nullptr;
        uint8_t* body = m_Free.back();
        m_Free.pop_back();
        return body;
    }
    void FreeBuffer(uint8_t* body) override {
        if (body != nullptr) m_Free.push_back(body);
    }
    int SendCheckpoint(uint8_t, uint8_t, int, uint8_t* body, uint32_t length) override {
        return Take(body, length);
    }
    int SendInput(uint8_t, uint8_t, int, uint8_t* body, uint32_t length) override {
        return Take(body, length);
    }
    int SendOutput(uint8_t, uint8_t, uint8_t, uint8_t* body, uint32_t length) override {
        return Take(body, length);
    }

    int64_t messages = 0;
    int64_t bytes = 0;

  private:
    int Take(uint8_t* body, uint32_t length) {
        ++messages;
        bytes += length;
        benchmark::DoNotOptimize(body[0]);
        FreeBuffer(body);
        return 1;
    }
    std::vector<std::vector<uint8_t>> m_Blocks;
    std::vector<uint8_t*> m_Free;
};

void BM_QVOOutputVsMemcpy(benchmark::State& state) {
    ProcessIdentityRecord identity;
    RecyclingSink sink;
    SetProcessIdentity(&identity);
    SetXRBSendSink(&sink);
    uint8_t record[kRecordSize];
    for (int i = 0; i < kRecordSize; ++i) record[i] = static_cast<uint8_t>(i);
    uint8_t header[kHeaderSize] = {};
    std::vector<uint8_t> target(kXRBMaxBodyLength);
    int64_t baselineMessages = 0;
    const bench_in_turn::Seconds seconds = bench_in_turn::RunInTurn(
        state,
        [&] {
            QVOOutput out(kDestinationCentralController, 3, 3, 10, 1, 1);
            uint8_t* h = out.ReserveHeader(kHeaderSize);
            std::memcpy(h, header, kHeaderSize);
            out.SetCountLocation(h + 2);
            for (int i = 0; i < kRecords; ++i)
                std::memcpy(out.ReserveRecord(kRecordSize), record, kRecordSize);
            out.Flush();
        },
        [&] {
            size_t used = 0;
            std::memcpy(target.data(), header, kHeaderSize);
            used = kHeaderSize;
            for (int i = 0; i < kRecords; ++i) {
                if (used + kRecordSize > target.size()) {
                    benchmark::DoNotOptimize(target.data());
                    benchmark::ClobberMemory();
                    ++baselineMessages;
                    std::memcpy(target.data(), header, kHeaderSize);
                    used = kHeaderSize;
                }
                std::memcpy(target.data() + used, record, kRecordSize);
                used += kRecordSize;
            }
            benchmark::DoNotOptimize(target.data());
            benchmark::ClobberMemory();
            ++baselineMessages;
        },
        true);
    SetXRBSendSink(nullptr);
    SetProcessIdentity(nullptr);
    state.SetItemsProcessed(state.iterations() * kRecords);
    state.counters["baseline_records_per_s"] = benchmark::Counter(
        seconds.baseline > 0 ? static_cast<double>(state.iterations()) * kRecords / seconds.baseline : 0);
    if (sink.messages != baselineMessages)
        state.SkipWithError("the builder and the baseline sent different messages");
}
BENCHMARK(BM_QVOOutputVsMemcpy)->UseManualTime()->Repetitions(5)->ReportAggregatesOnly();

}  // namespace

BENCHMARK_MAIN();
