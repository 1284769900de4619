/*
 * Pins down how WZUCursor moves over a fixed buffer: byte order, alignment, limits, and what stays
 * unchanged when a call is refused. The buffer tests attach a cursor to a local array for writing
 * or reading, then run calls in sequence, so each expected offset depends on the calls before it.
 * The revision comparison is static and needs no cursor.
 */
#include "messages/central/coding/wzu_cursor.h"

#include <gtest/gtest.h>

#include <vector>

namespace wzu_cursor_test_local {

using Bytes = std::vector<uint8_t>;

TEST(WZUCursorTest, WritesLittleEndianAndAlignsFromTheStart) {
    uint8_t buffer[16];
    // The 0xEE fill lets the zeros checked below prove that padding is written, not merely
    // skipped.
    std::fill(std::begin(buffer), std::end(buffer), 0xEE);
    WZUCursor cursor;
    cursor.AttachForWriting(buffer, sizeof buffer);
    EXPECT_TRUE(cursor.WriteByte(0x11));
    EXPECT_TRUE(cursor.WriteShort(0x2233));
    EXPECT_TRUE(cursor.WriteLong(0x44556677));
    // 1 + 2 + 4 bytes end at offset 7, so one zero byte pads to 8; the four-byte text then ends at
    // 12.
    EXPECT_TRUE(cursor.Align());
    EXPECT_TRUE(cursor.WriteTextAligned("abcdef", 4));  // cut to 3 characters and a NUL
    EXPECT_EQ(Bytes(buffer, buffer + cursor.Offset()),
              (Bytes{0x11, 0x33, 0x22, 0x77, 0x66, 0x55, 0x44, 0, 'a', 'b', 'c', 0}));
    // The NUL lands at 12 and the padding fills 13 to 15.
    EXPECT_TRUE(cursor.WriteNulAndAlign());
    EXPECT_EQ(cursor.Offset(), 16u);
    EXPECT_EQ(buffer[12], 0);
    EXPECT_EQ(buffer[15], 0);
    EXPECT_FALSE(cursor.Overrun());
}

TEST(WZUCursorTest, AWriteThatDoesNotFitWritesNothing) {
    uint8_t buffer[5] = {9, 9, 9, 9, 9};
    WZUCursor cursor;
    cursor.AttachForWriting(buffer, sizeof buffer);
    EXPECT_TRUE(cursor.WriteByte(1));
    EXPECT_TRUE(cursor.WriteShort(2));
    // Offset 3 leaves two bytes for a four-byte value, so the offset and the old 9s must stay.
    EXPECT_FALSE(cursor.WriteLong(3));
    EXPECT_TRUE(cursor.Overrun());
    EXPECT_EQ(cursor.Offset(), 3u);
    EXPECT_EQ(buffer[3], 9);
    EXPECT_FALSE(cursor.WriteText("abc", 10));
    EXPECT_EQ(buffer[3], 9);
}

TEST(WZUCursorTest, ReadsStopAtTheEnd) {
    const uint8_t bytes[] = {0x01, 0xFE, 0xFF, 0x78, 0x56, 0x34};
    WZUCursor cursor;
    cursor.AttachForReading(bytes, sizeof bytes);
    uint8_t b = 0;
    uint16_t s = 0;
    // Starts non-zero so that the 0 checked later shows that a refused read clears its output.
    uint32_t l = 7;
    EXPECT_TRUE(cursor.ReadByte(&b));
    EXPECT_EQ(b, 1);
    EXPECT_TRUE(cursor.ReadShort(&s));
    EXPECT_EQ(static_cast<int16_t>(s), -2);
    EXPECT_FALSE(cursor.ReadLong(&l));  // three bytes left
    EXPECT_EQ(l, 0u);
    EXPECT_TRUE(cursor.Overrun());
    EXPECT_EQ(cursor.Offset(), 3u);
    EXPECT_FALSE(cursor.WriteByte(0));  // received bytes are never written
}

TEST(WZUCursorTest, ReadTextTakesAtMostSizeMinusOneAndOneByteMore) {
    const uint8_t bytes[] = {'a', 'b', 0, 0, 'w', 'x', 'y', 'z', 'q', 0, 'n'};
    WZUCursor cursor;
    cursor.AttachForReading(bytes, sizeof bytes);
    char text[8];
    EXPECT_EQ(cursor.ReadTextAligned(text, sizeof text), 2);
    EXPECT_STREQ(text, "ab");
    EXPECT_EQ(cursor.Offset(), 4u);
    EXPECT_EQ(cursor.ReadText(text, 4), 3);  // "wxy" and the byte after it
    EXPECT_STREQ(text, "wxy");
    EXPECT_EQ(cursor.Offset(), 8u);
    // A size of 0 leaves no room even for a NUL; nothing is consumed, so the next read still finds
    // "q".
    EXPECT_EQ(cursor.ReadText(text, 0), -1);
    EXPECT_EQ(cursor.ReadText(text, 8), 1);
    EXPECT_EQ(cursor.ReadText(text, 8), -1);  // "n" without its NUL
    EXPECT_STREQ(text, "");
    EXPECT_EQ(cursor.Offset(), 10u);
}

TEST(WZUCursorTest, CursorMovesStayInsideReceivedBytes) {
    const uint8_t bytes[6] = {};
    WZUCursor cursor;
    cursor.AttachForReading(bytes, sizeof bytes);
    EXPECT_EQ(cursor.PushBufPosition(4), 0);
    EXPECT_EQ(cursor.PushBufPosition(3), -1);
    // Position 6 is the end itself and is allowed. Success returns the previous position, 4; a
    // refusal returns -1 and does not move.
    EXPECT_EQ(cursor.SetCursor(6), 4);
    EXPECT_EQ(cursor.SetCursor(7), -1);
    EXPECT_EQ(cursor.Offset(), 6u);
    EXPECT_FALSE(cursor.Align(4));  // the padding would pass the end
}

// The child must exit with 162, the low byte of 100002, because a POSIX exit status keeps eight
// bits.
TEST(WZUCursorDeathTest, ReservingPastAWriteBufferEndsTheProcess) {
    EXPECT_EXIT(
        {
            uint8_t buffer[4];
            WZUCursor cursor;
            cursor.AttachForWriting(buffer, sizeof buffer);
            cursor.PushBufPosition(5);
        },
        testing::ExitedWithCode(100002 & 0xFF), "");
}

// 0xFFFF on either side gives false, although as a plain number it is above 0x1261.
TEST(WZUCursorTest, RevisionComparison) {
    struct Case {
        uint16_t minimum, revision;
        bool atLeast;
    } cases[] = {
        {0x1151, 0x1261, true},  {0x1261, 0x1261, true},  {0x1261, 0x1251, false},
        {0x0851, 0x1001, true},  {0x1201, 0x11FF, false}, {0x0109, 0x0200, true},
        {0x1261, 0xFFFF, false}, {0xFFFF, 0x1261, false}, {0x0100, 0x0100, true},
    };
    for (const Case& c : cases)
        EXPECT_EQ(WZUCursor::IsRevisionAtLeast(c.minimum, c.revision), c.atLeast)
            << std::hex << c.minimum << " " << c.revision;
}

}  // namespace wzu_cursor_test_local
