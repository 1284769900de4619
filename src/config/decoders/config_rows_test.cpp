#include "config/decoders/config_rows.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "config/decoders/config_rows_test_support.h"
#include "config/decoders/config_table_rows.h"

namespace config_rows_test_local {

using namespace config_rows;
using config_rows_test::Hex;
using config_rows_test::RecordingReporter;

// One golden row: its table, its bytes and the record it decodes to, written as "op|field|field...".
struct GoldenRow {
    const char* name;
    uint16_t table;
    const char* hex;
    const char* expected;
};

const GoldenRow kGoldenRows[] = {
    {"default route", 8, "01 00 00 00  02 00 00 00  FF FF FF FF", "1|1|2|-1"},
    // RoutingClientID 65535 stays 65535; the 4 unread bytes and the padding after "94" hold anything.
    {"dialed number", 12,
     "34 12 00 00  FF FF 01 00  07 00 00 00  AA BB CC DD  02 00 39 34 00 EE EE EE  00 00 00 00",
     "1|4660|65535|1|0|7|94|"},
    {"dial number plan", 16,
     "09 00 00 00  05 00 00 00  34 12 00 00  03 00 FF FF  02 00 31 2A 00 00 00 00  01 00 39 00",
     "1|9|5|4660|3|1*|9"},
    // Two empty strings: 20 bytes.
    {"device target", 20, "FF FF FF FF  02 00 00 00  03 00 00 00  00 00 00 00  00 00 00 00", "1|-1|2|3||"},
    {"device target /DN", 20,
     "0C 00 00 00  01 00 00 00  00 00 00 00  04 00 31 32 33 34 00 00  07 00 2F 44 4E 20 34 37 31 00 00 00",
     "1|12|1|0|1234|/DN 471"},
    // MaximumLength 65535 is sign-extended to -1.
    {"expanded call variable", 21, "28 00 00 00  FF FF 0A 00  01 00 01 99  02 00 61 62 00 00 00 00",
     "1|40|-1|10|1|0|1|ab"},
    {"port map by trunk", 23, "64 00 00 00  00 00 00 00  07 00 00 00  89 13 00 00  02 00 50 31 00 00 00 00",
     "1|100|0|7|-1|"},
    {"port map by peripheral", 23,
     "64 00 00 00  01 00 00 00  07 00 00 00  89 13 00 00  02 00 50 31 00 00 00 00", "1|100|1|-1|5001|P1"},
    {"port map of another type", 23,
     "64 00 00 00  02 00 00 00  07 00 00 00  89 13 00 00  02 00 50 31 00 00 00 00", "1|100|2|-1|-1|"},
    {"dialer port map", 25, "01 00 00 00  02 00 00 00  FF FF 00 00  02 00 73 74 00 00 00 00",
     "1|1|2|65535|st"},
    // A string of 5 characters fills its 8 bytes exactly.
    {"media class", 27, "02 00 00 00  10 0E 00 00  FF FF FF FF  3C 00 00 00", "1|2|3600|-1|60"},
    // Bytes 9-11 and 26-27 are never read; the service level type is sign-extended; an empty enterprise
    // name still takes its 4 bytes before the description.
    {"media routing domain", 28,
     "05 00 00 00  02 00 00 00  01 AA BB CC  FF FF FF FF  1E 00 00 00  14 00 00 00  FE FF DD EE  "
     "58 02 00 00  0A 00 00 00  03 00 00 00  B4 00 00 00  00 00 00 00  04 00 6D 61 69 6C 00 00",
     "1|5|2|1|-1|30|20|-2|600|10|3|180||mail"},
    {"application instance", 29, "03 00 00 00  04 00 00 00  05 00 00 00  05 00 61 62 63 64 65 00",
     "1|3|4|5|abcde"},
    {"application path", 30, "0B 00 00 00  03 00 00 00", "1|11|3"},
    {"application path member", 31, "0B 00 00 00  06 00 00 00  05 00 00 00", "1|11|6|5"},
    // The value stops at the first NUL among the L characters.
    {"attribute", 38, "01 00 00 00  02 00 00 00  03 00 00 00  01 00 4E 00  03 00 61 00 62 00 00 00",
     "1|1|2|3|N|a"},
};

TEST(ConfigRowsTest, GoldenRowOfEveryKindDecodesAndAdvancesPastTheRow) {
    for (const GoldenRow& golden : kGoldenRows) {
        SCOPED_TRACE(golden.name);
        std::vector<uint8_t> row = Hex(golden.hex);
        row.push_back(0x5A);  // the next row's first byte: never read as part of this row
        const uint8_t* cursor = row.data();
        RecordingReporter reporter;
        std::string decoded;
        ASSERT_TRUE(config_rows_test::DecodeRow(golden.table, 1, cursor, row.data() + row.size(), reporter,
                                                &decoded));
        EXPECT_EQ(decoded, golden.expected);
        EXPECT_EQ(cursor, row.data() + row.size() - 1);
        EXPECT_TRUE(reporter.refusals.empty());
    }
}

TEST(ConfigRowsTest, EveryTruncatedRowIsRefusedWithTheCursorAtItsStart) {
    for (const GoldenRow& golden : kGoldenRows) {
        SCOPED_TRACE(golden.name);
        const std::vector<uint8_t> full = Hex(golden.hex);
        for (size_t length = 0; length < full.size(); ++length) {
            // Each prefix in its own exact-size buffer, so a read past it is caught by the sanitizers.
            std::vector<uint8_t> prefix(full.begin(), full.begin() + static_cast<std::ptrdiff_t>(length));
            const uint8_t* start = prefix.data();
            const uint8_t* cursor = start;
            RecordingReporter reporter;
            EXPECT_FALSE(
                config_rows_test::DecodeRow(golden.table, 1, cursor, start + length, reporter, nullptr))
                << "length " << length;
            EXPECT_EQ(cursor, start);
            ASSERT_EQ(reporter.refusals.size(), 1u) << "length " << length;
            EXPECT_EQ(reporter.refusals[0].first, golden.table);
        }
    }
}

TEST(ConfigRowsTest, InconsistentStringsAreRefused) {
    struct Case {
        const char* name;
        const char* hex;
        const char* reason;
    } cases[] = {
        // L = 2 but the byte after the two characters is not the NUL.
        {"no NUL after the characters",
         "01 00 00 00  02 00 00 00  03 00 00 00  02 00 41 42 43 00 00 00  00 00 00 00",
         "string without its NUL"},
        // L = 0xFFFF: the string would run far past the section.
        {"length past the end", "01 00 00 00  02 00 00 00  03 00 00 00  FF FF 41 42  00 00 00 00",
         "string past the end of the section"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<uint8_t> row = Hex(c.hex);
        const uint8_t* cursor = row.data();
        DeviceTargetConfigRecord record;
        RecordingReporter reporter;
        EXPECT_FALSE(DeviceTargetConfigRecord::Read(1, cursor, row.data() + row.size(), record, reporter));
        EXPECT_EQ(cursor, row.data());
        ASSERT_EQ(reporter.refusals.size(), 1u);
        EXPECT_EQ(reporter.refusals[0].second, c.reason);
        EXPECT_EQ(record.GetNetworkTargetID(), -1);  // the record keeps its initial values
    }
}

TEST(ConfigRowsTest, SectionAppliesRowsInOrderAndSkipsTheRestAfterARefusedRow) {
    // Three device target rows: 5 (20 bytes), 1036 (24 bytes), then a row cut short.
    std::vector<uint8_t> rows =
        Hex("05 00 00 00  01 00 00 00  02 00 00 00  00 00 00 00  00 00 00 00"
            "0C 04 00 00  01 00 00 00  02 00 00 00  02 00 41 42 00 00 00 00  01 00 43 00"
            "07 00 00 00  01 00");
    const uint8_t* cursor = rows.data();
    std::vector<int32_t> applied;
    RecordingReporter reporter;
    uint16_t done =
        ReadSection<DeviceTargetConfigRecord>(CONFIG_OP_UPDATE, 3, cursor, rows.data() + rows.size(),
                                              reporter, [&](const DeviceTargetConfigRecord& r) {
                                                  EXPECT_EQ(r.GetOperation(), CONFIG_OP_UPDATE);
                                                  applied.push_back(r.GetNetworkTargetID());
                                              });
    EXPECT_EQ(done, 2);
    EXPECT_EQ(applied, (std::vector<int32_t>{5, 1036}));
    EXPECT_EQ(cursor, rows.data() + 44);
    EXPECT_EQ(reporter.refusals.size(), 1u);

    // A row count of 0 applies nothing and leaves the cursor.
    cursor = rows.data();
    EXPECT_EQ(ReadSection<DeviceTargetConfigRecord>(1, 0, cursor, rows.data() + rows.size(), reporter,
                                                    [&](const DeviceTargetConfigRecord&) { FAIL(); }),
              0);
    EXPECT_EQ(cursor, rows.data());
}

TEST(ConfigRowsTest, FloatingStringSizes) {
    const uint32_t expected[] = {4, 4, 8, 8, 8, 8, 12};
    for (uint32_t length = 0; length < 7; ++length) EXPECT_EQ(FloatingStringSize(length), expected[length]);
}

// Both row readers take a floating string by the one rule: a string that lacks its NUL after its L
// characters, or runs past the section, refuses its row in the KQ-wide rows as in the others.
TEST(ConfigRowsTest, EveryRowReaderTakesAFloatingStringByOneRule) {
    struct Case {
        const char* name;
        const char* hex;  // a floating string at offset 0
        bool read;
        const char* value;
    } cases[] = {
        {"AB with its NUL", "02 00 41 42 00 00 00 00", true, "AB"},
        {"AB then C: no NUL", "02 00 41 42 43 00 00 00", false, ""},
        {"stops at the first NUL", "03 00 41 00 42 00 00 00", true, "A"},
        {"empty", "00 00 00 00", true, ""},
        {"length past the end", "FF FF 41 42 00 00 00 00", false, ""},
        {"length word cut", "02", false, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<uint8_t> bytes = Hex(c.hex);
        const uint8_t* end = bytes.data() + bytes.size();
        std::string shared = "old";
        uint32_t size = 0;
        const bool sharedRead = ReadFloatingString(bytes.data(), end, &shared, &size) == nullptr;
        std::string kq = "old";
        size_t offset = 0;
        const bool kqRead = config_rows_kq::RowView(bytes.data(), end).FloatingString(&offset, &kq);
        EXPECT_EQ(sharedRead, c.read);
        EXPECT_EQ(kqRead, c.read);
        EXPECT_EQ(shared, c.read ? c.value : "old");
        EXPECT_EQ(kq, c.read ? c.value : "old");
        EXPECT_EQ(offset, c.read ? bytes.size() : 0u);
    }
}

// A section whose row count is larger than the rows it holds reports the count and the rows present.
TEST(ConfigRowsTest, ASectionShortOfItsRowCountReportsCountAndRowsPresent) {
    const std::vector<uint8_t> rows =
        Hex("05 00 00 00  01 00 00 00  02 00 00 00  00 00 00 00  00 00 00 00"
            "06 00 00 00  01 00 00 00  02 00 00 00  00 00 00 00  00 00 00 00");
    const uint8_t* cursor = rows.data();
    RecordingReporter reporter;
    int applied = 0;
    EXPECT_EQ(
        ReadSection<DeviceTargetConfigRecord>(CONFIG_OP_ADD, 5, cursor, rows.data() + rows.size(), reporter,
                                              [&](const DeviceTargetConfigRecord&) { ++applied; }),
        2);
    EXPECT_EQ(applied, 2);
    ASSERT_EQ(reporter.refusals.size(), 1u);
    EXPECT_EQ(reporter.refusals[0].first, kTableDeviceTargets);
    EXPECT_EQ(reporter.refusals[0].second, "section of 5 rows holds 2");
}

}  // namespace config_rows_test_local
