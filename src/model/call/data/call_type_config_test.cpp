/*
 * Checks how call type entries are read out of a byte message and how pre-call flags are read out
 * of a private data area. Entry builds the bytes by hand, so the expected sizes and offsets do not
 * come from the reader under test. The entry tests hand the reader a cursor and an end pointer: an
 * accepted entry moves the cursor to the next one, a refused entry leaves it in place and is noted
 * in the RecordingReporter. The flag test uses no entries and depends on an area that was
 * initialised and filled first.
 */
#include "model/call/data/call_type_config.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

#include "config/decoders/config_rows_test_support.h"
#include "messages/peripheral/csta/private_data.h"
#include "platform/byte_order.h"

namespace call_type_config_test_local {

// Entries written by hand: id, threshold, type, two unread bytes, then the name's length, characters, NUL
// and zeros up to the next entry.
std::vector<uint8_t> Entry(int32_t id, int32_t threshold, int16_t type, const char* name) {
    // The filler stays visible in bytes 10 and 11, so a reader that took the type as four bytes
    // would not get the expected value.
    std::vector<uint8_t> bytes(12, 0xEE);
    platform::StoreU32(bytes.data(), static_cast<uint32_t>(id));
    platform::StoreU32(bytes.data() + 4, static_cast<uint32_t>(threshold));
    platform::StoreU16(bytes.data() + 8, static_cast<uint16_t>(type));
    const size_t n = std::strlen(name);
    bytes.push_back(static_cast<uint8_t>(n));
    bytes.push_back(static_cast<uint8_t>(n >> 8));
    // Length, name and NUL are padded together to a multiple of four: for "PR1ab", 2 + 5 + 1 = 8
    // bytes need no padding and the entry has 20, while one more character makes 9, padded to 12,
    // and gives 24.
    for (size_t i = 0; i < n; ++i) bytes.push_back(static_cast<uint8_t>(name[i]));
    while (bytes.size() < 12 + ((n + 6) & ~size_t{3})) bytes.push_back(0);
    return bytes;
}

TEST(CallTypeConfigItem, EntriesFollowEachOtherByTheirNamesLength) {
    const struct {
        const char* name;
        size_t size;
    } cases[] = {{"", 16}, {"PR1ab", 20}, {"PR1abc", 24}};
    std::vector<uint8_t> message;
    for (const auto& c : cases) {
        const std::vector<uint8_t> entry = Entry(7, 20, -2, c.name);
        EXPECT_EQ(entry.size(), c.size) << c.name;
        message.insert(message.end(), entry.begin(), entry.end());
    }
    config_rows_test::RecordingReporter reporter;
    const uint8_t* cursor = message.data();
    const uint8_t* end = message.data() + message.size();
    for (const auto& c : cases) {
        const uint8_t* before = cursor;
        // The operation, 3 here, is the caller's argument; the entry's bytes do not hold it.
        auto item = ReadCallTypeConfigItem(3, &cursor, end, 99, reporter);
        ASSERT_NE(item, nullptr) << c.name;
        EXPECT_EQ(static_cast<size_t>(cursor - before), c.size);
        EXPECT_EQ(item->GetOperation(), 3);
        EXPECT_EQ(item->GetCallTypeID(), 7);
        EXPECT_EQ(item->GetServiceLevelThreshold(), 20);
        EXPECT_EQ(item->GetServiceLevelType(), -2);
        EXPECT_STREQ(item->GetPeripheralName(), c.name);
    }
    EXPECT_EQ(cursor, end);
    EXPECT_TRUE(reporter.refusals.empty());
}

TEST(CallTypeConfigItem, AnEntryThatDoesNotFitIsRefused) {
    std::vector<uint8_t> entry = Entry(7, 20, 1, "PR1");
    config_rows_test::RecordingReporter reporter;
    // The whole entry has 20 bytes. The cuts leave nothing, an incomplete fixed part, half of the
    // name's length, and everything but the last padding byte; even that last one is refused.
    for (size_t cut : {size_t{0}, size_t{11}, size_t{13}, entry.size() - 1}) {
        const uint8_t* cursor = entry.data();
        EXPECT_EQ(ReadCallTypeConfigItem(1, &cursor, entry.data() + cut, 99, reporter), nullptr) << cut;
        EXPECT_EQ(cursor, entry.data()) << cut;
    }
    entry[12 + 2 + 3] = 'x';  // no NUL behind the name
    const uint8_t* cursor = entry.data();
    EXPECT_EQ(ReadCallTypeConfigItem(1, &cursor, entry.data() + entry.size(), 99, reporter), nullptr);
    // Four cuts and the overwritten NUL, all collected by the one reporter.
    EXPECT_EQ(reporter.refusals.size(), 5u);
    EXPECT_EQ(reporter.refusals.back().second, "string without its NUL");
    // A name length reaching far beyond the message.
    std::vector<uint8_t> huge = Entry(7, 20, 1, "");
    platform::StoreU16(huge.data() + 12, 0xFFFF);
    cursor = huge.data();
    EXPECT_EQ(ReadCallTypeConfigItem(1, &cursor, huge.data() + huge.size(), 99, reporter), nullptr);
}

// A message of entries: the first entry that does not fit is refused with everything behind it.
TEST(CallTypeConfigItem, AMessageStopsAtTheFirstEntryThatDoesNotFit) {
    std::vector<uint8_t> message = Entry(1, 10, 1, "PR1");
    const std::vector<uint8_t> second = Entry(2, 20, 2, "");
    message.insert(message.end(), second.begin(), second.end());
    config_rows_test::RecordingReporter reporter;
    std::vector<std::unique_ptr<CallTypeConfigItem>> items;
    const uint8_t* cursor = message.data();
    EXPECT_EQ(ReadCallTypeConfigItems(1, 2, &cursor, message.data() + message.size(), 99, reporter, &items),
              2);
    EXPECT_EQ(cursor, message.data() + message.size());
    // The count claims three entries and the second is cut: one entry read, the cursor stays at the cut one.
    items.clear();
    cursor = message.data();
    // The entries take 20 and 16 bytes, so 33 remain: the second keeps its 12 fixed bytes and one
    // byte of its length.
    const uint8_t* cut = message.data() + message.size() - 3;
    EXPECT_EQ(ReadCallTypeConfigItems(1, 3, &cursor, cut, 99, reporter, &items), 1);
    ASSERT_EQ(items.size(), 1u);
    EXPECT_EQ(items[0]->GetCallTypeID(), 1);
    EXPECT_EQ(cursor, message.data() + 20);
    // The cut entry is reported once, and the third claimed entry adds no refusal of its own.
    EXPECT_EQ(reporter.refusals.size(), 1u);
}

TEST(PreCallFlags, ReadByEventTypeOnlyForClientType5) {
    uint8_t area[kPrivateArea2Size] = {};
    InitPrivateData(area);
    uint8_t data[24] = {};
    // The longs hold 10 to 15, distinct from the flags' initial 0, 1 and 1, so a result shows
    // which long was read: 12 is the long at index 2.
    for (int i = 0; i < 6; ++i) platform::StoreU32(data + 4 * i, static_cast<uint32_t>(10 + i));
    ASSERT_GE(AppendPrivateData(area, data, sizeof data, sizeof area), 0);
    const struct {
        int32_t eventType, clientType, pre, cti, termination;
    } cases[] = {
        {57, 5, 12, 13, 14}, {63, 5, 1, 1, 13}, {66, 5, 1, 1, 15}, {59, 5, 0, 1, 1}, {57, 30, 0, 1, 1},
    };
    for (const auto& c : cases) {
        PreCallFlags flags;
        flags.ReadFromPrivateData(c.eventType, area, c.clientType);
        EXPECT_EQ(flags.GetPreCallFlag(), c.pre) << c.eventType << "/" << c.clientType;
        EXPECT_EQ(flags.GetCTICallFlag(), c.cti) << c.eventType;
        EXPECT_EQ(flags.GetTerminationCallFlag(), c.termination) << c.eventType;
    }
    // Longs beyond the area's used length leave their flags.
    InitPrivateData(area);
    // Twelve bytes cover indexes 0 to 2 only. Event 57 takes its pre-call flag from index 2, while
    // the other two flags would need indexes 3 and 4 and keep their initial 1.
    ASSERT_GE(AppendPrivateData(area, data, 12, sizeof area), 0);
    PreCallFlags shortArea;
    shortArea.ReadFromPrivateData(57, area, 5);
    EXPECT_EQ(shortArea.GetPreCallFlag(), 12);
    EXPECT_EQ(shortArea.GetCTICallFlag(), 1);
    EXPECT_EQ(shortArea.GetTerminationCallFlag(), 1);
    PreCallFlags none;
    none.ReadFromPrivateData(57, nullptr, 5);
    EXPECT_EQ(none.GetPreCallFlag(), 0);
}

}  // namespace call_type_config_test_local
