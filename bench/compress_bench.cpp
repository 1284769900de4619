// Record compression of the state transfer: implode and explode of a serialised model (100,000 objects
// built into records, compressed in batches of at most 8,192 bytes as the state channel sends them), each
// against a plain memcpy of the same bytes timed in the same iteration. Counters: MB/s of the codec
// (bytes_per_second), `ratio` = codec time / memcpy time, `compression` = compressed / uncompressed bytes.
// BM_CompressedSend: the sending side's compressed sequence (TransferBuilder::GetFirstRecord ..
// GetNextRecord with compression on, over a state built into a state file, as the state channel takes it),
// wall time, against imploding the same batches one after another in one thread (`ratio`); in_turn_ratio is
// the same sequence compressed in turn on the caller's thread (the state file read back into a
// RecordCompressor, the builder's path before compressing ahead) against the same baseline.
// BM_PipelineShape: the compression pipeline over the state's records with {workers, batches ahead},
// against the same baseline.
// BM_AgainstReference: the compressed size and the speed of the codec against a reference implode of the
// same data format (the Debian libstorm library, binary literals, dictionary of 1,024 bytes, as the state
// channel uses), on the model's batches and on text cut into batches of the same size: `size_ratio` = our
// compressed bytes / the reference's, `ratio` = our processor time / the reference's, one thread each.
// The end-to-end transfer of 100,000 objects between two processes through the state channel (which
// compresses) is measured by xrb_bench.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

#include "foundation/compress/dcl_codec.h"
#include "foundation/object/object_array.h"
#include "foundation/object/std_object.h"
#include "foundation/state_records/compression_pipeline.h"
#include "foundation/state_records/record_compression.h"
#include "foundation/transfer/transfer_builder.h"
#include "in_turn.h"
#include "platform/byte_order.h"

#if QVO_HAVE_REFERENCE_IMPLODE
// The reference library's entry point (C linkage; its header is not installed).
extern "C" unsigned int implode(unsigned int (*readBuffer)(char*, unsigned int*, void*),
                                void (*writeBuffer)(char*, unsigned int*, void*), char* workBuffer,
                                void* param, unsigned int* type, unsigned int* dictionarySize);
#endif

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

using bench_in_turn::ThreadSeconds;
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
        double t = ThreadSeconds();
        for (const auto& b : batches) {
            out.clear();
            qvo::compress::Implode(b.data(), b.size(), &out);
            compressed += out.size();
        }
        codec += ThreadSeconds() - t;
        t = ThreadSeconds();
        for (const auto& b : batches) std::memcpy(copy.data(), b.data(), b.size());
        benchmark::DoNotOptimize(copy.data());
        plain += ThreadSeconds() - t;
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
        double t = ThreadSeconds();
        for (size_t i = 0; i < packed.size(); ++i) {
            size_t written = 0;
            qvo::compress::Explode(packed[i].data(), packed[i].size(), out.data(), out.size(), &written);
            benchmark::DoNotOptimize(written);
        }
        codec += ThreadSeconds() - t;
        t = ThreadSeconds();
        for (const auto& b : batches) std::memcpy(out.data(), b.data(), b.size());
        benchmark::DoNotOptimize(out.data());
        plain += ThreadSeconds() - t;
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * total));
    state.counters["ratio"] = plain > 0 ? codec / plain : 0;
    state.counters["codec_MBps"] =
        codec > 0 ? static_cast<double>(state.iterations() * total) / codec / 1e6 : 0;
}
BENCHMARK(BM_Explode)->Unit(benchmark::kMillisecond);

double WallNow() {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// The baseline of the send benchmarks: every batch imploded into its compressed record in turn.
double ImplodeInTurn(const std::vector<std::vector<uint8_t>>& batches, std::vector<uint8_t>* out) {
    const double t = WallNow();
    for (const auto& b : batches) {
        transfer::CompressBatch(b.data(), b.size(), out);
        benchmark::DoNotOptimize(out->data());
    }
    return WallNow() - t;
}

// The state of the benchmark's model built into a state file (removed at exit).
struct StateFile {
    StateFile() {
        Batches();  // the model
        char name[] = "/tmp/qvo-compress-bench-XXXXXX";
        const int fd = mkstemp(name);
        if (fd < 0) return;
        close(fd);
        path = name;
        TransferBuilder builder;
        builder.SetStateFile(path.c_str());
        if (!builder.BuildState(1)) path.clear();
    }
    ~StateFile() {
        if (!path.empty()) std::remove(path.c_str());
    }
    std::string path;
};

const StateFile& TheStateFile() {
    static const StateFile file;
    return file;
}

// The records of the state file, read back as the builder hands them out without compression.
class PlainRecords : public transfer::RecordSource {
  public:
    explicit PlainRecords(TransferBuilder* builder) : m_Builder(builder) {}
    int Next(const uint8_t** record, uint32_t* length) override {
        if (m_First) {
            m_First = false;
            return m_Builder->GetFirstRecord(record, length);
        }
        return m_Builder->GetNextRecord(record, length);
    }

  private:
    TransferBuilder* m_Builder;
    bool m_First = true;
};

void BM_CompressedSend(benchmark::State& state) {
    const auto& batches = Batches();
    const StateFile& file = TheStateFile();
    if (file.path.empty()) {
        state.SkipWithError("no state file");
        return;
    }
    TransferBuilder sender;
    sender.SetStateFile(file.path.c_str());
    sender.EnableCompression();
    TransferBuilder reader;
    reader.SetStateFile(file.path.c_str());
    transfer::RecordCompressor inTurn;
    std::vector<uint8_t> out;
    double project = 0, baseline = 0, turn = 0;
    uint64_t sentBytes = 0, turnBytes = 0;
    for (auto _ : state) {
        baseline += ImplodeInTurn(batches, &out);

        double t = WallNow();
        turnBytes = 0;
        PlainRecords source(&reader);
        inTurn.Begin();
        const uint8_t* record = nullptr;
        uint32_t length = 0;
        while (inTurn.Next(&source, &record, &length) && record != nullptr) turnBytes += length;
        turn += WallNow() - t;

        t = WallNow();
        sentBytes = 0;
        for (int ok = sender.GetFirstRecord(&record, &length); ok && record != nullptr;
             ok = sender.GetNextRecord(&record, &length))
            sentBytes += length;
        const double elapsed = WallNow() - t;
        project += elapsed;
        state.SetIterationTime(elapsed);
    }
    if (sentBytes != turnBytes) state.SkipWithError("the sequences differ");
    state.counters["ratio"] = baseline > 0 ? project / baseline : 0;
    state.counters["in_turn_ratio"] = baseline > 0 ? turn / baseline : 0;
    state.counters["state_MB"] = static_cast<double>(TotalBytes(batches)) / 1e6;
}
BENCHMARK(BM_CompressedSend)->UseManualTime()->Unit(benchmark::kMillisecond);

// Hands out the batches' records in order.
class BatchRecords : public transfer::RecordSource {
  public:
    explicit BatchRecords(const std::vector<std::vector<uint8_t>>* batches) : m_Batches(batches) {}
    int Next(const uint8_t** record, uint32_t* length) override {
        *record = nullptr;
        *length = 0;
        while (m_Batch < m_Batches->size() && m_At == (*m_Batches)[m_Batch].size()) {
            ++m_Batch;
            m_At = 0;
        }
        if (m_Batch == m_Batches->size()) return 1;
        const uint8_t* at = (*m_Batches)[m_Batch].data() + m_At;
        *record = at;
        *length = 8 + platform::LoadU32(at);
        m_At += *length;
        return 1;
    }

  private:
    const std::vector<std::vector<uint8_t>>* m_Batches;
    size_t m_Batch = 0;
    size_t m_At = 0;
};

void BM_PipelineShape(benchmark::State& state) {
    const auto& batches = Batches();
    transfer::CompressionPipeline pipeline(static_cast<int>(state.range(0)),
                                           static_cast<size_t>(state.range(1)));
    std::vector<uint8_t> out;
    double project = 0, baseline = 0;
    for (auto _ : state) {
        baseline += ImplodeInTurn(batches, &out);
        const double t = WallNow();
        BatchRecords source(&batches);
        pipeline.Start(&source);
        const uint8_t* record = nullptr;
        uint32_t length = 0;
        int error = 0;
        while (pipeline.Next(&record, &length, &error) && record != nullptr) benchmark::DoNotOptimize(record);
        const double elapsed = WallNow() - t;
        project += elapsed;
        state.SetIterationTime(elapsed);
    }
    state.counters["ratio"] = baseline > 0 ? project / baseline : 0;
}
BENCHMARK(BM_PipelineShape)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Args({0, 1})
    ->Args({1, 4})
    ->Args({1, 16})
    ->Args({2, 4})
    ->Args({2, 16})
    ->Args({3, 16});

#if QVO_HAVE_REFERENCE_IMPLODE
// Text of the kind a node writes about itself: trace lines of varying words and numbers, deterministic.
const std::vector<std::vector<uint8_t>>& TextBatches() {
    static const std::vector<std::vector<uint8_t>> batches = [] {
        static const char* const kWords[] = {
            "agent",   "state",    "changed", "from",    "to",       "ready",      "talking", "not",
            "call",    "received", "routed",  "skill",   "group",    "target",     "device",  "dialed",
            "number",  "the",      "a",       "of",      "on",       "peripheral", "queue",   "released",
            "service", "request",  "answer",  "timeout", "transfer", "session",    "opened",  "closed"};
        constexpr size_t kWordCount = sizeof kWords / sizeof kWords[0];
        uint32_t seed = 12345;
        auto next = [&seed] {
            seed = seed * 1103515245u + 12345u;
            return seed >> 16;
        };
        std::string text;
        while (text.size() < 1600000) {
            char line[64];
            std::snprintf(line, sizeof line, "%02u:%02u:%02u.%03u PR%u ", next() % 24, next() % 60,
                          next() % 60, next() % 1000, 1 + next() % 4);
            text += line;
            const unsigned words = 4 + next() % 9;
            for (unsigned w = 0; w < words; ++w) {
                text += kWords[next() % kWordCount];
                text += ' ';
                if (next() % 5 == 0) text += std::to_string(next() % 100000) + ' ';
            }
            text.back() = '\n';
        }
        std::vector<std::vector<uint8_t>> out;
        for (size_t at = 0; at < text.size(); at += transfer::kCompressedBatchLimit) {
            const size_t n = std::min(transfer::kCompressedBatchLimit, text.size() - at);
            out.emplace_back(text.begin() + static_cast<ptrdiff_t>(at),
                             text.begin() + static_cast<ptrdiff_t>(at + n));
        }
        return out;
    }();
    return batches;
}

struct ReferenceIo {
    const uint8_t* in = nullptr;
    size_t left = 0;
    std::vector<uint8_t>* out = nullptr;
};

unsigned int ReferenceRead(char* buffer, unsigned int* size, void* param) {
    auto* io = static_cast<ReferenceIo*>(param);
    const size_t n = std::min<size_t>(*size, io->left);
    std::memcpy(buffer, io->in, n);
    io->in += n;
    io->left -= n;
    return static_cast<unsigned int>(n);
}

void ReferenceWrite(char* buffer, unsigned int* size, void* param) {
    auto* io = static_cast<ReferenceIo*>(param);
    io->out->insert(io->out->end(), buffer, buffer + *size);
}

// The reference's compressed size of the batch, appended to *out.
void ReferenceImplode(const std::vector<uint8_t>& batch, std::vector<uint8_t>* out, char* work) {
    ReferenceIo io{batch.data(), batch.size(), out};
    unsigned int type = 0;  // binary literals
    unsigned int dictionary = qvo::compress::kDclDictionary1K;
    implode(ReferenceRead, ReferenceWrite, work, &io, &type, &dictionary);
}

void BM_AgainstReference(benchmark::State& state) {
    const auto& batches = state.range(0) == 0 ? Batches() : TextBatches();
    std::vector<uint8_t> ours, theirs;
    ours.reserve(transfer::kCompressedBatchLimit * 2);
    theirs.reserve(transfer::kCompressedBatchLimit * 2);
    std::vector<char> work(1 << 17);  // larger than the reference's work area
    double ourTime = 0, theirTime = 0;
    size_t ourBytes = 0, theirBytes = 0;
    for (auto _ : state) {
        ourBytes = theirBytes = 0;
        double t = ThreadSeconds();
        for (const auto& b : batches) {
            ours.clear();
            qvo::compress::Implode(b.data(), b.size(), &ours);
            ourBytes += ours.size();
        }
        ourTime += ThreadSeconds() - t;
        t = ThreadSeconds();
        for (const auto& b : batches) {
            theirs.clear();
            ReferenceImplode(b, &theirs, work.data());
            theirBytes += theirs.size();
        }
        theirTime += ThreadSeconds() - t;
    }
    const size_t total = TotalBytes(batches);
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * total));
    state.SetLabel(state.range(0) == 0 ? "model state" : "text");
    state.counters["size_ratio"] =
        theirBytes > 0 ? static_cast<double>(ourBytes) / static_cast<double>(theirBytes) : 0;
    state.counters["ratio"] = theirTime > 0 ? ourTime / theirTime : 0;
    state.counters["compression"] = static_cast<double>(ourBytes) / static_cast<double>(total);
    state.counters["reference_compression"] = static_cast<double>(theirBytes) / static_cast<double>(total);
    state.counters["codec_MBps"] =
        ourTime > 0 ? static_cast<double>(state.iterations() * total) / ourTime / 1e6 : 0;
}
BENCHMARK(BM_AgainstReference)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
#endif

}  // namespace

BENCHMARK_MAIN();
