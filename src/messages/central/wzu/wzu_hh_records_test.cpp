/*
 * Checks the record sizes and packing counts against literal values, then drives WZUMsg through
 * half-hour messages built from those records, and last compares the field layouts with the sizes.
 * The message tests mostly build into the fixture's buffer, compare the bytes, copy them out, open
 * the copy with the same WZUMsg and read the records back. Bytes that cannot be read must end in a
 * report and a 0 result, while caller mistakes must end the process and are therefore run as death
 * tests.
 */
#include "messages/central/wzu/wzu_hh_records.h"

#include <gtest/gtest.h>

#include <vector>

#include "messages/central/wzu/wzu_catalogue.h"
#include "messages/central/wzu/wzu_hh_layouts.h"
#include "messages/central/wzu/wzu_msg.h"
#include "messages/central/wzu/wzu_test_support.h"
#include "platform/byte_order.h"

namespace wzu_hh_records_test_local {

using wzu_test::Append;
using wzu_test::AppendU16;
using wzu_test::AppendU32;
using wzu_test::Bytes;
using wzu_test::kFailExit;
using wzu_test::RecordingReporter;

constexpr uint32_t kDateTime = 0x5B8A7000;  // 2025-12-10 14:00:00

// Record sizes by revision and table (0: the table does not exist at that revision).
TEST(WZUHHRecordSizeTest, SizesByRevision) {
    // Rows that cover a run of revisions are sampled at the first and the last one (0x10B and
    // 0x10E, 0x110 and 0x113, 0x702 and 0x704), so a range that is cut short shows up here.
    struct Case {
        uint16_t revision;
        int sizes[14];  // tables 3, 5, 7, 9, 12, 14, 16, 17, 18, 20, 21, 22, 23, 24
    } cases[] = {
        {0x10A, {124, 136, 102, 40, 20, 40, 0, 0, 0, 0, 0, 0, 0, 0}},
        {0x10B, {212, 136, 102, 40, 36, 40, 204, 20, 16, 0, 0, 0, 0, 0}},
        {0x10E, {212, 136, 102, 40, 36, 40, 204, 20, 16, 0, 0, 0, 0, 0}},
        {0x10F, {312, 204, 110, 40, 68, 40, 296, 20, 16, 0, 0, 0, 0, 0}},
        {0x110, {316, 208, 110, 40, 72, 40, 300, 32, 16, 0, 0, 0, 0, 0}},
        {0x113, {316, 208, 110, 40, 72, 40, 300, 32, 16, 0, 0, 0, 0, 0}},
        {0x601, {324, 208, 110, 40, 72, 40, 308, 32, 16, 0, 0, 0, 0, 0}},
        {0x602, {324, 212, 114, 40, 72, 40, 308, 32, 16, 0, 0, 0, 0, 0}},
        {0x603, {324, 216, 118, 40, 88, 40, 308, 32, 16, 0, 0, 0, 0, 0}},
        {0x700, {324, 216, 118, 40, 88, 40, 308, 32, 16, 0, 0, 0, 0, 0}},
        {0x701, {344, 216, 118, 40, 88, 40, 328, 32, 16, 0, 0, 0, 0, 0}},
        {0x702, {340, 216, 118, 40, 88, 40, 324, 32, 16, 396, 268, 108, 376, 116}},
        {0x704, {340, 216, 118, 40, 88, 40, 324, 32, 16, 396, 268, 108, 376, 116}},
        {0x801, {340, 216, 118, 40, 88, 40, 324, 32, 16, 396, 268, 108, 376, 116}},
        {0x851, {340, 216, 118, 40, 88, 40, 324, 32, 16, 396, 268, 108, 376, 116}},
        {0x901, {340, 216, 118, 40, 88, 40, 324, 32, 16, 396, 268, 108, 376, 116}},
        {0x1001, {340, 216, 118, 40, 88, 40, 324, 32, 16, 396, 268, 108, 376, 116}},
        {0x1051, {340, 216, 118, 40, 88, 40, 324, 32, 16, 396, 268, 108, 376, 116}},
        {0x1151, {340, 216, 118, 40, 88, 40, 324, 32, 16, 396, 268, 108, 376, 116}},
        {0x1161, {340, 216, 118, 40, 88, 40, 324, 32, 16, 396, 268, 108, 376, 116}},
        {0x1201, {340, 216, 118, 40, 88, 40, 324, 32, 16, 396, 268, 108, 376, 132}},
        {0x1251, {340, 216, 118, 40, 88, 40, 324, 32, 16, 396, 268, 108, 376, 132}},
        {0x1261, {340, 216, 118, 40, 88, 40, 324, 32, 16, 396, 268, 108, 376, 132}},
    };
    // Must keep the order of the size columns above, since both are read with the same index.
    const int tables[14] = {3, 5, 7, 9, 12, 14, 16, 17, 18, 20, 21, 22, 23, 24};
    for (const Case& c : cases) {
        EXPECT_TRUE(IsWZUPDRevisionSupported(c.revision)) << std::hex << c.revision;
        for (int i = 0; i < 14; ++i)
            EXPECT_EQ(WZUHHRecordSize(c.revision, tables[i]), c.sizes[i])
                << std::hex << c.revision << std::dec << " table " << tables[i];
        // Real-time tables have no record size.
        for (int table : {1, 2, 4, 6, 8, 10, 11, 13, 15, 19, 25})
            EXPECT_EQ(WZUHHRecordSize(c.revision, table), 0);
    }
    // Mostly the neighbours of the known ranges: 0x114 follows 0x113, 0x604 follows 0x603 and
    // 0x705 follows 0x704.
    for (uint16_t unknown : {0x109, 0x114, 0x600, 0x604, 0x705, 0x800, 0x1262, 0xFFFF})
        EXPECT_FALSE(IsWZUPDRevisionSupported(unknown)) << std::hex << unknown;

    // The unpacked interval record is the header, the bitmap and the data words.
    struct Packing {
        // Table 24 is listed on both sides of its change: 27 data words at 0x1151, 31 at 0x1201.
        uint16_t revision;
        int table, dataWords, bitmapWords;
    } packings[] = {{0x1261, 20, 95, 3}, {0x1261, 21, 64, 2}, {0x1261, 22, 25, 1}, {0x1261, 23, 90, 3},
                    {0x1261, 24, 31, 1}, {0x1201, 24, 31, 1}, {0x1151, 24, 27, 1}, {0x702, 24, 27, 1}};
    for (const Packing& p : packings) {
        WZUIntervalCounts counts;
        ASSERT_TRUE(WZUIntervalPacking(p.revision, p.table, &counts));
        EXPECT_EQ(counts.dataWords, p.dataWords);
        EXPECT_EQ(counts.bitmapWords, p.bitmapWords);
        // Ties the two lookups together: for table 20, 4 + 4 * (95 + 3) = 396, the size the record
        // table gives.
        EXPECT_EQ(4 + 4 * (p.dataWords + p.bitmapWords), WZUHHRecordSize(p.revision, p.table));
    }
    WZUIntervalCounts counts;
    // The two ways to fail: table 20 has no record before 0x702, and table 18 has a record but is
    // not an interval table.
    EXPECT_FALSE(WZUIntervalPacking(0x701, 20, &counts));
    EXPECT_FALSE(WZUIntervalPacking(0x1261, 18, &counts));
}

// Table 18 has 16 bytes at 0x10B and none at 0x10A. The same object is asked at both revisions, so
// the result follows the revision set last. EXPECT_EXIT runs the failing call in a child process,
// which lets the test go on after the exit.
TEST(WZUHHRecordSizeDeathTest, ATableWithoutASizeEndsTheProcess) {
    WZUMsg msg;
    msg.SetPDMessageRev(0x10B);
    EXPECT_EQ(msg.GetHHRecordSize(18), 16);
    msg.SetPDMessageRev(0x10A);
    EXPECT_EXIT(msg.GetHHRecordSize(18), testing::ExitedWithCode(kFailExit), "");
}

class WZUHHMsgTest : public ::testing::Test {
  protected:
    // Copies the message as built so far. It has to be taken before Open, because from then on
    // GetMsgLength gives the length of the opened message and no longer the write position in
    // buffer.
    Bytes Body() const { return Bytes(buffer, buffer + msg.GetMsgLength()); }
    // An unpacked interval record of table with the given data words set (the rest zero).
    static Bytes Interval(int table, std::vector<std::pair<int, uint32_t>> words,
                          uint16_t revision = kWZUPDRevision) {
        // Counts are needed to place the data words: word k lies behind the header and the bitmap,
        // at 4 + 4 * (bitmapWords + k). For table 22, word 0 is at byte 8. The header and bitmap
        // stay zero here, so the packing tests also show that AddHHRecord works them out from the
        // data words.
        WZUIntervalCounts counts;
        WZUIntervalPacking(revision, table, &counts);
        Bytes record(static_cast<size_t>(WZUHHRecordSize(revision, table)), 0);
        for (auto [k, value] : words) platform::StoreU32(&record[4 + 4 * (counts.bitmapWords + k)], value);
        return record;
    }

    uint8_t buffer[4004] = {};
    // Declared before msg, which is given its address: members are constructed in this order and
    // destroyed in reverse, so the reporter outlives the message.
    RecordingReporter reporter;
    WZUMsg msg{&reporter};
};

TEST_F(WZUHHMsgTest, CtrlrHalfHourHeader) {
    ASSERT_EQ(msg.InitCtrlrHHMsg(kWZUPDRevision, 7, 1, 5000, wzu::PERIPHERAL_INTERVAL_TABLE, kDateTime,
                                 buffer, kWZUMsgBufferLength, 15),
              1);
    // The 20-byte form: leading 1, flags, controller 7, peripheral 5000 (0x1388, low byte first),
    // table 22 at byte 7, the header length 20 at byte 8, the record count at 10, the time at 12
    // and the interval minutes at 16.
    EXPECT_EQ(Body(), (Bytes{0x01, 0x01, 0x07, 0x00, 0x88, 0x13, 0x01, 22, 20, 0x00,
                             0x00, 0x00, 0x00, 0x70, 0x8A, 0x5B, 15,   0,  0,  0}));
    EXPECT_EQ(msg.GetNumHHRecords(), 0);
    EXPECT_EQ(msg.GetHHTableType(), 22);
    EXPECT_EQ(msg.GetDateTime(), kDateTime);

    ASSERT_EQ(msg.InitHHMsg(kWZUPDRevision, 7, 1, 5000, wzu::TRUNK_GROUP_HALF_HOUR_TABLE, kDateTime, buffer,
                            kWZUMsgBufferLength, wzu::TABLE_UPDATE_HH_IND, 15),
              1);
    // The 12-byte form has no controller, flags or interval: the 15 minutes passed in appear
    // nowhere in the bytes. The table is at byte 3, the count at 6 and the time at 8.
    EXPECT_EQ(Body(), (Bytes{0x88, 0x13, 0x01, 9, 12, 0x00, 0x00, 0x00, 0x00, 0x70, 0x8A, 0x5B}));
}

// Interval tables travel packed: header, bitmap, the non-zero data words.
TEST_F(WZUHHMsgTest, IntervalPacking) {
    // Words are chosen at the edges of the bitmap. Word 32 is bit 0 of bitmap word 1; word 94 is
    // bit 30 of bitmap word 2, which puts 0x40 in that word's last byte; word 63 is bit 31 of
    // bitmap word 1, 0x80 in its last byte. The first case has no data at all and still sends its
    // header and bitmap, 8 bytes for table 22.
    struct Case {
        int table;
        std::vector<std::pair<int, uint32_t>> words;
        Bytes packed;
    } cases[] = {
        {22, {}, {0x00, 0x00, 0x01, 0x00, 0, 0, 0, 0}},
        {20, {{0, 5}, {32, 0xFFFFFFFF}}, {0x02, 0x00, 0x03, 0x00, 0x01, 0, 0, 0, 0x01, 0,    0,    0,
                                          0,    0,    0,    0,    5,    0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF}},
        {20, {{94, 1}}, {0x01, 0x00, 0x03, 0x00, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x40, 1, 0, 0, 0}},
        {21, {{63, 2}}, {0x01, 0x00, 0x02, 0x00, 0, 0, 0, 0, 0, 0, 0, 0x80, 2, 0, 0, 0}},
        {23, {{1, 3}, {89, 4}}, {0x02, 0x00, 0x03, 0x00, 0x02, 0, 0, 0, 0, 0, 0, 0,
                                 0,    0,    0,    0x02, 3,    0, 0, 0, 4, 0, 0, 0}},
        {24, {{30, 7}}, {0x01, 0x00, 0x01, 0x00, 0, 0, 0, 0x40, 7, 0, 0, 0}},
    };
    for (const Case& c : cases) {
        msg.InitCtrlrHHMsg(kWZUPDRevision, 7, 1, 5000, c.table, kDateTime, buffer, kWZUMsgBufferLength, 30);
        const Bytes record = Interval(c.table, c.words);
        ASSERT_EQ(msg.AddHHRecord(c.table, record.data(), static_cast<int>(record.size())), 0);
        // The packed record follows the 20-byte header directly; the record count at byte 10 is
        // one however small the record packs.
        EXPECT_EQ(Bytes(buffer + 20, buffer + msg.GetMsgLength()), c.packed) << "table " << c.table;
        EXPECT_EQ(platform::LoadU16(buffer + 10), 1);

        // Restored: the header and bitmap filled in, every data word back in place.
        const Bytes body = Body();
        ASSERT_EQ(msg.Open(kWZUPDRevision, body.data(), body.size(), wzu::CTRLR_TABLE_UPDATE_HH_IND),
                  wzu::CTRLR_TABLE_UPDATE_HH_IND);
        uint8_t out[kMaxWZUHHRecordSize];
        // In and out: the room in out going in, the length of the unpacked record coming back.
        int size = sizeof out;
        int table = 0;
        ASSERT_EQ(msg.ReadNextHHRecord(&table, out, &size), 1);
        EXPECT_EQ(table, c.table);
        ASSERT_EQ(size, static_cast<int>(record.size()));
        // The input record has a zero header and bitmap, the restored one has them filled in. The
        // first 4 + 4B bytes are therefore taken from the packed form, whose byte 2 is the low
        // byte of B: 16 bytes for table 20.
        Bytes expected = record;
        std::copy(c.packed.begin(), c.packed.begin() + 4 + 4 * (c.packed[2]), expected.begin());
        EXPECT_EQ(Bytes(out, out + size), expected) << "table " << c.table;
        EXPECT_EQ(msg.ReadNextHHRecord(&table, out, &size), 0);
    }
    EXPECT_TRUE(reporter.texts.empty());
}

// Daily message of 3 half-hour records of a plain table: three records, then 0.
TEST_F(WZUHHMsgTest, ThreeRecordsThenNothing) {
    msg.InitCtrlrDailyMsg(kWZUPDRevision, 7, 0, 5000, wzu::PHYSICAL_CONTROLLER_HALF_HOUR_TABLE, kDateTime,
                          buffer, kWZUMsgBufferLength, 30);
    for (uint8_t i = 1; i <= 3; ++i) {
        const Bytes record(16, i);
        ASSERT_EQ(msg.AddHHRecord(18, record.data(), 16), 0);
    }
    EXPECT_EQ(msg.GetNumHHRecords(), 3);
    const Bytes body = Body();
    // Plain tables are not packed: each record adds its full 16 bytes, 20 + 48 = 68 in all.
    ASSERT_EQ(body.size(), 20u + 3 * 16);
    ASSERT_EQ(msg.Open(kWZUPDRevision, body.data(), body.size(), wzu::CTRLR_TABLE_UPDATE_DAILY_IND),
              wzu::CTRLR_TABLE_UPDATE_DAILY_IND);
    uint8_t out[kMaxWZUHHRecordSize];
    int table = 0;
    for (uint8_t i = 1; i <= 3; ++i) {
        int size = sizeof out;
        ASSERT_EQ(msg.ReadNextHHRecord(&table, out, &size), 1);
        EXPECT_EQ(size, 16);
        EXPECT_EQ(Bytes(out, out + 16), Bytes(16, i));
    }
    int size = sizeof out;
    EXPECT_EQ(msg.ReadNextHHRecord(&table, out, &size), 0);
    // The read that finds nothing more also clears the table number that the earlier reads had
    // set.
    EXPECT_EQ(table, 0);
}

// The older 16-byte header (first byte not 1) carries no interval length: 30 minutes.
TEST_F(WZUHHMsgTest, OlderHeaderForm) {
    // Open picks the header form from the first byte: 0 here means 16 bytes, so the record starts
    // straight after the time. The current form further down starts with 1 and has four more
    // bytes, the first of them the interval minutes.
    Bytes body{0x00, 0x01, 0x07, 0x00, 0x05, 0x00, 0x01, 18, 16, 0x00, 0x01, 0x00};
    AppendU32(&body, kDateTime);
    body.insert(body.end(), 16, 0x33);
    ASSERT_EQ(msg.Open(kWZUPDRevision, body.data(), body.size(), wzu::CTRLR_TABLE_UPDATE_HH_IND),
              wzu::CTRLR_TABLE_UPDATE_HH_IND);
    EXPECT_EQ(msg.GetIntervalMinutes(), 30);
    EXPECT_EQ(msg.GetHHTableType(), 18);
    EXPECT_EQ(msg.GetDateTime(), kDateTime);
    uint8_t out[kMaxWZUHHRecordSize];
    int size = sizeof out;
    int table = 0;
    ASSERT_EQ(msg.ReadNextHHRecord(&table, out, &size), 1);
    EXPECT_EQ(Bytes(out, out + 16), Bytes(16, 0x33));

    Bytes current{0x01, 0x00, 0x07, 0x00, 0x05, 0x00, 0x01, 18, 20, 0x00, 0x00, 0x00};
    AppendU32(&current, kDateTime);
    Append(&current, {15, 0, 0, 0});
    ASSERT_EQ(msg.Open(kWZUPDRevision, current.data(), current.size(), wzu::CTRLR_TABLE_UPDATE_HH_IND),
              wzu::CTRLR_TABLE_UPDATE_HH_IND);
    EXPECT_EQ(msg.GetIntervalMinutes(), 15);
}

// A record that does not fit leaves the message as it was; the next message takes it.
TEST_F(WZUHHMsgTest, FullMessage) {
    // One byte short of two records: 20 + 40 + 39 = 99. The first record ends at byte 60 and
    // leaves 39 bytes for the next 40, so the second call returns 1 and count and length stay at
    // one record.
    msg.InitCtrlrHHMsg(kWZUPDRevision, 7, 1, 5000, 9, kDateTime, buffer, 20 + 40 + 39, 30);
    const Bytes record(40, 1);
    EXPECT_EQ(msg.AddHHRecord(9, record.data(), 40), 0);
    EXPECT_EQ(msg.AddHHRecord(9, record.data(), 40), 1);
    EXPECT_EQ(msg.GetNumHHRecords(), 1);
    EXPECT_EQ(msg.GetMsgLength(), 60u);
    EXPECT_EQ(platform::LoadU16(buffer + 10), 1);
    // Room is tested for the unpacked size even when the record would pack small.
    msg.InitCtrlrHHMsg(kWZUPDRevision, 7, 1, 5000, 22, kDateTime, buffer, 20 + 107, 30);
    const Bytes zero = Interval(22, {});
    EXPECT_EQ(msg.AddHHRecord(22, zero.data(), 108), 1);
    msg.InitCtrlrHHMsg(kWZUPDRevision, 7, 1, 5000, 9, kDateTime, buffer, kWZUMsgBufferLength, 30);
    EXPECT_EQ(msg.AddHHRecord(9, record.data(), 40), 0);
    EXPECT_EQ(msg.GetNumHHRecords(), 1);

    // Not building, or building another type.
    WZUMsg idle;
    // The codes tell the caller's state apart: 2 when nothing is being built, 3 when a table
    // update is being built and not a half-hour message.
    EXPECT_EQ(idle.AddHHRecord(9, record.data(), 40), 2);
    msg.InitTableUpdateMsg(kWZUPDRevision, wzu::CTRLR_TABLE_UPDATE_IND, 7, 1, 1, 1, buffer,
                           kWZUMsgBufferLength);
    EXPECT_EQ(msg.AddHHRecord(9, record.data(), 40), 3);
}

// Packed records that run past the message or contradict their table are refused; the rest is not read.
TEST_F(WZUHHMsgTest, PackedRecordsThatCannotBeRead) {
    // Builds a valid 20-byte header for table 22 with a record count of the test's choosing, so
    // that only the bytes appended after it can cause a refusal.
    auto header = [](uint16_t count) {
        Bytes b{0x01, 0x00, 0x07, 0x00, 0x05, 0x00, 0x01, 22, 20, 0x00};
        AppendU16(&b, count);
        AppendU32(&b, kDateTime);
        Append(&b, {30, 0, 0, 0});
        return b;
    };
    // Table 22 has 25 data words and one bitmap word, and each case breaks one rule. A count of 2
    // is followed by one value; a count of 1 meets a bitmap with two bits set; two bitmap words
    // are claimed where the table has one; and 0x02 in the last bitmap byte is bit 25, while the
    // data words end at 24.
    struct Case {
        const char* what;
        Bytes packed;
        const char* heard;
    } cases[] = {
        {"count past the end", {0x02, 0x00, 0x01, 0x00, 0x03, 0, 0, 0, 1, 0, 0, 0}, "not large enough"},
        {"bitmap cut", {0x00, 0x00, 0x01, 0x00, 0}, "not large enough"},
        {"header cut", {0x00, 0x00}, "not large enough"},
        {"count against bitmap",
         {0x01, 0x00, 0x01, 0x00, 0x03, 0, 0, 0, 1, 0, 0, 0, 2, 0, 0, 0},
         "does not match"},
        {"bitmap words", {0x00, 0x00, 0x02, 0x00, 0, 0, 0, 0}, "does not match"},
        {"bit beyond the data words", {0x01, 0x00, 0x01, 0x00, 0, 0, 0, 0x02, 1, 0, 0, 0}, "does not match"},
    };
    for (const Case& c : cases) {
        // Reports of the previous case must go first, or Heard could match an old text.
        reporter.texts.clear();
        // The header promises two records although only one follows, so the second read below
        // returns 0 because the refusal ended the reading and not because the count had run out.
        Bytes body = header(2);
        body.insert(body.end(), c.packed.begin(), c.packed.end());
        ASSERT_EQ(msg.Open(kWZUPDRevision, body.data(), body.size(), wzu::CTRLR_TABLE_UPDATE_HH_IND),
                  wzu::CTRLR_TABLE_UPDATE_HH_IND)
            << c.what;
        uint8_t out[kMaxWZUHHRecordSize];
        int size = sizeof out;
        int table = 0;
        EXPECT_EQ(msg.ReadNextHHRecord(&table, out, &size), 0) << c.what;
        EXPECT_TRUE(reporter.Heard(c.heard))
            << c.what << ": " << (reporter.texts.empty() ? "" : reporter.texts[0]);
        EXPECT_EQ(msg.ReadNextHHRecord(&table, out, &size), 0) << c.what;
    }
    // A plain record cut short.
    Bytes body{0x01, 0x00, 0x07, 0x00, 0x05, 0x00, 0x01, 18, 20, 0x00, 0x01, 0x00};
    // Table 18 needs 16 bytes per record and only three follow the 20-byte header.
    AppendU32(&body, kDateTime);
    Append(&body, {30, 0, 0, 0, 1, 2, 3});
    ASSERT_EQ(msg.Open(kWZUPDRevision, body.data(), body.size(), wzu::CTRLR_TABLE_UPDATE_HH_IND), 27);
    uint8_t out[kMaxWZUHHRecordSize];
    int size = sizeof out;
    int table = 0;
    EXPECT_EQ(msg.ReadNextHHRecord(&table, out, &size), 0);
    EXPECT_TRUE(reporter.Heard("WZUMsg::ReadNextHHRecord - No enough data to read from message buffer"));
}

TEST(WZUHHMsgDeathTest, CallerMistakesEndTheProcess) {
    uint8_t buffer[64] = {};
    // The record length passed in must be exactly the table's size: 36 bytes for a 40-byte table
    // is a programming error and not a full message, so no code is returned.
    EXPECT_EXIT(
        {
            WZUMsg msg;
            msg.InitCtrlrHHMsg(kWZUPDRevision, 7, 1, 5, 9, kDateTime, buffer, sizeof buffer, 30);
            msg.AddHHRecord(9, buffer, 36);  // table 9 records are 40 bytes
        },
        testing::ExitedWithCode(kFailExit), "");
    // The message itself is good: 20 + 40 bytes fit the 64-byte buffer. What ends the process is
    // the reader's room of 39 bytes for a 40-byte record.
    EXPECT_EXIT(
        {
            WZUMsg msg;
            msg.InitCtrlrHHMsg(kWZUPDRevision, 7, 1, 5, 9, kDateTime, buffer, sizeof buffer, 30);
            uint8_t record[40] = {};
            msg.AddHHRecord(9, record, 40);
            const Bytes body(buffer, buffer + msg.GetMsgLength());
            msg.Open(kWZUPDRevision, body.data(), body.size(), wzu::CTRLR_TABLE_UPDATE_HH_IND);
            int size = 39;
            int table = 0;
            msg.ReadNextHHRecord(&table, record, &size);
        },
        testing::ExitedWithCode(kFailExit), "");
}

}  // namespace wzu_hh_records_test_local

namespace wzu_hh_records_test_local {

// The record layouts at 0x1261 tile each record from its first data word to its end; interval records
// hold exactly their data words.
TEST(WZUHHLayoutTest, LayoutsFillTheirRecords) {
    // For interval tables, first is where the data words begin, 4 + 4B: 16 with three bitmap
    // words, 12 with two, 8 with one. Plain tables start at 0.
    struct Case {
        int table;
        int first;
        const char* firstLabel;
    } cases[] = {{7, 0, "ROUTE_ID"},
                 {9, 0, "TRUNK_GROUP_ID"},
                 {14, 0, "NETWORK_TRUNK_GROUP_ID"},
                 {18, 0, "PhysicalControllerID"},
                 {20, 16, "SKILL_GROUP_NUMBER (ID)"},
                 {21, 12, "SERVICE_ID"},
                 {22, 8, "ReportingHalfHour"},
                 {23, 16, "AgentSkillTargetID"},
                 {24, 8, "AgentSkillTargetID"}};
    for (const Case& c : cases) {
        int count = 0;
        const WZUHHField* fields = WZUHHRecordFields(c.table, &count);
        ASSERT_NE(fields, nullptr) << c.table;
        EXPECT_EQ(fields[0].offset, c.first) << c.table;
        EXPECT_STREQ(fields[0].label, c.firstLabel) << c.table;
        int end = c.first;
        int words = 0;
        for (int i = 0; i < count; ++i) {
            // Each field must start where the previous one ended, which rules out gaps and
            // overlaps; the end is then compared with the record size.
            EXPECT_EQ(fields[i].offset, end) << c.table << " field " << i;
            end += fields[i].width;
            // The 32-byte text stands for eight data words in the packing counts; other fields of
            // an interval record count as one.
            words += fields[i].width == 32 ? 8 : 1;
        }
        EXPECT_EQ(end, WZUHHRecordSize(0x1261, c.table)) << c.table;
        WZUIntervalCounts counts;
        if (WZUIntervalPacking(0x1261, c.table, &counts)) {
            EXPECT_EQ(words, counts.dataWords) << c.table;
        }
    }
    int count = 0;
    const WZUHHField* route = WZUHHRecordFields(7, &count);
    // Spot checks by index catch labels that slipped against their offsets, which the tiling test
    // above cannot notice.
    EXPECT_EQ(route[17].offset, 68);
    EXPECT_EQ(route[17].width, 2);
    EXPECT_STREQ(route[17].label, "AvgDelayQToHalf");
    EXPECT_EQ(route[22].offset, 78);
    EXPECT_EQ(route[31].label, nullptr);  // 114, one further word
    const WZUHHField* agent = WZUHHRecordFields(24, &count);
    // 8 + 14 * 4 = 64, so fourteen 4-byte fields precede the text.
    EXPECT_EQ(agent[14].offset, 64);
    EXPECT_EQ(agent[14].width, 32);
    EXPECT_STREQ(agent[15].label, "PickRequests");
    const WZUHHField* skillGroup = WZUHHRecordFields(20, &count);
    EXPECT_STREQ(skillGroup[53].label, "InternalCallsRcvdTime");  // 228, traced under that label as well
    // 16 + 53 * 4 = 228: all fields before this one are single words.
    EXPECT_EQ(skillGroup[53].offset, 228);
    // Table 3 has a record size at this revision but no layout, so a size does not imply that
    // fields are listed.
    EXPECT_EQ(WZUHHRecordFields(3, &count), nullptr);
    EXPECT_EQ(count, 0);
}

}  // namespace wzu_hh_records_test_local
