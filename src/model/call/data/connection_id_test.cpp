#include "model/call/data/connection_id.h"

#include <gtest/gtest.h>

#include <iterator>
#include <string>
#include <vector>

namespace connection_id_test_local {

// Texts that come and go: the blocks given back are handed to later texts. Every text, whatever the
// room of the block that was given back before it, is held whole.
void SetAndRelease(std::vector<char*>& members, size_t length) {
    const std::string text(length, static_cast<char>('a' + length % 26));
    for (char*& member : members) {
        ReplaceFieldString(member, text.c_str());
        ASSERT_STREQ(member, text.c_str()) << length;
    }
    for (char*& member : members) {
        ReleaseFieldString(member);
        EXPECT_EQ(member, nullptr);
    }
}

}  // namespace connection_id_test_local

TEST(FieldStringTest, TextsOfEveryLengthAreHeldWholeInTheBlocksGivenBack) {
    using connection_id_test_local::SetAndRelease;
    // More members than blocks are kept; lengths around the smallest heap block's room and the copies'
    // own smallest block, rising, then falling.
    std::vector<char*> members(20, nullptr);
    const size_t lengths[] = {0, 1, 2, 3, 7, 8, 15, 16, 22, 23, 24, 25, 31, 32, 33, 40, 63, 64, 100, 300};
    for (const size_t length : lengths) SetAndRelease(members, length);
    for (auto at = std::rbegin(lengths); at != std::rend(lengths); ++at) SetAndRelease(members, *at);
    // A member replaced in place of its old text, longer and shorter.
    char* member = nullptr;
    for (const size_t length : {3u, 200u, 5u, 40u, 0u}) {
        const std::string text(length, 'x');
        ReplaceFieldText(member, text.c_str(), length);
        EXPECT_STREQ(member, text.c_str());
    }
    ReleaseFieldString(member);
    EXPECT_EQ(member, nullptr);
}
