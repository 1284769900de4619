/*
 * Holds the variables of one call in two forms: the bindata image and the scalar and array lists
 * parsed from it. SetECCBindata stores an image and drops the lists; the first access that needs
 * them parses the image and sets m_ListsValid. From then on the lists are the current state,
 * setters change only them, and GetECCBindata writes them back into the image. Reads and writes
 * are checked against the configured definitions first, and the list, format and trace functions
 * at the end build on the same parsed lists.
 */
#include "messages/central/ecc/expanded_call_context.h"

#include <cstdio>
#include <cstring>

namespace ecc {
namespace {

// printf into a string of any length.
std::string Format(const char* format, ...) LNQ_PRINTF(1, 2);
std::string Format(const char* format, ...) {
    va_list args;
    va_start(args, format);
    // The first vsnprintf uses up the argument list it is given, so measuring works on a copy and
    // the original remains for the real formatting.
    va_list copy;
    va_copy(copy, args);
    int length = std::vsnprintf(nullptr, 0, format, copy);
    va_end(copy);
    // A negative length is a formatting error and gives an empty string.
    std::string text(length > 0 ? static_cast<size_t>(length) : 0, '\0');
    // The size passed counts the terminating NUL, which lands on the string's own terminator;
    // without the + 1 the last character would be lost.
    if (length > 0) std::vsnprintf(text.data(), text.size() + 1, format, args);
    va_end(args);
    return text;
}

// The value up to its first NUL: what an image can carry.
std::string CText(const std::string& value) {
    return std::string(value.c_str());
}

// Counts to the first NUL, as CText cuts, so the length checked is the length stored: "ab", a NUL
// and "cd" count as 2.
int32_t Length(const std::string& value) {
    return static_cast<int32_t>(std::strlen(value.c_str()));
}

const char kNameHeading[] = "Name                           Type        Index    Value";
const char kIDHeading[] = "ID       Type        Index    Value";

}  // namespace

// The checks run from general to specific, and the first failure decides the code: the parser's
// own rule for the id, then whether a definition exists, then whether it is a scalar (-8 if it is
// an array).
int32_t ExpandedCallContextBase::ValidateScalar(int32_t id) {
    int32_t result = ParseBindataBase::ValidateScalar(id);
    if (result != ECC_ERROR_SUCCESS) return result;
    ECCExpandedCallVariable definition;
    result = GetDefinitionByID(id, definition);
    if (result != ECC_ERROR_SUCCESS) return result;
    if (definition.Array == 1) {
        ECCTraceError(
            "Attempt to do scalar operation on an array variable.  ExpandedCallVariableID = %d, "
            "EnterpriseName = "
            "%s",
            id, definition.EnterpriseName.c_str());
        return ECC_ERROR_SCALAR_OP_ON_ARRAY;
    }
    return ECC_ERROR_SUCCESS;
}

// The parser's fixed index limits come first, then the definition's kind and size, so an index
// outside the fixed limits is reported even for an id without a definition.
int32_t ExpandedCallContextBase::ValidateArrayIndex(int32_t id, int32_t index) {
    int32_t result = ParseBindataBase::ValidateArrayIndex(id, index);
    if (result != ECC_ERROR_SUCCESS) return result;
    ECCExpandedCallVariable definition;
    result = GetDefinitionByID(id, definition);
    if (result != ECC_ERROR_SUCCESS) return result;
    if (definition.Array == 0) {
        ECCTraceError(
            "Attempt to do array operation on an scalar variable.  ExpandedCallVariableID = %d, "
            "EnterpriseName = "
            "%s",
            id, definition.EnterpriseName.c_str());
        return ECC_ERROR_ARRAY_OP_ON_SCALAR;
    }
    // The size is a count, so with MaximumArraySize 3 the indexes 0 to 2 pass and 3 gives -10.
    // With a size of 0 no index passes.
    if (index >= definition.MaximumArraySize) {
        ECCTraceError(
            "The array index of an expanded call variable is larger than the maximum allowed of the array.  "
            "Array "
            "index = %d.  Maximum array size = %d. ExpandedCallVariableID = %d, EnterpriseName = %s",
            index, definition.MaximumArraySize, id, definition.EnterpriseName.c_str());
        return ECC_ERROR_INDEX_TOO_LARGE;
    }
    return ECC_ERROR_SUCCESS;
}

// Here the definition is looked up first, so an undefined id is reported as such even when the
// value is too long as well. Both limits then apply: a MaximumLength of 300 does not lift the
// fixed 210, and a MaximumLength of 20 refuses 21 characters.
int32_t ExpandedCallContextBase::ValidateValueLength(int32_t id, const std::string& value) {
    ECCExpandedCallVariable definition;
    int32_t result = GetDefinitionByID(id, definition);
    if (result != ECC_ERROR_SUCCESS) return result;
    result = ParseBindataBase::ValidateValueLength(id, value);
    if (result != ECC_ERROR_SUCCESS) return result;
    int32_t length = Length(value);
    if (length > definition.MaximumLength) {
        ECCTraceError(
            "The size of an expanded call context value is larger than the maximum allowed.  The length of "
            "the "
            "variable = %d.  Maximum variable length = %d. ExpandedCallVariableID = %d, EnterpriseName = %s",
            length, definition.MaximumLength, id, definition.EnterpriseName.c_str());
        return ECC_ERROR_VALUE_TOO_LONG;
    }
    return ECC_ERROR_SUCCESS;
}

// Replaces the whole context. Every check comes before the first change, so a refused image leaves
// the earlier image and lists as they were. Values set but not yet built into an image are lost on
// success.
int32_t ExpandedCallContextBase::SetECCBindata(int32_t size, const uint8_t* image) {
    // CheckECCBindata refuses such sizes too, but with -4; testing them here first gives callers
    // of this method -1.
    if (size > kMaxBindataSize) {
        ECCTraceError(
            "The BINDATA is larger than the maximum supported bindata.  The bindata size = %d.  The maximum "
            "supported bindata size = %d",
            size, kMaxBindataSize);
        return ECC_ERROR_BINDATA_SIZE;
    }
    if (size < 0) {
        ECCTraceError("The BINDATA is smaller than 0.  The bindata size = %d.", size);
        return ECC_ERROR_BINDATA_SIZE;
    }
    int32_t result = CheckECCBindata(size, image);
    if (result != ECC_ERROR_SUCCESS) {
        ECCTraceError("SetECCBindata: Error parsing data.");
        return result;
    }
    // memmove rather than memcpy, because the caller may pass back the pointer from GetECCBindata,
    // which is this very buffer. The size test keeps a null pointer of an empty image away from
    // the call.
    if (size > 0) std::memmove(m_Bindata.data(), image, static_cast<size_t>(size));
    m_BindataSize = size;
    m_ScalarList.clear();
    m_ArrayList.clear();
    // The new image is parsed only when a value or list is asked for, so passing an image through
    // unread costs no parse.
    m_ListsValid = false;
    ECCTraceDetail("SetECCBindata() successfully set up the expanded call context BINDATA.  BindataSize = %d",
                   size);
    return ECC_ERROR_SUCCESS;
}

// The pointer refers to the context's own buffer, so a later set or get can change the bytes
// behind it; copy them if they must last.
int32_t ExpandedCallContextBase::GetECCBindata(int32_t& size, const uint8_t*& image) {
    int32_t result = ECC_ERROR_SUCCESS;
    // An image that was never parsed is returned byte for byte, deleted entries included. Once the
    // lists are valid it is rebuilt from them, scalars before arrays, so even a plain read
    // beforehand can change the order and drop entries the parser skipped. On -12 the size and
    // pointer are still set and describe the cut image, while the lists keep everything.
    if (m_ListsValid) result = BuildECCBindata(m_ScalarList, m_ArrayList, m_Bindata.data(), m_BindataSize);
    size = m_BindataSize;
    image = m_Bindata.data();
    return result;
}

// Must not parse again once the lists are valid, as that would overwrite values set since with
// those of the older image. After a failed parse the flag stays false and the next call tries
// again.
int32_t ExpandedCallContextBase::ParseLists() {
    if (m_ListsValid) return ECC_ERROR_SUCCESS;
    int32_t result = ParseECCBindata(m_Bindata.data(), m_BindataSize, m_ScalarList, m_ArrayList);
    if (result == ECC_ERROR_SUCCESS) m_ListsValid = true;
    return result;
}

// Returns the first entry with the id, so of duplicates in an image only the first is read or
// changed here. The pointer goes into the vector and does not outlast a push_back or clear.
ScalarListEntryStruct* ExpandedCallContextBase::FindScalar(int32_t id) {
    for (ScalarListEntryStruct& entry : m_ScalarList) {
        if (entry.ExpandedCallVariableID == id) return &entry;
    }
    return nullptr;
}

ArrayListEntryStruct* ExpandedCallContextBase::FindArray(int32_t id) {
    for (ArrayListEntryStruct& entry : m_ArrayList) {
        if (entry.ExpandedCallVariableID == id) return &entry;
    }
    return nullptr;
}

int32_t ExpandedCallContextBase::GetScalarValue(int32_t id, std::string& value) {
    int32_t result = ParseLists();
    if (result == ECC_ERROR_SUCCESS) result = ValidateScalar(id);
    if (result != ECC_ERROR_SUCCESS) return result;
    const ScalarListEntryStruct* entry = FindScalar(id);
    // A defined variable without an entry reads as an empty string with success, so callers cannot
    // tell it from one set to "".
    value = entry ? entry->value : std::string();
    ECCTraceDetail(
        "Expanded call variable scalar value was successfully retrieved.  ExpandedCallVariableID = %d, Value "
        "= "
        "'%s'",
        id, value.c_str());
    return ECC_ERROR_SUCCESS;
}

// Changes the list only after all checks have passed. The total size of the image is not checked
// here: too many values show up later, as -12 from GetECCBindata.
int32_t ExpandedCallContextBase::SetScalarValue(int32_t id, const std::string& value) {
    int32_t result = ParseLists();
    if (result == ECC_ERROR_SUCCESS) result = ValidateScalar(id);
    if (result == ECC_ERROR_SUCCESS) result = ValidateValueLength(id, value);
    if (result != ECC_ERROR_SUCCESS) return result;
    if (ScalarListEntryStruct* entry = FindScalar(id)) {
        // An existing entry keeps its place and a new one goes to the end. That order matters when
        // the image is cut, since the later entries are the ones that go.
        entry->value = CText(value);
    } else {
        m_ScalarList.push_back({id, CText(value)});
    }
    ECCTraceDetail(
        "Expanded call variable scalar value was successfully set.  ExpandedCallVariableID = %d, Value = "
        "'%s'",
        id, value.c_str());
    return ECC_ERROR_SUCCESS;
}

int32_t ExpandedCallContextBase::GetArraySize(int32_t id, int32_t& count) {
    // Index 0 serves as a probe: it passes exactly when the id is a defined array with room for at
    // least one value, so a scalar gives -9 here.
    int32_t result = ValidateArrayIndex(id, 0);
    if (result == ECC_ERROR_SUCCESS) result = ParseLists();
    if (result != ECC_ERROR_SUCCESS) return result;
    const ArrayListEntryStruct* entry = FindArray(id);
    // This is the number of values held, not the configured maximum: an array whose highest index
    // set is 3 reports 4, and one never set reports 0.
    count = entry ? static_cast<int32_t>(entry->values.size()) : 0;
    ECCTraceDetail(
        "Expanded call variable array size was successfully retrieved.  ExpandedCallVariableID = %d, "
        "ArraySize = "
        "%d",
        id, count);
    return ECC_ERROR_SUCCESS;
}

int32_t ExpandedCallContextBase::GetArrayValue(int32_t id, int32_t index, std::string& value) {
    int32_t result = ValidateArrayIndex(id, index);
    if (result == ECC_ERROR_SUCCESS) result = ParseLists();
    if (result != ECC_ERROR_SUCCESS) return result;
    const ArrayListEntryStruct* entry = FindArray(id);
    // An index the definition allows may lie beyond the values held; it then reads as empty
    // instead of failing.
    value = entry && static_cast<size_t>(index) < entry->values.size()
                ? entry->values[static_cast<size_t>(index)]
                : std::string();
    ECCTraceDetail(
        "Expanded call variable array value was successfully retrieved.  ExpandedCallVariableID = %d, "
        "ArrayIndex "
        "= %d, Value = '%s'",
        id, index, value.c_str());
    return ECC_ERROR_SUCCESS;
}

int32_t ExpandedCallContextBase::SetArrayValue(int32_t id, int32_t index, const std::string& value) {
    int32_t result = ValidateArrayIndex(id, index);
    if (result == ECC_ERROR_SUCCESS) result = ValidateValueLength(id, value);
    if (result == ECC_ERROR_SUCCESS) result = ParseLists();
    if (result != ECC_ERROR_SUCCESS) return result;
    ArrayListEntryStruct* entry = FindArray(id);
    if (!entry) {
        m_ArrayList.push_back({id, {}});
        // Taken after the push_back, which may move the vector's elements. A pointer found before
        // it could be left dangling.
        entry = &m_ArrayList.back();
    }
    // Grows the array just far enough and never shrinks it. Setting index 3 of a new array makes
    // four values, with 0 to 2 empty, and each empty one still takes a byte in the image.
    if (entry->values.size() <= static_cast<size_t>(index))
        entry->values.resize(static_cast<size_t>(index) + 1);
    entry->values[static_cast<size_t>(index)] = CText(value);
    ECCTraceDetail(
        "Expanded call variable array value was successfully set.  ExpandedCallVariableID = %d, ArrayIndex = "
        "%d, "
        "Value = '%s'",
        id, index, value.c_str());
    return ECC_ERROR_SUCCESS;
}

// The by-name forms: the name gives the id (-3 without a trace when unknown), then the id form runs.
#define ECC_BY_NAME(call)                                   \
    ECCExpandedCallVariable definition;                     \
    int32_t result = GetDefinitionByName(name, definition); \
    if (result != ECC_ERROR_SUCCESS) return result;         \
    const int32_t id = definition.ExpandedCallVariableID;   \
    return call

int32_t ExpandedCallContextBase::GetScalarValueByName(const std::string& name, std::string& value) {
    // The argument uses the id that the macro itself declares, so the macro has to be the whole
    // body of the function.
    ECC_BY_NAME(GetScalarValue(id, value));
}
int32_t ExpandedCallContextBase::SetScalarValueByName(const std::string& name, const std::string& value) {
    ECC_BY_NAME(SetScalarValue(id, value));
}
int32_t ExpandedCallContextBase::GetArraySizeByName(const std::string& name, int32_t& count) {
    ECC_BY_NAME(GetArraySize(id, count));
}
int32_t ExpandedCallContextBase::GetArrayValueByName(const std::string& name, int32_t index,
                                                     std::string& value) {
    ECC_BY_NAME(GetArrayValue(id, index, value));
}
int32_t ExpandedCallContextBase::SetArrayValueByName(const std::string& name, int32_t index,
                                                     const std::string& value) {
    ECC_BY_NAME(SetArrayValue(id, index, value));
}
#undef ECC_BY_NAME

int32_t ExpandedCallContextBase::GetListByID(std::vector<IDValueStruct>& list) {
    int32_t result = ParseLists();
    if (result != ECC_ERROR_SUCCESS) return result;
    // Cleared only after the parse succeeded, so on failure the caller's list is unchanged.
    list.clear();
    for (const ScalarListEntryStruct& scalar : m_ScalarList)
        list.push_back({scalar.ExpandedCallVariableID, 0, 0, scalar.value});
    for (const ArrayListEntryStruct& array : m_ArrayList) {
        // An array gives one row per value with its index, empty values included. Ids without a
        // definition are listed as well, unlike in GetListByName.
        for (size_t i = 0; i < array.values.size(); ++i)
            list.push_back({array.ExpandedCallVariableID, 1, static_cast<int32_t>(i), array.values[i]});
    }
    ECCTraceDetail(
        "List of expanded call variables by ID was successfully retrieved.  Number of items in the list = %d",
        static_cast<int32_t>(list.size()));
    return ECC_ERROR_SUCCESS;
}

int32_t ExpandedCallContextBase::GetListByName(std::vector<NameValueStruct>& list) {
    int32_t result = ParseLists();
    if (result != ECC_ERROR_SUCCESS) return result;
    list.clear();
    ECCExpandedCallVariable definition;
    for (const ScalarListEntryStruct& scalar : m_ScalarList) {
        // An entry whose id has no definition has no name to show and is left out without an
        // error, so this list can be shorter than the one by id.
        if (GetDefinitionByID(scalar.ExpandedCallVariableID, definition) == ECC_ERROR_SUCCESS)
            list.push_back({definition.EnterpriseName, 0, 0, scalar.value});
    }
    for (const ArrayListEntryStruct& array : m_ArrayList) {
        if (GetDefinitionByID(array.ExpandedCallVariableID, definition) != ECC_ERROR_SUCCESS) continue;
        for (size_t i = 0; i < array.values.size(); ++i)
            list.push_back({definition.EnterpriseName, 1, static_cast<int32_t>(i), array.values[i]});
    }
    ECCTraceDetail(
        "List of expanded call variables by name was successfully retrieved.  Number of items in the list = "
        "%d",
        static_cast<int32_t>(list.size()));
    return ECC_ERROR_SUCCESS;
}

namespace {

// The name is padded to 30 characters but not cut, so a longer one pushes the later columns to the
// right. The wide gap after Scalar takes the place of the index column.
std::string NameLine(const NameValueStruct& entry) {
    return entry.array
               ? Format("%-30s Array       %-8d %s", entry.EnterpriseName.c_str(), entry.index,
                        entry.value.c_str())
               : Format("%-30s Scalar               %-s", entry.EnterpriseName.c_str(), entry.value.c_str());
}

// Formatted into a 120-byte line: at most 119 characters.
std::string IDLine(const IDValueStruct& entry) {
    char line[120];
    if (entry.array) {
        // With ids of up to 8 digits the columns take 30 characters, leaving 89 of the 119 for the
        // value; snprintf cuts the rest and still ends the line with a NUL.
        std::snprintf(line, sizeof(line), "%-8d Array       %-8d %s", entry.ExpandedCallVariableID,
                      entry.index, entry.value.c_str());
    } else {
        std::snprintf(line, sizeof(line), "%-8d Scalar               %-s", entry.ExpandedCallVariableID,
                      entry.value.c_str());
    }
    return line;
}

}  // namespace

int32_t ExpandedCallContextBase::FormatVariables(const char* prefix, std::string& text) {
    std::vector<NameValueStruct> list;
    int32_t result = GetListByName(list);
    if (result != ECC_ERROR_SUCCESS) return result;
    // A null prefix counts as empty.
    const char* p = prefix ? prefix : "";
    for (size_t i = 0; i < list.size(); ++i) {
        // The heading is written with the first row, so an empty list adds nothing at all. The
        // text is appended to what the caller passed in.
        if (i == 0) text.append(p).append("\n").append(kNameHeading);
        // The prefix goes before the new-line, so it ends the previous line rather than starting
        // this one: with prefix ">" the heading is followed by ">" and then the row on its own
        // line.
        text.append(p).append("\n").append(NameLine(list[i]));
    }
    return ECC_ERROR_SUCCESS;
}

int32_t ExpandedCallContextBase::FormatVariablesByID(const char* prefix, std::string& text) {
    std::vector<IDValueStruct> list;
    int32_t result = GetListByID(list);
    if (result != ECC_ERROR_SUCCESS) return result;
    const char* p = prefix ? prefix : "";
    for (size_t i = 0; i < list.size(); ++i) {
        if (i == 0) text.append(p).append("\n").append(kIDHeading);
        // The line with its new-line in front fits the 120-byte buffer.
        text.append(p).append("\n").append(IDLine(list[i]).substr(0, 118));
    }
    return ECC_ERROR_SUCCESS;
}

// Uses the error trace so that the listing appears even while detail tracing is off. Variables
// without a definition are missing from it; TraceVariablesByID shows those too.
int32_t ExpandedCallContextBase::TraceVariables() {
    std::vector<NameValueStruct> list;
    int32_t result = GetListByName(list);
    if (result != ECC_ERROR_SUCCESS) return result;
    for (size_t i = 0; i < list.size(); ++i) {
        if (i == 0) ECCTraceError("%s", kNameHeading);
        ECCTraceError("%s", NameLine(list[i]).c_str());
    }
    return ECC_ERROR_SUCCESS;
}

int32_t ExpandedCallContextBase::TraceVariablesByID() {
    std::vector<IDValueStruct> list;
    int32_t result = GetListByID(list);
    if (result != ECC_ERROR_SUCCESS) return result;
    for (size_t i = 0; i < list.size(); ++i) {
        if (i == 0) ECCTraceError("%s", kIDHeading);
        // Passed as an argument, not as the format, since the value in the line may contain
        // percent signs. The line is traced at up to 119 characters, without the further cut to
        // 118 made in FormatVariablesByID.
        ECCTraceError("%s", IDLine(list[i]).c_str());
    }
    return ECC_ERROR_SUCCESS;
}

}  // namespace ecc
