/*
 * Exercises the growable arrays and the intrusive list through their public members, so capacity,
 * element size and raw links are checked directly beside the values. The array tests first drive
 * growth and shrinking, then editing, overflow limits, copying and equality. Two more tests
 * compare the field tables that MakeFieldTable builds with literal names and type codes, and catch
 * dump text through a replaced output function. The list test uses an element with two links to
 * show that linkOffset alone decides which one a list touches.
 */
#include "foundation/object/object_array.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "foundation/object/object_list.h"

namespace object_array_test_local {

// With no step given, the array grows by an eighth of its current size, held between 4 and 1024. A
// first sizing takes exactly the requested capacity, so 10 gives 10, and going to 11 then gives 10
// + 4 = 14.
TEST(ObjectArrayGrowth, AutomaticStepsFollowTheSize) {
    StdObjectArray array;
    array.SetSize(10);
    EXPECT_EQ(array.m_nSize, 10);
    EXPECT_EQ(array.m_nMaxSize, 10);
    array.SetSize(11);  // 10 / 8 = 1 is raised to 4
    EXPECT_EQ(array.m_nSize, 11);
    EXPECT_EQ(array.m_nMaxSize, 14);
    for (int32_t i = 0; i < 11; ++i) EXPECT_EQ(array[i], nullptr);

    StdLongArray big;
    big.SetSize(8200);
    big.SetSize(8201);  // 8200 / 8 = 1025 is clamped to 1024
    EXPECT_EQ(big.m_nMaxSize, 8200 + 1024);
    big.SetSize(20000);  // larger than max + step: exactly the new size
    EXPECT_EQ(big.m_nMaxSize, 20000);

    // An explicit step replaces the computed one and stays in force for later calls that omit it:
    // capacity goes from 3 to 3 + 10 = 13.
    StdShortArray stepped;
    stepped.SetSize(3, 10);
    stepped.SetSize(4);
    EXPECT_EQ(stepped.m_nGrowBy, 10);
    EXPECT_EQ(stepped.m_nMaxSize, 13);
}

TEST(ObjectArrayGrowth, ShrinkingKeepsCapacityAndZeroesRegrownSlots) {
    StdLongArray array;
    // Slots 0 to 5 now hold 100 to 105, so stale values would show up after the shrink and
    // regrowth below.
    for (int32_t i = 0; i < 6; ++i) array.SetAtGrow(i, i + 100);
    const int32_t capacity = array.m_nMaxSize;
    array.SetSize(2);
    EXPECT_EQ(array.m_nMaxSize, capacity);
    // This growth fits in the existing block, yet slots 2 to 4 must read 0 instead of their former
    // 102 to 104; slot 1 was never cut off and keeps 101.
    array.SetSize(5);
    EXPECT_EQ(array[1], 101);
    EXPECT_EQ(array[2], 0);
    EXPECT_EQ(array[4], 0);
    // Size zero is the one shrink here that gives up the block and the capacity with it.
    array.SetSize(0);
    EXPECT_EQ(array.m_pData, nullptr);
    EXPECT_EQ(array.m_nSize, 0);
    EXPECT_EQ(array.m_nMaxSize, 0);
}

TEST(ObjectArrayOperations, InsertRemoveFind) {
    StdLongArray array;
    EXPECT_EQ(array.Find(7), -1);
    array.InsertAt(3, 9);  // beyond the end: zero padding up to the index
    ASSERT_EQ(array.m_nSize, 4);
    EXPECT_EQ(array[0], 0);
    EXPECT_EQ(array[2], 0);
    EXPECT_EQ(array[3], 9);
    array.InsertAt(1, 5, 2);  // in the middle: the tail moves up
    EXPECT_EQ(array.m_nSize, 6);
    // The array was {0, 0, 0, 9}; two fives go in at index 1 and the old elements 1 to 3 move to 3
    // to 5.
    const int32_t expected[] = {0, 5, 5, 0, 0, 9};
    for (int32_t i = 0; i < 6; ++i) EXPECT_EQ(array[i], expected[i]) << i;
    EXPECT_EQ(array.Find(5), 1);
    EXPECT_EQ(array.Find(42), -1);
    // Takes both fives out again, which brings 9 back from index 5 to index 3.
    array.RemoveAt(1, 2);
    EXPECT_EQ(array.m_nSize, 4);
    EXPECT_EQ(array[3], 9);
    const int32_t capacity = array.m_nMaxSize;
    array.RemoveAt(3);  // the last element: capacity stays
    EXPECT_EQ(array.m_nSize, 3);
    EXPECT_EQ(array.m_nMaxSize, capacity);
    EXPECT_EQ(array.Find(9), -1);
}

TEST(ObjectArrayOperations, CountsPastTheLargest32BitValueAreRefused) {
    StdLongArray array;
    array.Add(1);
    array.SetAtGrow(INT32_MAX, 7);  // one past the largest index: nothing happens, nothing is written
    // The count alone fits in 32 bits, but 1 + INT32_MAX does not; in the next call it is the
    // index plus 2 that passes the limit.
    array.InsertAt(1, 7, INT32_MAX);
    array.InsertAt(INT32_MAX - 1, 7, 2);
    EXPECT_EQ(array.m_nSize, 1);
    EXPECT_EQ(array[0], 1);
    array.SetSize(-5);  // a negative size changes nothing
    EXPECT_EQ(array.m_nSize, 1);
}

TEST(ObjectArrayOperations, ObjectArraysHoldPointers) {
    StdObject a, b;
    StdArray<StdObject> array;
    array.SetAtGrow(2, &b);
    EXPECT_EQ(array.GetSize(), 3);
    EXPECT_EQ(array[0], nullptr);
    EXPECT_EQ(array.Add(&a), 3);
    EXPECT_EQ(array.Find(&a), 3);
    EXPECT_EQ(array.Find(&b), 2);
    // Inserting at the front shifts &b from index 2 to 3, and the RemoveAt(0) below shifts it
    // back.
    array.InsertAt(0, &a);
    EXPECT_EQ(array.Find(&b), 3);
    array.RemoveAt(0);
    EXPECT_EQ(array.GetAt(2), &b);
    StdObjectArray other;
    // Same size as the other array but all null, so the first comparison fails on contents, not on
    // length. Filling slots 2 and 3 makes both {null, null, &b, &a}.
    other.SetSize(4);
    EXPECT_EQ(array.IsEqual(other), 0);
    other.SetAt(2, &b);
    other.SetAt(3, &a);
    EXPECT_EQ(array.IsEqual(other), 1);
    EXPECT_EQ(array.IsEqual(array), 1);
    // The array frees its block, never its elements: a and b are still alive here.
    EXPECT_STREQ(array.GetClassName(), "StdObjectArrayBase");
}

TEST(ObjectArrayOperations, CopyAndEquality) {
    StdLongArray source;
    // Sets the growth step while the array is still empty; Copy must carry the 16 over together
    // with the elements.
    source.SetSize(0, 16);
    for (int32_t v : {3, 1, 4, 1, 5}) source.Add(v);
    StdLongArray copy;
    copy.Copy(source);
    EXPECT_EQ(copy.IsEqual(source), 1);
    EXPECT_EQ(copy.m_nGrowBy, 16);
    copy[4] = 6;
    EXPECT_EQ(copy.IsEqual(source), 0);
    // Copying an array onto itself must not lose the elements it is reading from.
    copy.Copy(copy);
    EXPECT_EQ(copy[4], 6);
    StdCharArray chars;
    chars.Add(-1);
    EXPECT_EQ(chars.m_nElementSize, 1);
    EXPECT_EQ(chars[0], -1);
    EXPECT_EQ(StdShortArray().m_nElementSize, 2);
    EXPECT_EQ(source.m_nElementSize, 4);
}

TEST(ObjectArrayDescription, MembersInTheDescribedOrder) {
    // names[i] and codes[i] describe the same table entry, so both lists need equal length and the
    // order in which the class defines its fields.
    struct Case {
        StdObjectBase* array;
        std::vector<std::string> names;
        std::vector<uint16_t> codes;
    };
    StdObjectArray objects;
    StdObjectArray2 objects2;
    StdLongArray longs;
    StdLongArray2 longs2;
    StdCharArray chars;
    const Case cases[] = {
        {&objects, {"objectID", "m_nGrowBy", "m_nMaxSize", "m_nSize", "m_pData"}, {4, 6, 8, 9, 7}},
        {&objects2,
         {"objectID", "m_nGrowBy", "m_nMaxSize", "m_nSize", "m_pData", "m_nSize1", "m_nSize2"},
         {4, 6, 8, 9, 7, 6, 6}},
        {&longs,
         {"objectID", "m_nGrowBy", "m_nMaxSize", "m_nSize", "m_nElementSize", "m_pData"},
         {4, 6, 8, 9, 15, 16}},
        {&longs2,
         {"objectID", "m_nGrowBy", "m_nMaxSize", "m_nSize", "m_nElementSize", "m_pData", "m_nSize1",
          "m_nSize2"},
         {4, 6, 8, 9, 15, 16, 6, 6}},
        {&chars,
         {"objectID", "m_nGrowBy", "m_nMaxSize", "m_nSize", "m_nElementSize", "m_pData"},
         {4, 6, 8, 9, 15, 16}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.array->GetClassName());
        // Tables are cached per class and version. Clearing first forces MakeFieldTable to run
        // DefineFields again even if version 1 was already built.
        c.array->ClearFieldTables();
        c.array->MakeFieldTable(1);
        const FieldTable& table = c.array->GetClassInfo()->members;
        ASSERT_EQ(table.entries.size(), c.names.size());
        for (size_t i = 0; i < c.names.size(); ++i) {
            EXPECT_EQ(table.entries[i].name, c.names[i]);
            EXPECT_EQ(table.entries[i].typeCode, c.codes[i]);
        }
        EXPECT_EQ(table.variable, 1);
    }
}

TEST(ObjectArrayDump, TwoDimensionalLabels) {
    std::string out;
    // The lambda refers to the local string, so the output function is reset before that string
    // goes out of scope.
    SetStdObjectDumpOutput([&out](const char* text) { out += text; });
    StdLongArray2 array;
    for (int32_t v : {1, 2, 3, 4, 5, 6}) array.Add(v);
    // Rows are 4 wide, so the sixth value has index 1 * 4 + 1 and is labelled [1][1]; [1][2] would
    // be index 6, past the stored size.
    array.m_nSize1 = 2;
    array.m_nSize2 = 4;  // 8 named elements but only 6 stored: the dump stops at the size
    array.Dump();
    SetStdObjectDumpOutput(nullptr);
    EXPECT_NE(out.find("  Size1:              2\n  Size2:              4\n"), std::string::npos) << out;
    EXPECT_NE(out.find("  data[0][0]:         1\n"), std::string::npos) << out;
    EXPECT_NE(out.find("  data[1][1]:         6\n"), std::string::npos) << out;
    EXPECT_EQ(out.find("data[1][2]"), std::string::npos) << out;
}

// Intrusive list over a fixture element with two links.
class Element : public StdObject {
  public:
    ObjectLink m_First;
    ObjectLink m_Second;
};

TEST(ObjectListOperations, AppendUnlinkRemoveHead) {
    ObjectList list;
    // Must be set before the first element is added, since each link is found by adding this
    // offset to the element's address.
    list.linkOffset = MemberOffsetOf(&Element::m_Second);
    EXPECT_EQ(list.RemoveHead(), nullptr);
    EXPECT_EQ(list.count, 0);
    Element a, b, c;
    EXPECT_FALSE(a.m_Second.IsLinked());
    list.AddTail(&a);
    list.AddTail(&b);
    list.AddTail(&c);
    EXPECT_EQ(list.count, 3);
    EXPECT_EQ(list.Next(&a), &b);
    EXPECT_EQ(b.m_Second.previous, &a);
    EXPECT_FALSE(a.m_First.IsLinked());  // the other link is untouched
    list.Unlink(&b);
    EXPECT_FALSE(b.m_Second.IsLinked());
    EXPECT_EQ(list.Next(&a), &c);
    EXPECT_EQ(c.m_Second.previous, &a);
    EXPECT_EQ(list.RemoveHead(), &a);
    // A removed element holds the -1 marker, whereas the new head below holds nullptr: null means
    // no neighbour, -1 means in no list.
    EXPECT_EQ(a.m_Second.previous, UnlinkedObject());
    EXPECT_EQ(list.first, &c);
    EXPECT_EQ(c.m_Second.previous, nullptr);
    EXPECT_EQ(list.RemoveHead(), &c);
    EXPECT_EQ(list.first, nullptr);
    EXPECT_EQ(list.last, nullptr);
    EXPECT_EQ(list.count, 0);
}

}  // namespace object_array_test_local
