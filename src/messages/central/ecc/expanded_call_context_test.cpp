/*
 * Drives an ExpandedCallContext against a small definition table and checks both results and
 * traces. The fixture's Bindata helper is the main probe: it turns the context's current content
 * into comparable bytes, so a test can show that a refused call left nothing behind or that a
 * parse rebuilt the image. Expected images come from the Image builder, not from the context
 * itself. The definition table and the trace mask are process-wide, so the fixture resets both
 * around the tests, while each test gets its own context.
 */
#include "messages/central/ecc/expanded_call_context.h"

#include <gtest/gtest.h>

#include "foundation/lnq/lnq_test_support.h"
#include "messages/central/ecc/ecc_test_support.h"

namespace ecc {
namespace {

using ecc_test::Image;

// Definitions: 1 "Account" scalar of up to 300 characters, 2 "Items" array of up to 10 characters and 5
// elements, 3 "Code" scalar of up to 3 characters.
class ExpandedCallContextTest : public lnq_test::LnqTest {
  protected:
    // The table is static and outlives a single test, so it is emptied before the definitions are
    // added; a leftover id 1 would make AddVariable return ECC_ERROR_VARIABLE_EXISTS and end the
    // set-up. The arguments after the name are maximum length, maximum array size and the array
    // flag, so (2, "Items", 10, 5, 1) permits indexes 0 to 4.
    void SetUp() override {
        LnqTest::SetUp();
        ECCConfigManagement::DeleteAllVariables();
        ASSERT_EQ(ECCConfigManagement::AddVariable(1, "Account", 300, 0, 0), 0);
        ASSERT_EQ(ECCConfigManagement::AddVariable(2, "Items", 10, 5, 1), 0);
        ASSERT_EQ(ECCConfigManagement::AddVariable(3, "Code", 3, 0, 0), 0);
    }
    // Two tests switch detail traces on and leave them on. Resetting the mask here, where it runs
    // even after a failed ASSERT, keeps those traces out of later tests that expect silence.
    void TearDown() override {
        ECCConfigManagement::DeleteAllVariables();
        LnqSetTraceMask(0);
        LnqTest::TearDown();
    }
    // Copies the bytes out because the returned address points into the context's own buffer,
    // which the next change may overwrite. The call may also rebuild that buffer from the lists,
    // so it is not a passive read. EXPECT is used since ASSERT cannot appear in a function that
    // returns a value.
    std::vector<uint8_t> Bindata() {
        int32_t size = -1;
        const uint8_t* image = nullptr;
        EXPECT_EQ(context.GetECCBindata(size, image), 0);
        return std::vector<uint8_t>(image, image + size);
    }
    ExpandedCallContext context;
};

TEST_F(ExpandedCallContextTest, ANewContextIsEmpty) {
    EXPECT_TRUE(Bindata().empty());
    // The list starts with an entry and the text with a word to show the difference between the
    // two outputs: GetListByID empties its list first, FormatVariables only appends.
    std::vector<IDValueStruct> list{{1, 0, 0, "x"}};
    EXPECT_EQ(context.GetListByID(list), 0);
    EXPECT_TRUE(list.empty());
    std::string text = "before";
    EXPECT_EQ(context.FormatVariables(text), 0);
    EXPECT_EQ(text, "before");
}

TEST_F(ExpandedCallContextTest, SetECCBindataIsTheOneValidatingEntryPoint) {
    Image good = Image().Scalar(1, "abc");
    ASSERT_EQ(context.SetECCBindata(good.size(), good.data()), 0);
    Image big;
    // Nine values of 200 characters and one of 151 make 1951 characters, and each of the ten
    // entries adds 5 bytes, giving 2001: one byte over the limit, in an otherwise well formed
    // image.
    for (int32_t id = 1; id <= 9; ++id) big.Scalar(id, std::string(200, 'v'));
    big.Scalar(10, std::string(151, 'w'));
    ASSERT_EQ(big.size(), 2001);
    EXPECT_EQ(context.SetECCBindata(2001, big.data()), ECC_ERROR_BINDATA_SIZE);
    EXPECT_TRUE(
        Traced("The BINDATA is larger than the maximum supported bindata.  The bindata size = 2001.  The "
               "maximum supported bindata size = 2000"));
    EXPECT_EQ(context.SetECCBindata(-1, good.data()), ECC_ERROR_BINDATA_SIZE);
    // After a complete entry only a further id follows, with no value behind it, so the size is
    // acceptable and the format check has to catch it.
    Image cut = Image().Scalar(1, "abc").I32(2);
    EXPECT_EQ(context.SetECCBindata(cut.size(), cut.data()), ECC_ERROR_BINDATA_FORMAT);
    EXPECT_TRUE(Traced("SetECCBindata: Error parsing data."));
    // A null image is accepted only together with size 0.
    EXPECT_EQ(context.SetECCBindata(4, nullptr), ECC_ERROR_BINDATA_FORMAT);
    // Every refusal kept the previous content.
    EXPECT_EQ(Bindata(), good.bytes);
    // 2000 bytes, well formed, are taken; size 0 empties the context.
    big.bytes.pop_back();
    // Dropping the last byte took away the end of the last value. Setting the new last byte to 0
    // ends it one character earlier, at 150, so the image is exactly 2000 bytes and still well
    // formed. Most of its ids have no definition, which does not matter on loading because only
    // the parse looks at definitions.
    big.bytes.back() = 0;
    ASSERT_EQ(big.size(), 2000);
    EXPECT_EQ(context.SetECCBindata(2000, big.data()), 0);
    EXPECT_EQ(context.SetECCBindata(0, nullptr), 0);
    EXPECT_TRUE(Bindata().empty());
}

TEST_F(ExpandedCallContextTest, ALoadedImageComesBackByteForByteUntilTheListsAreParsed) {
    // Variable 9 has no definition; the arrays come first in the image.
    Image image = Image().Array(2, {"a", "b"}).Scalar(9, "unknown").Scalar(1, "acct");
    ASSERT_EQ(context.SetECCBindata(image.size(), image.data()), 0);
    // Reading the image does not trigger the parse, so the undefined variable 9 and the original
    // order are still there.
    EXPECT_EQ(Bindata(), image.bytes);
    std::string value;
    // The first access to a value parses the image. From then on it is rebuilt from the lists:
    // variable 9 is gone and the scalar stands before the array.
    ASSERT_EQ(context.GetScalarValue(1, value), 0);
    EXPECT_EQ(value, "acct");
    EXPECT_EQ(Bindata(), Image().Scalar(1, "acct").Array(2, {"a", "b"}).bytes);
}

// Writing index 3 into an absent array creates elements 0 to 3, hence the count of 4. The value
// starts as "stale" so that an empty element has to overwrite it to pass.
TEST_F(ExpandedCallContextTest, SetArrayValueGrowsTheArrayWithEmptyValues) {
    ASSERT_EQ(context.SetArrayValue(2, 3, "x"), 0);
    int32_t count = -1;
    ASSERT_EQ(context.GetArraySize(2, count), 0);
    EXPECT_EQ(count, 4);
    std::string value = "stale";
    ASSERT_EQ(context.GetArrayValue(2, 1, value), 0);
    EXPECT_EQ(value, "");
    ASSERT_EQ(context.GetArrayValueByName("Items", 3, value), 0);
    EXPECT_EQ(value, "x");
    EXPECT_EQ(Bindata(), Image().Array(2, {"", "", "", "x"}).bytes);
}

// One refused call with its expected code and trace. The call takes the context by reference, so
// the same table can run setters and getters against the fixture's context.
struct RefusalCase {
    const char* name;
    std::function<int32_t(ExpandedCallContext&)> call;
    int32_t result;
    const char* trace;  // null: no trace at all
};

// The cases also pin the order of the checks. Index 256 on the undefined id 77 gives -10 and not
// -3, so the general index limit of 255 comes before the definition lookup. Likewise 211
// characters fail on the general limit of 210 although variable 1 allows 300, while "abcd" passes
// that limit and fails on variable 3's own maximum of 3.
TEST_F(ExpandedCallContextTest, RefusalsReturnTheirCodeAndChangeNothing) {
    const std::string v211(211, 'x');
    const RefusalCase cases[] = {
        {"index equal to the maximum array size", [](auto& c) { return c.SetArrayValue(2, 5, "a"); }, -10,
         "Array index = 5.  Maximum array size = 5. ExpandedCallVariableID = 2, EnterpriseName = Items"},
        {"index 256 before the definition is read", [](auto& c) { return c.SetArrayValue(77, 256, "a"); },
         -10, "The index = 256.  The maximum allowed index = 255"},
        {"index -1", [](auto& c) { return c.SetArrayValue(2, -1, "a"); }, -11,
         "array element is less than 0.  The index = -1."},
        {"scalar operation on an array", [](auto& c) { return c.SetScalarValue(2, "a"); }, -8,
         "Attempt to do scalar operation on an array variable.  ExpandedCallVariableID = 2, EnterpriseName = "
         "Items"},
        {"array operation on a scalar",
         [](auto& c) {
             std::string v;
             return c.GetArrayValue(1, 0, v);
         },
         -9, "Attempt to do array operation on an scalar variable.  ExpandedCallVariableID = 1"},
        {"211 characters though the maximum is 300", [&](auto& c) { return c.SetScalarValue(1, v211); }, -6,
         "The length = 211.  The maximum allowed length = 210"},
        {"longer than MaximumLength", [](auto& c) { return c.SetScalarValue(3, "abcd"); }, -6,
         "The length of the variable = 4.  Maximum variable length = 3. ExpandedCallVariableID = 3"},
        {"unknown name",
         [](auto& c) {
             std::string v;
             return c.GetScalarValueByName("Nobody", v);
         },
         -3, nullptr},
        {"unknown id", [](auto& c) { return c.SetScalarValue(42, "a"); }, -3, nullptr},
    };
    for (const RefusalCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Restores the known content before each case, as all cases share one context. The
        // recorded traces are cleared after this call, so what is found below belongs to the
        // refused call alone.
        ASSERT_EQ(context.SetScalarValue(1, "keep"), 0);
        outputs.displayed.clear();
        EXPECT_EQ(c.call(context), c.result);
        if (c.trace) {
            EXPECT_TRUE(Traced(c.trace));
        } else {
            EXPECT_TRUE(outputs.displayed.empty());
        }
        // Exactly one scalar may remain. This also shows that a refused SetArrayValue did not
        // leave an empty or partly grown array 2 behind.
        EXPECT_EQ(Bindata(), Image().Scalar(1, "keep").bytes);
    }
}

TEST_F(ExpandedCallContextTest, ParsingDropsEntriesTheDefinitionsRefuse) {
    // 3 too long for its definition, 2 with six elements (maximum 5), 1 as an array, 9 unknown.
    Image image = Image()
                      .Scalar(3, "long")
                      .Scalar(1, "ok")
                      .Array(2, {"a", "b", "c", "d", "e", "f"})
                      .Array(1, {"x"})
                      .Scalar(9, "u")
                      .Scalar(3, "abc");
    // Loading accepts the image, since it is well formed; the entries are dropped later, when
    // GetListByID needs the lists.
    ASSERT_EQ(context.SetECCBindata(image.size(), image.data()), 0);
    std::vector<IDValueStruct> list;
    ASSERT_EQ(context.GetListByID(list), 0);
    // Array 2 disappears as a whole and is not cut to its five permitted elements. The refused
    // first entry for variable 3 ("long", 4 characters against 3) does not block the later "abc"
    // for the same id.
    ASSERT_EQ(list.size(), 2u);
    EXPECT_EQ(list[0].ExpandedCallVariableID, 1);
    EXPECT_EQ(list[1].ExpandedCallVariableID, 3);
    EXPECT_EQ(list[1].value, "abc");
}

TEST_F(ExpandedCallContextTest, FormatAndTraceTheVariableTables) {
    ASSERT_EQ(context.SetScalarValueByName("Account", "A-1"), 0);
    // Writing index 1 first creates an empty element 0, which is why both tables below show an
    // array row without a value.
    ASSERT_EQ(context.SetArrayValueByName("Items", 1, "pen"), 0);
    std::string text;
    // Each row is the prefix, a line break and then the columns, so the text begins with the
    // prefix and ends without a line break.
    ASSERT_EQ(context.FormatVariables(">", text), 0);
    EXPECT_EQ(text,
              ">\nName                           Type        Index    Value"
              ">\nAccount                        Scalar               A-1"
              ">\nItems                          Array       0        "
              ">\nItems                          Array       1        pen");
    text.clear();
    ASSERT_EQ(context.FormatVariablesByID(text), 0);
    EXPECT_EQ(text,
              "\nID       Type        Index    Value"
              "\n1        Scalar               A-1"
              "\n2        Array       0        "
              "\n2        Array       1        pen");
    ASSERT_EQ(context.TraceVariablesByID(), 0);
    EXPECT_TRUE(Traced("ID       Type        Index    Value"));
    EXPECT_TRUE(Traced("2        Array       1        pen"));
    // A definition deleted later: the variable is left out of the by-name table.
    ASSERT_EQ(ECCConfigManagement::DeleteVariable(2), 0);
    std::vector<NameValueStruct> names;
    ASSERT_EQ(context.GetListByName(names), 0);
    ASSERT_EQ(names.size(), 1u);
    EXPECT_EQ(names[0].EnterpriseName, "Account");
}

// The same successful call is made twice, and only the mask bit 0x10000 differs between them. The
// detail trace contains the value itself.
TEST_F(ExpandedCallContextTest, DetailTracesFollowTheTraceMaskBit) {
    ASSERT_EQ(context.SetScalarValue(1, "quiet"), 0);
    EXPECT_FALSE(Traced("scalar value was successfully set"));
    LnqSetTraceMask(0x10000);
    ASSERT_EQ(context.SetScalarValue(1, "loud"), 0);
    EXPECT_TRUE(
        Traced("Expanded call variable scalar value was successfully set.  ExpandedCallVariableID = 1, "
               "Value = 'loud'"));
}

TEST_F(ExpandedCallContextTest, DefinitionTable) {
    // A duplicate id is refused without touching the stored definition: the name read back is
    // still "Items". UpdateVariable is the way to change it, including its name, which the lookup
    // by "Things" confirms.
    EXPECT_EQ(ECCConfigManagement::AddVariable(2, "Other", 1, 1, 0), ECC_ERROR_VARIABLE_EXISTS);
    EXPECT_TRUE(Traced("Attempt to add a variable that is already defined. ExpandedCallVariableID = 2"));
    ECCExpandedCallVariable definition;
    ASSERT_EQ(ECCConfigManagement::GetVariable(2, definition), 0);
    EXPECT_EQ(definition.EnterpriseName, "Items");
    EXPECT_EQ(ECCConfigManagement::UpdateVariable(2, "Things", 20, 8, 1), 0);
    ASSERT_EQ(ECCConfigManagement::GetVariableByName("Things", definition), 0);
    EXPECT_EQ(definition.MaximumArraySize, 8);
    EXPECT_EQ(ECCConfigManagement::UpdateVariable(9, "x", 1, 1, 0), ECC_ERROR_VARIABLE_NOT_DEFINED);
    EXPECT_TRUE(Traced("Attempt to update a variable that is not defined.  ExpandedCallVariableID = 9"));
    EXPECT_EQ(ECCConfigManagement::DeleteVariable(9), ECC_ERROR_VARIABLE_NOT_DEFINED);
    EXPECT_TRUE(Traced("Attempt to delete a variable that is not defined.  ExpandedCallVariableID = 9"));
    // Deletion closes the gap and keeps the order.
    ASSERT_EQ(ECCConfigManagement::DeleteVariable(1), 0);
    std::vector<ECCExpandedCallVariable> all;
    ASSERT_EQ(ECCConfigManagement::GetAllVariables(all), 0);
    ASSERT_EQ(all.size(), 2u);
    EXPECT_EQ(all[0].ExpandedCallVariableID, 2);
    EXPECT_EQ(all[1].ExpandedCallVariableID, 3);
    int32_t position = -1;
    // Positions count from 0 in table order. With variable 1 deleted, variable 2 moves to position
    // 0 and variable 3 to position 1.
    ASSERT_EQ(ECCConfigManagement::FindVariable(3, position), 0);
    EXPECT_EQ(position, 1);
    LnqSetTraceMask(0x10000);
    ASSERT_EQ(ECCConfigManagement::AddVariable(4, "List", 7, 9, 1), 0);
    EXPECT_TRUE(
        Traced("Array Expanded Call Variable was added: ExpandedCallVariableID = 4, EnterpriseName = List, "
               "MaximumLength = 7, MaximumArraySize = 9"));
}

}  // namespace
}  // namespace ecc
