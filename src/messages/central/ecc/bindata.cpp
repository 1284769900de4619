/*
 * Turns lists of expanded call variables into a packed image and back, and edits such images
 * without unpacking them. ScanEntry does the bounds work for the checker, the parser and the
 * walkers: it finds every NUL of an entry first, so the code after it can read values without
 * testing the size again, and its end offset leads to the next entry. The parser then passes each
 * live entry through the validation hooks before listing it. The append and copy helpers build a
 * second image from what a walk reports, while BindataCursor works on single fields and shares no
 * state with the rest.
 */
#include "messages/central/ecc/bindata.h"

#include <cstdio>
#include <cstring>

#include "platform/byte_order.h"

namespace ecc {
namespace {

// One entry of an image: the stored int32, where it starts and ends, its value count (a scalar has one
// value and a count of 0) and where its values start.
struct EntryView {
    int32_t stored = 0;
    int32_t start = 0;
    int32_t end = 0;
    int32_t count = 0;
    int32_t values = 0;
    // The sign alone tells the kinds apart. A stored 0 is an array, since an array with id 0
    // negates to 0.
    bool IsScalar() const { return stored >= 1; }
    // The positive id; an array stored as 0x80000000 has none (tested before negating).
    int32_t ID() const { return IsScalar() || stored == kDeletedArrayID ? stored : -stored; }
};

// Offset just past the NUL of the text at offset, or -1 when no NUL comes before size.
int32_t TextEnd(const uint8_t* image, int32_t size, int32_t offset) {
    // Reached when the previous value's NUL was the last byte of the image but another value is
    // still due.
    if (offset >= size) return -1;
    const void* nul = std::memchr(image + offset, 0, static_cast<size_t>(size - offset));
    return nul ? static_cast<int32_t>(static_cast<const uint8_t*>(nul) - image) + 1 : -1;
}

// Reads the entry at offset: 0, or ECC_ERROR_BINDATA_FORMAT when it is cut. The walkers also want a
// byte after an id and after an array's count byte.
int32_t ScanEntry(const uint8_t* image, int32_t size, int32_t offset, bool walkerRules, EntryView& entry) {
    // Callers keep offset below size, so the subtraction cannot overflow as offset + 4 might.
    if (size - offset < 4) return ECC_ERROR_BINDATA_FORMAT;
    entry.start = offset;
    entry.stored = static_cast<int32_t>(platform::LoadU32(image + offset));
    int32_t position = offset + 4;
    // A deleted scalar is stored as a positive number, so it is measured like a live one and can
    // be stepped over.
    if (entry.IsScalar()) {
        entry.count = 0;
        entry.values = position;
        entry.end = TextEnd(image, size, position);
        return entry.end < 0 ? ECC_ERROR_BINDATA_FORMAT : ECC_ERROR_SUCCESS;
    }
    if (position >= size) return ECC_ERROR_BINDATA_FORMAT;
    entry.count = image[position++];
    // Only an array with a count of 0 at the very end is affected. The five bytes FF FF FF FF 00
    // pass the checker and the parser's scan, but a walker answers with a format error.
    if (walkerRules && position >= size) return ECC_ERROR_BINDATA_FORMAT;
    entry.values = position;
    // Each pass moves position just past one NUL. With values "a" and "bc" starting at 5, position
    // goes 5, 7, 10, and 10 becomes the end.
    for (int32_t i = 0; i < entry.count; ++i) {
        position = TextEnd(image, size, position);
        if (position < 0) return ECC_ERROR_BINDATA_FORMAT;
    }
    entry.end = position;
    return ECC_ERROR_SUCCESS;
}

// Reads up to the NUL with no size of its own, so it may be used only on values that ScanEntry has
// already measured.
std::string TextAt(const uint8_t* image, int32_t offset) {
    return std::string(reinterpret_cast<const char*>(image + offset));
}

void TraceTruncated() {
    TraceBase::ECCTraceDetail("Expanded Call Context BINDATA truncated because it exceeds %d bytes",
                              kMaxBindataSize);
}

// Length up to the first NUL: a value holding a NUL is carried up to it, as the image can hold no more.
int32_t ValueLength(const std::string& value) {
    return static_cast<int32_t>(std::strlen(value.c_str()));
}

}  // namespace

int32_t BuildECCBindata(const ScalarList& scalars, const ArrayList& arrays, uint8_t* output, int32_t& size) {
    // size grows only after whole scalars, array headers or values, so each early return leaves it
    // on a boundary where the image can be parsed.
    size = 0;
    for (const ScalarListEntryStruct& scalar : scalars) {
        int32_t id = scalar.ExpandedCallVariableID;
        // An id of 0 or less would be read back as an array, and 0x7FFFFFFF as a deleted entry.
        if (id < 1 || id == kDeletedScalarID) {
            TraceBase::ECCTraceError(
                "Expanded call variable scalar left out of the BINDATA: "
                "ExpandedCallVariableID = %d cannot be carried",
                id);
            continue;
        }
        int32_t length = ValueLength(scalar.value);
        // The 5 is the id's four bytes plus the NUL. At size 1990 a value of 5 characters ends
        // exactly at 2000 and is written; one of 6 is refused.
        if (length + 5 + size > kMaxBindataSize) {
            TraceTruncated();
            return ECC_ERROR_BINDATA_TRUNCATED;
        }
        platform::StoreU32(output + size, static_cast<uint32_t>(id));
        size += 4;
        std::memcpy(output + size, scalar.value.c_str(), static_cast<size_t>(length) + 1);
        size += length + 1;
    }
    for (const ArrayListEntryStruct& array : arrays) {
        int32_t id = array.ExpandedCallVariableID;
        // A negative id would turn positive when negated and be read back as a scalar. An id of 0
        // is fine here.
        if (id < 0) {
            TraceBase::ECCTraceError(
                "Expanded call variable array left out of the BINDATA: "
                "ExpandedCallVariableID = %d cannot be carried",
                id);
            continue;
        }
        // Also protects front() below, which needs at least one element.
        if (array.values.empty()) continue;
        // The 6 is the id, the count byte and the first value's NUL. Testing the first value
        // before the header is written means that no array is left in the image with a count of 0.
        if (ValueLength(array.values.front()) + 6 + size > kMaxBindataSize) {
            TraceTruncated();
            return ECC_ERROR_BINDATA_TRUNCATED;
        }
        platform::StoreU32(output + size, static_cast<uint32_t>(-id));
        int32_t countAt = size + 4;
        // The count starts at 0 and is raised after each value is copied, so it matches the values
        // present even when the loop stops early for lack of room.
        output[countAt] = 0;
        size += 5;
        int32_t carried = 0;
        for (const std::string& value : array.values) {
            // The count byte holds no more than 255. The rest of this array is dropped, but the
            // next array is still written and the result can still be success.
            if (carried == kMaxArrayValues) break;
            int32_t length = ValueLength(value);
            // Same limit as above with the NUL included: at size 1995 a value of 4 characters
            // fills the image to 2000, and one of 5 is refused.
            if (length + size >= kMaxBindataSize) {
                TraceTruncated();
                return ECC_ERROR_BINDATA_TRUNCATED;
            }
            std::memcpy(output + size, value.c_str(), static_cast<size_t>(length) + 1);
            size += length + 1;
            output[countAt] = static_cast<uint8_t>(++carried);
        }
    }
    TraceBase::ECCTraceDetail(
        "Expanded Call Context BINDATA successfully created from lists.  BindataSize = %d, Scalar variable "
        "count = %d, Array variable count = %d",
        size, static_cast<int32_t>(scalars.size()), static_cast<int32_t>(arrays.size()));
    return ECC_ERROR_SUCCESS;
}

int32_t CheckECCBindata(int32_t size, const uint8_t* image) {
    // As an unsigned number a negative size becomes huge (-1 is 4294967295), so one comparison
    // refuses both ends.
    if (static_cast<uint32_t>(size) > static_cast<uint32_t>(kMaxBindataSize))
        return ECC_ERROR_BINDATA_TOO_LARGE;
    if (size > 0 && image == nullptr) return ECC_ERROR_BINDATA_FORMAT;
    // An entry takes at least five bytes and never ends past size, so the loop advances each time
    // and finishes exactly at size. An empty image skips it and is valid.
    for (int32_t offset = 0; offset < size;) {
        EntryView entry;
        if (ScanEntry(image, size, offset, false, entry) != ECC_ERROR_SUCCESS)
            return ECC_ERROR_BINDATA_FORMAT;
        offset = entry.end;
    }
    return ECC_ERROR_SUCCESS;
}

// Accepts everything until a derived class overrides it; ParseECCBindata reaches it through
// ValidateScalarEntry.
int32_t ParseBindataBase::ValidateScalar(int32_t /*id*/) {
    return ECC_ERROR_SUCCESS;
}

// An array without values arrives here from ValidateArrayEntry as index -1, so it is refused as
// negative.
int32_t ParseBindataBase::ValidateArrayIndex(int32_t /*id*/, int32_t index) {
    if (index < 0) {
        ECCTraceError(
            "The index for an expanded call variable array element is less than 0.  The index = %d.", index);
        return ECC_ERROR_INDEX_NEGATIVE;
    }
    if (index > kMaxArrayIndex) {
        ECCTraceError(
            "The index for an expanded call variable array element is greater than the maximum allowed "
            "index.  "
            "The index = %d.  The maximum allowed index = %d",
            index, kMaxArrayIndex);
        return ECC_ERROR_INDEX_TOO_LARGE;
    }
    return ECC_ERROR_SUCCESS;
}

// Counts up to the first NUL, as the builder does, so a value is judged by the part an image would
// carry.
int32_t ParseBindataBase::ValidateValueLength(int32_t /*id*/, const std::string& value) {
    int32_t length = ValueLength(value);
    if (length > kMaxValueLength) {
        ECCTraceError(
            "The length of an expanded call context variable is invalid. The length = %d.  The maximum "
            "allowed "
            "length = %d",
            length, kMaxValueLength);
        return ECC_ERROR_VALUE_TOO_LONG;
    }
    return ECC_ERROR_SUCCESS;
}

// The length is not checked once the id is refused, so the caller gets the id's error code.
int32_t ParseBindataBase::ValidateScalarEntry(int32_t id, const std::string& value) {
    int32_t result = ValidateScalar(id);
    return result != ECC_ERROR_SUCCESS ? result : ValidateValueLength(id, value);
}

// Checking the highest index stands for all the lower ones. The loop then stops at the first value
// refused, and that code is the result for the whole array.
int32_t ParseBindataBase::ValidateArrayEntry(int32_t id, const std::vector<std::string>& values) {
    int32_t result = ValidateArrayIndex(id, static_cast<int32_t>(values.size()) - 1);
    for (size_t i = 0; result == ECC_ERROR_SUCCESS && i < values.size(); ++i)
        result = ValidateValueLength(id, values[i]);
    return result;
}

int32_t ParseBindataBase::ParseECCBindata(const uint8_t* image, int32_t size, ScalarList& scalars,
                                          ArrayList& arrays) {
    // Cleared before the first check so that no return path leaves a caller's old entries in the
    // lists.
    scalars.clear();
    arrays.clear();
    if (static_cast<uint32_t>(size) > static_cast<uint32_t>(kMaxBindataSize)) {
        ECCTraceError(
            "The size of the expanded call context BINDATA = %d.  This is larger than the maximum supported "
            "BINDATA size of %d",
            size, kMaxBindataSize);
        return ECC_ERROR_BINDATA_TOO_LARGE;
    }
    for (int32_t offset = 0; offset < size;) {
        EntryView entry;
        // The null test sits inside the loop, so a null image with size 0 counts as an empty image
        // and succeeds.
        if (image == nullptr || ScanEntry(image, size, offset, false, entry) != ECC_ERROR_SUCCESS) {
            ECCTraceError("The format of the data in the bindata is not correct.  The data is:");
            // A null image is traced with size 0, which prints the heading and no bytes.
            TraceBindataHex(image, image ? size : 0);
            // Entries accepted before the cut are thrown away too: a malformed image yields
            // nothing rather than a partial context.
            scalars.clear();
            arrays.clear();
            return ECC_ERROR_BINDATA_FORMAT;
        }
        // Must come before the continue statements below; a deleted or refused entry would
        // otherwise be scanned again forever.
        offset = entry.end;
        if (entry.IsScalar()) {
            if (entry.stored == kDeletedScalarID) continue;
            std::string value = TextAt(image, entry.values);
            // A refusal drops just this entry. The parse goes on and its result stays
            // ECC_ERROR_SUCCESS.
            if (ValidateScalarEntry(entry.stored, value) == ECC_ERROR_SUCCESS)
                scalars.push_back({entry.stored, std::move(value)});
            continue;
        }
        if (entry.stored == kDeletedArrayID) continue;
        // The id is made positive again here: a stored -7 gives id 7.
        ArrayListEntryStruct array{entry.ID(), {}};
        for (int32_t i = 0, at = entry.values; i < entry.count; ++i) {
            array.values.push_back(TextAt(image, at));
            // TextAt stopped at the NUL, so the string's size plus one is the distance to the next
            // value.
            at += static_cast<int32_t>(array.values.back().size()) + 1;
        }
        // One refused value drops the whole array, which keeps the remaining arrays' element
        // positions equal to their indexes.
        if (ValidateArrayEntry(array.ExpandedCallVariableID, array.values) == ECC_ERROR_SUCCESS)
            arrays.push_back(std::move(array));
    }
    ECCTraceDetail(
        "Expanded Call Context lists successfully updated from the bindata. BindataSize = %d, Scalar "
        "variable "
        "count = %d, Array variable count = %d",
        size, static_cast<int32_t>(scalars.size()), static_cast<int32_t>(arrays.size()));
    return ECC_ERROR_SUCCESS;
}

void ParseBindataBase::TraceBindataHex(const uint8_t* image, int32_t size) {
    ECCTraceError("Bindata size: %d  Bindata data (in hex):", size);
    std::string line;
    for (int32_t i = 0; i < size; ++i) {
        if (line.empty()) line = "    ";
        // Holds a space, two hex digits and the NUL.
        char hex[8];
        std::snprintf(hex, sizeof(hex), " %02X", image[i]);
        line += hex;
        // True at i = 15, 31 and so on, when a line has its 16 bytes.
        if (i % 16 == 15) {
            ECCTraceError("%s", line.c_str());
            line.clear();
        }
    }
    // Flushes a last short line: 20 bytes give a line of 16 and a line of 4.
    if (!line.empty()) ECCTraceError("%s", line.c_str());
}

namespace {

// The walk that both walkers share: -4 for a size above 2000 or below 0, -5 for a cut entry or a
// callback that answered false.
int32_t WalkEntries(const uint8_t* image, int32_t size, const std::function<bool(const EntryView&)>& visit) {
    if (static_cast<uint32_t>(size) > static_cast<uint32_t>(kMaxBindataSize))
        return ECC_ERROR_BINDATA_TOO_LARGE;
    if (size > 0 && image == nullptr) return ECC_ERROR_BINDATA_FORMAT;
    for (int32_t offset = 0; offset < size;) {
        EntryView entry;
        if (ScanEntry(image, size, offset, true, entry) != ECC_ERROR_SUCCESS) return ECC_ERROR_BINDATA_FORMAT;
        // Entries are scanned and visited one at a time, so a cut entry is found only after the
        // callbacks have run for those before it. Call CheckECCBindata first if a callback's
        // effects must not happen on a malformed image.
        if (!visit(entry)) return ECC_ERROR_BINDATA_FORMAT;
        // The end was computed before the visit, so a visit may overwrite the entry's id, as
        // FilterECCBindata does, without upsetting the walk.
        offset = entry.end;
    }
    return ECC_ERROR_SUCCESS;
}

// The positive id of an entry for the walkers' callbacks; 0x80000000 stays as it is (it has no positive
// form).
int32_t WalkerID(const EntryView& entry) {
    return entry.ID();
}

}  // namespace

// Marking leaves the size and every offset unchanged. Entries already deleted are offered to keep
// as well, under their marker values, and marks made before an error remain.
int32_t FilterECCBindata(uint8_t* image, int32_t size, const std::function<bool(int32_t id)>& keep) {
    return WalkEntries(image, size, [&](const EntryView& entry) {
        if (!keep(WalkerID(entry))) {
            // The marker must keep the sign of the entry's kind. An array given the scalar marker
            // would have its count byte read as the start of a text.
            int32_t deleted = entry.IsScalar() ? kDeletedScalarID : kDeletedArrayID;
            platform::StoreU32(image + entry.start, static_cast<uint32_t>(deleted));
        }
        return true;
    });
}

int32_t WalkECCBindata(int32_t size, const uint8_t* image, const BindataValueCallback& onValue,
                       const BindataEntryCallback& onEntry) {
    return WalkEntries(image, size, [&](const EntryView& entry) {
        int32_t id = WalkerID(entry);
        if (onValue) {
            // A scalar has a count of 0 but still one value. A true empty array gives no value
            // calls, only the entry call.
            int32_t values = entry.IsScalar() ? 1 : entry.count;
            for (int32_t i = 0, at = entry.values; i < values; ++i) {
                // ScanEntry has already found this NUL inside the entry, so TextEnd cannot answer
                // -1 here. The length includes the NUL: "ab" gives 3.
                int32_t length = TextEnd(image, entry.end, at) - at;
                if (!onValue(id, i, entry.count, image + at, length)) return false;
                at += length;
            }
        }
        // Called after all the entry's values, so a caller can collect them first and then act on
        // the whole entry.
        return !onEntry || onEntry(id, image + entry.start, entry.end - entry.start);
    });
}

bool AppendBindataEntry(int32_t id, bool continuation, int32_t count, int32_t valueLength,
                        const uint8_t* value, int32_t& position, uint8_t* output, int32_t capacity) {
    if (valueLength < 0 || position < 0 || count > kMaxArrayValues) return false;
    // Held in 64 bits so that the sum below cannot overflow when position and valueLength are both
    // large.
    int64_t header = continuation ? 0 : (count <= 0 ? 4 : 5);
    if (position + header + valueLength > capacity) return false;
    if (!continuation) {
        if (count <= 0) {
            platform::StoreU32(output + position, static_cast<uint32_t>(id));
        } else {
            // Unsigned negation is defined for every id: 5 becomes 0xFFFFFFFB, and 0x80000000
            // stays itself, so a deleted array handed over by a walker stays deleted.
            platform::StoreU32(output + position, 0u - static_cast<uint32_t>(id));
            // This is the array's full count, written with its first value. The caller must append
            // the other count - 1 values as continuations, or later bytes will be read as values.
            output[position + 4] = static_cast<uint8_t>(count);
        }
        position += static_cast<int32_t>(header);
    }
    // The bytes are copied as given and no NUL is added, so valueLength must include it, as the
    // walker's lengths do. The test avoids memcpy with a null value.
    if (valueLength > 0) std::memcpy(output + position, value, static_cast<size_t>(valueLength));
    position += valueLength;
    return true;
}

bool CopyBindataEntryWithID(int32_t newID, int32_t entryLength, const uint8_t* entry, int32_t& position,
                            uint8_t* output, int32_t capacity) {
    if (entryLength < 4 || position < 0 || static_cast<int64_t>(position) + entryLength > capacity)
        return false;
    std::memcpy(output + position, entry, static_cast<size_t>(entryLength));
    int32_t copied = static_cast<int32_t>(platform::LoadU32(entry));
    // The kind comes from the copied entry, not from the new id: id 9 over a stored -3 is written
    // as -9, over a stored 3 as 9.
    uint32_t stored = copied <= 0 ? 0u - static_cast<uint32_t>(newID) : static_cast<uint32_t>(newID);
    platform::StoreU32(output + position, stored);
    position += entryLength;
    return true;
}

int32_t BindataCursor::TextLength() const {
    // Keeps an empty text, whose length is 0, distinct from a text with no NUL, which is -1.
    if (m_Position >= m_Capacity) return -1;
    const void* nul = std::memchr(m_Buffer + m_Position, 0, static_cast<size_t>(m_Capacity - m_Position));
    return nul ? static_cast<int32_t>(static_cast<const uint8_t*>(nul) - (m_Buffer + m_Position)) : -1;
}

// m_Ok is never set back to true, so a chain of calls can be checked once at the end. It does not
// block later calls, though: after a refused ReadInt32 with two bytes left, ReadByte still
// succeeds.
BindataCursor& BindataCursor::ReadByte(uint8_t& value) {
    if (!Room(1)) {
        m_Ok = false;
        return *this;
    }
    value = m_Buffer[m_Position++];
    return *this;
}

BindataCursor& BindataCursor::ReadInt32(int32_t& value) {
    if (!Room(4)) {
        m_Ok = false;
        return *this;
    }
    value = static_cast<int32_t>(platform::LoadU32(m_Buffer + m_Position));
    m_Position += 4;
    return *this;
}

BindataCursor& BindataCursor::ReadText(char* text, size_t size) {
    int32_t length = TextLength();
    // The NUL counts too: "abc" needs a size of 4, and a size of 0 refuses even the empty text.
    if (length < 0 || static_cast<size_t>(length) + 1 > size) {
        m_Ok = false;
        return *this;
    }
    std::memcpy(text, m_Buffer + m_Position, static_cast<size_t>(length) + 1);
    m_Position += length + 1;
    return *this;
}

BindataCursor& BindataCursor::ReadText(std::string& text) {
    int32_t length = TextLength();
    if (length < 0) {
        m_Ok = false;
        return *this;
    }
    // The string is assigned without the NUL, but the position still moves past it.
    text.assign(reinterpret_cast<const char*>(m_Buffer + m_Position), static_cast<size_t>(length));
    m_Position += length + 1;
    return *this;
}

BindataCursor& BindataCursor::WriteByte(uint8_t value) {
    if (!Room(1)) {
        m_Ok = false;
        return *this;
    }
    m_Buffer[m_Position++] = value;
    return *this;
}

BindataCursor& BindataCursor::WriteInt32(int32_t value) {
    if (!Room(4)) {
        m_Ok = false;
        return *this;
    }
    platform::StoreU32(m_Buffer + m_Position, static_cast<uint32_t>(value));
    m_Position += 4;
    return *this;
}

BindataCursor& BindataCursor::WriteText(const char* text) {
    size_t length = std::strlen(text);
    // Compared as size_t before any narrowing, so a very long text is refused here and the later
    // cast to int32_t only sees lengths within the capacity.
    if (!Room(length + 1)) {
        m_Ok = false;
        return *this;
    }
    std::memcpy(m_Buffer + m_Position, text, length + 1);
    m_Position += static_cast<int32_t>(length) + 1;
    return *this;
}

// Goes through c_str(), so a string holding a NUL is written up to the first one, matching what
// ReadText can read back.
BindataCursor& BindataCursor::WriteText(const std::string& text) {
    return WriteText(text.c_str());
}

}  // namespace ecc
