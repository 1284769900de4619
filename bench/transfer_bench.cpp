// State transfer of a model of 100,000 objects (each with an embedded pointer array: 200,000 objects in
// the global list), against a hand-written encoder and decoder of the same records in the same run.
//
// BM_Encode: TransferBuilder::BuildState into the record queue, against a hand-written encoder that walks
// the same list and writes the same start, class, object and checksum records with plain stores into one
// buffer that it reuses from one state to the next, as the builder reuses its queue (its object records are
// checked byte for byte against the builder's before timing). BM_Decode: a receiving TransferBuilder taking
// every record and finishing (references resolved, TransferComplete run; the checksum verification, a second
// encode of the model, is left out as it is BM_Encode's work), against a hand-written decoder that creates
// the same objects (listing them, so that a refused state can be taken back), reads their members and
// resolves their references through per-class tables.
// BM_Decode also reports its two parts against the same baseline: records_ratio (taking the records) and
// finish_ratio (EndReceive).
// BM_Checksum: the checksum of the model as a receive verifies it, against the same hand-written encoder.
// BM_StateFileRead: a state file read back record by record, against a sequential fread of the same file.
// Each reports the project's processor time as the iteration time and `ratio` = project time / baseline time,
// plus the bytes per object of the state and the peak resident memory. Run with
// --benchmark_repetitions=5 --benchmark_report_aggregates_only=true for medians.
#include <benchmark/benchmark.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <memory>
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
        STD_FIELD(m_Targets, FT_EMBEDDED);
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
// Times are the calling thread's processor time, so that other load on the machine skews neither side of
// the ratio.
struct Clock {
    using time_point = double;
    static double now() {
        timespec ts{};
        clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
        return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
    }
};

double Since(double start) {
    return Clock::now() - start;
}

void BuildModel() {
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
}

void DestroyModel() {
    std::vector<StdObjectBase*> registered;
    ObjectList* list = GetObjectList();
    for (StdObjectBase* object = list->first; object != nullptr; object = list->Next(object))
        if (object->IsRegistered()) registered.push_back(object);
    for (StdObjectBase* object : registered) DestroyObject(object);
}

double PeakMiB() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return static_cast<double>(usage.ru_maxrss) / 1024.0;
}

// ---- the hand-written encoder -----------------------------------------------------------------------

constexpr uint32_t kNumbered = 0x8;

struct Out {
    uint8_t* p;
    void U16(uint16_t v) {
        platform::StoreU16(p, v);
        p += 2;
    }
    void U32(uint32_t v) {
        platform::StoreU32(p, v);
        p += 4;
    }
    void U64(uint64_t v) {
        platform::StoreU64(p, v);
        p += 8;
    }
};

uint32_t Number(StdObjectBase* object, uint32_t* counter) {
    if (!(object->flags & kNumbered)) {
        object->flags |= kNumbered;
        object->objectID = ++*counter;
    }
    return object->objectID;
}

// Writes the state's start, class, object and checksum records into `out`; returns the bytes written.
size_t HandEncode(std::vector<uint8_t>* out) {
    const uint16_t nodeClass = static_cast<uint16_t>(BenchNode::StaticClassInfo().classNumber);
    const uint16_t arrayClass = static_cast<uint16_t>(StdObjectArray::StaticClassInfo().classNumber);
    uint32_t nodeCounter = 0, arrayCounter = 0;
    ObjectList* list = GetObjectList();
    for (StdObjectBase* object = list->first; object != nullptr; object = list->Next(object))
        object->flags &= ~kNumbered;
    size_t bound = 64 + static_cast<size_t>(list->count) * 96;
    for (ClassInfo* info : GetClassInfoList()) bound += 9 + std::strlen(info->className);
    out->resize(bound);
    uint8_t* base = out->data();
    Out o{base};
    uint32_t sum = 0;
    auto begin = [&](uint16_t type, uint16_t word) {
        uint8_t* record = o.p;
        o.U32(0);
        o.U16(type);
        o.U16(word);
        return record;
    };
    auto finish = [&](uint8_t* record) {
        const auto length = static_cast<uint32_t>(o.p - record);
        platform::StoreU32(record, length - 8);
        sum += transfer::RecordChecksum(record, length);
    };
    uint8_t* start = begin(transfer::kStartRecord, static_cast<uint16_t>(GetClassInfoList().size()));
    for (int i = 0; i < 4; ++i) o.U32(0);
    for (ClassInfo* info : GetClassInfoList()) {
        uint8_t* record = begin(transfer::kClassRecord, static_cast<uint16_t>(info->classNumber));
        const size_t n = std::strlen(info->className) + 1;
        std::memcpy(o.p, info->className, n);
        o.p += n;
        finish(record);
    }
    uint32_t objects = 0;
    for (StdObjectBase* object = list->first; object != nullptr; object = list->Next(object)) {
        if (!object->IsRegistered()) continue;
        auto* node = static_cast<BenchNode*>(object);
        uint8_t* record = begin(transfer::kObjectRecord, nodeClass);
        o.U32(Number(node, &nodeCounter));
        o.U32(static_cast<uint32_t>(node->m_ID));
        o.U32(static_cast<uint32_t>(node->m_State));
        o.U64(node->m_Time);
        o.U16(nodeClass);
        o.U32(Number(node->m_Peer, &nodeCounter));
        o.U32(static_cast<uint32_t>(node->m_Name.size()));
        std::memcpy(o.p, node->m_Name.data(), node->m_Name.size());
        o.p += node->m_Name.size();
        for (int k = 0; k < 2; ++k) {
            o.U16(0);
            o.U32(0xFFFFFFFFu);
        }
        const StdObjectArray& targets = node->m_Targets;
        o.U16(arrayClass);
        o.U32(Number(const_cast<StdObjectArray*>(&targets), &arrayCounter));
        o.U32(static_cast<uint32_t>(targets.m_nGrowBy));
        o.U32(static_cast<uint32_t>(targets.m_nMaxSize));
        o.U32(static_cast<uint32_t>(targets.m_nSize));
        for (int32_t i = 0; i < targets.m_nSize; ++i) {
            o.U16(nodeClass);
            o.U32(Number(targets.m_pData[i], &nodeCounter));
        }
        finish(record);
        ++objects;
    }
    uint8_t* checksum = begin(transfer::kChecksumRecord, 0);
    const size_t bytes = static_cast<size_t>(o.p - base) + 4;
    platform::StoreU32(start + 8, objects);
    platform::StoreU32(start + 16, static_cast<uint32_t>(bytes));
    platform::StoreU16(start + 20, 1);
    platform::StoreU16(start + 22, 2);
    platform::StoreU32(start, 16);
    sum += transfer::RecordChecksum(start, 24);
    o.U32(sum);
    platform::StoreU32(checksum, 4);
    return static_cast<size_t>(o.p - base);
}

// ---- the hand-written decoder -------------------------------------------------------------------------

struct Pending {
    StdObjectBase** slot;
    uint32_t instance;
};

// The objects of the records, each entered into `created` as it is made → the number of object records,
// or -1 when the records are refused.
int HandDecodeInto(const std::vector<std::vector<uint8_t>>& records, std::vector<StdObjectBase*>* created) {
    uint16_t nodeClass = 0xFFFF;
    std::vector<StdObjectBase*> nodes(1, nullptr);
    std::vector<Pending> pending;
    uint32_t sum = 0;
    int objects = 0;
    constexpr size_t kFixed = 30 + 12 + 2 + 16;  // the node's members and the array's counts, no text
    for (const auto& bytes : records) {
        const uint8_t* r = bytes.data();
        if (bytes.size() < 8) return -1;
        const uint32_t length = platform::LoadU32(r) + 8;
        if (length != bytes.size()) return -1;
        const uint16_t type = platform::LoadU16(r + 4);
        const uint16_t word = platform::LoadU16(r + 6);
        if (type != transfer::kChecksumRecord) sum += transfer::RecordChecksum(r, length);
        if (type == transfer::kClassRecord && r[length - 1] == '\0' &&
            std::strcmp(reinterpret_cast<const char*>(r + 8), "BenchNode") == 0)
            nodeClass = word;
        if (type != transfer::kObjectRecord || word != nodeClass) continue;
        const uint8_t* p = r + 8;
        const uint8_t* end = r + length;
        if (static_cast<size_t>(end - p) < kFixed) return -1;
        const uint32_t nameLength = platform::LoadU32(p + 26);
        if (nameLength > static_cast<size_t>(end - p) - kFixed) return -1;
        auto* node = new BenchNode();
        node->Register();
        created->push_back(node);
        node->objectID = platform::LoadU32(p);
        node->m_ID = static_cast<int32_t>(platform::LoadU32(p + 4));
        node->m_State = static_cast<int32_t>(platform::LoadU32(p + 8));
        node->m_Time = platform::LoadU64(p + 12);
        pending.push_back({reinterpret_cast<StdObjectBase**>(&node->m_Peer), platform::LoadU32(p + 22)});
        node->m_Name.assign(reinterpret_cast<const char*>(p + 30), nameLength);
        p += 30 + nameLength + 12 + 2;  // name, the unlinked link, the embedded array's class number
        StdObjectArray& targets = node->m_Targets;
        targets.objectID = platform::LoadU32(p);
        targets.m_nGrowBy = static_cast<int32_t>(platform::LoadU32(p + 4));
        const auto capacity = static_cast<int32_t>(platform::LoadU32(p + 8));
        const auto count = static_cast<int32_t>(platform::LoadU32(p + 12));
        p += 16;
        if (count < 0 || capacity < count || capacity > (1 << 24) ||
            static_cast<size_t>(count) * 6 != static_cast<size_t>(end - p))
            return -1;
        targets.m_nMaxSize = capacity;
        targets.m_nSize = count;
        if (capacity > 0) {
            targets.m_pData = static_cast<StdObjectBase**>(
                AllocateFieldBlock(static_cast<size_t>(capacity) * sizeof(void*)));
        }
        for (int32_t i = 0; i < count; ++i, p += 6)
            pending.push_back({&targets.m_pData[i], platform::LoadU32(p + 2)});
        if (node->objectID >= nodes.size()) {
            if (node->objectID > 2 * records.size()) return -1;
            nodes.resize(node->objectID * 2 + 1, nullptr);
        }
        nodes[node->objectID] = node;
        ++objects;
    }
    for (const Pending& fixup : pending)
        *fixup.slot = fixup.instance < nodes.size() ? nodes[fixup.instance] : nullptr;
    benchmark::DoNotOptimize(sum);
    return objects;
}

// Rebuilds the objects of the records; returns the number of object records. Sound for outside bytes:
// every length and count is checked against the record before it is used, a reference to an instance
// that never arrived stays none, and a refused state leaves no object behind (the objects made so far are
// kept in a list to be destroyed, as any receiver of outside bytes must).
int HandDecode(const std::vector<std::vector<uint8_t>>& records) {
    std::vector<StdObjectBase*> created;
    created.reserve(records.size());
    const int result = HandDecodeInto(records, &created);
    if (result < 0)
        for (auto it = created.rbegin(); it != created.rend(); ++it) DestroyObject(*it);
    return result;
}

std::vector<std::vector<uint8_t>> CopyRecords(const transfer::RecordQueue& queue) {
    std::vector<std::vector<uint8_t>> records;
    for (size_t i = 0; i < queue.Count(); ++i)
        records.emplace_back(queue.Record(i), queue.Record(i) + queue.RecordLength(i));
    return records;
}

void BM_Encode(benchmark::State& state) {
    LNQSetDisplayToScreen(0);
    BuildModel();
    {
        // The baseline writes the same object records as the builder.
        TransferBuilder builder;
        builder.BuildState(1);
        std::vector<uint8_t> hand;
        hand.resize(HandEncode(&hand));
        std::vector<uint8_t> ours, theirs;
        const transfer::RecordQueue& queue = builder.GetQueue();
        for (size_t i = 0; i < queue.Count(); ++i)
            if (platform::LoadU16(queue.Record(i) + 4) == transfer::kObjectRecord)
                ours.insert(ours.end(), queue.Record(i), queue.Record(i) + queue.RecordLength(i));
        for (size_t at = 0; at < hand.size();) {
            const size_t length = platform::LoadU32(hand.data() + at) + 8;
            if (platform::LoadU16(hand.data() + at + 4) == transfer::kObjectRecord)
                theirs.insert(theirs.end(), hand.data() + at, hand.data() + at + length);
            at += length;
        }
        if (ours != theirs) state.SkipWithError("the hand-written encoder writes other object records");
    }
    double project = 0, baseline = 0, bytes = 0;
    // The builder's record queue keeps its storage from one state to the next; so does the baseline's
    // buffer (sized once here, so that no iteration fills fresh memory).
    std::vector<uint8_t> hand;
    HandEncode(&hand);
    for (auto _ : state) {
        auto t = Clock::now();
        benchmark::DoNotOptimize(HandEncode(&hand));
        baseline += Since(t);
        t = Clock::now();
        {
            TransferBuilder builder;
            builder.BuildState(1);
            bytes = static_cast<double>(builder.GetByteCount());
            benchmark::DoNotOptimize(builder.GetTotalChecksum());
        }
        const double elapsed = Since(t);
        project += elapsed;
        state.SetIterationTime(elapsed);
    }
    state.counters["ratio"] = baseline > 0 ? project / baseline : 0;
    state.counters["bytes_per_object"] = bytes / (2.0 * kObjects);
    state.counters["peak_rss_MiB"] = PeakMiB();
    DestroyModel();
}
BENCHMARK(BM_Encode)->UseManualTime()->Unit(benchmark::kMillisecond);

void BM_Decode(benchmark::State& state) {
    LNQSetDisplayToScreen(0);
    BuildModel();
    std::vector<std::vector<uint8_t>> records;
    double bytes = 0;
    {
        TransferBuilder sender;
        sender.BuildState(1);
        records = CopyRecords(sender.GetQueue());
        bytes = static_cast<double>(sender.GetByteCount());
    }
    DestroyModel();
    if (HandDecode(records) != kObjects) state.SkipWithError("the hand-written decoder refused the records");
    DestroyModel();
    double project = 0, baseline = 0, receiving = 0, finishing = 0;
    for (auto _ : state) {
        auto t = Clock::now();
        benchmark::DoNotOptimize(HandDecode(records));
        baseline += Since(t);
        DestroyModel();
        t = Clock::now();
        {
            TransferBuilder receiver;
            receiver.SetVersion(1);
            receiver.SetVerifyChecksum(0);
            const double t1 = Clock::now();
            for (const auto& record : records)
                receiver.PutRecord(record.data(), static_cast<uint32_t>(record.size()));
            const double t2 = Clock::now();
            benchmark::DoNotOptimize(receiver.EndReceive());
            const double t3 = Clock::now();
            receiving += t2 - t1;
            finishing += t3 - t2;
        }
        const double elapsed = Since(t);
        project += elapsed;
        state.SetIterationTime(elapsed);
        DestroyModel();
    }
    state.counters["ratio"] = baseline > 0 ? project / baseline : 0;
    state.counters["records_ratio"] = baseline > 0 ? receiving / baseline : 0;
    state.counters["finish_ratio"] = baseline > 0 ? finishing / baseline : 0;
    state.counters["bytes_per_object"] = bytes / (2.0 * kObjects);
    state.counters["peak_rss_MiB"] = PeakMiB();
}
BENCHMARK(BM_Decode)->UseManualTime()->Unit(benchmark::kMillisecond);

// The checksum of the model as a receive verifies it (TransferBuilder::ComputeChecksum: the whole model
// encoded record by record and summed, nothing kept), against the hand-written encoder, which writes the
// same start, class and object records into its reused buffer and sums them as it goes. Also reported:
// plain_ratio, against the record checksum alone over the bytes of the same state in memory.
void BM_Checksum(benchmark::State& state) {
    LNQSetDisplayToScreen(0);
    BuildModel();
    std::vector<uint8_t> hand;
    HandEncode(&hand);
    std::vector<std::vector<uint8_t>> records;
    {
        TransferBuilder builder;
        builder.BuildState(1);
        records = CopyRecords(builder.GetQueue());
    }
    double project = 0, baseline = 0, plain = 0;
    for (auto _ : state) {
        auto t = Clock::now();
        benchmark::DoNotOptimize(HandEncode(&hand));
        baseline += Since(t);
        t = Clock::now();
        uint32_t sum = 0;
        for (const auto& record : records) sum += transfer::RecordChecksum(record.data(), record.size());
        benchmark::DoNotOptimize(sum);
        plain += Since(t);
        t = Clock::now();
        {
            TransferBuilder builder;
            benchmark::DoNotOptimize(builder.ComputeChecksum(1));
        }
        const double elapsed = Since(t);
        project += elapsed;
        state.SetIterationTime(elapsed);
    }
    state.counters["ratio"] = baseline > 0 ? project / baseline : 0;
    state.counters["plain_ratio"] = plain > 0 ? project / plain : 0;
    DestroyModel();
}
BENCHMARK(BM_Checksum)->UseManualTime()->Unit(benchmark::kMillisecond);

// The records of a state file, read back one by one as the state sender does → their total length.
size_t ReadRecords(TransferBuilder& builder) {
    size_t total = 0;
    const uint8_t* record = nullptr;
    uint32_t length = 0;
    for (int ok = builder.GetFirstRecord(&record, &length); ok && record != nullptr;
         ok = builder.GetNextRecord(&record, &length))
        total += length;
    return total;
}

// Reading a state file back record by record (as the state sender does), against a sequential fread of the
// same file in 64 KiB blocks; both open and close the file each time. With `newBuilderEach`, each reading
// has a builder of its own, as each state send has (its read buffer comes from the storage kept between
// builders, or is fresh).
void StateFileRead(benchmark::State& state, bool newBuilderEach) {
    LNQSetDisplayToScreen(0);
    BuildModel();
    char path[] = "/tmp/qvo-transfer-bench-XXXXXX";
    const int fd = mkstemp(path);
    if (fd < 0) {
        state.SkipWithError("no temporary file");
        DestroyModel();
        return;
    }
    close(fd);
    auto builder = std::make_unique<TransferBuilder>();
    builder->SetStateFile(path);
    builder->BuildState(1);
    if (newBuilderEach) builder.reset();  // its storage goes back to the store, as a sender's does
    DestroyModel();
    double project = 0, baseline = 0, fileBytes = 0;
    std::vector<uint8_t> block(64 * 1024);
    for (auto _ : state) {
        auto t = Clock::now();
        {
            std::FILE* file = std::fopen(path, "rb");
            size_t total = 0, got = 0;
            while (file != nullptr && (got = std::fread(block.data(), 1, block.size(), file)) > 0) {
                benchmark::DoNotOptimize(block.data());
                total += got;
            }
            if (file != nullptr) std::fclose(file);
            fileBytes = static_cast<double>(total);
        }
        baseline += Since(t);
        t = Clock::now();
        size_t total = 0;
        if (newBuilderEach) {
            TransferBuilder reader;
            reader.SetStateFile(path);
            total = ReadRecords(reader);
        } else {
            total = ReadRecords(*builder);
        }
        const double elapsed = Since(t);
        if (static_cast<double>(total) != fileBytes) state.SkipWithError("the records read are not the file");
        project += elapsed;
        state.SetIterationTime(elapsed);
    }
    state.counters["ratio"] = baseline > 0 ? project / baseline : 0;
    state.counters["file_MiB"] = fileBytes / (1024.0 * 1024.0);
    std::remove(path);
}

void BM_StateFileRead(benchmark::State& state) {
    StateFileRead(state, false);
}
BENCHMARK(BM_StateFileRead)->UseManualTime()->Unit(benchmark::kMillisecond);

void BM_StateFileReadNewBuilder(benchmark::State& state) {
    StateFileRead(state, true);
}
BENCHMARK(BM_StateFileReadNewBuilder)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
