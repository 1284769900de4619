#include "messages/peripheral/kvq/kvq_task_init.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "platform/byte_order.h"

namespace kvq_task_init_test_local {

std::vector<uint8_t> Record(int32_t trailingCount) {
    std::vector<uint8_t> fixed(kKVQTaskInitFixedSize);
    for (size_t i = 0; i < fixed.size(); ++i) fixed[i] = static_cast<uint8_t>(i);
    platform::StoreU32(fixed.data() + kKVQTaskInitTrailingCountOffset, static_cast<uint32_t>(trailingCount));
    // the handler's record points at its trailing bytes here; the copy never keeps that address
    std::memset(fixed.data() + kKVQTaskInitTrailingPointerOffset, 0xAB, 4);
    return fixed;
}

TEST(KVQTaskInitMsgTest, HoldsTheFixedPartAndTheTrailingBytesByOffset) {
    std::vector<uint8_t> ecc(100);
    for (size_t i = 0; i < ecc.size(); ++i) ecc[i] = static_cast<uint8_t>(200 - i);
    // A count beyond the trailing bytes the record has is refused: no trailing bytes are kept.
    const struct {
        int32_t count;
        int32_t size;
    } cases[] = {{0, 696}, {100, 796}, {-5, 696}, {101, 696}, {0x7FFFFFFF, 696}};
    for (const auto& c : cases) {
        const std::vector<uint8_t> fixed = Record(c.count);
        KVQTaskInitMsg msg(fixed.data(), ecc.data(), ecc.size());
        ASSERT_EQ(msg.GetMessageSize(), c.size) << c.count;
        EXPECT_EQ(std::memcmp(msg.GetData(), fixed.data(), kKVQTaskInitTrailingCountOffset), 0);
        EXPECT_EQ(platform::LoadU32(msg.GetData() + kKVQTaskInitTrailingCountOffset),
                  static_cast<uint32_t>(c.size - 696));
        EXPECT_EQ(platform::LoadU32(msg.GetData() + kKVQTaskInitTrailingPointerOffset), 0u);
        int32_t count = -1;
        const uint8_t* trailing = msg.GetTrailing(count);
        EXPECT_EQ(count, c.size - 696);
        EXPECT_EQ(trailing, msg.GetData() + 696);
        if (count > 0) {
            EXPECT_EQ(std::memcmp(trailing, ecc.data(), 100), 0);
        }
    }
    KVQTaskInitMsg empty;
    EXPECT_EQ(empty.GetMessageSize(), 0);
    EXPECT_EQ(empty.GetData(), nullptr);
}

TEST(KVQTaskInitMsgTest, DescribesItsMembersInOrder) {
    const std::vector<uint8_t> fixed = Record(0);
    KVQTaskInitMsg msg(fixed.data(), nullptr, 0);
    msg.MakeFieldTable(1);
    const auto& entries = msg.GetClassInfo()->members.entries;
    ASSERT_GE(entries.size(), 5u);
    const uint16_t codes[] = {FT_OBJECT_LINK, FT_COUNT, FT_CAPACITY, FT_ELEMENT_SIZE, FT_TYPED_BLOCK};
    const char* names[] = {"m_MessageList", "m_MessageSize", "m_MessageMaxSize", "m_ElementSize", "m_Data"};
    const size_t first = entries.size() - 5;
    for (size_t i = 0; i < 5; ++i) {
        EXPECT_EQ(entries[first + i].typeCode, codes[i]);
        EXPECT_EQ(entries[first + i].name, names[i]);
    }
    msg.ClearFieldTables();
}

}  // namespace kvq_task_init_test_local
