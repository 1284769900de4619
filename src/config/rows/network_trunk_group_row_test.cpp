/*
 * Pins down how a network trunk group row is read from bytes: the values before any read, two rows
 * decoded back to back through one cursor, and the refusal of each incomplete length. The rows are
 * written out byte by byte, so byte order and field offsets are tested as well as the values.
 */
#include "config/rows/network_trunk_group_row.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "config/decoders/config_rows_test_support.h"

namespace network_trunk_group_row_test_local {

using config_rows::NetworkTrunkGroupConfigRow;
using config_rows_test::RecordingReporter;

TEST(NetworkTrunkGroupRow, FreshRowReadsMinusOne) {
    NetworkTrunkGroupConfigRow row;
    EXPECT_EQ(row.GetOperation(), -1);
    EXPECT_EQ(row.GetNetworkTrunkGroupID(), -1);
    EXPECT_EQ(row.GetPeripheralID(), -1);
    EXPECT_EQ(row.GetLastHHUpdateTime(), -1);
}

// Little-endian examples: 88 13 00 00 is 0x1388, so 5000, and FE FF FF FF is -2, which shows that
// ids are signed. Reading two rows proves that the first call leaves the cursor where the second
// must start.
TEST(NetworkTrunkGroupRow, GoldenRowsDecodeInTurnAndMoveTheCursor) {
    // Two rows: {7, 5000, 0} and {-2, 0x01020304, DOS 2024-03-05 10:20:30 = 0x5865 date, 0x528F time}.
    const std::vector<uint8_t> bytes = {0x07, 0x00, 0x00, 0x00, 0x88, 0x13, 0x00, 0x00,
                                        0x00, 0x00, 0x00, 0x00, 0xFE, 0xFF, 0xFF, 0xFF,
                                        0x04, 0x03, 0x02, 0x01, 0x8F, 0x52, 0x65, 0x58};
    const uint8_t* cursor = bytes.data();
    const uint8_t* end = bytes.data() + bytes.size();
    RecordingReporter reporter;
    NetworkTrunkGroupConfigRow row;
    ASSERT_TRUE(NetworkTrunkGroupConfigRow::Read(3, cursor, end, row, reporter));
    EXPECT_EQ(cursor, bytes.data() + 12);
    EXPECT_EQ(row.GetOperation(), 3);
    EXPECT_EQ(row.GetNetworkTrunkGroupID(), 7);
    EXPECT_EQ(row.GetPeripheralID(), 5000);
    EXPECT_EQ(row.GetLastHHUpdateTime(), 0);
    ASSERT_TRUE(NetworkTrunkGroupConfigRow::Read(1, cursor, end, row, reporter));
    EXPECT_EQ(cursor, end);
    EXPECT_EQ(row.GetOperation(), 1);
    EXPECT_EQ(row.GetNetworkTrunkGroupID(), -2);
    EXPECT_EQ(row.GetPeripheralID(), 0x01020304);
    EXPECT_EQ(row.GetLastHHUpdateTime(), 0x5865528F);
    EXPECT_TRUE(reporter.refusals.empty());
}

TEST(NetworkTrunkGroupRow, EveryCutShortRowIsRefusedAndLeavesCursorAndRowAlone) {
    const std::vector<uint8_t> bytes = {0x07, 0, 0, 0, 0x88, 0x13, 0, 0, 0, 0, 0, 0};
    // Lengths 0 to 11 are tried; 12 would be a whole row.
    for (size_t length = 0; length < bytes.size(); ++length) {
        SCOPED_TRACE(length);
        const uint8_t* cursor = bytes.data();
        RecordingReporter reporter;
        NetworkTrunkGroupConfigRow row;
        // A marker that is neither the default -1 nor the encoded 7, so both a reset and a partial
        // decode would show.
        row.SetNetworkTrunkGroupID(99);
        EXPECT_FALSE(NetworkTrunkGroupConfigRow::Read(3, cursor, bytes.data() + length, row, reporter));
        EXPECT_EQ(cursor, bytes.data());
        EXPECT_EQ(row.GetNetworkTrunkGroupID(), 99);
        // The reporter is new in each pass, so exactly one refusal must come from this call.
        ASSERT_EQ(reporter.refusals.size(), 1u);
        EXPECT_EQ(reporter.refusals[0].first, config_rows::kTableNetworkTrunkGroups);
    }
}

}  // namespace network_trunk_group_row_test_local
