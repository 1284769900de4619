/*
 * Gives typed statistic values their behaviour: storing, converting, checking, change tracking and
 * state transfer. An assignment normally runs SetAssert against the old state, stores the value
 * and then marks the variable valid; a failed check traces but does not stop the store. Reads
 * mostly run GetAssert first, which likewise only traces, and then convert what is held through
 * ParseNumber, TruncateToLong, atof or snprintf. Memory comes from two sources that must not be
 * mixed: transferred texts are field blocks, while number-to-text buffers come from calloc and are
 * released with free. SumLongVariable holds no number and works out its sum on each read.
 */
#include "controller/variables/variable.h"

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>

#include "foundation/ctrl_trace/ctrl_trace.h"
#include "foundation/lnq/lnq_trace.h"
#include "foundation/object/object_array.h"

IMPLEMENT_STD_CLASS(Variable, StdObject)
IMPLEMENT_STD_CLASS(LongVariable, Variable)
IMPLEMENT_STD_CLASS(FloatVariable, Variable)
IMPLEMENT_STD_CLASS(CharVariable, Variable)
IMPLEMENT_STD_CLASS(GeneralVariable, Variable)
IMPLEMENT_STD_CLASS(SumLongVariable, Variable)

namespace {

// Only traces, so the caller goes on and returns its own zero, null or nothing.
void Obsolete(const char* name) {
    QVOTraceMessage(FAIL_MESSAGE, "Variable::%s - obsolete function call", name);
}

// An owned text buffer of `bytes`, allocated on first use; fatal when the allocation fails.
char* TextBuffer(char*& buffer, size_t bytes, const char* source, int line) {
    // The buffer is passed by reference, so the caller's member keeps the block for later calls.
    // The size counts only on the first call; each call for one buffer must therefore pass the
    // same size.
    if (buffer == nullptr) {
        buffer = static_cast<char*>(std::calloc(bytes, 1));
        if (buffer == nullptr) {
            // The source name and line serve only this message; most callers pass a fixed label
            // instead of the real position.
            LNQFailMessage("Memory allocation of %d bytes failed:  File: %s.  Line %d\n",
                           static_cast<int>(bytes), source, line);
        }
    }
    return buffer;
}

// Stores a copy of text in a field block of exactly length + 1 bytes when the buffer is missing or
// shorter; a shorter text reuses the buffer.
void StoreText(char*& value, int32_t& capacity, const char* text) {
    if (text == nullptr) text = "";
    const size_t length = std::strlen(text);
    // The null test is needed besides the length test: a fresh variable has capacity 0, and for an
    // empty text 0 < 0 is false, which would lead to a copy into a null pointer.
    if (value == nullptr || static_cast<size_t>(capacity) < length) {
        FreeFieldBlock(value);
        value = static_cast<char*>(AllocateFieldBlock(length + 1));
        // Capacity counts characters without the terminator. Storing "abc" gives a 4-byte block
        // and capacity 3; storing "ab" next reuses the block and leaves capacity at 3.
        capacity = static_cast<int32_t>(length);
    }
    std::memcpy(value, text, length + 1);
}

}  // namespace

// ---- Variable ----

void Variable::DefineFields(int16_t version, int32_t withStatics) {
    StdObject::DefineFields(version, 0);
    // A version of 0 or less declares no fields of this level; the derived kinds follow the same
    // rule.
    if (version <= 0) return;
    STD_FIELD(m_Valid, FT_BOOL);
    (void)withStatics;
}

int32_t Variable::Get() {
    Obsolete("Get");
    return 0;
}
int32_t Variable::GetLong() {
    Obsolete("GetLong");
    return 0;
}
double Variable::GetFloat() {
    Obsolete("GetFloat");
    return 0.0;
}
const char* Variable::GetChar() {
    Obsolete("GetChar");
    return nullptr;
}
int32_t Variable::GetCompare() {
    Obsolete("GetCompare");
    return 0;
}
const char* Variable::GetCompareChar() {
    Obsolete("GetCompareChar");
    return nullptr;
}
void Variable::Set(Variable&) {
    Obsolete("Set");
}
void Variable::Set(const char*) {
    Obsolete("Set");
}
void Variable::Set(double) {
    Obsolete("Set");
}
void Variable::Set(int32_t) {
    Obsolete("Set");
}
int32_t Variable::CurrentType() {
    Obsolete("CurrentType");
    return 0;
}
int32_t Variable::VariableType() {
    Obsolete("VariableType");
    return 0;
}

int32_t Variable::GetAssert() {
    // The typed getters ignore this result and return the held value anyway, so a failed check
    // shows only in the trace.
    if (m_Valid != 0) return m_Valid;
    if (IsNotSet()) return 1;
    QVOTraceMessage(FAIL_STATISTICS, "Variable::GetAssert - invalid!");
    return 0;
}

int32_t Variable::SetAssert(int32_t value) {
    // The predicates are virtual and look at the value held now, so this must run before the new
    // one is stored. For a valid LongVariable holding 5, a new -1 fails all four tests: it is
    // below 0, the variable is valid, and it holds neither -2 nor -1.
    if ((IsInRange() && value >= 0) || (m_Valid == 0 && (value == -1 || value == -2)) ||
        (IsMinusTwo() && value == -2) || (IsNotSet() && value == -1))
        return 1;
    QVOTraceMessage(FAIL_STATISTICS, "Variable::SetAssert - newValue %d invalid!", value);
    return 0;
}

int32_t Variable::SetAssert(double value) {
    // Markers are compared exactly, so -1.5 is traced even on a fresh variable. A NaN fails each
    // comparison and is traced too.
    if ((IsInRange() && value >= 0) || (m_Valid == 0 && (value == -1.0 || value == -2.0)) ||
        (IsMinusTwo() && value == -2.0) || (IsNotSet() && value == -1.0))
        return 1;
    QVOTraceMessage(FAIL_STATISTICS, "Variable::SetAssert - newValue %f invalid!", value);
    return 0;
}

int32_t Variable::SetAssert(const char* text) {
    // Base 10 stops at the 'x', so "0x10" is checked as 0 although ParseNumber reads it as 16. A
    // text without leading digits also counts as 0, a proper value.
    const int32_t value = text != nullptr ? static_cast<int32_t>(std::strtol(text, nullptr, 10)) : 0;
    if ((IsInRange() && value >= 0) || (m_Valid == 0 && (value == -1 || value == -2)) ||
        (IsMinusTwo() && value == -2) || (IsNotSet() && value == -1))
        return 1;
    QVOTraceMessage(FAIL_STATISTICS, "Variable::SetAssert - newValue %s invalid!",
                    text != nullptr ? text : "");
    return 0;
}

int32_t Variable::ParseNumber(const char* text) {
    if (text == nullptr) return 0;
    // A lower-case 'x' anywhere selects base 16, not just a "0x" prefix: "12x" reads as
    // hexadecimal 12, which is 18.
    const int base = std::strchr(text, 'x') != nullptr ? 16 : 10;
    // Read wide and wrapped to 32 bits, so "0xFFFFFFFF" and "-1" are the same number.
    const long long value = std::strtoll(text, nullptr, base);
    // Going through unsigned keeps the low 32 bits: "4294967298" reads as 2.
    return static_cast<int32_t>(static_cast<uint32_t>(static_cast<unsigned long long>(value)));
}

int32_t Variable::TruncateToLong(double value) {
    // NaN must be caught first: it would fail both range tests below and reach the cast, which is
    // undefined for it.
    if (std::isnan(value)) return 0;
    // Both limits are exact as doubles. Values at or beyond them are answered here because casting
    // an out-of-range double is undefined; inside the range 2.9 gives 2 and -2.9 gives -2.
    if (value >= 2147483647.0) return std::numeric_limits<int32_t>::max();
    if (value <= -2147483648.0) return std::numeric_limits<int32_t>::min();
    return static_cast<int32_t>(value);
}

// ---- LongVariable ----

LongVariable::~LongVariable() {
    // Matches the calloc in TextBuffer; the pointer is still null when no text was requested,
    // which free accepts.
    std::free(m_Text);
}

void LongVariable::DefineFields(int16_t version, int32_t withStatics) {
    Variable::DefineFields(version, 0);
    if (version <= 0) return;
    // The text buffer is left out, as GetChar can rebuild it from the value.
    STD_FIELD(m_Value, FT_LONG);
    STD_FIELD(m_CompareValue, FT_LONG);
    (void)withStatics;
}

int32_t LongVariable::Get() {
    GetAssert();
    return m_Value;
}
int32_t LongVariable::GetLong() {
    GetAssert();
    return m_Value;
}
double LongVariable::GetFloat() {
    GetAssert();
    return m_Value;
}
const char* LongVariable::GetChar() {
    // 16 bytes are enough: the longest result, "-2147483648", takes 11 characters and the
    // terminator.
    char* text = TextBuffer(m_Text, 16, "longvar", 80);
    std::snprintf(text, 16, "%d", GetLong());
    return text;
}
void LongVariable::Set(const char* text) {
    // The text is checked in decimal here, and the parsed number is checked again by the Set
    // below. On a valid variable holding 5, "-7" is therefore traced twice.
    SetAssert(text);
    Set(ParseNumber(text));
}
void LongVariable::Set(double value) {
    // The check sees the double before truncation: -0.5 is traced, yet stored as 0.
    SetAssert(value);
    m_Value = TruncateToLong(value);
    m_Valid = 1;
}
void LongVariable::Set(int32_t value) {
    SetAssert(value);
    m_Value = value;
    m_Valid = 1;
}

void LongVariable::Add(int32_t n) {
    // Without this test the -1 marker would be taken as a quantity, and adding 3 to an unset
    // variable would give 2.
    if (m_Valid == 0) {
        QVOTraceMessage(FAIL_STATISTICS, "LongVariable::Add.1 - invalid!");
        return;
    }
    // Wraps as the 32-bit sum does, without overflowing.
    m_Value = static_cast<int32_t>(static_cast<uint32_t>(m_Value) + static_cast<uint32_t>(n));
    if (m_Value < 0) QVOTraceMessage(FAIL_STATISTICS, "LongVariable::Add.2 - invalid!");
}
int32_t LongVariable::IsChanged() {
    GetAssert();
    // Value and compare value both start at -1, so a fresh variable counts as unchanged. The
    // comparison does not take a new snapshot; the answer stays the same until UpdateCompareValue
    // is called or the value changes.
    return m_Value != m_CompareValue;
}
int32_t LongVariable::UpdateCompareValue() {
    GetAssert();
    m_CompareValue = m_Value;
    return m_CompareValue;
}

// ---- FloatVariable ----

FloatVariable::~FloatVariable() {
    std::free(m_Text);
}

void FloatVariable::DefineFields(int16_t version, int32_t withStatics) {
    Variable::DefineFields(version, 0);
    if (version <= 0) return;
    STD_FIELD(m_Value, FT_EIGHT_BYTES);
    STD_FIELD(m_CompareValue, FT_EIGHT_BYTES);
    (void)withStatics;
}

int32_t FloatVariable::Get() {
    GetAssert();
    return TruncateToLong(m_Value);
}
int32_t FloatVariable::GetLong() {
    GetAssert();
    return TruncateToLong(m_Value);
}
double FloatVariable::GetFloat() {
    GetAssert();
    return m_Value;
}
const char* FloatVariable::GetChar() {
    char* text = TextBuffer(m_Text, 16, "floatvar", 80);
    // "%g" keeps six significant digits, so 1234567 gives "1.23457e+06". Even "-1.23457e+308" has
    // 13 characters and fits the 16 bytes.
    std::snprintf(text, 16, "%g", GetFloat());
    return text;
}
void FloatVariable::Set(const char* text) {
    // Uses atof rather than ParseNumber to keep the fraction. The only check is the one on the
    // resulting double.
    Set(text != nullptr ? std::atof(text) : 0.0);
}
void FloatVariable::Set(double value) {
    SetAssert(value);
    m_Value = value;
    m_Valid = 1;
}
void FloatVariable::Set(int32_t value) {
    SetAssert(value);
    m_Value = value;
    m_Valid = 1;
}
void FloatVariable::Add(double n) {
    // As with LongVariable, an unset marker must not take part in the sum; here a negative result
    // is not traced.
    if (m_Valid == 0) {
        QVOTraceMessage(FAIL_STATISTICS, "FloatVariable::Add - invalid!");
        return;
    }
    m_Value += n;
}
int32_t FloatVariable::IsChanged() {
    GetAssert();
    return m_Value != m_CompareValue;
}
double FloatVariable::UpdateCompareValue() {
    GetAssert();
    m_CompareValue = m_Value;
    return m_CompareValue;
}

// ---- CharVariable ----

CharVariable::~CharVariable() {
    // Both texts are field blocks, so they go back through FreeFieldBlock and not through free.
    FreeFieldBlock(m_Value);
    FreeFieldBlock(m_CompareValue);
}

void CharVariable::DefineFields(int16_t version, int32_t withStatics) {
    Variable::DefineFields(version, 0);
    if (version <= 0) return;
    STD_FIELD(m_Value, FT_C_STRING);
    STD_FIELD(m_CompareValue, FT_C_STRING);
    STD_FIELD(m_Modified, FT_BOOL);
    (void)withStatics;
}

void CharVariable::TransferComplete(int16_t version) {
    Variable::TransferComplete(version);
    // Capacity is not transferred, so it is derived from the text that arrived. The length is the
    // largest size known to fit; a longer text then gets a new block in StoreText.
    m_Capacity = m_Value != nullptr ? static_cast<int32_t>(std::strlen(m_Value)) : 0;
}

double CharVariable::GetFloat() {
    return std::atof(GetChar());
}
const char* CharVariable::GetChar() {
    GetAssert();
    // Never null, so GetLong and GetFloat can parse the result directly.
    return m_Value != nullptr ? m_Value : "";
}
void CharVariable::Set(Variable& source) {
    if (source.IsValid() == 0) {
        // The old text stays readable through GetChar, which now traces because the variable is
        // invalid while its text is not null.
        m_Valid = 0;
        return;
    }
    Set(source.GetChar());
}
void CharVariable::Set(const char* text) {
    // The text is judged by its leading decimal number, so "abc" counts as 0 and passes on a fresh
    // variable.
    SetAssert(text);
    StoreText(m_Value, m_Capacity, text);
    // Set on each assignment, even when the text is the same as before; it stays until
    // ClearModified.
    m_Modified = 1;
    m_Valid = 1;
}
void CharVariable::Set(double value) {
    // Checks the exact double; the Set at the end checks its text again, where "0.5" reads as 0.
    SetAssert(value);
    char text[32];
    std::snprintf(text, sizeof text, "%g", value);
    Set(text);
}
void CharVariable::Set(int32_t value) {
    char text[32];
    std::snprintf(text, sizeof text, "%d", value);
    // This Set makes the check: -1 becomes "-1", which reads back as the marker.
    Set(text);
}

void CharVariable::SetBounded(const char* text, int32_t limit) {
    if (text == nullptr) text = "";
    const size_t length = std::strlen(text);
    // A text that fits the present block is copied whole, whatever the limit; the limit only
    // governs the size of a new block.
    if (m_Value != nullptr && length <= static_cast<size_t>(m_Capacity)) {
        std::memcpy(m_Value, text, length + 1);
    } else {
        // The limit includes the terminator: with limit 41, texts of 41 or 45 characters keep 40,
        // and one of 10 keeps all 10. A limit of 0 or less does not shorten.
        const size_t kept =
            limit > 0 && length >= static_cast<size_t>(limit) ? static_cast<size_t>(limit) - 1 : length;
        FreeFieldBlock(m_Value);
        m_Value = static_cast<char*>(AllocateFieldBlock(kept + 1));
        std::memcpy(m_Value, text, kept);
        // A shortened text has no terminator at this place, so it is written separately.
        m_Value[kept] = '\0';
        m_Capacity = static_cast<int32_t>(kept);
    }
    m_Modified = 1;
    m_Valid = 1;
}

// ---- GeneralVariable ----

GeneralVariable::~GeneralVariable() {
    // The stored text is a field block and the formatted number a calloc buffer, hence the two
    // ways of freeing.
    FreeFieldBlock(m_CharValue);
    std::free(m_Text);
}

void GeneralVariable::DefineFields(int16_t version, int32_t withStatics) {
    Variable::DefineFields(version, 0);
    if (version <= 0) return;
    STD_FIELD(m_CharValue, FT_C_STRING);
    STD_FIELD(m_LongValue, FT_LONG);
    STD_FIELD(m_FloatValue, FT_EIGHT_BYTES);
    // Tells which of the three values above is current, so it has to travel with them.
    STD_FIELD(m_CurrentType, FT_ULONG);
    (void)withStatics;
}

void GeneralVariable::TransferComplete(int16_t version) {
    Variable::TransferComplete(version);
    m_Capacity = m_CharValue != nullptr ? static_cast<int32_t>(std::strlen(m_CharValue)) : 0;
}

int32_t GeneralVariable::GetLong() {
    // There is no GetAssert here, unlike in GetFloat and GetChar, so a fresh variable gives its -1
    // without a trace.
    switch (m_CurrentType) {
        case 0:
            return m_LongValue;
        case 1:
            return TruncateToLong(m_FloatValue);
        case 2:
            return ParseNumber(m_CharValue);
        default:
            QVOTraceMessage(FAIL_MESSAGE, "GeneralVariable::GetLong - invalid type %d", m_CurrentType);
            return 0;
    }
}

double GeneralVariable::GetFloat() {
    GetAssert();
    switch (m_CurrentType) {
        case 0:
            return m_LongValue;
        case 1:
            return m_FloatValue;
        case 2:
            return m_CharValue != nullptr ? std::atof(m_CharValue) : 0.0;
        default:
            return 0.0;
    }
}

// For a text the result points into the stored value and lasts until that is replaced; for a
// number it points to the shared buffer, which the next formatted read overwrites.
const char* GeneralVariable::GetChar() {
    GetAssert();
    switch (m_CurrentType) {
        case 2:
            return m_CharValue != nullptr ? m_CharValue : "";
        case 0:
            // Both number cases share one buffer and must ask for the same size, since whichever
            // runs first allocates it.
            std::snprintf(TextBuffer(m_Text, 32, "genvar", 140), 32, "%d", m_LongValue);
            return m_Text;
        case 1:
            std::snprintf(TextBuffer(m_Text, 32, "genvar", 140), 32, "%g", m_FloatValue);
            return m_Text;
        default:
            return nullptr;
    }
}

void GeneralVariable::Set(Variable& source) {
    if (source.IsValid() == 0) {
        QVOTraceMessage(FAIL_MESSAGE, "GeneralVariable::Set - invalid new value");
        // Leaves this variable as it was, whereas CharVariable becomes invalid in the same case.
        return;
    }
    // Asks for the current type, not VariableType: a general source answers 3 there, which has no
    // case, while its current type names the value it holds.
    const int32_t type = source.CurrentType();
    switch (type) {
        case 0:
            Set(source.GetLong());
            break;
        case 1:
            Set(source.GetFloat());
            break;
        case 2:
            Set(source.GetChar());
            break;
        default:
            QVOTraceMessage(FAIL_MESSAGE, "GeneralVariable::Set - invalid type %d", type);
            break;
    }
}
void GeneralVariable::Set(const char* text) {
    SetAssert(text);
    // Only the text changes. The long and double values keep their old contents, unread by the
    // getters while the type is 2.
    StoreText(m_CharValue, m_Capacity, text);
    m_CurrentType = 2;
    m_Valid = 1;
}
void GeneralVariable::Set(double value) {
    SetAssert(value);
    // An earlier text keeps its block, which a later text assignment can reuse.
    m_FloatValue = value;
    m_CurrentType = 1;
    m_Valid = 1;
}
void GeneralVariable::Set(int32_t value) {
    SetAssert(value);
    m_LongValue = value;
    m_CurrentType = 0;
    m_Valid = 1;
}

// ---- SumLongVariable ----

SumLongVariable::~SumLongVariable() {
    std::free(m_Text);
}

void SumLongVariable::DefineFields(int16_t version, int32_t withStatics) {
    Variable::DefineFields(version, 0);
    if (version <= 0) return;
    STD_FIELD(m_Objects, FT_OBJECT_REF);
    STD_FIELD(m_VariableOffset, FT_LONG);
    (void)withStatics;
}

void SumLongVariable::Setup(StdObjectArray* objects, int32_t offset) {
    // Only the pointer is kept and the destructor does not release it, so the array must outlive
    // its use here. Both arguments are checked later, in Get.
    m_Objects = objects;
    m_VariableOffset = offset;
    SetValid();
}

int32_t SumLongVariable::Get() {
    // Does not return yet, so the checks below can trace their cause as well; a variable that was
    // never set up reports both that it is invalid and that its objects are undefined.
    if (m_Valid == 0) QVOTraceMessage(FAIL_STATISTICS, "SumLongVariable::Get - invalid!");
    if (m_Objects == nullptr) {
        QVOTraceMessage(FAIL_STATISTICS, "SumLongVariable::Get - Objects undefined!");
        return 0;
    }
    if (m_VariableOffset < 0) {
        QVOTraceMessage(FAIL_STATISTICS, "SumLongVariable::Get - VariableOffset illegal!");
        return 0;
    }
    if (m_Valid == 0) return 0;
    // Unsigned, so a large total wraps to 32 bits as in LongVariable::Add instead of overflowing.
    uint32_t sum = 0;
    for (int32_t i = 0; i < m_Objects->GetSize(); ++i) {
        StdObjectBase* object = m_Objects->GetAt(i);
        if (object == nullptr) continue;
        // The variable must lie inside the object.
        const uint32_t size = object->GetClassInfo()->objectSize;
        // The offset is known to be 0 or more, so the cast keeps its value. A whole LongVariable
        // must fit behind it; one object that is too small makes the entire result 0, not a
        // partial sum.
        if (static_cast<uint32_t>(m_VariableOffset) + sizeof(LongVariable) > size) {
            QVOTraceMessage(FAIL_STATISTICS, "SumLongVariable::Get - VariableOffset illegal!");
            return 0;
        }
        // The size test cannot tell what lies at the offset: whoever calls Setup must give the
        // place where a Variable begins in each object of the array.
        auto* variable = reinterpret_cast<Variable*>(reinterpret_cast<char*>(object) +
                                                     static_cast<size_t>(m_VariableOffset));
        // Unset variables are skipped, as their -1 marker would lower the sum.
        if (variable->IsValid() != 0) sum += static_cast<uint32_t>(variable->Get());
    }
    return static_cast<int32_t>(sum);
}

const char* SumLongVariable::GetChar() {
    if (m_Valid == 0) QVOTraceMessage(FAIL_STATISTICS, "SumLongVariable::GetChar - invalid!");
    char* text = TextBuffer(m_Text, 16, "sumlongvar", __LINE__);
    // Get makes its own checks, so an invalid variable is traced by both methods and the text is
    // "0".
    std::snprintf(text, 16, "%d", Get());
    return text;
}
