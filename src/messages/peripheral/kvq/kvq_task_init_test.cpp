/*
 * Checks how a task-init record is laid out, stored and read back. One test copies hand-made fixed
 * parts with trailing bytes and varies the count field; another looks at the field table the
 * message describes itself with. The last takes the whole path: a KVQMsg becomes a
 * KVQTaskInitRecord, which is written out as fixed bytes, stored in a KVQTaskInitMsg and read into
 * a second record. Offsets are spelled out as plain numbers there, so a shift in the layout shows
 * up as a failed comparison.
 */
#include "messages/peripheral/kvq/kvq_task_init.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "messages/peripheral/kvq/kvq_catalogue.h"
#include "messages/peripheral/kvq/kvq_msg.h"
#include "platform/byte_order.h"

namespace kvq_task_init_test_local {

// Builds a fixed part whose bytes count upwards (byte 300 holds 44), so a block copied from the
// wrong offset would differ. The count and pointer fields are then overwritten, which is why they
// are compared separately from the bytes before them.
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
    // The limit is the 100 bytes passed in: a count of 100 gives 696 + 100 = 796, while 101 is one
    // too many and leaves the fixed 696. Negative and huge counts end the same way.
    for (const auto& c : cases) {
        const std::vector<uint8_t> fixed = Record(c.count);
        KVQTaskInitMsg msg(fixed.data(), ecc.data(), ecc.size());
        ASSERT_EQ(msg.GetMessageSize(), c.size) << c.count;
        EXPECT_EQ(std::memcmp(msg.GetData(), fixed.data(), kKVQTaskInitTrailingCountOffset), 0);
        // The stored count is the number of bytes kept, not the number asked for, so 101 reads
        // back as 0.
        EXPECT_EQ(platform::LoadU32(msg.GetData() + kKVQTaskInitTrailingCountOffset),
                  static_cast<uint32_t>(c.size - 696));
        EXPECT_EQ(platform::LoadU32(msg.GetData() + kKVQTaskInitTrailingPointerOffset), 0u);
        int32_t count = -1;
        const uint8_t* trailing = msg.GetTrailing(count);
        EXPECT_EQ(count, c.size - 696);
        // The trailing address is just past the fixed part even when the count is 0, so callers
        // must go by the count, not by a null test.
        EXPECT_EQ(trailing, msg.GetData() + 696);
        if (count > 0) {
            EXPECT_EQ(std::memcmp(trailing, ecc.data(), 100), 0);
        }
    }
    // A default-constructed message has no buffer at all, which differs from a record with no
    // trailing bytes, whose size is 696.
    KVQTaskInitMsg empty;
    EXPECT_EQ(empty.GetMessageSize(), 0);
    EXPECT_EQ(empty.GetData(), nullptr);
}

TEST(KVQTaskInitMsgTest, DescribesItsMembersInOrder) {
    const std::vector<uint8_t> fixed = Record(0);
    KVQTaskInitMsg msg(fixed.data(), nullptr, 0);
    // The table has to be made before GetClassInfo is read here, and it is cleared only after the
    // last use of the entries reference.
    msg.MakeFieldTable(1);
    const auto& entries = msg.GetClassInfo()->members.entries;
    // The sizes are unsigned, so with fewer than five entries the subtraction below would wrap
    // round; the assertion stops the test first. Only the last five entries are checked, so others
    // may come before them.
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

// A TASK_INIT_REQ becomes the record at its documented offsets; the stored object reads it back whole.
TEST(KVQTaskInitRecordTest, IsWrittenAtItsOffsetsAndReadBack) {
    KVQMsg m(KVQ_TASK_INIT_REQ);
    m.SetInt(KVQField::InvokeID, 11);
    m.SetInt(KVQField::ClientInvokeID, 12);
    // The three parts land in consecutive words at offsets 20, 24 and 28. The task ID itself is
    // not set, and its words at 8, 12 and 16 are expected to be -1.
    m.SetTaskID(KVQField::PreviousHZXTaskID, KVQTaskID{5, 100, 2});
    m.SetInt(KVQField::MRDID, 6);
    m.SetInt(KVQField::AgentID, 4001);
    m.SetInt(KVQField::SkillGroupID, 6001);
    m.SetInt(KVQField::ServiceID, -1);
    m.SetInt(KVQField::Paused, 1);
    m.SetInt(KVQField::TaskState, 2);
    m.SetInt(KVQField::OfferDuration, 3);
    m.SetInt(KVQField::BeginDuration, 4);
    m.SetInt(KVQField::InterruptDuration, 5);
    m.SetInt(KVQField::PauseDuration, 6);
    m.SetInt(KVQField::WrapupDuration, 7);
    m.SetInt(KVQField::SessionID, 31);
    m.SetText(KVQField::ScriptSelector, std::string(50, 's'));  // cut to 40
    m.SetText(KVQField::ApplicationString1, "one");
    m.SetText(KVQField::ApplicationString2, "two");
    m.SetText(KVQField::CallVariable10, "ten");
    m.SetUniqueInstanceID(std::string(70, 'u'));  // cut to 63
    const uint8_t ecc[] = {1, 2, 3};
    m.SetECC(3, ecc);
    const KVQTaskInitRecord record = KVQTaskInitRecord::FromMessage(m);
    uint8_t fixed[kKVQTaskInitFixedSize];
    // The non-zero fill exposes any byte WriteFixed leaves untouched, the padding included.
    std::memset(fixed, 0xEE, sizeof fixed);
    record.WriteFixed(fixed);
    const auto word = [&](size_t offset) { return static_cast<int32_t>(platform::LoadU32(fixed + offset)); };
    const std::vector<std::pair<size_t, int32_t>> words = {
        {0, 1},   {4, 103}, {8, -1},  {12, -1},    {16, -1},    {20, 5},   {24, 100}, {28, 2},
        {32, 6},  {36, 11}, {40, 12}, {108, 4001}, {112, 6001}, {116, -1}, {120, 1},  {124, 2},
        {128, 3}, {132, 4}, {136, 5}, {140, 6},    {144, 7},    {148, 31}, {688, 3},  {692, 0}};
    for (const auto& [offset, value] : words) EXPECT_EQ(word(offset), value) << offset;
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(fixed + 44)), std::string(63, 'u'));
    // The text field runs from 152 to 192, 40 characters and a terminator, so the next one starts
    // at 193.
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(fixed + 152)), std::string(40, 's'));
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(fixed + 193)), "one");
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(fixed + 234)), "two");
    // The call variables take 41 bytes each from offset 275. The tenth starts at 275 + 369 = 644
    // and ends at 685, where three padding bytes align the count at 688.
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(fixed + 275 + 9 * 41)), "ten");
    EXPECT_EQ(fixed[685] | fixed[686] | fixed[687], 0);  // padding

    KVQTaskInitMsg stored(record);
    // 696 fixed bytes and the 3 ECC bytes.
    ASSERT_EQ(stored.GetMessageSize(), 699);
    EXPECT_EQ(std::memcmp(stored.GetData(), fixed, sizeof fixed), 0);
    KVQTaskInitRecord back;
    ASSERT_TRUE(KVQTaskInitRecord::Read(stored, &back));
    EXPECT_EQ(back.request, 1);
    EXPECT_EQ(back.previousTaskID.routerCallKey, 100);
    EXPECT_EQ(back.taskID.day, -1);
    EXPECT_EQ(back.wrapupDuration, 7);
    EXPECT_EQ(back.uniqueInstanceID, std::string(63, 'u'));
    EXPECT_EQ(std::string(back.callVariables[9]), "ten");
    ASSERT_EQ(back.eccSize, 3);
    EXPECT_EQ(std::memcmp(back.ecc, ecc, 3), 0);
    // Read reports failure on a message without data instead of handing back a record.
    EXPECT_FALSE(KVQTaskInitRecord::Read(KVQTaskInitMsg(), &back));
}

}  // namespace kvq_task_init_test_local
