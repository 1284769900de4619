// Statistic variables: typed values that know whether they were ever set, embedded in the model objects
// that own them and carried in the state transfer with them. Variable is the base: the interface every
// kind offers, the validity rules, and a trace for every typed call a kind does not replace. The kinds
// are LongVariable (32-bit), FloatVariable (double), CharVariable (text) and GeneralVariable (any of the
// three, changing kind with each assignment); SumLongVariable sums one long variable over a set of
// objects. -1 (not set) and -2 are markers; every proper value is 0 or more. Main thread only.
//
// Validity rules: GetAssert passes when the variable is valid or holds the -1 marker, else it traces
// "Variable::GetAssert - invalid!" (category 0x20). SetAssert(v) passes when IsInRange and v >= 0, or the
// variable is not valid and v is -1 or -2, or IsMinusTwo and v is -2, or IsNotSet and v is -1; otherwise
// it traces "Variable::SetAssert - newValue ... invalid!" (category 0x20). The assignment goes ahead in
// every case: a valid variable that moves between a proper value and a marker is only traced.
//
// Conversions: a text reads as a number in hexadecimal when it holds an 'x', else in decimal, wrapped to
// 32 bits; an empty text is 0. A double reads as a 32-bit number truncated toward zero and held to the
// 32-bit range (NaN gives 0).
#pragma once

#include <cstdint>

#include "foundation/object/std_object.h"

class StdObjectArray;

class Variable : public StdObject {
    DECLARE_STD_CLASS(Variable)
  public:
    Variable() = default;
    void DefineFields(int16_t version, int32_t withStatics) override;

    // Typed access; the base's forms trace "Variable::<name> - obsolete function call" (category 4) and
    // give 0 (Set: nothing stored).
    virtual int32_t Get();
    virtual int32_t GetLong();
    virtual double GetFloat();
    virtual const char* GetChar();
    virtual int32_t GetCompare();
    virtual const char* GetCompareChar();
    virtual void Set(Variable& source);
    virtual void Set(const char* text);
    virtual void Set(double value);
    virtual void Set(int32_t value);
    // 0 long, 1 float, 2 text (a GeneralVariable: what it holds now).
    virtual int32_t CurrentType();
    // 0 long, 1 float, 2 text, 3 general.
    virtual int32_t VariableType();
    // Whether a proper value (0 or more) may be stored now; the base: no.
    virtual int32_t IsInRange() { return 0; }
    // Whether the variable holds the not-set marker -1; the base: no.
    virtual int32_t IsNotSet() { return 0; }
    // Whether the variable holds -2; the base: no.
    virtual int32_t IsMinusTwo() { return 0; }

    void SetValid() { m_Valid = 1; }
    int32_t IsValid() const { return m_Valid; }
    // m_Valid when set; else 1 when IsNotSet; else traced and 0.
    int32_t GetAssert();
    // The checks of a new value (the text read as a decimal number); 1 when it passes, else traced and 0.
    int32_t SetAssert(int32_t value);
    int32_t SetAssert(double value);
    int32_t SetAssert(const char* text);

    // The text conversions of every kind.
    static int32_t ParseNumber(const char* text);
    static int32_t TruncateToLong(double value);

  protected:
    int32_t m_Valid = 0;
};

class LongVariable : public Variable {
    DECLARE_STD_CLASS(LongVariable)
  public:
    LongVariable() = default;
    ~LongVariable() override;
    void DefineFields(int16_t version, int32_t withStatics) override;

    int32_t Get() override;
    int32_t GetLong() override;
    double GetFloat() override;
    const char* GetChar() override;  // "%d", valid until the next call
    int32_t GetCompare() override { return m_CompareValue; }
    using Variable::Set;
    void Set(Variable& source) override { Set(source.GetLong()); }
    void Set(const char* text) override;
    void Set(double value) override;
    void Set(int32_t value) override;
    int32_t CurrentType() override { return 0; }
    int32_t VariableType() override { return 0; }
    int32_t IsInRange() override { return !(m_Valid != 0 && m_Value < 0); }
    int32_t IsNotSet() override { return m_Value == -1; }
    int32_t IsMinusTwo() override { return m_Value == -2; }

    // Valid: adds n (a negative result stays, traced "LongVariable::Add.2 - invalid!"); not valid:
    // traced "LongVariable::Add.1 - invalid!" and nothing changes.
    void Add(int32_t n);
    // Stores without the checks.
    void SetValue(int32_t n) {
        m_Value = n;
        m_Valid = 1;
    }
    int32_t IsChanged();
    int32_t UpdateCompareValue();
    // The next IsChanged is true.
    void ForceChanged() { m_CompareValue = -3; }
    // IsChanged answered in place for a valid variable (whose GetAssert neither traces nor fails).
    int32_t IsChangedNow() {
        if (m_Valid != 0) return m_Value != m_CompareValue;
        return IsChanged();
    }
    // GetLong of the long kind itself, answered in place for a valid variable (whose GetAssert neither
    // traces nor fails); for a variable known to be a LongVariable, not one of a derived kind.
    int32_t GetLongNow() {
        if (m_Valid != 0) return m_Value;
        return LongVariable::GetLong();
    }
    // UpdateCompareValue answered in place for a valid variable.
    void UpdateCompareValueNow() {
        if (m_Valid != 0) {
            m_CompareValue = m_Value;
            return;
        }
        UpdateCompareValue();
    }
    // Set, left out when it would change nothing: a valid variable that already holds the proper value
    // (0 or more) stays as it is, as Set would leave it, without a trace.
    void Update(int32_t value) {
        if (m_Valid != 0 && value >= 0 && value == m_Value) return;
        Set(value);
    }

  private:
    int32_t m_Value = -1;
    int32_t m_CompareValue = -1;
    char* m_Text = nullptr;  // 16 bytes, on the first text request
};

class FloatVariable : public Variable {
    DECLARE_STD_CLASS(FloatVariable)
  public:
    FloatVariable() = default;
    ~FloatVariable() override;
    void DefineFields(int16_t version, int32_t withStatics) override;

    int32_t Get() override;
    int32_t GetLong() override;
    double GetFloat() override;
    const char* GetChar() override;  // "%g", valid until the next call
    int32_t GetCompare() override { return TruncateToLong(m_CompareValue); }
    using Variable::Set;
    void Set(Variable& source) override { Set(source.GetFloat()); }
    void Set(const char* text) override;
    void Set(double value) override;
    void Set(int32_t value) override;
    int32_t CurrentType() override { return 1; }
    int32_t VariableType() override { return 1; }
    int32_t IsInRange() override { return m_Valid == 0 || m_Value >= 0; }
    int32_t IsNotSet() override { return m_Value == -1.0; }
    int32_t IsMinusTwo() override { return m_Value == -2.0; }

    // Valid: adds n; else traced "FloatVariable::Add - invalid!".
    void Add(double n);
    int32_t IsChanged();
    double UpdateCompareValue();
    void ResetCompareValue() { m_CompareValue = -1.0; }

  private:
    double m_Value = -1.0;
    double m_CompareValue = -1.0;
    char* m_Text = nullptr;  // 16 bytes, on the first text request
};

class CharVariable : public Variable {
    DECLARE_STD_CLASS(CharVariable)
  public:
    CharVariable() = default;
    ~CharVariable() override;
    void DefineFields(int16_t version, int32_t withStatics) override;
    void TransferComplete(int16_t version) override;

    int32_t Get() override { return GetLong(); }
    int32_t GetLong() override { return ParseNumber(GetChar()); }
    double GetFloat() override;
    const char* GetChar() override;  // the text, or "" when none
    const char* GetCompareChar() override { return m_CompareValue != nullptr ? m_CompareValue : ""; }
    using Variable::Set;
    // A valid source gives its text; an invalid one makes this variable invalid, its text unchanged.
    void Set(Variable& source) override;
    void Set(const char* text) override;
    void Set(double value) override;
    void Set(int32_t value) override;
    int32_t CurrentType() override { return 2; }
    int32_t VariableType() override { return 2; }
    int32_t IsInRange() override { return !(m_Valid != 0 && m_Capacity <= 0); }
    int32_t IsNotSet() override { return m_Value == nullptr; }
    int32_t IsMinusTwo() override { return 0; }

    // Stores a text without the checks; a text that does not fit the buffer and has `limit` (not 0) or
    // more characters keeps its first limit - 1.
    void SetBounded(const char* text, int32_t limit);
    int32_t IsModified() const { return m_Modified; }
    void ClearModified() { m_Modified = 0; }
    int32_t GetCapacity() const { return m_Capacity; }

  private:
    char* m_Value = nullptr;
    char* m_CompareValue = nullptr;
    int32_t m_Modified = 0;
    int32_t m_Capacity = 0;  // characters the buffer holds; not transferred
};

class GeneralVariable : public Variable {
    DECLARE_STD_CLASS(GeneralVariable)
  public:
    GeneralVariable() = default;
    ~GeneralVariable() override;
    void DefineFields(int16_t version, int32_t withStatics) override;
    void TransferComplete(int16_t version) override;

    int32_t Get() override { return GetLong(); }
    int32_t GetLong() override;
    double GetFloat() override;
    const char* GetChar() override;  // type 2 the text; 0 "%d"; 1 "%g"; another type none
    int32_t GetCompare() override { return Get(); }
    using Variable::Set;
    void Set(Variable& source) override;
    void Set(const char* text) override;
    void Set(double value) override;
    void Set(int32_t value) override;
    int32_t CurrentType() override { return m_CurrentType; }
    int32_t VariableType() override { return 3; }
    int32_t IsInRange() override { return m_Valid == 0 || m_CurrentType == 0 || m_CurrentType == 2; }
    int32_t IsNotSet() override { return m_CurrentType == 2 && m_LongValue == -1; }

  private:
    char* m_CharValue = nullptr;
    int32_t m_Capacity = 0;  // not transferred
    char* m_Text = nullptr;  // 32 bytes, on the first text request; not transferred
    int32_t m_LongValue = -1;
    double m_FloatValue = 0.0;
    int32_t m_CurrentType = 0;
};

// The sum of one long variable over an array of objects: the variable lies `offset` bytes into each
// object. Only valid variables count.
class SumLongVariable : public Variable {
    DECLARE_STD_CLASS(SumLongVariable)
  public:
    SumLongVariable() = default;
    ~SumLongVariable() override;
    void DefineFields(int16_t version, int32_t withStatics) override;

    int32_t Get() override;
    int32_t GetLong() override { return Get(); }
    double GetFloat() override { return Get(); }
    const char* GetChar() override;
    int32_t GetCompare() override { return Get(); }
    int32_t CurrentType() override { return 0; }
    int32_t VariableType() override { return 0; }

    void Setup(StdObjectArray* objects, int32_t offset);

  private:
    StdObjectArray* m_Objects = nullptr;
    int32_t m_VariableOffset = -1;
    char* m_Text = nullptr;  // 16 bytes, on the first text request
};
