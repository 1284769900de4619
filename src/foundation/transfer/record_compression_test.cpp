/*
 * Checks record compression end to end: a model is built, turned into plain and compressed records
 * and destroyed, then rebuilt from the compressed ones and compared by its rendering.
 * BuildAndForget does the first half and keeps the rendering, while the object count from SetUp
 * tells whether a refused receive left anything behind. Further tests pin the header fields one by
 * one, damage them one at a time, and drive the compressor, the expander and the batch cursor
 * without any model.
 */
#include "foundation/state_records/record_compression.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "foundation/compress/dcl_codec.h"
#include "foundation/lnq/lnq_test_support.h"
#include "foundation/transfer/state_records_test_support.h"
#include "foundation/transfer/transfer_builder.h"
#include "foundation/transfer/transfer_builder_test_model.h"
#include "platform/byte_order.h"

namespace record_compression_test_local {

using Records = std::vector<std::vector<uint8_t>>;

class RecordCompressionTest : public lnq_test::LnqTest {
  protected:
    void SetUp() override {
        LnqTest::SetUp();
        // Taken before a test builds anything, so a later count equal to it means that the objects
        // made since are gone.
        baseline = LiveObjectCount();
    }
    void TearDown() override {
        // Has to run before the base class tears down; it also clears a model left by a test that
        // stopped at a failed ASSERT.
        DestroyRegisteredObjects();
        LnqTest::TearDown();
    }

    // Builds the test model (node 1 carries `bigData` bytes of data), returns its plain records and its
    // compressed records, then destroys the model.
    void BuildAndForget(int nodes, int bigData, Records* plain, Records* compressed) {
        auto model = BuildTransferTestModel(nodes);
        std::vector<uint8_t> data(static_cast<size_t>(bigData));
        // Bytes that vary with their position, so a shifted or swapped block would show: indexes 0
        // to 3 give 0, 2, 4 and 7.
        for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<uint8_t>(i * 7 / 3);
        if (bigData > 0) model[1]->SetData(data.data(), bigData);
        TransferBuilder sender;
        // A failed ASSERT returns from this helper alone; the calling test goes on with whatever
        // the two lists hold by then.
        ASSERT_EQ(sender.BuildState(1), 1);
        // Rendered while the model is still alive; after the destroy below, this text is what a
        // received model can be compared with.
        rendering = RenderRegisteredModel();
        *plain = transfer_test::CopyRecords(sender.GetQueue());
        // Switched on only after the plain copy, since from here the sender hands out compressed
        // records.
        ASSERT_EQ(sender.EnableCompression(), 1);
        const uint8_t* record = nullptr;
        uint32_t length = 0;
        // A null record ends the loop; the result of a call is tested only when it gave a record.
        for (int ok = sender.GetFirstRecord(&record, &length); record != nullptr;
             ok = sender.GetNextRecord(&record, &length)) {
            ASSERT_EQ(ok, 1);
            compressed->emplace_back(record, record + length);
        }
        DestroyRegisteredObjects();
        ASSERT_EQ(LiveObjectCount(), baseline);
    }

    int Receive(const Records& records) { return transfer_test::ReceiveStateRecords(records); }

    int32_t baseline = 0;
    std::string rendering;
};

// Uses EXPECT because ASSERT needs a void function. The batch is copied out, as the expander that
// holds it ends with this call.
std::vector<uint8_t> Expand(const std::vector<uint8_t>& record) {
    transfer::RecordExpander expander;
    std::string reason;
    EXPECT_EQ(expander.Expand(record.data(), static_cast<uint32_t>(record.size()), &reason), 1) << reason;
    return {expander.Batch(), expander.Batch() + expander.BatchLength()};
}

TEST_F(RecordCompressionTest, MultiBatchTransferReproducesEveryRecordAndALargeRecordTravelsAlone) {
    Records plain, compressed;
    // The many small nodes fill several batches, while the 20000 bytes of node 1 push its record
    // over the batch limit by themselves.
    BuildAndForget(400, 20000, &plain, &compressed);
    ASSERT_GT(compressed.size(), 2u);

    std::vector<uint8_t> all, expanded;
    for (const auto& r : plain) all.insert(all.end(), r.begin(), r.end());
    size_t bigAlone = 0;
    for (const auto& c : compressed) {
        // The first field counts the whole compressed record, header included, whereas in a plain
        // record it counts the payload alone.
        EXPECT_EQ(platform::LoadU32(c.data()), c.size());
        EXPECT_EQ(platform::LoadU16(c.data() + 4), transfer::kCompressedRecord);
        const auto batch = Expand(c);
        // walk the batch: more than one record only within the batch limit
        transfer::BatchCursor cursor(batch.data(), batch.size());
        std::string reason;
        size_t count = 0;
        for (const uint8_t* r = nullptr;; ++count) {
            uint32_t n = 0;
            ASSERT_EQ(cursor.Next(&r, &n, &reason), 1) << reason;
            if (r == nullptr) break;
        }
        // A batch may pass the limit only when it is a single record larger than the limit; how
        // often that happened is checked after the loop.
        if (batch.size() > transfer::kCompressedBatchLimit) {
            EXPECT_EQ(count, 1u);
            ++bigAlone;
        }
        expanded.insert(expanded.end(), batch.begin(), batch.end());
    }
    EXPECT_EQ(bigAlone, 1u);
    EXPECT_EQ(expanded, all);  // byte for byte, in order

    ASSERT_EQ(Receive(compressed), 1);
    EXPECT_EQ(RenderRegisteredModel(), rendering);
}

TEST_F(RecordCompressionTest, SmallStateTravelsAsOneCompressedRecordWithItsHeader) {
    Records plain, compressed;
    BuildAndForget(3, 0, &plain, &compressed);
    ASSERT_EQ(compressed.size(), 1u);
    std::vector<uint8_t> all;
    for (const auto& r : plain) all.insert(all.end(), r.begin(), r.end());
    const auto& c = compressed[0];
    EXPECT_EQ(platform::LoadU32(c.data() + 0), c.size());
    // Written as a plain number, so a changed constant can't pass unnoticed as it could in the
    // multi-batch test.
    EXPECT_EQ(platform::LoadU16(c.data() + 4), 7);
    EXPECT_EQ(platform::LoadU16(c.data() + 6), 0);
    EXPECT_EQ(platform::LoadU32(c.data() + 8), all.size());
    // the stored value plus the unfinished CRC register over the batch gives all ones
    const uint32_t stored = platform::LoadU32(c.data() + 12);
    // Holds exactly when the stored value equals the CRC: for 0x1009D055 the complement is
    // 0xEFF62FAA, and the two add up to 0xFFFFFFFF.
    EXPECT_EQ((~qvo::compress::Crc32(all.data(), all.size())) + stored, 0xFFFFFFFFu);
    EXPECT_EQ(c[16], 0);  // binary literals
    EXPECT_EQ(c[17], 4);  // 1024-byte dictionary
    ASSERT_EQ(Receive(compressed), 1);
    EXPECT_EQ(RenderRegisteredModel(), rendering);
}

TEST_F(RecordCompressionTest, DamagedCompressedRecordsAreRefusedAndLeaveNoModel) {
    Records plain, compressed;
    BuildAndForget(400, 0, &plain, &compressed);
    ASSERT_GT(compressed.size(), 2u);
    // The damage function changes one record in place, and reason is a piece of the text that the
    // refusal must trace. The lambdas below capture nothing, which is what lets them become plain
    // function pointers.
    struct Case {
        const char* name;
        void (*damage)(std::vector<uint8_t>&);
        const char* reason;
    };
    const Case cases[] = {
        {"crc", [](std::vector<uint8_t>& r) { r[12] ^= 1; }, "exploded buffer had wrong crc"},
        {"announced length short",
         [](std::vector<uint8_t>& r) {
             platform::StoreU32(r.data() + 8, platform::LoadU32(r.data() + 8) - 1);
         },
         "explode produced too much data"},
        {"announced length long",
         [](std::vector<uint8_t>& r) {
             platform::StoreU32(r.data() + 8, platform::LoadU32(r.data() + 8) + 1);
         },
         "announced"},
        {"announced length huge",
         [](std::vector<uint8_t>& r) { platform::StoreU32(r.data() + 8, 0xFFFFFFF0u); }, "more than"},
        {"truncated", [](std::vector<uint8_t>& r) { r.resize(r.size() / 2); }, "explode returned error"},
        {"header only", [](std::vector<uint8_t>& r) { r.resize(12); }, "shorter than its header"},
        {"dictionary", [](std::vector<uint8_t>& r) { r[17] = 9; }, "explode returned error"},
    };
    for (const auto& c : cases) {
        for (size_t at : {size_t{0}, compressed.size() - 1}) {  // the first and the last (checksum) batch
            Records damaged = compressed;
            c.damage(damaged[at]);
            // Brings the length field back in line with the record's new size, so that a shortened
            // record fails on the check its case names and not on a length mismatch.
            if (damaged[at].size() >= 4)
                platform::StoreU32(damaged[at].data(), static_cast<uint32_t>(damaged[at].size()));
            // Emptied before each receive, so a reason left by an earlier case isn't carried into
            // this one.
            outputs.displayed.clear();
            EXPECT_EQ(Receive(damaged), 0) << c.name << " at " << at;
            EXPECT_TRUE(Traced(c.reason)) << c.name;
            // The count must be back at the baseline even when only the last batch is bad and
            // those before it were intact.
            EXPECT_EQ(LiveObjectCount(), baseline) << c.name;
        }
    }
}

// The stored check value is the CRC-32 of the batch as the format defines it (reflected polynomial
// 0xEDB88320, register started at all ones, complemented at the end: the value zlib's crc32 gives), here
// for a batch of one 12-byte record whose bytes all differ.
TEST(RecordCompressorTest, TheStoredCheckValueIsTheCrc32OfTheBatch) {
    // A complete plain record: its first four bytes announce 4 payload bytes, which with the
    // 8-byte header make 12.
    static const uint8_t kRecord[12] = {0x04, 0x00, 0x00, 0x00, 0x01, 0x00,
                                        0x34, 0x12, 0xA5, 0x5A, 0x0F, 0xF0};
    // Hands over one record, then reports the end as a null record of length 0 with result 1, so
    // running out of input isn't an error.
    struct OneRecord : transfer::RecordCompressor::Source {
        bool given = false;
        int Next(const uint8_t** record, uint32_t* length) override {
            *record = given ? nullptr : kRecord;
            *length = given ? 0 : sizeof kRecord;
            given = true;
            return 1;
        }
    } source;
    transfer::RecordCompressor compressor;
    compressor.Begin();
    const uint8_t* record = nullptr;
    uint32_t length = 0;
    ASSERT_EQ(compressor.Next(&source, &record, &length), 1);
    ASSERT_NE(record, nullptr);
    ASSERT_GE(length, transfer::kCompressedHeaderSize);
    EXPECT_EQ(platform::LoadU32(record + transfer::kCompressedRawLengthOffset), 12u);
    EXPECT_EQ(platform::LoadU32(record + transfer::kCompressedCrcOffset), 0x1009D055u);
    // The same definition gives the published check value of "123456789".
    const uint8_t check[] = {'1', '2', '3', '4', '5', '6', '7', '8', '9'};
    EXPECT_EQ(qvo::compress::Crc32(check, sizeof check), 0xCBF43926u);
    // A record expands only with that value.
    std::vector<uint8_t> copy(record, record + length);
    // One expander does both calls below, so the second also shows that an earlier success doesn't
    // carry over.
    transfer::RecordExpander expander;
    std::string reason;
    EXPECT_EQ(expander.Expand(copy.data(), length, &reason), 1) << reason;
    platform::StoreU32(copy.data() + transfer::kCompressedCrcOffset, 0x55D00910);  // the bytes reversed
    EXPECT_EQ(expander.Expand(copy.data(), length, &reason), 0);
}

TEST(BatchCursorTest, ARecordAnnouncingMoreThanTheBatchHoldsIsABufferingError) {
    // 20 bytes: a whole record of 12, then a header with nothing behind it.
    uint8_t batch[8 + 4 + 8] = {};
    platform::StoreU32(batch, 4);       // first record: 4 payload bytes
    platform::StoreU32(batch + 12, 9);  // second record announces 9, holds 0
    transfer::BatchCursor cursor(batch, sizeof batch);
    const uint8_t* r = nullptr;
    uint32_t n = 0;
    std::string reason;
    // Next gives the length of the whole record, so 8 header bytes and 4 of payload make 12.
    ASSERT_EQ(cursor.Next(&r, &n, &reason), 1);
    EXPECT_EQ(n, 12u);
    EXPECT_EQ(cursor.Next(&r, &n, &reason), 0);
    // 17 is the header's 8 plus the announced 9; 8 is what the batch still holds from byte 12 on.
    EXPECT_EQ(reason, "TransferBuilder: explode buffering error. 17 bytes needed, 8 left");
    transfer::BatchCursor stub(batch, 5);  // fewer bytes than a header
    EXPECT_EQ(stub.Next(&r, &n, &reason), 0);
}

}  // namespace record_compression_test_local
