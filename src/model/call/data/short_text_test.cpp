#include "model/call/data/short_text.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>

namespace short_text_test_local {

// A heap block of the text as the call model holds one: a block of its own size, or a larger block given
// back by a longer text, with that text's bytes after the terminator.
char* BlockOf(const std::string& text, bool reused) {
    const size_t size = reused ? 72 : text.size() + 1;
    auto* block = static_cast<char*>(std::malloc(size));
    if (reused) std::memset(block, 'q', size);
    std::memcpy(block, text.c_str(), text.size() + 1);
    return block;
}

// A 65-byte field of the text (at most 64 characters) at an odd offset, the bytes after its terminator
// zero or left from an earlier text.
struct Field {
    char room[72];
    char* text() { return room + 3; }
};
void Fill(Field& field, const std::string& text, bool dirty) {
    std::memset(field.room, dirty ? 'q' : 0, sizeof field.room);
    std::memcpy(field.text(), text.c_str(), text.size() + 1);
    field.text()[64] = '\0';
}

}  // namespace short_text_test_local

// Every length from empty to 64 characters, against the same text and against texts that differ at every
// place: a character changed, the text cut short there and the text made longer; both kinds of block and
// both kinds of field.
TEST(ShortTextTest, BlockAndFieldCompareAsTextsAtEveryLengthAndPlaceOfDifference) {
    using short_text_test_local::BlockOf;
    using short_text_test_local::Field;
    using short_text_test_local::Fill;
    for (size_t length = 0; length <= 64; ++length) {
        std::string text;
        for (size_t i = 0; i < length; ++i) text += static_cast<char>('A' + (i * 7) % 50);
        for (const bool reused : {false, true}) {
            for (const bool dirty : {false, true}) {
                char* block = BlockOf(text, reused);
                Field field;
                Fill(field, text, dirty);
                EXPECT_TRUE(short_text::SameAsField(block, field.text())) << length;
                for (size_t at = 0; at < length; ++at) {
                    std::string other = text;
                    other[at] = static_cast<char>(other[at] == 'z' ? 'y' : 'z');
                    Fill(field, other, dirty);
                    EXPECT_FALSE(short_text::SameAsField(block, field.text())) << length << " at " << at;
                    Fill(field, text.substr(0, at), dirty);
                    EXPECT_FALSE(short_text::SameAsField(block, field.text())) << length << " cut at " << at;
                }
                if (length < 64) {
                    Fill(field, text + 'x', dirty);
                    EXPECT_FALSE(short_text::SameAsField(block, field.text())) << length << " longer";
                    Fill(field, text + std::string(64 - length, 'x'), dirty);
                    EXPECT_FALSE(short_text::SameAsField(block, field.text())) << length << " longest";
                }
                std::free(block);
            }
        }
    }
    // A block text longer than the field's 64 characters.
    const std::string longest(64, 'k');
    char* block = BlockOf(longest + "k", false);
    Field field;
    Fill(field, longest, false);
    EXPECT_FALSE(short_text::SameAsField(block, field.text()));
    std::free(block);
}
