/*
 * Checks the typed variables through their public calls, watching both the values they return and
 * the traces they leave. A table drives each kind through its assignment forms and compares the
 * readings; a second table checks which new values are traced. The remaining tests cover the base
 * class, fresh variables, arithmetic and change tracking, bounded texts and copies between kinds,
 * and sums over objects. Several tests expect no trace before they provoke one, so the order of
 * their statements matters.
 */
#include "controller/variables/variable.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <string>

#include "foundation/lnq/lnq_test_support.h"
#include "foundation/object/object_array.h"

namespace variable_test_local {

class VariableTest : public lnq_test::LnqTest {};

// One assignment and what every reading gives afterwards.
struct Conversion {
    // Shown through SCOPED_TRACE, so a failure names its row.
    const char* name;
    int kind;     // 0 long, 1 float, 2 char, 3 general
    int setForm;  // 0 long, 1 double, 2 text
    // Of the three inputs below, only the one chosen by setForm is used; the others are fillers.
    int32_t longValue;
    double floatValue;
    const char* text;
    // Expected from both GetLong and Get.
    int32_t getLong;
    double getFloat;
    const char* getChar;
    int32_t currentType;
};

// The caller owns the result and must delete it. The numbers match VariableType, which lets the
// conversion test compare that directly with the row's kind.
Variable* Make(int kind) {
    switch (kind) {
        case 0:
            return new LongVariable;
        case 1:
            return new FloatVariable;
        case 2:
            return new CharVariable;
        default:
            return new GeneralVariable;
    }
}

TEST_F(VariableTest, EveryKindConvertsEveryRepresentation) {
    constexpr int32_t kMax = std::numeric_limits<int32_t>::max();
    // The wrapping row leaves no trace: "0xFFFFFFFF" is first checked in decimal as 0, and the
    // parsed -1 then reaches a variable that is still unset, where the marker is allowed.
    const Conversion cases[] = {
        {"long from long", 0, 0, 42, 0, nullptr, 42, 42.0, "42", 0},
        {"long from double truncates", 0, 1, 0, 2.9, nullptr, 2, 2.0, "2", 0},
        {"long from decimal text", 0, 2, 0, 0, "17", 17, 17.0, "17", 0},
        {"long from hex text", 0, 2, 0, 0, "0x10", 16, 16.0, "16", 0},
        {"long from hex text wraps", 0, 2, 0, 0, "0xFFFFFFFF", -1, -1.0, "-1", 0},
        {"long from empty text", 0, 2, 0, 0, "", 0, 0.0, "0", 0},
        {"long from huge double holds the range", 0, 1, 0, 1e12, nullptr, kMax, kMax, "2147483647", 0},
        {"float from double", 1, 1, 0, 2.5, nullptr, 2, 2.5, "2.5", 1},
        {"float from long", 1, 0, 7, 0, nullptr, 7, 7.0, "7", 1},
        {"float from text", 1, 2, 0, 0, "3.25", 3, 3.25, "3.25", 1},
        {"float from empty text", 1, 2, 0, 0, "", 0, 0.0, "0", 1},
        {"float beyond the range", 1, 1, 0, 1e12, nullptr, kMax, 1e12, "1e+12", 1},
        {"char from text", 2, 2, 0, 0, "123", 123, 123.0, "123", 2},
        {"char from hex text", 2, 2, 0, 0, "0x1f", 31, 31.0, "0x1f", 2},
        {"char from long", 2, 0, 9, 0, nullptr, 9, 9.0, "9", 2},
        {"char from double", 2, 1, 0, 0.5, nullptr, 0, 0.5, "0.5", 2},
        {"char from empty text", 2, 2, 0, 0, "", 0, 0.0, "", 2},
        {"general from long", 3, 0, 5, 0, nullptr, 5, 5.0, "5", 0},
        {"general from double", 3, 1, 0, 2.5, nullptr, 2, 2.5, "2.5", 1},
        {"general from hex text", 3, 2, 0, 0, "0x10", 16, 16.0, "0x10", 2},
        {"general from empty text", 3, 2, 0, 0, "", 0, 0.0, "", 2},
        {"general double beyond the range", 3, 1, 0, 5e9, nullptr, kMax, 5e9, "5e+09", 1},
    };
    for (const Conversion& c : cases) {
        SCOPED_TRACE(c.name);
        // Each row needs a new variable, because the checks depend on what was held before.
        Variable* v = Make(c.kind);
        // The type of the field passed selects the overload: int32_t, double or const char*.
        if (c.setForm == 0) v->Set(c.longValue);
        if (c.setForm == 1) v->Set(c.floatValue);
        if (c.setForm == 2) v->Set(c.text);
        EXPECT_EQ(v->IsValid(), 1);
        EXPECT_EQ(v->GetLong(), c.getLong);
        EXPECT_EQ(v->Get(), c.getLong);
        EXPECT_DOUBLE_EQ(v->GetFloat(), c.getFloat);
        EXPECT_STREQ(v->GetChar(), c.getChar);
        EXPECT_EQ(v->CurrentType(), c.currentType);
        EXPECT_EQ(v->VariableType(), c.kind);
        // Deleting through the base pointer relies on the virtual destructor, which releases the
        // text buffers of the actual kind.
        delete v;
    }
    // Must stay ahead of the assignments below: -1e12 and NaN are neither proper values nor
    // markers, so both are traced.
    EXPECT_FALSE(Traced("invalid")) << "proper values pass every check";
    LongVariable below;  // a double below the range holds the lowest value
    below.Set(-1e12);
    EXPECT_EQ(below.Get(), std::numeric_limits<int32_t>::min());
    FloatVariable notANumber;
    // The double itself stays NaN; only the reading as a long turns it into 0.
    notANumber.Set(std::nan(""));
    EXPECT_EQ(notANumber.GetLong(), 0);
}

// The validity rules: which assignments trace, for fresh and for set variables of every kind.
TEST_F(VariableTest, MarkersAreAcceptedOnlyWhereTheRulesSay) {
    struct Case {
        const char* name;
        int kind;
        // Makes the variable valid, after which -1 and -2 are no longer accepted as they are on a
        // fresh one.
        bool setFirst;  // set to 5 (a proper value) first
        int32_t value;
        bool traced;
    };
    const Case cases[] = {
        {"fresh long takes -1", 0, false, -1, false},  {"fresh long takes -2", 0, false, -2, false},
        {"fresh long refuses -3", 0, false, -3, true},  // neither a proper value nor a marker
        {"set long refuses -1", 0, true, -1, true},    {"set long refuses -2", 0, true, -2, true},
        {"set long takes 0", 0, true, 0, false},       {"fresh float takes -2", 1, false, -2, false},
        {"set float refuses -1", 1, true, -1, true},   {"fresh general takes -1", 3, false, -1, false},
        {"set general refuses -5", 3, true, -5, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Drops the output of earlier rows, so that a trace found below belongs to this one.
        outputs.displayed.clear();
        Variable* v = Make(c.kind);
        if (c.setFirst) v->Set(5);
        // This row calls the check alone and looks at its result; nothing is stored and the row's
        // traced flag is not read.
        if (c.value == -3) {
            EXPECT_EQ(v->SetAssert(c.value), 0);  // -3 is neither proper nor a marker
            outputs.displayed.clear();
        } else {
            v->Set(c.value);
            EXPECT_EQ(Traced("Variable::SetAssert - newValue"), c.traced);
            // A failed check only traces: a long set to 5 and then to -1 reads -1.
            EXPECT_EQ(v->GetLong(), c.value) << "stored either way";
        }
        delete v;
    }
}

TEST_F(VariableTest, TheBaseAnswersTypedCallsWithTraces) {
    Variable base;
    // The base is not valid, and that alone lets both markers pass although its predicates all
    // answer no.
    EXPECT_EQ(base.SetAssert(-1), 1);
    EXPECT_EQ(base.SetAssert(-2), 1);
    EXPECT_EQ(base.SetAssert(5), 0);  // the base is never in range
    EXPECT_TRUE(Traced("Variable::SetAssert - newValue 5 invalid!"));
    EXPECT_EQ(base.SetAssert(5.5), 0);
    // The double is printed with "%f", hence the six decimals.
    EXPECT_TRUE(Traced("Variable::SetAssert - newValue 5.500000 invalid!"));
    EXPECT_EQ(base.SetAssert("12"), 0);
    EXPECT_TRUE(Traced("Variable::SetAssert - newValue 12 invalid!"));
    // The base never reports the -1 marker, so an unset one fails here where a fresh LongVariable
    // passes.
    EXPECT_EQ(base.GetAssert(), 0);
    EXPECT_TRUE(Traced("Variable::GetAssert - invalid!"));
    EXPECT_EQ(base.Get(), 0);
    EXPECT_EQ(base.GetFloat(), 0.0);
    EXPECT_EQ(base.GetChar(), nullptr);
    // An int selects the int32_t form, which traces and stores nothing; the variable is therefore
    // still invalid at the end.
    base.Set(3);
    EXPECT_TRUE(Traced("Variable::Get - obsolete function call"));
    EXPECT_TRUE(Traced("Variable::GetFloat - obsolete function call"));
    EXPECT_TRUE(Traced("Variable::Set - obsolete function call"));
    EXPECT_EQ(base.IsValid(), 0);
}

TEST_F(VariableTest, FreshVariablesReadTheirMarker) {
    LongVariable fresh;
    EXPECT_EQ(fresh.Get(), -1);
    // Has to come before the general variable is read, since that read leaves the very trace
    // excluded here.
    EXPECT_FALSE(Traced("GetAssert"));  // it holds the -1 marker
    GeneralVariable general;
    // A fresh general variable has type 0 and the value -1, but its IsNotSet also asks for type 2,
    // so GetAssert traces.
    EXPECT_STREQ(general.GetChar(), "-1");
    EXPECT_TRUE(Traced("Variable::GetAssert - invalid!"));
    CharVariable text;
    // No text has been stored, and the null pointer is read as an empty text.
    EXPECT_STREQ(text.GetChar(), "");
    EXPECT_EQ(text.IsNotSet(), 1);
}

TEST_F(VariableTest, LongArithmeticAndChangeTracking) {
    LongVariable v;
    v.Add(3);
    EXPECT_TRUE(Traced("LongVariable::Add.1 - invalid!"));
    EXPECT_EQ(v.Get(), -1);
    v.Set(2);
    // 2 - 5 gives -3, which is traced but kept.
    v.Add(-5);
    EXPECT_TRUE(Traced("LongVariable::Add.2 - invalid!"));
    EXPECT_EQ(v.Get(), -3);
    // SetValue skips the checks, so the -3 held before does not matter.
    v.SetValue(std::numeric_limits<int32_t>::max());
    v.Add(1);  // wraps without overflow
    EXPECT_EQ(v.Get(), std::numeric_limits<int32_t>::min());
    v.SetValue(4);
    // The compare value is still its initial -1, which differs from 4.
    EXPECT_EQ(v.IsChanged(), 1);
    EXPECT_EQ(v.UpdateCompareValue(), 4);
    EXPECT_EQ(v.IsChanged(), 0);
    // Puts -3 in the compare value, so the 4 counts as changed again.
    v.ForceChanged();
    EXPECT_EQ(v.IsChanged(), 1);
    FloatVariable f;
    f.Add(1.0);
    EXPECT_TRUE(Traced("FloatVariable::Add - invalid!"));
    f.Set(1.5);
    f.Add(1.0);
    EXPECT_DOUBLE_EQ(f.GetFloat(), 2.5);
}

TEST_F(VariableTest, TextsAreStoredBoundedAndCopiedBetweenKinds) {
    CharVariable v;
    const std::string long45(45, 'a');
    // The variable has no block yet, so the limit applies: 45 is at least 41, and 40 characters
    // are kept.
    v.SetBounded(long45.c_str(), 41);
    EXPECT_EQ(std::strlen(v.GetChar()), 40u);
    CharVariable w;
    // The edge case: exactly 41 characters are also cut to 40, as the limit leaves room for the
    // terminator. The temporary string lives until the call has copied it.
    w.SetBounded(std::string(41, 'b').c_str(), 41);
    EXPECT_EQ(std::strlen(w.GetChar()), 40u);
    w.SetBounded("short", 41);  // fits: copied whole into the buffer
    EXPECT_STREQ(w.GetChar(), "short");
    // The 40-character block was reused for the 5 characters, so the capacity did not shrink.
    EXPECT_EQ(w.GetCapacity(), 40);
    EXPECT_EQ(w.IsModified(), 1);
    w.ClearModified();
    // An invalid source makes the target invalid, its text unchanged.
    LongVariable unset;
    // Also prepares the next step, which needs a text variable that is invalid.
    w.Set(unset);
    EXPECT_EQ(w.IsValid(), 0);
    EXPECT_STREQ(w.GetCompareChar(), "");
    GeneralVariable g;
    g.Set(w);  // invalid source: traced, nothing stored
    EXPECT_TRUE(Traced("GeneralVariable::Set - invalid new value"));
    EXPECT_EQ(g.IsValid(), 0);
    FloatVariable f;
    f.Set(2.5);
    // The source's current type is 1, so its double is copied and the target becomes a float.
    g.Set(f);
    EXPECT_EQ(g.CurrentType(), 1);
    EXPECT_STREQ(g.GetChar(), "2.5");
    LongVariable l;
    // Reads the source as a long, which truncates 2.5 to 2.
    l.Set(g);
    EXPECT_EQ(l.Get(), 2);
}

// Objects that carry a long variable, summed by a SumLongVariable.
class Counted : public StdObject {
    DECLARE_STD_CLASS(Counted)
  public:
    // Embedded by value, so it lies at the same offset in each object, as SumLongVariable
    // requires.
    LongVariable m_Calls;
};
IMPLEMENT_STD_CLASS(Counted, StdObject)

TEST_F(VariableTest, SumLongVariableSumsOnlyValidVariables) {
    Counted a, b, c;
    a.m_Calls.Set(2);
    // Were b counted with its -1 marker, the sum would be 6 instead of 7.
    c.m_Calls.Set(5);  // b stays unset
    StdObjectArray objects;
    objects.Add(&a);
    objects.Add(&b);
    objects.Add(&c);
    SumLongVariable sum;
    // The offset is measured on a real object, since offsetof is not guaranteed for a class with
    // virtual functions.
    const int32_t offset =
        static_cast<int32_t>(reinterpret_cast<char*>(&a.m_Calls) - reinterpret_cast<char*>(&a));
    sum.Setup(&objects, offset);
    EXPECT_EQ(sum.Get(), 7);
    EXPECT_STREQ(sum.GetChar(), "7");
    EXPECT_DOUBLE_EQ(sum.GetFloat(), 7.0);
    // Must come before the sums below, which are meant to leave such traces.
    EXPECT_FALSE(Traced("SumLongVariable"));

    SumLongVariable none;
    // Setup accepts the null array and marks the variable valid; the fault shows only when Get
    // runs.
    none.Setup(nullptr, offset);
    EXPECT_EQ(none.Get(), 0);
    EXPECT_TRUE(Traced("SumLongVariable::Get - Objects undefined!"));
    SumLongVariable badOffset;
    badOffset.Setup(&objects, -1);
    EXPECT_EQ(badOffset.Get(), 0);
    EXPECT_TRUE(Traced("SumLongVariable::Get - VariableOffset illegal!"));
    SumLongVariable outside;  // an offset past the object is refused, not read
    // Not negative, so it passes the first test in Get and is refused by the comparison with the
    // object's size.
    outside.Setup(&objects, 4096);
    EXPECT_EQ(outside.Get(), 0);
    // Never set up: GetChar traces that and still formats the 0 it gets from Get.
    SumLongVariable unset;
    EXPECT_STREQ(unset.GetChar(), "0");
    EXPECT_TRUE(Traced("SumLongVariable::GetChar - invalid!"));
    // The objects are locals of this test, so the array is emptied before they and it go out of
    // scope.
    objects.RemoveAll();
}

}  // namespace variable_test_local
