#include "foundation/state_records/compression_pipeline.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "foundation/lnq/lnq_test_support.h"
#include "foundation/state_records/transfer_record.h"
#include "foundation/transfer/state_records_test_support.h"
#include "foundation/transfer/transfer_builder.h"
#include "foundation/transfer/transfer_builder_test_model.h"
#include "platform/byte_order.h"
#include "platform/thread.h"

namespace compression_pipeline_test_local {

using Records = std::vector<std::vector<uint8_t>>;

constexpr uint16_t kFailingType = 0x7777;  // a record of this type makes the test imploder fail
constexpr int kTestImplodeError = 9;

std::vector<uint8_t> MakeRecord(uint32_t payload, uint16_t type, uint32_t seed) {
    std::vector<uint8_t> record(transfer::kRecordHeaderSize + payload);
    platform::StoreU32(record.data(), payload);
    platform::StoreU16(record.data() + 4, type);
    platform::StoreU16(record.data() + 6, static_cast<uint16_t>(seed));
    uint32_t x = seed * 2654435761u + 1;
    for (uint32_t i = 0; i < payload; ++i) {
        x = x * 1103515245u + 12345u;
        // partly repetitive, as object records are
        record[transfer::kRecordHeaderSize + i] = static_cast<uint8_t>(i % 5 == 0 ? x >> 24 : i / 7);
    }
    return record;
}

// Records of varied sizes: empty payloads, small ones, one of exactly the batch limit, some over it and one
// over the batch buffer (which grows for it).
Records MixedSequence(int count) {
    Records records;
    for (int i = 0; i < count; ++i) {
        uint32_t payload = static_cast<uint32_t>((i * 37) % 300);
        if (i % 41 == 0) payload = 0;
        if (i % 97 == 50) payload = 9000;
        if (i == count / 3) payload = 70000;
        if (i == count / 2) payload = static_cast<uint32_t>(transfer::kCompressedBatchLimit - 8);
        records.push_back(MakeRecord(payload, static_cast<uint16_t>(1 + i % 6), static_cast<uint32_t>(i)));
    }
    return records;
}

// Hands out copies of its records from one buffer it reuses (as the state file's reader does); fails from
// record `failAt` on (every later call fails too).
class VectorSource : public transfer::RecordSource {
  public:
    explicit VectorSource(const Records* records, size_t failAt = SIZE_MAX)
        : m_Records(records), m_FailAt(failAt) {}
    int Next(const uint8_t** record, uint32_t* length) override {
        *record = nullptr;
        *length = 0;
        if (m_Next >= m_FailAt) return 0;
        if (m_Next == m_Records->size()) return 1;
        m_Buffer = (*m_Records)[m_Next++];
        *record = m_Buffer.data();
        *length = static_cast<uint32_t>(m_Buffer.size());
        return 1;
    }

  private:
    const Records* m_Records;
    size_t m_FailAt;
    size_t m_Next = 0;
    std::vector<uint8_t> m_Buffer;
};

// Fails for a batch that holds a record of kFailingType, else implodes.
int FailingImploder(const uint8_t* data, size_t length, std::vector<uint8_t>* out) {
    for (size_t at = 0; at + transfer::kRecordHeaderSize <= length;
         at += transfer::kRecordHeaderSize + platform::LoadU32(data + at)) {
        if (platform::LoadU16(data + at + 4) == kFailingType) return kTestImplodeError;
    }
    return transfer::ImplodeBatch(data, length, out);
}

// What one call gave: its result, the implode error and the record's bytes.
struct Call {
    int ok = 0;
    int implodeError = 0;
    std::vector<uint8_t> record;
    bool operator==(const Call&) const = default;
};

constexpr size_t kMaxCalls = 10000;

// The calls of the one-batch-at-a-time compressor until the end, or the second failure in a row.
std::vector<Call> CompressInTurn(const Records& records, size_t failAt = SIZE_MAX,
                                 transfer::BatchImploder implode = transfer::ImplodeBatch,
                                 uint64_t* totals = nullptr) {
    VectorSource source(&records, failAt);
    transfer::RecordCompressor compressor;
    compressor.SetImploder(implode);
    compressor.Begin();
    std::vector<Call> calls;
    while (calls.size() < kMaxCalls) {
        const uint8_t* record = nullptr;
        uint32_t length = 0;
        Call call;
        call.ok = compressor.Next(&source, &record, &length);
        call.implodeError = compressor.ImplodeError();
        if (record != nullptr) call.record.assign(record, record + length);
        calls.push_back(call);
        if (call.ok && record == nullptr) break;
        if (!call.ok && calls.size() >= 2 && !calls[calls.size() - 2].ok) break;
    }
    if (totals != nullptr) {
        totals[0] = compressor.UncompressedBytes();
        totals[1] = compressor.CompressedBytes();
    }
    return calls;
}

// The same through a pipeline.
std::vector<Call> CompressAhead(transfer::CompressionPipeline* pipeline, const Records& records,
                                size_t failAt = SIZE_MAX, uint64_t* totals = nullptr) {
    VectorSource source(&records, failAt);
    pipeline->Start(&source);
    std::vector<Call> calls;
    while (calls.size() < kMaxCalls) {
        const uint8_t* record = nullptr;
        uint32_t length = 0;
        Call call;
        call.ok = pipeline->Next(&record, &length, &call.implodeError);
        if (record != nullptr) call.record.assign(record, record + length);
        calls.push_back(call);
        if (call.ok && record == nullptr) break;
        if (!call.ok && calls.size() >= 2 && !calls[calls.size() - 2].ok) break;
    }
    if (totals != nullptr) {
        totals[0] = pipeline->UncompressedBytes();
        totals[1] = pipeline->CompressedBytes();
    }
    pipeline->Stop();
    return calls;
}

struct Shape {
    int workers;
    size_t ahead;
};
constexpr Shape kShapes[] = {{0, 1}, {1, 1}, {1, 2}, {2, 16}, {4, 3}};

TEST(CompressionPipelineTest, EveryShapeHandsOutTheRecordsAndTotalsOfCompressingEachBatchInTurn) {
    struct Case {
        const char* name;
        Records records;
    };
    const Case cases[] = {
        {"large", MixedSequence(3000)},
        {"under one batch", {MakeRecord(100, 3, 1), MakeRecord(4000, 1, 2), MakeRecord(0, 2, 3)}},
        {"one record over the batch limit", {MakeRecord(20000, 2, 4)}},
        {"exactly the batch limit, then one byte more",
         {MakeRecord(transfer::kCompressedBatchLimit - 8, 2, 5), MakeRecord(0, 4, 6), MakeRecord(1, 4, 7)}},
        {"nothing", {}},
    };
    for (const Case& c : cases) {
        uint64_t expectedTotals[2] = {};
        const std::vector<Call> expected =
            CompressInTurn(c.records, SIZE_MAX, transfer::ImplodeBatch, expectedTotals);
        ASSERT_TRUE(expected.back().ok && expected.back().record.empty()) << c.name;
        for (const Shape& shape : kShapes) {
            transfer::CompressionPipeline pipeline(shape.workers, shape.ahead);
            uint64_t totals[2] = {};
            // twice: a pipeline serves one sequence after another
            for (int round = 0; round < 2; ++round) {
                EXPECT_EQ(CompressAhead(&pipeline, c.records, SIZE_MAX, totals), expected)
                    << c.name << " workers " << shape.workers << " ahead " << shape.ahead;
                EXPECT_EQ(totals[0], expectedTotals[0]) << c.name;
                EXPECT_EQ(totals[1], expectedTotals[1]) << c.name;
            }
        }
    }
}

TEST(CompressionPipelineTest, AFailingBatchFailsItsOwnCallOnlyAndAFailingSourceEndsTheSequence) {
    Records records = MixedSequence(800);
    records[300] = MakeRecord(40, kFailingType, 300);
    records[301] = MakeRecord(40, kFailingType, 301);     // same batch
    records[620] = MakeRecord(10000, kFailingType, 620);  // alone in its batch
    const std::vector<Call> expected = CompressInTurn(records, SIZE_MAX, FailingImploder);
    int failures = 0;
    for (const Call& call : expected) failures += call.ok ? 0 : 1;
    ASSERT_EQ(failures, 2);
    for (const Shape& shape : kShapes) {
        transfer::CompressionPipeline pipeline(shape.workers, shape.ahead, FailingImploder);
        EXPECT_EQ(CompressAhead(&pipeline, records), expected) << "workers " << shape.workers;
    }

    // The source fails at record 500: the records before it come out as before, then every call fails.
    const std::vector<Call> upTo = CompressInTurn(records, 500, FailingImploder);
    ASSERT_GE(upTo.size(), 3u);
    ASSERT_FALSE(upTo.back().ok);
    for (const Shape& shape : kShapes) {
        transfer::CompressionPipeline pipeline(shape.workers, shape.ahead, FailingImploder);
        const std::vector<Call> calls = CompressAhead(&pipeline, records, 500);
        EXPECT_EQ(calls, upTo) << "workers " << shape.workers;
    }
}

TEST(CompressionPipelineTest, ACallerThatStopsEarlyEndsTheWorkersAndCanStartAgain) {
    const Records records = MixedSequence(3000);
    const std::vector<Call> expected = CompressInTurn(records);
    for (const Shape& shape : kShapes) {
        transfer::CompressionPipeline pipeline(shape.workers, shape.ahead);
        VectorSource source(&records);
        pipeline.Start(&source);
        EXPECT_TRUE(pipeline.Fresh());
        const uint8_t* record = nullptr;
        uint32_t length = 0;
        int error = 0;
        for (int i = 0; i < 3; ++i) {
            ASSERT_EQ(pipeline.Next(&record, &length, &error), 1);
            EXPECT_EQ(std::vector<uint8_t>(record, record + length), expected[static_cast<size_t>(i)].record);
        }
        EXPECT_FALSE(pipeline.Fresh());
        pipeline.Stop();  // the workers wait at their bound; they are ended and joined
        EXPECT_EQ(pipeline.Next(&record, &length, &error), 0);
        EXPECT_EQ(record, nullptr);
        EXPECT_EQ(CompressAhead(&pipeline, records), expected);
    }
    // Destroyed while its workers wait for room, or while they still compress.
    for (size_t ahead : {size_t{1}, size_t{64}}) {
        VectorSource source(&records);
        transfer::CompressionPipeline pipeline(2, ahead);
        pipeline.Start(&source);
    }
}

// A worker that the machine does not run for a while: on every thread but the caller's, the imploder holds
// its batch until the caller has compressed the same batch buffer (or for at most 10 s). The caller never
// packs into a buffer that a worker holds, so the only way it compresses a held buffer is its own copy of
// that batch: the batch a worker takes before the caller asks for any is copied by the caller, however the
// machine runs the threads.
std::thread::id g_callerThread;
std::atomic<int> g_workerBatches{0};
std::mutex g_imploded;
std::condition_variable g_callerImploded;
std::set<const uint8_t*> g_callerBuffers;  // the batch buffers the caller has compressed
int SlowOnWorkers(const uint8_t* data, size_t length, std::vector<uint8_t>* out) {
    if (std::this_thread::get_id() != g_callerThread) {
        g_workerBatches.fetch_add(1);
        std::unique_lock<std::mutex> lock(g_imploded);
        g_callerImploded.wait_for(lock, std::chrono::seconds(10),
                                  [&] { return g_callerBuffers.count(data) != 0; });
    } else {
        std::lock_guard<std::mutex> lock(g_imploded);
        g_callerBuffers.insert(data);
        g_callerImploded.notify_all();
    }
    return FailingImploder(data, length, out);
}

TEST(CompressionPipelineTest, TheCallerCompressesItsOwnCopyOfABatchAStalledWorkerHolds) {
    Records records = MixedSequence(400);
    records[200] = MakeRecord(40, kFailingType, 200);
    const std::vector<Call> expected = CompressInTurn(records, SIZE_MAX, FailingImploder);
    g_callerThread = std::this_thread::get_id();
    for (const Shape& shape : {Shape{1, 2}, Shape{2, 16}}) {
        transfer::CompressionPipeline pipeline(shape.workers, shape.ahead, SlowOnWorkers);
        VectorSource source(&records);
        g_workerBatches.store(0);
        {
            std::lock_guard<std::mutex> lock(g_imploded);
            g_callerBuffers.clear();
        }
        pipeline.Start(&source);
        // The worker holds a batch (it has taken the second one) before the caller asks for any.
        for (int waited = 0; g_workerBatches.load() == 0 && waited < 5000; ++waited)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        ASSERT_GT(g_workerBatches.load(), 0);
        std::vector<Call> calls;
        while (calls.size() < kMaxCalls) {
            const uint8_t* record = nullptr;
            uint32_t length = 0;
            Call call;
            call.ok = pipeline.Next(&record, &length, &call.implodeError);
            if (record != nullptr) call.record.assign(record, record + length);
            calls.push_back(call);
            if (call.ok && record == nullptr) break;
        }
        EXPECT_EQ(calls, expected) << "workers " << shape.workers;
        // Every batch a worker held when the caller needed it was compressed again by the caller.
        EXPECT_GT(pipeline.CallerCopies(), 0u);
    }
}

TEST(CompressionPipelineTest, WithoutItsThreadsTheCallerCompressesEveryBatch) {
    const Records records = MixedSequence(600);
    const std::vector<Call> expected = CompressInTurn(records);
    transfer::CompressionPipeline pipeline(2, 4);
    platform::FailNextThreadStartsForTest(2);
    VectorSource source(&records);
    pipeline.Start(&source);
    EXPECT_EQ(pipeline.WorkersStarted(), 0);
    pipeline.Stop();
    platform::FailNextThreadStartsForTest(2);
    EXPECT_EQ(CompressAhead(&pipeline, records), expected);
}

// ---- through the builder ----

class BuilderCompressionTest : public lnq_test::LnqTest {
  protected:
    void TearDown() override {
        DestroyRegisteredObjects();
        LnqTest::TearDown();
    }

    // The model of `nodes` nodes, node 1 carrying `bigData` bytes.
    void Model(int nodes, int bigData) {
        auto model = BuildTransferTestModel(nodes);
        std::vector<uint8_t> data(static_cast<size_t>(bigData));
        for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<uint8_t>(i * 7 / 3);
        if (bigData > 0) model[1]->SetData(data.data(), bigData);
    }

    // The compressed records a builder hands out, up to the end or the first failure.
    static std::vector<Call> Sent(TransferBuilder* builder) {
        std::vector<Call> calls;
        const uint8_t* record = nullptr;
        uint32_t length = 0;
        for (int ok = builder->GetFirstRecord(&record, &length);;
             ok = builder->GetNextRecord(&record, &length)) {
            Call call;
            call.ok = ok;
            if (record != nullptr) call.record.assign(record, record + length);
            calls.push_back(call);
            if (!ok || record == nullptr) break;
        }
        return calls;
    }
};

TEST_F(BuilderCompressionTest, CompressedRecordsOfTheQueueAndOfTheStateFileAreThoseOfCompressingInTurn) {
    struct Case {
        const char* name;
        int nodes;
        int bigData;
    };
    const Case cases[] = {{"large, with a record over the batch limit", 3000, 20000},
                          {"under one batch", 3, 0}};
    for (const Case& c : cases) {
        Model(c.nodes, c.bigData);
        Records plain;
        ASSERT_EQ(transfer_test::BuildStateRecords(&plain), 1);
        uint64_t totals[2] = {};
        std::vector<Call> expected = CompressInTurn(plain, SIZE_MAX, transfer::ImplodeBatch, totals);
        for (Call& call : expected) call.implodeError = 0;
        if (c.bigData == 0) {
            ASSERT_EQ(expected.size(), 2u) << c.name;  // one record, then the end
        }
        const std::string endTrace =
            "Compressed " + std::to_string(totals[0]) + " bytes into " + std::to_string(totals[1]) + ".";
        for (int fileMode = 0; fileMode < 2; ++fileMode) {
            for (int ahead = 0; ahead < 2; ++ahead) {
                outputs.displayed.clear();
                TransferBuilder builder;
                if (fileMode) {
                    ASSERT_EQ(builder.SetStateFile(""), 1);
                }
                ASSERT_EQ(builder.BuildState(1), 1);
                ASSERT_EQ(builder.EnableCompression(), 1);
                if (ahead) {
                    ASSERT_EQ(builder.CompressAhead(), 1);
                }
                EXPECT_EQ(Sent(&builder), expected) << c.name << " file " << fileMode << " ahead " << ahead;
                EXPECT_EQ(TraceCount(endTrace), 1) << c.name;
                // sent again from the start
                EXPECT_EQ(Sent(&builder), expected) << c.name;
            }
        }
        DestroyRegisteredObjects();
    }
}

TEST_F(BuilderCompressionTest, ASendLeftEarlyOrRestartedLeavesNoWorkerAndNoFile) {
    Model(3000, 0);
    std::string file;
    {
        TransferBuilder builder;
        ASSERT_EQ(builder.SetStateFile(""), 1);
        file = builder.GetStateFileName();
        ASSERT_EQ(builder.BuildState(1), 1);
        builder.EnableCompression();
        builder.CompressAhead();
        const uint8_t* record = nullptr;
        uint32_t length = 0;
        ASSERT_EQ(builder.GetFirstRecord(&record, &length), 1);
        ASSERT_EQ(builder.GetNextRecord(&record, &length), 1);
        const std::vector<uint8_t> second(record, record + length);
        // a new first record starts the sequence over
        const std::vector<Call> all = Sent(&builder);
        ASSERT_GT(all.size(), 3u);
        EXPECT_EQ(all[1].record, second);
        // a rebuild while records are compressed ahead
        builder.CompressAhead();
        ASSERT_EQ(builder.BuildState(1), 1);
        EXPECT_EQ(Sent(&builder), all);
        ASSERT_EQ(builder.GetFirstRecord(&record, &length), 1);
    }  // destroyed with its workers running ahead
    EXPECT_NE(access(file.c_str(), F_OK), 0);
}

int FailBigBatches(const uint8_t* data, size_t length, std::vector<uint8_t>* out) {
    if (length > transfer::kCompressedBatchLimit) return kTestImplodeError;
    return transfer::ImplodeBatch(data, length, out);
}

int FailEveryBatch(const uint8_t*, size_t, std::vector<uint8_t>*) {
    return 3;
}

TEST_F(BuilderCompressionTest, AnImplodeFailureIsTracedAndFailsTheCallOfItsRecord) {
    Model(2000, 20000);
    Records plain;
    ASSERT_EQ(transfer_test::BuildStateRecords(&plain), 1);
    const std::vector<Call> inTurn = CompressInTurn(plain, SIZE_MAX, FailBigBatches);
    size_t failed = 0;
    while (failed < inTurn.size() && inTurn[failed].ok) ++failed;
    ASSERT_LT(failed, inTurn.size());
    ASSERT_GT(failed, 0u);

    TransferBuilder builder;
    ASSERT_EQ(builder.SetStateFile(""), 1);
    ASSERT_EQ(builder.BuildState(1), 1);
    builder.EnableCompression();
    builder.SetBatchImploder(FailBigBatches);
    builder.CompressAhead();
    const std::vector<Call> sent = Sent(&builder);
    ASSERT_EQ(sent.size(), failed + 1);
    for (size_t i = 0; i < failed; ++i) EXPECT_EQ(sent[i].record, inTurn[i].record) << i;
    EXPECT_EQ(sent.back().ok, 0);
    EXPECT_TRUE(sent.back().record.empty());
    EXPECT_EQ(TraceCount("TransferBuilder: implode returned error 9"), 1);
    // the next call goes on with the next batch, as compressing in turn does
    const uint8_t* record = nullptr;
    uint32_t length = 0;
    ASSERT_EQ(builder.GetNextRecord(&record, &length), 1);
    ASSERT_NE(record, nullptr);
    EXPECT_EQ(std::vector<uint8_t>(record, record + length), inTurn[failed + 1].record);

    // The first record itself.
    builder.SetBatchImploder(FailEveryBatch);
    outputs.displayed.clear();
    EXPECT_EQ(builder.GetFirstRecord(&record, &length), 0);
    EXPECT_EQ(record, nullptr);
    EXPECT_EQ(TraceCount("TransferBuilder: implode returned error 3"), 1);
}

}  // namespace compression_pipeline_test_local
