// Record compression of the state transfer: implode and explode of a serialised model (100,000 objects
// built into records, compressed in batches of at most 8,192 bytes as the state channel sends them), each
// against a plain memcpy of the same bytes timed in the same iteration. Counters: MB/s of the codec
// (bytes_per_second), `ratio` = codec time / memcpy time, `compression` = compressed / uncompressed bytes.
// The end-to-end transfer of 100,000 objects between two processes through the state channel (which
// compresses) is measured by xrb_bench.
#include <benchmark/benchmark.h>

#include <cstring>
#include <ctime>
#include <string>
#include <vector>

#include "foundation/compress/dcl_codec.h"
#include "foundation/object/object_array.h"
#include "foundation/object/std_object.h"
#include "foundation/transfer/record_compression.h"
#include "foundation/transfer/transfer_builder.h"

namespace {

class CompressBenchNode : public StdObject {
    DECLARE_STD_CLASS(CompressBenchNode)
  public:
    void DefineFields(int16_t version, int32_t withStatics) override {
        StdObject::DefineFields(version, 0);
        (void)withStatics;
        if (version <= 0) return;
        STD_FIELD(m_ID, FT_LONG);
        STD_FIELD(m_State, FT_LONG);
        STD_FIELD(m_Time, FT_TIME);
        STD_FIELD(m_Peer, FT_OBJECT_REF);
        STD_FIELD(m_Name, FT_STD_STRING);
        STD_FIELD(m_Targets, FT_EMBEDDED);
    }
    int32_t m_ID = 0;
    int32_t m_State = 0;
    uint64_t m_Time = 0;
    CompressBenchNode* m_Peer = nullptr;
    std::string m_Name;
    StdObjectArray m_Targets;
};

IMPLEMENT_STD_CLASS(CompressBenchNode, StdObject)

constexpr int kObjects = 100000;

double Now() {
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}

// The serialised model cut into the batches the sender would compress.
const std::vector<std::vector<uint8_t>>& Batches() {
    static const std::vector<std::vector<uint8_t>> batches = [] {
        std::vector<CompressBenchNode*> nodes;
        for (int i = 0; i < kObjects; ++i) {
            auto* node = new CompressBenchNode();
            node->Register();
            node->m_ID = i;
            node->m_State = i % 7;
            node->m_Time = 0x01DA000000000000ull + static_cast<uint64_t>(i) * 977;
            node->m_Name = "agent-" + std::to_string(i);
            nodes.push_back(node);
        }
        for (int i = 0; i < kObjects; ++i)
            nodes[static_cast<size_t>(i)]->m_Peer = nodes[static_cast<size_t>((i * 7919) % kObjects)];
        TransferBuilder builder;
        builder.BuildState(1);
        std::vector<std::vector<uint8_t>> out(1);
        const auto& queue = builder.GetQueue();
        for (size_t i = 0; i < queue.Count(); ++i) {
            const size_t n = queue.RecordLength(i);
            if (!out.back().empty() && out.back().size() + n > transfer::kCompressedBatchLimit)
                out.emplace_back();
            out.back().insert(out.back().end(), queue.Record(i), queue.Record(i) + n);
        }
        return out;
    }();
    return batches;
}

size_t TotalBytes(const std::vector<std::vector<uint8_t>>& batches) {
    size_t total = 0;
    for (const auto& b : batches) total += b.size();
    return total;
}

void BM_Implode(benchmark::State& state) {
    const auto& batches = Batches();
    const size_t total = TotalBytes(batches);
    std::vector<uint8_t> out, copy(transfer::kCompressedBatchLimit * 4);
    double codec = 0, plain = 0;
    size_t compressed = 0;
    for (auto _ : state) {
        compressed = 0;
        double t = Now();
        for (const auto& b : batches) {
            out.clear();
            qvo::compress::Implode(b.data(), b.size(), &out);
            compressed += out.size();
        }
        codec += Now() - t;
        t = Now();
        for (const auto& b : batches) std::memcpy(copy.data(), b.data(), b.size());
        benchmark::DoNotOptimize(copy.data());
        plain += Now() - t;
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * total));
    state.counters["ratio"] = plain > 0 ? codec / plain : 0;
    state.counters["compression"] = static_cast<double>(compressed) / static_cast<double>(total);
    state.counters["codec_MBps"] =
        codec > 0 ? static_cast<double>(state.iterations() * total) / codec / 1e6 : 0;
}
BENCHMARK(BM_Implode)->Unit(benchmark::kMillisecond);

void BM_Explode(benchmark::State& state) {
    const auto& batches = Batches();
    const size_t total = TotalBytes(batches);
    std::vector<std::vector<uint8_t>> packed;
    for (const auto& b : batches) {
        packed.emplace_back();
        qvo::compress::Implode(b.data(), b.size(), &packed.back());
    }
    std::vector<uint8_t> out(transfer::kCompressedBatchLimit * 4);
    double codec = 0, plain = 0;
    for (auto _ : state) {
        double t = Now();
        for (size_t i = 0; i < packed.size(); ++i) {
            size_t written = 0;
            qvo::compress::Explode(packed[i].data(), packed[i].size(), out.data(), out.size(), &written);
            benchmark::DoNotOptimize(written);
        }
        codec += Now() - t;
        t = Now();
        for (const auto& b : batches) std::memcpy(out.data(), b.data(), b.size());
        benchmark::DoNotOptimize(out.data());
        plain += Now() - t;
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * total));
    state.counters["ratio"] = plain > 0 ? codec / plain : 0;
    state.counters["codec_MBps"] =
        codec > 0 ? static_cast<double>(state.iterations() * total) / codec / 1e6 : 0;
}
BENCHMARK(BM_Explode)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
