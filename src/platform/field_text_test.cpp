/*
 * Checks the eight-bytes-at-a-time field readers against plain string results. The texts end
 * before, on and after word boundaries, and some have leftover bytes behind their NUL that must
 * not count. The copy and length functions run on the same cases, and the search for a byte is
 * tested first on one word and then over whole fields.
 */
#include "platform/field_text.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>

namespace field_text_test_local {

constexpr size_t kWidth = 64;

// A field of the text, NUL-padded, with `after` written one byte past the text's NUL (what a peer may
// leave there is not the text's).
struct Field {
    uint8_t bytes[kWidth] = {};
    Field(const std::string& text, const std::string& after = "") {
        // A text of 64 bytes or more fills the field and leaves no NUL in it.
        std::memcpy(bytes, text.data(), std::min(text.size(), kWidth));
        // Leftover bytes that would not fit whole are left out: a 15-byte text with 40 more ends
        // at byte 56.
        if (!after.empty() && text.size() + 1 + after.size() <= kWidth)
            std::memcpy(bytes + text.size() + 1, after.data(), after.size());
    }
};

TEST(FieldText, CopiesTheBytesBeforeTheFirstNulAndLeavesTheRestZero) {
    // In the case of four odd bytes followed by a NUL and 0x01, the subtraction at the NUL (byte
    // 4) borrows from byte 5, so byte 5 is marked as well. The length is still 4, because the
    // lowest mark decides.
    const struct {
        std::string text;
        std::string after;
    } cases[] = {
        {"", ""},
        {"", "x"},
        {"2001", ""},
        {"2001", ".kq.1"},
        {"5551234", "junk"},
        {"12345678", ""},
        {"12345678", "9"},
        {"123456789", ""},
        {"\x01\x80\xff\x7f", "\x01"},  // bytes around the NUL test's borrows
        {"\x81", ""},
        {std::string(63, '7'), ""},
        {std::string(64, '7'), ""},  // fills the field: no NUL
        {std::string(15, 'a'), std::string(40, 'b')},
    };
    for (const auto& c : cases) {
        const Field field(c.text, c.after);
        // One byte longer than the field, so the zero check below also covers the byte just past
        // it.
        char copied[kWidth + 1] = {};
        const size_t length = platform::CopyFieldText(copied, field.bytes, kWidth);
        const std::string expected = c.text.substr(0, kWidth);
        EXPECT_EQ(length, expected.size()) << c.text.size();
        EXPECT_EQ(platform::FieldTextLength(reinterpret_cast<const char*>(field.bytes), kWidth),
                  expected.size())
            << c.text.size();
        EXPECT_EQ(std::string(copied, length), expected) << c.text.size();
        for (size_t i = length; i < sizeof copied; ++i)
            ASSERT_EQ(copied[i], 0) << c.text.size() << " at " << i;
    }
}

TEST(FieldText, FindsTheFirstByteOfAValueInAWord) {
    // The text may have up to eight bytes, and the rest of the word is zero. An empty mask is
    // turned into -1 here, since FirstMarked needs a mark to find.
    const auto first = [](const char* text, char c) -> int {
        uint8_t bytes[8] = {};
        std::memcpy(bytes, text, std::strlen(text));
        const uint64_t marks = platform::FieldWord::Bytes(platform::FieldWord::Load(bytes), c);
        return marks == 0 ? -1 : static_cast<int>(platform::FieldWord::FirstMarked(marks));
    };
    EXPECT_EQ(first("4001.kq", '.'), 4);
    EXPECT_EQ(first(".4001", '.'), 0);
    EXPECT_EQ(first("1234567.", '.'), 7);
    EXPECT_EQ(first("4001", '.'), -1);
    EXPECT_EQ(first("a..b", '.'), 1);
    // Searching for NUL leaves the word unchanged by the XOR, so the first padding byte is found.
    EXPECT_EQ(first("abc", '\0'), 3);
}

TEST(FieldText, EndsAtTheFirstNulOrStopWithinTheWidth) {
    // A '.' after the text's end is not the text's.
    const struct {
        std::string text;
        std::string after;
        // The part of the 64-byte field that is searched. With width 16, the 16-digit text has no
        // NUL or stop in range, so its end is 16. In "12345678.9" the stop is the first byte of
        // the second word: 8 + 0 = 8.
        size_t width;
        size_t end;
    } cases[] = {
        {"4001.kq.1", "", 16, 4},
        {"4001", ".9", 16, 4},
        {"1234567.89", "", 16, 7},
        {"12345678.9", "", 16, 8},
        {"123456789012345", "", 16, 15},
        {"1234567890123456", "", 16, 16},
        {"", "", 64, 0},
        {std::string(63, '7'), "", 64, 63},
        {std::string(64, '7'), "", 64, 64},
    };
    for (const auto& c : cases) {
        const Field field(c.text, c.after);
        EXPECT_EQ(platform::FieldTextEnd(reinterpret_cast<const char*>(field.bytes), c.width, '.'), c.end)
            << c.text;
    }
}

}  // namespace field_text_test_local
