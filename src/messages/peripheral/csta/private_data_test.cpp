/*
 * Checks the private-data areas, the switch data items, the call variables and the device-id
 * helpers with GoogleTest. Most cases are tables of input and expected result run through one
 * loop, while the item tests build a real index in area 1 with the append function. Outputs are
 * often filled with a marker first, so a test can tell a byte that was written or cleared from one
 * that was left alone. Where a refusal is traced, some tests also look for the trace text through
 * the shared fixture.
 */
#include "messages/peripheral/csta/private_data.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "foundation/lnq/lnq_test_support.h"
#include "messages/peripheral/csta/csta_image.h"

namespace private_data_test_local {

using PrivateDataTest = lnq_test::LnqTest;

// One append and the state it must leave. The steps run on one area in order, so each offset is
// the used length left by the step before.
struct AppendStep {
    size_t capacity;
    size_t length;  // bytes appended (0 is allowed)
    int32_t offset;
    uint16_t usedAfter;
};

// Covers the rounding, the exact fill and the first refused byte for both area sizes, then reading
// back within the used length.
TEST_F(PrivateDataTest, AppendsAndReservationsRoundToFourAndStopAtTheCapacity) {
    // Used length by step: 1 byte counts as 4, 6 more count as 8 and give 12, 0 adds nothing, 2860
    // fills the area to 2872, and one byte more is refused without changing it.
    const std::vector<AppendStep> steps = {
        {kPrivateArea2Size, 1, 0, 4},        {kPrivateArea2Size, 6, 4, 12},    {kPrivateArea2Size, 0, 12, 12},
        {kPrivateArea2Size, 2860, 12, 2872}, {kPrivateArea2Size, 1, -1, 2872},
    };
    // The 0xAB fill makes a pad byte recognisable: it must still be there after the appends, where
    // the source would have put 0x5A.
    std::vector<uint8_t> area(kPrivateArea2Size, 0xAB);
    InitPrivateData(area.data());
    std::vector<uint8_t> source(3000, 0x5A);
    for (const AppendStep& step : steps) {
        // A start value that is no multiple of 4, so an unwritten output would show. The refused
        // last step must set it as well.
        size_t rounded = 99;
        EXPECT_EQ(AppendPrivateDataEx(area.data(), source.data(), step.length, step.capacity, &rounded),
                  step.offset)
            << step.length;
        EXPECT_EQ(rounded, RoundPrivateData(step.length));
        EXPECT_EQ(PrivateDataLength(area.data()), step.usedAfter);
    }
    // pad bytes are not written
    EXPECT_EQ(area[kPrivateDataHeaderSize + 1], 0xAB);

    struct Reserve {
        size_t length;
        uint16_t used;
    };
    // 2747 is the one length here that needs rounding, to 2748; 2872 takes the whole area.
    for (const Reserve& r : {Reserve{2808, 2808}, Reserve{2747, 2748}, Reserve{2872, 2872}}) {
        InitPrivateData(area.data());
        EXPECT_EQ(ReservePrivateData(area.data(), r.length, kPrivateArea2Size),
                  PrivateDataAt(area.data(), 0));
        EXPECT_EQ(PrivateDataLength(area.data()), r.used);
    }
    InitPrivateData(area.data());
    // One byte over the limit gives null and must leave the used length at 0.
    EXPECT_EQ(ReservePrivateData(area.data(), 2873, kPrivateArea2Size), nullptr);
    EXPECT_EQ(PrivateDataLength(area.data()), 0);

    // area 1 may be filled whole although 990 is no multiple of 4
    std::vector<uint8_t> area1(kPrivateArea1Size, 0);
    // 990 rounds to 992, which is cut back to the 990 data bytes the area has.
    EXPECT_EQ(AppendPrivateData(area1.data(), source.data(), 990, kPrivateArea1Size), 0);
    EXPECT_EQ(PrivateDataLength(area1.data()), 990);
    InitPrivateData(area1.data());
    EXPECT_EQ(AppendPrivateData(area1.data(), source.data(), 991, kPrivateArea1Size), -1);

    uint8_t out[8];
    InitPrivateData(area.data());
    AppendPrivateData(area.data(), "abcdefgh", 8, kPrivateArea2Size);
    EXPECT_EQ(ReadPrivateData(area.data(), 4, out, 4), 1);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(out), 4), "efgh");
    // Offset 5 plus 4 bytes ends at 9, past the 8 used.
    EXPECT_EQ(ReadPrivateData(area.data(), 5, out, 4), 0);
}

// Holds an image whose area 1 starts empty; each test appends its items first and the index after
// them, because the index needs the offsets the appends return.
class ItemsTest : public lnq_test::LnqTest {
  protected:
    void SetUp() override {
        LnqTest::SetUp();
        std::memset(image.bytes, 0, sizeof image.bytes);
        InitPrivateData(image.Area1());
    }
    // Returns the block's data offset, which goes straight into an index or a descriptor.
    int32_t Append(const std::vector<uint8_t>& bytes) {
        return AppendPrivateData(image.Area1(), bytes.data(), bytes.size(), kPrivateArea1Size);
    }
    // Writes the tag low byte first, as LoadU16 reads it back in the tests. The length leaves out
    // the 4 header bytes and fits one byte: 140 for the largest item used, of 144.
    static std::vector<uint8_t> Item(uint16_t tag, size_t size, uint8_t fill) {
        std::vector<uint8_t> item(size, fill);
        item[0] = static_cast<uint8_t>(tag);
        item[1] = static_cast<uint8_t>(tag >> 8);
        item[2] = static_cast<uint8_t>(size - 4);
        item[3] = 0;
        return item;
    }
    // The arguments follow the reader's index order: user-entered code, user-to-user data,
    // look-ahead interflow. This differs from the order of the reader's output parameters.
    static std::vector<uint8_t> Index(int32_t a, int32_t b, int32_t c) {
        std::vector<uint8_t> index(12);
        platform::StoreU32(index.data(), static_cast<uint32_t>(a));
        platform::StoreU32(index.data() + 4, static_cast<uint32_t>(b));
        platform::StoreU32(index.data() + 8, static_cast<uint32_t>(c));
        return index;
    }
    CSTAImage image;
    uint8_t lai[kLookAheadInterflowItemSize];
    uint8_t uec[kUserEnteredCodeItemSize];
    uint8_t uui[kUserToUserDataItemSize];
};

// The code takes 38 bytes, rounded to 40, so the interflow item starts at 40 and the index at 88,
// with 100 bytes used in the end.
TEST_F(ItemsTest, PresentItemsAreCopiedAbsentOnesStayZero) {
    const int32_t code = Append(Item(2, kUserEnteredCodeItemSize, 0x11));
    const int32_t interflow = Append(Item(123, kLookAheadInterflowItemSize, 0x33));
    const int32_t index = Append(Index(code, -1, interflow));
    // The marker shows that an absent item's output is really cleared, not just left as it was.
    std::memset(uui, 0x77, sizeof uui);
    EXPECT_EQ(ReadPrivateDataItems(image.bytes, {100, index}, lai, uec, uui), 1);
    EXPECT_EQ(platform::LoadU16(uec), 2);
    // The last byte of the 38-byte item, so the copy must have covered its full size; index 47
    // does the same for the interflow item.
    EXPECT_EQ(uec[37], 0x11);
    EXPECT_EQ(platform::LoadU16(lai), 123);
    EXPECT_EQ(lai[47], 0x33);
    EXPECT_EQ(std::vector<uint8_t>(uui, uui + sizeof uui), std::vector<uint8_t>(sizeof uui, 0));

    std::memset(uec, 0x77, sizeof uec);
    // A total length of 0 means no items: the valid index is not followed, the output is cleared,
    // and the result is still 1.
    EXPECT_EQ(ReadPrivateDataItems(image.bytes, {0, index}, lai, uec, uui), 1);
    EXPECT_EQ(std::vector<uint8_t>(uec, uec + sizeof uec), std::vector<uint8_t>(sizeof uec, 0));
}

// The index starts at 40 and the used length is 52. Item 1 would end at 144 and item 2 at 948, so
// both are refused, while item 0 is still copied.
TEST_F(ItemsTest, AnIndexOrItemOutsideTheUsedLengthIsRefused) {
    const int32_t code = Append(Item(2, kUserEnteredCodeItemSize, 0x11));
    // a user-to-user item would need 144 bytes from offset 0: only 40 are in use before the index
    const int32_t index = Append(Index(code, 0, 900));
    EXPECT_EQ(ReadPrivateDataItems(image.bytes, {100, index}, lai, uec, uui), 0);
    EXPECT_EQ(uec[37], 0x11);
    EXPECT_EQ(uui[0], 0);
    EXPECT_EQ(lai[0], 0);
    EXPECT_TRUE(Traced("ReadPrivateDataItems - item 1 at offset 0"));

    // A negative index offset, one whose 12 bytes would end at 56 instead of 52, and one far
    // outside the area. The user-entered code left by the call before must be cleared each time.
    for (int32_t offset : {-4, index + 4, 2000}) {
        EXPECT_EQ(ReadPrivateDataItems(image.bytes, {100, offset}, lai, uec, uui), 0) << offset;
        EXPECT_EQ(uec[0], 0);
    }
}

// The missing NUL in the first field must not let its text run on into the second.
TEST(CallVariablesTest, CopiesAtMostFortyCharactersAndEmptiesWithoutASource) {
    uint8_t source[kCallVariablesSize] = {};
    std::memset(source, 'x', kCallVariableSize);  // PV1: 41 characters, no NUL
    std::memcpy(source + kCallVariableSize, "short", 6);
    uint8_t target[kCallVariablesSize];
    // The marker ensures that the zeros found below were written by the function.
    std::memset(target, 'z', sizeof target);
    CopyCallVariables(target, source);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(target)), std::string(40, 'x'));
    EXPECT_EQ(std::string(reinterpret_cast<char*>(target + kCallVariableSize)), "short");
    // The tenth field has an empty source, so its first byte must have become the NUL.
    EXPECT_EQ(target[9 * kCallVariableSize], 0);
    CopyCallVariables(target, nullptr);
    for (size_t i = 0; i < kCallVariableCount; ++i) EXPECT_EQ(target[i * kCallVariableSize], 0);
}

// An expected empty text differs from null: ".5" does write an empty instrument, while null means
// the output keeps its marker.
struct SplitCase {
    std::string id;
    int result;
    const char* instrument;  // null: untouched
    const char* extension;
    const char* line;
    const char* device;
};

TEST_F(PrivateDataTest, DeviceIdsSplitIntoTheirParts) {
    // These strings must outlive the table, which keeps pointers into them.
    const std::string id63(63, '9');
    const std::string line39(39, 'l');
    const std::vector<SplitCase> cases = {
        {"1001.22.3", 0, "1001", "22", "3", "22"},
        {"1001", 0, "1001", nullptr, nullptr, "1001"},
        {"1001.22", 0, "1001", "22", nullptr, "22"},
        // Dots past the second belong to the line.
        {"1001.22.3.4", 0, "1001", "22", "3.4", "22"},
        {".5", 0, "", "5", nullptr, "5"},
        {"", 0, "", nullptr, nullptr, ""},
        {"1.123456789012345", 0, "1", "123456789012345", nullptr, "123456789012345"},
        {"1.123456789012345.7", 0, "1", "123456789012345", "7", "123456789012345"},
        {"1.1234567890123456", -3, "1", nullptr, nullptr, nullptr},
        {"1.1234567890123456.7", -3, "1", nullptr, nullptr, nullptr},
        {"1.2." + std::string(40, 'l'), -4, "1", "2", nullptr, nullptr},
        {"1.2." + line39, 0, "1", "2", line39.c_str(), "2"},
        {id63, 0, id63.c_str(), nullptr, nullptr, id63.c_str()},
        {id63 + "9", -1, nullptr, nullptr, nullptr, nullptr},
    };
    for (const SplitCase& c : cases) {
        // The "-" marker stays in each output that the call does not write, which shows how far a
        // refused split got.
        char instrument[64] = "-", extension[64] = "-", line[64] = "-", device[64] = "-";
        EXPECT_EQ(DisassembleDeviceID(c.id.c_str(), instrument, extension, line, device), c.result) << c.id;
        EXPECT_STREQ(instrument, c.instrument != nullptr ? c.instrument : "-") << c.id;
        EXPECT_STREQ(extension, c.extension != nullptr ? c.extension : "-") << c.id;
        EXPECT_STREQ(line, c.line != nullptr ? c.line : "-") << c.id;
        EXPECT_STREQ(device, c.device != nullptr ? c.device : "-") << c.id;
    }
    EXPECT_TRUE(
        Traced("QVOLIB: DisassembleDeviceID(1.1234567890123456,...) WARNING: Extension component length of "
               "16 exceeds maximum of 15"));
    EXPECT_TRUE(Traced("ERROR: fullDevIDp length of 64 exceeds maximum of 63 - Not disassembling"));
    // Null outputs are skipped, and the id is still accepted.
    EXPECT_EQ(DisassembleDeviceID("5.6", nullptr, nullptr, nullptr, nullptr), 0);
}

// The id is the destination's text after the call, also on a failure, when it holds the parts
// accepted so far.
struct AssembleCase {
    const char* instrument;
    const char* extension;
    const char* line;
    int result;
    std::string id;  // "-": untouched
};

// Besides complete ids, the table covers an extension equal to the instrument, which ends the id
// before the line, and sums that pass 63 characters although each part is short enough: 60 + 1 + 4
// for the extension, 62 + 1 + 1 for the line.
TEST_F(PrivateDataTest, DeviceIdsAreAssembledFromTheirParts) {
    const std::string long64(64, 'i');
    const std::string long60(60, 'i');
    const std::string line40(40, 'l');
    const std::vector<AssembleCase> cases = {
        {"1001", "22", "7", 0, "1001.22.7"},
        {"1001", "1001", "7", 0, "1001"},
        {"1001", "22", "", 0, "1001.22"},
        {"1001", nullptr, "7", 0, "1001"},
        {"", "22", "7", 0, "-"},
        {nullptr, "22", "7", 0, "-"},
        {long64.c_str(), "22", nullptr, -2, "-"},
        {"1001", "1234567890123456", nullptr, -4, "1001"},
        {long60.c_str(), "1234", nullptr, -5, long60},
        {"1001", "22", line40.c_str(), -6, "1001.22"},
        {long60.c_str(), "2", "3", -7, long60 + ".2"},
    };
    for (const AssembleCase& c : cases) {
        // The marker shows that an absent, empty or overlong instrument leaves the destination
        // untouched.
        char id[64] = "-";
        EXPECT_EQ(AssembleDeviceID(c.instrument, c.extension, c.line, id), c.result) << c.id;
        EXPECT_EQ(std::string(id), c.id);
    }
    EXPECT_EQ(AssembleDeviceID("1", "2", "3", nullptr), -1);
    // The absent line appears in the trace as "(NULL)", not as a null pointer given to the format.
    EXPECT_TRUE(
        Traced("QVOLIB: AssembleDeviceID(1001,1234567890123456,(NULL)) - ERROR: Extension component length "
               "of 16 exceeds maximum of 16"));
    EXPECT_TRUE(Traced("- ERROR: Can't fit component (line)"));
}

}  // namespace private_data_test_local
