/*
 * Pins the byte layout of the closed request and the offsets at which both responses are read. The
 * request is also decoded again to show that the two directions agree, and ranges that are too
 * short must be refused.
 */
#include "messages/central/wzu/pd_control_messages.h"

#include <gtest/gtest.h>

#include <vector>

namespace pd_control_messages_test_local {

using namespace pd_control;

TEST(PDControlMessages, GoldenBytesOfTheMaintenanceModePeripheralClosedRequest) {
    // Peripheral 5000 (0x1388) closed for MRD 1; the last word is always 0.
    uint8_t out[MaintModePeripheralClosedReq::kSize];
    // A nonzero fill exposes any byte that Encode skips: an unwritten last word would show up as
    // CC instead of 00.
    std::fill(std::begin(out), std::end(out), 0xCC);
    Encode(MaintModePeripheralClosedReq{5000, 1, 1}, out);
    EXPECT_EQ(std::vector<uint8_t>(std::begin(out), std::end(out)),
              (std::vector<uint8_t>{0x88, 0x13, 0x01, 0x00, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00}));
    MaintModePeripheralClosedReq back;
    ASSERT_TRUE(Decode(out, out + sizeof out, &back));
    EXPECT_EQ(back.peripheralID, 5000);
    EXPECT_EQ(back.closed, 1);
    EXPECT_EQ(back.mrdID, 1);
}

TEST(PDControlMessages, ResponsesAreReadAtTheirOffsetsAndShortRecordsRefused) {
    const uint8_t closed[] = {0x88, 0x13, 0x01, 0x00, 0x01, 0x00, 0x00, 0x00};
    MaintModePeripheralClosedResp resp;
    ASSERT_TRUE(Decode(closed, closed + sizeof closed, &resp));
    EXPECT_EQ(resp.peripheralID, 5000);
    EXPECT_EQ(resp.closed, 1);
    EXPECT_EQ(resp.mrdID, 1);
    // One byte less than the 8-byte record, the closest length that must fail.
    EXPECT_FALSE(Decode(closed, closed + 7, &resp));

    const uint8_t start[] = {0x05, 0x00, 0x01};
    StartPDResp granted;
    ASSERT_TRUE(Decode(start, start + sizeof start, &granted));
    EXPECT_EQ(granted.peripheralID, 5);
    EXPECT_EQ(granted.status, 1);
    EXPECT_FALSE(Decode(start, start + 2, &granted));
    // An empty range with valid pointers is refused by its length alone.
    EXPECT_FALSE(Decode(start, start, &granted));
}

}  // namespace pd_control_messages_test_local
