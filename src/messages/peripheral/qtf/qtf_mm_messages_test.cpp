/*
 * Pins the exact bytes of the maintenance-mode messages and the heartbeat, so a change of field
 * order, width or byte order fails here.
 */
#include "messages/peripheral/qtf/qtf_mm_messages.h"

#include <gtest/gtest.h>

#include <vector>

namespace qtf_mm_messages_test_local {

// Turns an array of any length into a vector, so a body can be compared with a literal list and a
// wrong length fails as a mismatch.
template <size_t N>
std::vector<uint8_t> Bytes(const std::array<uint8_t, N>& a) {
    return std::vector<uint8_t>(a.begin(), a.end());
}

TEST(QtfMMMessages, GoldenBytesOfTheRequestAndTheStateMessage) {
    // Peripheral 5000 (0x1388): maintenance mode on for side B (flag 0), off for side A (flag 1).
    EXPECT_EQ(Bytes(qtf_mm::BuildSetMMReq(5000, 0, 1)),
              (std::vector<uint8_t>{0x88, 0x13, 0, 0, 0, 0, 0, 0, 0x88, 0x13, 0, 0, 1, 0, 0, 0}));
    EXPECT_EQ(Bytes(qtf_mm::BuildSetMMReq(5000, 1, 0)),
              (std::vector<uint8_t>{0x88, 0x13, 0, 0, 1, 0, 0, 0, 0x88, 0x13, 0, 0, 0, 0, 0, 0}));
    EXPECT_EQ(Bytes(qtf_mm::BuildMMState(5000, 0)),
              (std::vector<uint8_t>{0x88, 0x13, 0, 0, 0, 0, 0, 0, 0x88, 0x13, 0, 0}));
    EXPECT_EQ(Bytes(qtf_mm::BuildMMState(5000, 1)),
              (std::vector<uint8_t>{0x88, 0x13, 0, 0, 1, 0, 0, 0, 0x88, 0x13, 0, 0}));
    // The heartbeat is the header alone.
    EXPECT_EQ(Bytes(qtf_mm::BuildHeartBeat(5000)), (std::vector<uint8_t>{0x88, 0x13, 0, 0}));
    // A negative ID keeps its two's complement bits: -2 is 0xFFFFFFFE, sent lowest byte first.
    EXPECT_EQ(Bytes(qtf_mm::BuildHeartBeat(-2)), (std::vector<uint8_t>{0xFE, 0xFF, 0xFF, 0xFF}));
}

}  // namespace qtf_mm_messages_test_local
