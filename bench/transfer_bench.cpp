// State transfer throughput: building a model of 100,000 objects into records and rebuilding the model
// from them, in records and bytes per second, with the process's peak resident memory.
#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <string>
#include <vector>

#include "foundation/lnq/lnq.h"
#include "foundation/object/object_array.h"
#include "foundation/object/std_object.h"
#include "foundation/transfer/transfer_builder.h"

namespace {

// A model object of a typical shape: integers, a time, a reference, a string, a list link and an
// embedded pointer array.
class BenchNode : public StdObject {
    DECLARE_STD_CLASS(BenchNode)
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
        STD_FIELD(m_Link, FT_OBJECT_LINK);
        AddField(&m_Targets, FT_EMBEDDED, static_cast<int32_t>(sizeof(m_Targets)), "m_Targets");
    }
    int32_t m_ID = 0;
    int32_t m_State = 0;
    uint64_t m_Time = 0;
    BenchNode* m_Peer = nullptr;
    std::string m_Name;
    ObjectLink m_Link;
    StdObjectArray m_Targets;
};

IMPLEMENT_STD_CLASS(BenchNode, StdObject)

constexpr int kObjects = 100000;

std::vector<BenchNode*> BuildModel() {
    std::vector<BenchNode*> nodes;
    nodes.reserve(kObjects);
    for (int i = 0; i < kObjects; ++i) {
        auto* node = new BenchNode();
        node->Register();
        node->m_ID = i;
        node->m_State = i % 7;
        node->m_Time = 0x01DA000000000000ull + static_cast<uint64_t>(i);
        node->m_Name = "agent-" + std::to_string(i);
        nodes.push_back(node);
    }
    for (int i = 0; i < kObjects; ++i) {
        nodes[static_cast<size_t>(i)]->m_Peer = nodes[static_cast<size_t>((i * 7919) % kObjects)];
        if (i % 10 == 0)
            nodes[static_cast<size_t>(i)]->m_Targets.Add(nodes[static_cast<size_t>((i + 1) % kObjects)]);
    }
    return nodes;
}

void DestroyModel() {
    std::vector<StdObjectBase*> registered;
    ObjectList* list = GetObjectList();
    for (StdObjectBase* object = list->first; object != nullptr; object = list->Next(object)) {
        if (object->IsRegistered()) registered.push_back(object);
    }
    for (StdObjectBase* object : registered) DestroyObject(object);
}

void Quiet() {
    LNQSetDisplayToScreen(0);
}

void SetCounters(benchmark::State& state, const TransferBuilder& builder) {
    const double records = static_cast<double>(builder.GetQueue().Count());
    const double bytes = static_cast<double>(builder.GetQueue().TotalBytes());
    state.counters["records/s"] = benchmark::Counter(records, benchmark::Counter::kIsIterationInvariantRate);
    state.counters["bytes/s"] = benchmark::Counter(bytes, benchmark::Counter::kIsIterationInvariantRate);
    state.counters["records"] = records;
    state.counters["bytes"] = bytes;
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    state.counters["peak_rss_MiB"] = static_cast<double>(usage.ru_maxrss) / 1024.0;
}

void BM_BuildState(benchmark::State& state) {
    Quiet();
    BuildModel();
    for (auto _ : state) {
        TransferBuilder builder;
        builder.BuildState(1);
        benchmark::DoNotOptimize(builder.GetTotalChecksum());
        state.PauseTiming();
        SetCounters(state, builder);
        state.ResumeTiming();
    }
    DestroyModel();
}
BENCHMARK(BM_BuildState)->Unit(benchmark::kMillisecond);

void BM_ComputeChecksum(benchmark::State& state) {
    Quiet();
    BuildModel();
    for (auto _ : state) {
        TransferBuilder builder;
        benchmark::DoNotOptimize(builder.ComputeChecksum(1));
    }
    state.counters["objects/s"] = benchmark::Counter(kObjects, benchmark::Counter::kIsIterationInvariantRate);
    DestroyModel();
}
BENCHMARK(BM_ComputeChecksum)->Unit(benchmark::kMillisecond);

void BM_RebuildState(benchmark::State& state) {
    Quiet();
    BuildModel();
    TransferBuilder sender;
    sender.BuildState(1);
    std::vector<std::vector<uint8_t>> records;
    for (size_t i = 0; i < sender.GetQueue().Count(); ++i) {
        records.emplace_back(sender.GetQueue().Record(i),
                             sender.GetQueue().Record(i) + sender.GetQueue().RecordLength(i));
    }
    DestroyModel();
    for (auto _ : state) {
        TransferBuilder receiver;
        receiver.SetVersion(1);
        receiver.SetVerifyChecksum(0);
        for (const auto& record : records)
            receiver.PutRecord(record.data(), static_cast<uint32_t>(record.size()));
        benchmark::DoNotOptimize(receiver.EndReceive());
        state.PauseTiming();
        SetCounters(state, sender);
        DestroyModel();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_RebuildState)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
