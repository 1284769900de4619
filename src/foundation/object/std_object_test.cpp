/*
 * Tests the run-time class system behind StdObject: class numbers and lookup, the field tables
 * built from DefineFields, the list of live objects, dumps and the thread restriction. The fixture
 * classes describe their members in DefineFields; MakeFieldTable runs it and keeps the result in
 * the class's ClassInfo, where the tests read it back. That ClassInfo, the object list, the dump
 * output and the thread restriction are shared by the whole process. Tests therefore clear field
 * tables before building them, compare list counts with a value taken first, and put the dump
 * output and restriction back when done.
 */
#include "foundation/object/std_object.h"

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <string>
#include <thread>
#include <vector>

#include "foundation/lnq/lnq_test_support.h"
#include "foundation/object/object_array.h"

namespace std_object_test_local {

using lnq_test::ExitedWithFailCode;

// Fixture classes: one member per type code, an embedded array, an embedded object that embeds another.
class AllCodesObject : public StdObject {
    DECLARE_STD_CLASS(AllCodesObject)
  public:
    // The base call comes first so that objectID heads the table, and it passes 0 so that the base
    // adds no statics of its own. Returning after it for version 0 or below leaves a table with
    // objectID alone, which BuiltOncePerVersion relies on.
    void DefineFields(int16_t version, int32_t withStatics) override {
        ++defineCalls;
        StdObject::DefineFields(version, 0);
        if (version <= 0) return;
        // An opaque member has no size of its own by type code, so the size passed here becomes
        // the transfer count: 10 bytes. The char buffer m_Buffer works the same way with 33.
        AddField(&m_Opaque, FT_OPAQUE, sizeof(m_Opaque), "m_Opaque");
        STD_FIELD(m_Long, FT_LONG);
        AddField(&m_Ref, FT_OBJECT_REF, 4, "m_Ref");  // a 32-bit size passed: still 6
        STD_FIELD(m_Short, FT_SHORT);
        STD_FIELD(m_Count, FT_ULONG);
        // Order matters from here to m_Block: a block takes its capacity and element count from
        // the nearest capacity and count members before it. The same holds for m_ElementSize
        // before m_Typed and m_DataLength before m_Data.
        STD_FIELD(m_Max, FT_CAPACITY);
        STD_FIELD(m_Size, FT_COUNT);
        STD_FIELD(m_Block, FT_PTR_BLOCK);
        STD_FIELD(m_List, FT_OBJECT_LIST);
        STD_FIELD(m_Link, FT_OBJECT_LINK);
        STD_FIELD(m_CString, FT_C_STRING);
        STD_FIELD(m_Float, FT_FLOAT);
        // The 4 passed here and the 7 passed for m_OneByteBool are deliberately not the transfer
        // size. Both members must be recorded with 1 byte, which shows that the type code decides
        // and not the argument.
        AddField(&m_Bool, FT_BOOL, 4, "m_Bool");
        STD_FIELD(m_ElementSize, FT_ELEMENT_SIZE);
        STD_FIELD(m_Typed, FT_TYPED_BLOCK);
        STD_FIELD(m_Time, FT_TIME);
        STD_FIELD(m_Double, FT_EIGHT_BYTES);
        STD_FIELD(m_Counted, FT_COUNTED_STRING);
        STD_FIELD(m_Strings, FT_STRING_ARRAY);
        STD_FIELD(m_Buffer, FT_CHAR_BUFFER);
        STD_FIELD(m_Byte, FT_BYTE);
        STD_FIELD(m_Lists, FT_LIST_BLOCK);
        AddField(&m_OneByteBool, FT_ONE_BYTE_BOOL, 7, "m_OneByteBool");
        STD_FIELD(m_DataLength, FT_DATA_LENGTH);
        STD_FIELD(m_Data, FT_DATA_BLOCK);
        // Passes 24 although the recorded transfer count must be 16, again to show that a code
        // with a fixed count ignores the caller's size.
        AddField(&m_HashLink, FT_HASH_LINK, 24, "m_HashLink");
        STD_FIELD(m_StdString, FT_STD_STRING);
        // Statics are described only on request. They land in a separate table of the ClassInfo,
        // so they add nothing to the byte count of the members.
        if (withStatics) STD_STATIC_FIELD(s_Static, FT_LONG);
    }

    // Counts DefineFields runs over all objects of the class, so a test that reads it must set it
    // to 0 first.
    static int defineCalls;
    static int32_t s_Static;
    // The members keep these defaults throughout: the tests look at types, sizes and offsets, none
    // of which depend on the values.
    uint8_t m_Opaque[10] = {};
    int32_t m_Long = 0;
    StdObjectBase* m_Ref = nullptr;
    int16_t m_Short = 0;
    uint32_t m_Count = 0;
    int32_t m_Max = 0;
    int32_t m_Size = 0;
    StdObjectBase** m_Block = nullptr;
    ObjectList m_List;
    ObjectLink m_Link;
    char* m_CString = nullptr;
    float m_Float = 0;
    int32_t m_Bool = 0;
    int32_t m_ElementSize = 0;
    void* m_Typed = nullptr;
    uint64_t m_Time = 0;
    double m_Double = 0;
    std::string m_Counted;
    std::vector<std::string> m_Strings;
    char m_Buffer[33] = {};
    uint8_t m_Byte = 0;
    ObjectList* m_Lists = nullptr;
    bool m_OneByteBool = false;
    int32_t m_DataLength = 0;
    void* m_Data = nullptr;
    struct {
        ObjectLink link;
        int32_t hash;
    } m_HashLink{};
    std::string m_StdString;
};
IMPLEMENT_STD_CLASS(AllCodesObject, StdObject)
int AllCodesObject::defineCalls = 0;
int32_t AllCodesObject::s_Static = 0;

// Holds an array by value, the simplest case of an embedded object: its members are flattened into
// the holder's table under dotted names such as m_List.m_nSize.
class ListHolder : public StdObject {
    DECLARE_STD_CLASS(ListHolder)
  public:
    void DefineFields(int16_t version, int32_t /*withStatics*/) override {
        StdObject::DefineFields(version, 0);
        if (version <= 0) return;
        STD_FIELD(m_List, FT_EMBEDDED);
    }
    StdObjectArray m_List;
};
IMPLEMENT_STD_CLASS(ListHolder, StdObject)

class Outer : public StdObject {
    DECLARE_STD_CLASS(Outer)
  public:
    void DefineFields(int16_t version, int32_t withStatics) override {
        StdObject::DefineFields(version, 0);
        if (version <= 0) return;
        STD_FIELD(m_Before, FT_LONG);
        STD_FIELD(m_Holder, FT_EMBEDDED);
        // What is described is the array s_Values points to, not the pointer, hence the
        // dereferenced address and the explicit object size. While s_Values is null there is
        // nothing to describe and the statics table stays empty.
        if (withStatics && s_Values != nullptr)
            AddStaticField(s_Values, FT_EMBEDDED, sizeof(StdLongArray), "s_Values");
    }
    int32_t m_Before = 0;
    ListHolder m_Holder;
    static StdLongArray* s_Values;
};
IMPLEMENT_STD_CLASS(Outer, StdObject)
StdLongArray* Outer::s_Values = nullptr;

class Unrelated : public StdObject {
    DECLARE_STD_CLASS(Unrelated)
};
IMPLEMENT_STD_CLASS(Unrelated, StdObject)

// TransferComplete of its own (not public), inherited by a class without one, and one overloaded.
class Completing : public StdObject {
    DECLARE_STD_CLASS(Completing)
  private:
    // Being private, this override cannot be named from outside the class, yet completesTransfer
    // must still come out true for it.
    void TransferComplete(int16_t) override {}
};
IMPLEMENT_STD_CLASS(Completing, StdObject)
class InheritsCompleting : public Completing {
    DECLARE_STD_CLASS(InheritsCompleting)
};
IMPLEMENT_STD_CLASS(InheritsCompleting, Completing)
class OverloadsCompleting : public StdObject {
    DECLARE_STD_CLASS(OverloadsCompleting)
  public:
    using StdObject::TransferComplete;
    // The extra parameter makes this an overload, not an override, so the virtual call still
    // reaches the base version. The class is nevertheless expected to be marked as completing:
    // where the name is ambiguous the flag errs towards making the call.
    void TransferComplete(int16_t, int) {}
};
IMPLEMENT_STD_CLASS(OverloadsCompleting, StdObject)

std::vector<std::string> Names(const FieldTable& table) {
    std::vector<std::string> names;
    for (const MemberDescription& entry : table.entries) names.push_back(entry.name);
    return names;
}

// Finds an entry by its full flattened name, or gives null. The pointer leads into the table's own
// vector, so it must not be kept across a rebuild or a clear.
const MemberDescription* Entry(const FieldTable& table, const std::string& name) {
    for (const MemberDescription& entry : table.entries)
        if (entry.name == name) return &entry;
    return nullptr;
}

// A receive calls TransferComplete only on objects whose class may do something in it.
TEST(StdObjectClassInfo, CompletesTransferOnlyWhenTransferCompleteIsNotTheBaseOne) {
    EXPECT_FALSE(Unrelated::StaticClassInfo().completesTransfer);
    EXPECT_FALSE(StdObjectArray::StaticClassInfo().completesTransfer);
    EXPECT_TRUE(Completing::StaticClassInfo().completesTransfer);
    EXPECT_TRUE(InheritsCompleting::StaticClassInfo().completesTransfer);
    EXPECT_TRUE(OverloadsCompleting::StaticClassInfo().completesTransfer);
}

// Checks each code's transfer count and variable flag against a written-out list, then checks that
// the table total is the sum of its entries.
TEST(StdObjectTypeCodes, TransferByteCountsAndVariableFlags) {
    struct Case {
        const char* name;
        uint16_t code;
        int32_t byteCount;
        bool variable;
    };
    // Blocks count 0 bytes because their length depends on the value. Variable does not imply 0,
    // though: strings count 4, and the char buffer counts its full 33 bytes while still being
    // variable.
    const Case cases[] = {
        {"m_Opaque", 0, 10, false}, {"m_Long", 1, 4, false},         {"m_Ref", 2, 6, false},
        {"m_Short", 5, 2, false},   {"m_Count", 6, 4, false},        {"m_Max", 8, 4, false},
        {"m_Size", 9, 4, false},    {"m_Block", 7, 0, true},         {"m_List", 10, 20, false},
        {"m_Link", 11, 12, false},  {"m_CString", 12, 4, true},      {"m_Float", 13, 4, false},
        {"m_Bool", 14, 1, false},   {"m_ElementSize", 15, 4, false}, {"m_Typed", 16, 0, true},
        {"m_Time", 17, 8, false},   {"m_Double", 18, 8, false},      {"m_Counted", 19, 4, true},
        {"m_Strings", 20, 4, true}, {"m_Buffer", 21, 33, true},      {"m_Byte", 22, 1, false},
        {"m_Lists", 26, 0, true},   {"m_OneByteBool", 27, 1, false}, {"m_DataLength", 28, 4, false},
        {"m_Data", 29, 0, true},    {"m_HashLink", 30, 16, false},   {"m_StdString", 31, 4, true},
    };
    AllCodesObject object;
    // Tables belong to the class, not the object. Without the clear, a version 1 table left by an
    // earlier test would be kept and nothing would be built here.
    object.ClearFieldTables();
    object.MakeFieldTable(1);
    const ClassInfo* info = object.GetClassInfo();
    // With the 4 bytes of objectID as the start, the listed counts bring the total to 166.
    int32_t total = 4;  // objectID
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const MemberDescription* entry = Entry(info->members, c.name);
        ASSERT_NE(entry, nullptr);
        EXPECT_EQ(entry->typeCode, c.code);
        EXPECT_EQ(entry->byteCount, c.byteCount);
        EXPECT_EQ(IsVariableFieldType(c.code) != 0, c.variable);
        // Members are found by offset from the object and have no address. Statics are the
        // reverse: offset -1 and a fixed address, as checked below.
        EXPECT_EQ(entry->address, nullptr);
        total += c.byteCount;
    }
    // Pointer-sized members keep their real size in memory; only the transfer count follows the code.
    EXPECT_EQ(Entry(info->members, "m_Block")->size, static_cast<int32_t>(sizeof(void*)));
    EXPECT_EQ(
        Entry(info->members, "m_Ref")->offset,
        static_cast<int32_t>(reinterpret_cast<char*>(&object.m_Ref) - reinterpret_cast<char*>(&object)));
    EXPECT_EQ(info->members.entries.front().name, "objectID");
    EXPECT_EQ(info->members.entries.front().typeCode, FT_OBJECT_ID);
    EXPECT_EQ(info->members.byteCount, total);
    EXPECT_EQ(info->members.variable, 1);
    ASSERT_EQ(info->statics.entries.size(), 1u);
    EXPECT_EQ(info->statics.entries[0].offset, -1);
    EXPECT_EQ(info->statics.entries[0].address, &AllCodesObject::s_Static);
    EXPECT_EQ(info->statics.byteCount, 4);
    EXPECT_EQ(info->statics.variable, 0);
}

TEST(StdObjectTypeCodes, FixedTableIsNotVariable) {
    StdObject plain;
    plain.ClearFieldTables();
    // No MakeFieldTable call comes before this, so asking for the size must itself build the table
    // that the next lines read.
    EXPECT_EQ(plain.GetFieldTableSize(1), 4);
    EXPECT_EQ(plain.GetClassInfo()->members.variable, 0);
    EXPECT_EQ(Names(plain.GetClassInfo()->members), std::vector<std::string>{"objectID"});
}

TEST(StdObjectFieldTable, EmbeddedArrayIsFlattenedInOrder) {
    ListHolder holder;
    holder.ClearFieldTables();
    holder.MakeFieldTable(1);
    const FieldTable& table = holder.GetClassInfo()->members;
    EXPECT_EQ(Names(table),
              (std::vector<std::string>{"objectID", "m_List", "m_List.objectID", "m_List.m_nGrowBy",
                                        "m_List.m_nMaxSize", "m_List.m_nSize", "m_List.m_pData"}));
    EXPECT_EQ(table.variable, 1);
    const int32_t listOffset =
        static_cast<int32_t>(reinterpret_cast<char*>(&holder.m_List) - reinterpret_cast<char*>(&holder));
    const int32_t sizeOffset = static_cast<int32_t>(reinterpret_cast<char*>(&holder.m_List.m_nSize) -
                                                    reinterpret_cast<char*>(&holder));
    EXPECT_EQ(Entry(table, "m_List")->offset, listOffset);
    EXPECT_EQ(Entry(table, "m_List.m_nSize")->offset, sizeOffset);
    // The block's own count is 0, but its code makes the whole holder table variable.
    EXPECT_EQ(Entry(table, "m_List.m_pData")->typeCode, FT_PTR_BLOCK);
    // objectID 4 + embedded {objectID 4, grow 4, max 4, size 4, data 0} + 2 for the embedded object.
    EXPECT_EQ(Entry(table, "m_List")->byteCount, 16 + 2);
    EXPECT_EQ(table.byteCount, 4 + 16 + 2);
}

TEST(StdObjectFieldTable, NestedEmbeddingAndEmbeddedStatics) {
    StdLongArray values;
    // Must be set before the table is made, since DefineFields reads the pointer to decide whether
    // there are statics.
    Outer::s_Values = &values;
    Outer outer;
    outer.ClearFieldTables();
    outer.MakeFieldTable(1);
    const FieldTable& table = outer.GetClassInfo()->members;
    EXPECT_EQ(Names(table),
              (std::vector<std::string>{"objectID", "m_Before", "m_Holder", "m_Holder.objectID",
                                        "m_Holder.m_List", "m_Holder.m_List.objectID",
                                        "m_Holder.m_List.m_nGrowBy", "m_Holder.m_List.m_nMaxSize",
                                        "m_Holder.m_List.m_nSize", "m_Holder.m_List.m_pData"}));
    // Each embedding adds 2 bytes: the array is 16 + 2 = 18, the holder around it 4 + 18 + 2 = 24,
    // and the whole table 4 + 4 + 24 = 32. The flattened entries are already contained in the
    // count of their embedded object and must not be added again.
    EXPECT_EQ(table.byteCount, 4 + 4 + (4 + 18) + 2);
    EXPECT_EQ(Entry(table, "m_Holder")->byteCount, 4 + 18 + 2);
    const int32_t deepOffset = static_cast<int32_t>(
        reinterpret_cast<char*>(&outer.m_Holder.m_List.m_nGrowBy) - reinterpret_cast<char*>(&outer));
    EXPECT_EQ(Entry(table, "m_Holder.m_List.m_nGrowBy")->offset, deepOffset);

    const FieldTable& statics = outer.GetClassInfo()->statics;
    // One entry for the embedded array itself plus six for its flattened members.
    ASSERT_EQ(statics.entries.size(), 7u);
    EXPECT_EQ(statics.entries[0].name, "s_Values");
    EXPECT_EQ(statics.entries[5].name, "s_Values.m_nElementSize");
    EXPECT_EQ(statics.entries[5].offset, -1);
    // Members inside an embedded static get an absolute address too, here one within the local
    // array.
    EXPECT_EQ(statics.entries[5].address, &values.m_nElementSize);
    EXPECT_EQ(statics.variable, 1);
    // The statics table holds addresses inside the local array, so it has to go before that array
    // does. Resetting the pointer then keeps later builds from describing it again.
    outer.ClearFieldTables();
    Outer::s_Values = nullptr;
}

TEST(StdObjectFieldTable, BuiltOncePerVersion) {
    AllCodesObject object;
    object.ClearFieldTables();
    // Set to 0 after the clear so that the count covers just the calls below.
    AllCodesObject::defineCalls = 0;
    object.MakeFieldTable(1);
    object.MakeFieldTable(1);
    EXPECT_EQ(AllCodesObject::defineCalls, 1);
    EXPECT_EQ(object.GetClassInfo()->version, 1);
    const size_t entries = object.GetClassInfo()->members.entries.size();
    // A different version forces a rebuild even though this class describes the same members for 1
    // and 2, so the call count rises while the entry count stays.
    object.MakeFieldTable(2);
    EXPECT_EQ(AllCodesObject::defineCalls, 2);
    EXPECT_EQ(object.GetClassInfo()->members.entries.size(), entries);
    object.MakeFieldTable(0);  // version 0: only objectID
    EXPECT_EQ(Names(object.GetClassInfo()->members), std::vector<std::string>{"objectID"});
    object.ClearFieldTables();
    // Version -1 marks a class without a table, which keeps it distinct from version 0, a valid
    // table with objectID alone.
    EXPECT_EQ(object.GetClassInfo()->version, -1);
    EXPECT_TRUE(object.GetClassInfo()->members.entries.empty());
}

TEST(StdObjectClasses, NumbersFollowOneOrderAndLookupsWork) {
    const std::vector<ClassInfo*>& classes = GetClassInfoList();
    // Guards against a nearly empty list, for which the loop would pass without comparing
    // anything.
    ASSERT_GE(classes.size(), 4u);
    for (size_t i = 0; i < classes.size(); ++i) {
        EXPECT_EQ(classes[i]->classNumber, static_cast<int16_t>(i));
        if (i > 0) {
            // The strict comparison demands ascending names and also rules out two classes with
            // the same name.
            EXPECT_LT(std::string(classes[i - 1]->className), std::string(classes[i]->className));
        }
    }
    EXPECT_EQ(FindClassInfoByNumber(0), classes[0]);
    // The list size is the first number past the end, since numbering starts at 0; it must give
    // null like a negative number.
    EXPECT_EQ(FindClassInfoByNumber(static_cast<int32_t>(classes.size())), nullptr);
    EXPECT_EQ(FindClassInfoByNumber(-1), nullptr);
    EXPECT_EQ(FindClassInfoByName("StdObject"), &StdObject::StaticClassInfo());
    EXPECT_EQ(FindClassInfoByName("stdobject"), nullptr);
    EXPECT_EQ(FindClassInfoByName("NoSuchClass"), nullptr);
    EXPECT_EQ(FindClassInfoByName(nullptr), nullptr);
    ListHolder holder;
    EXPECT_EQ(holder.GetClassNumber(), ListHolder::StaticClassInfo().classNumber);
    EXPECT_STREQ(holder.GetClassName(), "ListHolder");
    EXPECT_EQ(ListHolder::StaticClassInfo().objectSize, sizeof(ListHolder));
}

TEST(StdObjectClasses, IsKindOfWalksTheBaseChain) {
    ListHolder holder;
    StdLongArray2 array2;
    EXPECT_EQ(holder.IsKindOf(&StdObjectBase::StaticClassInfo()), 1);
    EXPECT_EQ(holder.IsKindOf(&StdObject::StaticClassInfo()), 1);
    EXPECT_EQ(holder.IsKindOf(&ListHolder::StaticClassInfo()), 1);
    EXPECT_EQ(holder.IsKindOf(&Unrelated::StaticClassInfo()), 0);
    // StdLongArray2 counts as a StdLongArray through its base chain, but sharing array behaviour
    // does not make it an object array.
    EXPECT_EQ(array2.IsKindOf(&StdLongArray::StaticClassInfo()), 1);
    EXPECT_EQ(array2.IsKindOf(&StdObjectArray::StaticClassInfo()), 0);
    EXPECT_EQ(holder.m_List.IsKindOf(&StdObjectArrayBase::StaticClassInfo()), 1);
    EXPECT_EQ(holder.m_List.IsKindOf(&StdObject::StaticClassInfo()), 0);  // object arrays skip StdObject
}

TEST(StdObjectClasses, FactoryCreatesAndDestroys) {
    ObjectList* list = GetObjectList();
    const int32_t before = list->count;
    StdObjectBase* object = CreateObject(FindClassInfoByName("ListHolder"));
    ASSERT_NE(object, nullptr);
    EXPECT_EQ(object->IsKindOf(&ListHolder::StaticClassInfo()), 1);
    EXPECT_EQ(object->IsRegistered(), 0);
    EXPECT_EQ(object->objectID, 0u);
    // Every object joins the list in its constructor, including one that is a member of another,
    // so a single CreateObject adds two.
    EXPECT_EQ(list->count, before + 2);  // the holder and its embedded array
    DestroyObject(object);
    EXPECT_EQ(list->count, before);
    EXPECT_EQ(CreateObject(nullptr), nullptr);
}

TEST(StdObjectClasses, RegisterSetsBitZeroOnce) {
    StdObject object;
    EXPECT_EQ(object.flags, 0u);
    object.Register();
    EXPECT_EQ(object.flags, kObjectRegistered);
    // Sets bits outside the registered bit to prove that a second Register leaves the rest of the
    // word alone.
    object.flags |= 0x00050000;  // transfer's stamp bits stay untouched
    object.Register();
    EXPECT_EQ(object.flags, kObjectRegistered | 0x00050000u);
}

TEST(StdObjectList, ObjectsAreAppendedAndUnlinkedInOrder) {
    ObjectList* list = GetObjectList();
    const int32_t before = list->count;
    // May be null or an object that outlives the test. The checks against it hold in both cases,
    // so the test needs no empty list.
    StdObjectBase* previousLast = list->last;
    auto* a = new StdObject;
    auto* b = new StdObject;
    auto* c = new StdObject;
    EXPECT_EQ(list->count, before + 3);
    EXPECT_EQ(list->last, c);
    EXPECT_EQ(a->objectLink.previous, previousLast);
    EXPECT_EQ(a->objectLink.next, b);
    EXPECT_EQ(c->objectLink.previous, b);
    EXPECT_EQ(c->objectLink.next, nullptr);
    // Removing the middle object must join its two neighbours in both directions; removing c
    // afterwards must move the list's end back to a.
    delete b;
    EXPECT_EQ(a->objectLink.next, c);
    EXPECT_EQ(c->objectLink.previous, a);
    delete c;
    EXPECT_EQ(list->last, a);
    delete a;
    EXPECT_EQ(list->count, before);
    EXPECT_EQ(list->last, previousLast);
}

TEST(StdObjectList, LastObjectLeavesAnEmptyList) {
    ObjectList* list = GetObjectList();
    // The checks below need exact values for first, last and count, which hold only if nothing
    // else is alive, such as a static object.
    if (list->count != 0) GTEST_SKIP() << "other objects are alive in this process";
    {
        StdObject only;
        EXPECT_EQ(list->first, &only);
        EXPECT_EQ(list->last, &only);
    }
    EXPECT_EQ(list->first, nullptr);
    EXPECT_EQ(list->last, nullptr);
    EXPECT_EQ(list->count, 0);
    // Appending after the list ran empty must set both ends again; a leftover end pointer would
    // show up here.
    StdObject next;
    EXPECT_EQ(list->first, &next);
    EXPECT_EQ(list->last, &next);
    EXPECT_EQ(list->count, 1);
}

TEST(StdObjectDump, HelpersPadLabelsToTwentyCharacters) {
    std::string out;
    // The lambda refers to the local string, so it must be taken out again before the test
    // returns.
    SetStdObjectDumpOutput([&out](const char* text) { out += text; });
    StdObject object;
    object.DumpFieldInt("Size", 3);
    object.DumpFieldObject("Ref", nullptr);
    // This label has 20 characters, 21 with its colon, so it overruns the padded column; one space
    // must still separate it from the value.
    object.DumpField("AVeryLongLabelIndeed", "x");
    EXPECT_EQ(out,
              "  Size:               3\n"
              "  Ref:                NULL\n"
              "  AVeryLongLabelIndeed: x\n");
    // Long labels (flattened member names) and long texts (string members) are printed whole.
    out.clear();
    // An 88-character label and a 3000-character text would be cut short by any smaller fixed
    // buffer in the dump helpers.
    const std::string label = "m_Outer." + std::string(80, 'L');
    const std::string text(3000, 't');
    object.DumpField(label.c_str(), text.c_str());
    SetStdObjectDumpOutput(nullptr);
    EXPECT_EQ(out, "  " + label + ": " + text + "\n");
}

TEST(StdObjectDump, ArrayDumpListsBaseLineCountsAndElements) {
    std::string out;
    SetStdObjectDumpOutput([&out](const char* text) { out += text; });
    StdObjectArray array;
    StdObject element;
    array.Add(&element);
    // A null element is a legal entry: it counts towards Size and prints as NULL.
    array.Add(nullptr);
    array.Dump();
    SetStdObjectDumpOutput(nullptr);
    // The first line goes on with an address that differs from run to run, so the output is
    // checked in pieces around it.
    EXPECT_EQ(out.rfind("StdObjectArray 0 at ", 0), 0u) << out;
    EXPECT_NE(out.find("...\n  GrowBy:             0\n  MaxSize:            5\n  Size:               2\n"),
              std::string::npos)
        << out;
    EXPECT_NE(out.find("  data[0]:            "), std::string::npos);
    EXPECT_NE(out.find("(StdObject, 0)\n"), std::string::npos);
    EXPECT_NE(out.find("  data[1]:            NULL\n"), std::string::npos);
}

TEST(StdObjectRestriction, OtherThreadIsAnAssertionFailure) {
    // The statement runs in a child process, which keeps the restriction and the exit away from
    // the other tests. Creating the object on the second thread is what has to end the child.
    EXPECT_EXIT(
        {
            RestrictStdObjectsToThread();
            std::thread other([] { StdObject object; });
            other.join();
        },
        ExitedWithFailCode, "");  // the report goes through LNQ
}

TEST(StdObjectRestriction, SameThreadIsAllowedAndSecondCallFails) {
    RestrictStdObjectsToThread();
    { StdObject object; }
    // Lifts the restriction in this process; otherwise it would stay in force for later tests, and
    // the first call in the child could already count as the second.
    ClearStdObjectThreadRestriction();
    EXPECT_EXIT(
        {
            RestrictStdObjectsToThread();
            RestrictStdObjectsToThread();
        },
        ExitedWithFailCode, "");
}

}  // namespace std_object_test_local
