/*
 * Tests the functions that check, parse, build, filter, walk and copy bindata images, and the
 * cursor beneath them that reads and writes single items. Input comes from ecc_test::Image, which
 * lays out bytes by hand, so a fault in the builder cannot hide a matching one in the parser.
 * Several tests run a table of cases, each under its own SCOPED_TRACE name, and others feed the
 * output of one function to another to show that they agree on the layout. Expected results are
 * written as plain numbers; their meanings are in ECC_ERROR_LIST.
 */
#include "messages/central/ecc/bindata.h"

#include <gtest/gtest.h>

#include <cstring>

#include "foundation/lnq/lnq_test_support.h"
#include "messages/central/ecc/ecc_test_support.h"

namespace ecc {
namespace {

using ecc_test::Image;

// GoogleTest makes a new fixture for each test, so both lists start empty in every test but carry
// over between the cases of a loop inside one.
class BindataTest : public lnq_test::LnqTest {
  protected:
    ParseBindataBase parser;
    ScalarList scalars;
    ArrayList arrays;
};

// A well-formed image of exactly `size` bytes: scalars of id 1.. with 'v' values, the last one padded so
// that the image ends at size.
Image ImageOfSize(int32_t size) {
    // Each filler scalar takes 4 + 200 + 1 = 205 bytes. For 2000 the loop adds nine (1845 bytes)
    // and leaves 155, so the last scalar has 150 characters and the image holds ten entries.
    Image image;
    int32_t id = 1;
    while (size - image.size() > 205) image.Scalar(id++, std::string(200, 'v'));
    // The 5 bytes taken off are the id and the NUL. The remainder must be at least 5, or the
    // length goes negative and the cast turns it into a huge one; 207 would leave 2.
    image.Scalar(id, std::string(static_cast<size_t>(size - image.size() - 5), 'w'));
    return image;
}

// One image with the results expected of both checker and parser. A size of -1 is taken as the
// marker for the image's own size, so the negative-size case passes -7 instead.
struct StructureCase {
    const char* name;
    Image image;
    int32_t size;  // -1: the image's own size
    int32_t check;
    int32_t parse;
    size_t keptScalars;
    size_t keptArrays;
    const char* trace;  // expected in the traces, or null
};

TEST_F(BindataTest, CheckerAndParserAgreeOnTheStructureRules) {
    // These two lengths stand on either side of kMaxValueLength. An overlong value is not a format
    // error: both functions still return 0, but the parser drops the entry, and for an array the
    // whole entry even when only one value is too long. Scalar 3 behind them is still kept.
    const std::string v210(210, 'x');
    const std::string v211(211, 'x');
    const StructureCase cases[] = {
        {"empty", Image(), -1, 0, 0, 0, 0, nullptr},
        {"exactly 2000 bytes", ImageOfSize(2000), -1, 0, 0, 10, 0, nullptr},
        {"2001 bytes", ImageOfSize(2001), -1, -4, -4, 0, 0,
         "This is larger than the maximum supported BINDATA size of 2000"},
        {"negative size", Image().Scalar(1, "a"), -1 * 7, -4, -4, 0, 0, nullptr},
        {"three bytes", Image().Byte(1).Byte(0).Byte(0), -1, -5, -5, 0, 0,
         "The format of the data in the bindata is not correct"},
        {"scalar value without its NUL", Image().Scalar(1, "ok").I32(2).Raw("abc"), -1, -5, -5, 0, 0,
         "Bindata size: 14  Bindata data (in hex):"},
        {"array without its count byte", Image().I32(0xFFFFFFFE), -1, -5, -5, 0, 0, nullptr},
        {"array with fewer values than its count", Image().I32(0xFFFFFFFE).Byte(3).Text("a").Text("b"), -1,
         -5, -5, 0, 0, nullptr},
        {"array with count 0", Image().Scalar(1, "a").Array(2, {}), -1, 0, 0, 1, 0,
         "The index for an expanded call variable array element is less than 0.  The index = -1."},
        {"deleted entries",
         Image().I32(0x7FFFFFFF).Text("gone").I32(0x80000000).Byte(1).Text("gone").Scalar(3, "kept"), -1, 0,
         0, 1, 0, nullptr},
        {"value of 210 characters", Image().Scalar(1, v210).Array(2, {"a", v210}), -1, 0, 0, 1, 1, nullptr},
        {"value of 211 characters", Image().Scalar(1, v211).Array(2, {"a", v211}).Scalar(3, "c"), -1, 0, 0, 1,
         0,
         "The length of an expanded call context variable is invalid. The length = 211.  The maximum allowed "
         "length "
         "= 210"},
    };
    for (const StructureCase& c : cases) {
        SCOPED_TRACE(c.name);
        int32_t size = c.size == -1 ? c.image.size() : c.size;
        EXPECT_EQ(CheckECCBindata(size, c.image.data()), c.check);
        // The stale entry shows that the parser empties the caller's list, on failure too: the
        // failing cases expect 0 scalars, not 1. It must be added before each parse.
        scalars.push_back({99, "stale"});
        EXPECT_EQ(parser.ParseECCBindata(c.image.data(), size, scalars, arrays), c.parse);
        EXPECT_EQ(scalars.size(), c.keptScalars);
        EXPECT_EQ(arrays.size(), c.keptArrays);
        if (c.trace) {
            EXPECT_TRUE(Traced(c.trace));
        }
    }
}

TEST_F(BindataTest, ParserKeepsValuesInIndexOrder) {
    // The array stands between two scalars on purpose: the parser sorts entries into two lists, so
    // order is kept within each kind but not between them. Empty values are kept as values.
    Image image = Image().Scalar(5, "ab").Array(7, {"x", "", "zz"}).Scalar(6, "");
    ASSERT_EQ(parser.ParseECCBindata(image.data(), image.size(), scalars, arrays), 0);
    ASSERT_EQ(scalars.size(), 2u);
    EXPECT_EQ(scalars[0].ExpandedCallVariableID, 5);
    EXPECT_EQ(scalars[0].value, "ab");
    EXPECT_EQ(scalars[1].ExpandedCallVariableID, 6);
    EXPECT_EQ(scalars[1].value, "");
    ASSERT_EQ(arrays.size(), 1u);
    EXPECT_EQ(arrays[0].ExpandedCallVariableID, 7);
    EXPECT_EQ(arrays[0].values, (std::vector<std::string>{"x", "", "zz"}));
}

TEST_F(BindataTest, BuilderWritesScalarsThenArraysInTheImageLayout) {
    scalars = {{5, "ab"}, {6, ""}};
    arrays = {{7, {"x", ""}}};
    uint8_t out[kMaxBindataSize];
    int32_t size = -1;
    ASSERT_EQ(BuildECCBindata(scalars, arrays, out, size), 0);
    // Written out as bytes to pin the layout: ids are little-endian, and an array stores its id
    // negated, so 7 becomes -7, which is F9 FF FF FF. The count byte follows the id.
    const std::vector<uint8_t> golden = {
        0x05, 0,    0,    0,    'a', 'b', 0,     // scalar 5 "ab"
        0x06, 0,    0,    0,    0,               // scalar 6 ""
        0xF9, 0xFF, 0xFF, 0xFF, 2,   'x', 0, 0,  // array 7: two values "x", ""
    };
    EXPECT_EQ(std::vector<uint8_t>(out, out + size), golden);
}

// Lists to build from, with the result and image size expected. A cut build returns -12 but still
// reports the size of what was written.
struct BuildCase {
    const char* name;
    ScalarList scalars;
    ArrayList arrays;
    int32_t result;
    int32_t size;
};

TEST_F(BindataTest, BuilderCutsBeforeWhatWouldPass2000BytesAndStaysWellFormed) {
    // Ten scalars of 4 + 195 + 1 bytes take 2000 - 2 bytes with one of 4 + 193 + 1.
    ScalarList full;
    for (int32_t id = 1; id <= 9; ++id) full.push_back({id, std::string(195, 's')});
    full.push_back({10, std::string(193, 's')});
    ASSERT_EQ(9 * 200 + 198, 1998);
    ScalarList overFull = full;
    // This scalar needs 4 + 1 + 1 = 6 bytes, and 1998 + 6 passes 2000, so it is left out whole.
    overFull.push_back({11, "z"});
    // Arrays: after 1980 bytes of scalars an array of values of 5 characters: header 5, then 6 per value.
    ScalarList lead;
    for (int32_t id = 1; id <= 9; ++id) lead.push_back({id, std::string(195, 's')});
    lead.push_back({10, std::string(175, 's')});  // 1980 bytes
    // Empty values cost one byte each, so the limit of 255 values is reached long before 2000
    // bytes. Dropping the other 45 is not reported as a cut: the result stays 0.
    std::vector<std::string> many(300, "");
    const BuildCase cases[] = {
        {"1998 bytes fit", full, {}, 0, 1998},
        {"a further one-character scalar is cut", overFull, {}, -12, 1998},
        {"third array value would pass 2000",
         lead,
         {{20, {"aaaaa", "bbbbb", "ccccc"}}},
         -12,
         1980 + 5 + 6 + 6},
        {"array header does not fit", full, {{20, {"a"}}}, -12, 1998},
        {"an array carries at most 255 values", {}, {{20, many}}, 0, 5 + 255},
        {"ids the image cannot carry are left out",
         {{0, "a"}, {0x7FFFFFFF, "b"}, {3, "c"}},
         {{-4, {"d"}}},
         0,
         6},
    };
    for (const BuildCase& c : cases) {
        SCOPED_TRACE(c.name);
        uint8_t out[kMaxBindataSize];
        int32_t size = -1;
        EXPECT_EQ(BuildECCBindata(c.scalars, c.arrays, out, size), c.result);
        EXPECT_EQ(size, c.size);
        // Whatever was cut, the image must still pass the checker and parse again.
        EXPECT_EQ(CheckECCBindata(size, out), 0);
        ScalarList s;
        ArrayList a;
        ASSERT_EQ(parser.ParseECCBindata(out, size, s, a), 0);
        if (!a.empty() && std::string(c.name) == "third array value would pass 2000") {
            EXPECT_EQ(a.back().values, (std::vector<std::string>{"aaaaa", "bbbbb"}));
            // The count byte comes after the 4-byte id that starts at 1980. It must give the two
            // values written (1980 + 5 + 12 = 1997 bytes), not the three requested, or the image
            // would end before its count is met.
            EXPECT_EQ(out[1980 + 4], 2);
        }
        if (std::string(c.name) == "an array carries at most 255 values") {
            EXPECT_EQ(out[4], 255);
        }
    }
}

TEST_F(BindataTest, FilterMarksRefusedEntriesDeletedSoTheParserSkipsThem) {
    Image image = Image().Scalar(5, "ab").Array(7, {"x"}).Scalar(8, "c");
    std::vector<int32_t> seen;
    ASSERT_EQ(FilterECCBindata(image.bytes.data(), image.size(),
                               [&](int32_t id) {
                                   // The callback gets the array's id as 7, not in its stored
                                   // negated form, and sees every entry whether kept or refused.
                                   seen.push_back(id);
                                   return id == 8;
                               }),
              0);
    EXPECT_EQ(seen, (std::vector<int32_t>{5, 7, 8}));
    // Refused entries keep their length and only their id is overwritten. The scalar's bytes 0 and
    // 3 are those of 0x7FFFFFFF; the array starts at offset 7, and its top byte 0x80 is that of
    // INT32_MIN.
    EXPECT_EQ(image.bytes[0], 0xFF);
    EXPECT_EQ(image.bytes[3], 0x7F);
    EXPECT_EQ(image.bytes[7 + 3], 0x80);
    ASSERT_EQ(parser.ParseECCBindata(image.data(), image.size(), scalars, arrays), 0);
    ASSERT_EQ(scalars.size(), 1u);
    EXPECT_EQ(scalars[0].ExpandedCallVariableID, 8);
    EXPECT_TRUE(arrays.empty());
}

TEST_F(BindataTest, WalkAndAppendRebuildTheSameImage) {
    Image image = Image().Scalar(5, "ab").Array(7, {"x", "", "yz"}).Scalar(9, "");
    uint8_t out[64];
    int32_t position = 0;
    std::vector<int32_t> entryLengths;
    ASSERT_EQ(WalkECCBindata(
                  image.size(), image.data(),
                  [&](int32_t id, int32_t index, int32_t count, const uint8_t* value, int32_t length) {
                      // The walk calls this once per value, and index > 0 marks a further value of
                      // an array whose id and count are already written.
                      return AppendBindataEntry(id, index > 0, count, length, value, position, out,
                                                sizeof(out));
                  },
                  [&](int32_t, const uint8_t*, int32_t length) {
                      entryLengths.push_back(length);
                      return true;
                  }),
              0);
    EXPECT_EQ(std::vector<uint8_t>(out, out + position), image.bytes);
    // Whole entries, id and NULs included: 4 + 2 + 1 for the scalar, 4 + 1 + 2 + 1 + 3 for the
    // array, and 4 + 1 for the empty scalar.
    EXPECT_EQ(entryLengths, (std::vector<int32_t>{7, 5 + 2 + 1 + 3, 5}));
    // A refusing callback ends the walk with -5; a cut entry is -5; too large is -4.
    EXPECT_EQ(WalkECCBindata(image.size(), image.data(), nullptr,
                             [](int32_t, const uint8_t*, int32_t) { return false; }),
              -5);
    EXPECT_EQ(WalkECCBindata(image.size() - 1, image.data(), nullptr, nullptr), -5);
    // The image has far fewer bytes than the size claimed, so this relies on the size being
    // refused before any data is read.
    EXPECT_EQ(WalkECCBindata(2001, image.data(), nullptr, nullptr), -4);
    // An appended entry that would pass the capacity writes nothing.
    int32_t at = 60;
    // The length 3 counts the NUL of "ab". With the id the entry needs 7 bytes and only 4 are left
    // of 64, so the position must not move.
    EXPECT_FALSE(
        AppendBindataEntry(3, false, 0, 3, reinterpret_cast<const uint8_t*>("ab"), at, out, sizeof(out)));
    EXPECT_EQ(at, 60);
}

TEST_F(BindataTest, CopyWithIDKeepsTheEntryKind) {
    Image scalar = Image().Scalar(5, "ab");
    Image array = Image().Array(7, {"x"});
    uint8_t out[32];
    int32_t position = 0;
    ASSERT_TRUE(CopyBindataEntryWithID(11, scalar.size(), scalar.data(), position, out, sizeof(out)));
    ASSERT_TRUE(CopyBindataEntryWithID(12, array.size(), array.data(), position, out, sizeof(out)));
    Image expected = Image().Scalar(11, "ab").Array(12, {"x"});
    EXPECT_EQ(std::vector<uint8_t>(out, out + position), expected.bytes);
    // The scalar entry takes 7 bytes and the capacity given leaves 6, one too few.
    EXPECT_FALSE(CopyBindataEntryWithID(13, scalar.size(), scalar.data(), position, out, position + 6));
}

TEST_F(BindataTest, CursorChecksRoomBeforeEveryItem) {
    uint8_t buffer[10] = {};
    BindataCursor writer(buffer, 10);
    writer.WriteInt32(-2).WriteText("abc");
    EXPECT_TRUE(writer.ok());
    EXPECT_EQ(writer.position(), 8);
    EXPECT_FALSE(writer.RoomForInt32());
    // Two bytes are left after 4 + 4: too few for an int32, just enough for one character and its
    // NUL.
    EXPECT_TRUE(writer.RoomForText(1));
    // A write without room changes neither the buffer position nor stays unnoticed: ok() turns
    // false and the position remains 8.
    writer.WriteInt32(1);
    EXPECT_FALSE(writer.ok());
    EXPECT_EQ(writer.position(), 8);

    BindataCursor reader(static_cast<const uint8_t*>(buffer), 8);
    int32_t id = 0;
    std::string text;
    reader.ReadInt32(id).ReadText(text);
    EXPECT_TRUE(reader.ok());
    EXPECT_EQ(id, -2);
    EXPECT_EQ(text, "abc");
    uint8_t byte = 7;
    reader.ReadByte(byte);
    EXPECT_FALSE(reader.ok());
    // A failed read leaves the caller's variable as it was.
    EXPECT_EQ(byte, 7);

    // A text without its NUL before the end, or longer than the caller's buffer, is not read.
    BindataCursor cut(static_cast<const uint8_t*>(buffer), 6);
    cut.ReadInt32(id).ReadText(text);
    EXPECT_FALSE(cut.ok());
    // The id was read, so the position is 4; the two bytes after it hold no NUL and are not
    // consumed.
    EXPECT_EQ(cut.position(), 4);
    BindataCursor small(static_cast<const uint8_t*>(buffer), 8);
    // "abc" needs four bytes with its NUL, one more than this buffer has.
    char two[3];
    small.ReadInt32(id).ReadText(two, sizeof(two));
    EXPECT_FALSE(small.ok());
}

}  // namespace
}  // namespace ecc
