// The ECC bindata: the binary image in which an expanded call context travels and is stored. An image is
// a run of entries with no header, count or padding, at most 2000 bytes (0 is valid), integers 32-bit
// little-endian and unaligned:
//   scalar: int32 id (1 or more), the value and its NUL (the empty value is one NUL);
//   array:  int32 minus the id (0 or less), uint8 n (0 to 255), n values each with its NUL.
// A scalar stored with 0x7FFFFFFF and an array stored with 0x80000000 are deleted entries that the parser
// skips. Here: the builder (lists to image), the checker (structure only), the parser with its three
// validation hooks, two walkers and two entry-copy helpers for editing images in place, the hex trace and
// a bounded cursor. Everything runs on the caller's thread over the caller's buffers.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "messages/central/ecc/ecc_errors.h"
#include "messages/central/ecc/ecc_trace.h"

namespace ecc {

struct ScalarListEntryStruct {
    int32_t ExpandedCallVariableID = 0;
    std::string value;
};
// values[i] is the element at index i; an entry in the lists holds at least one element.
struct ArrayListEntryStruct {
    int32_t ExpandedCallVariableID = 0;
    std::vector<std::string> values;
};
using ScalarList = std::vector<ScalarListEntryStruct>;
using ArrayList = std::vector<ArrayListEntryStruct>;

// Writes the scalars, then the arrays, each list in its order, into output (kMaxBindataSize bytes).
// size always holds the bytes written so far. Stops before the first entry or value that would pass
// 2000 bytes and returns ECC_ERROR_BINDATA_TRUNCATED with the well-formed image written so far. An array
// carries at most 255 values (its count byte); values past them are left out. Entries whose id the image
// cannot carry (a scalar id below 1 or 0x7FFFFFFF, an array id below 0) are left out with an error trace.
int32_t BuildECCBindata(const ScalarList& scalars, const ArrayList& arrays, uint8_t* output, int32_t& size);

// The structure rules only (no lists, no traces): 0, ECC_ERROR_BINDATA_TOO_LARGE for a size above 2000
// or below 0, ECC_ERROR_BINDATA_FORMAT for a cut entry. A null image with a non-zero size is not well
// formed.
int32_t CheckECCBindata(int32_t size, const uint8_t* image);

// The parser and its validation hooks. The hooks of the object in hand decide which entries are kept;
// the expanded call context overrides them with the variables' definitions.
class ParseBindataBase : public TraceBase {
  public:
    virtual ~ParseBindataBase() = default;

    // Every id is accepted: 0.
    virtual int32_t ValidateScalar(int32_t id);
    // Index below 0: -11; above 255: -10 (each traced); else 0.
    virtual int32_t ValidateArrayIndex(int32_t id, int32_t index);
    // Longer than 210 characters: -6 (traced); else 0.
    virtual int32_t ValidateValueLength(int32_t id, const std::string& value);

    // First non-zero of ValidateScalar and ValidateValueLength.
    int32_t ValidateScalarEntry(int32_t id, const std::string& value);
    // ValidateArrayIndex for the highest index (count - 1), then ValidateValueLength for each value.
    int32_t ValidateArrayEntry(int32_t id, const std::vector<std::string>& values);

    // Empties both lists, then fills them from the image: 0 (entries the hooks refuse are dropped one by
    // one), -4 for a size above 2000 or below 0, -5 for a cut entry (traced with the image in hex; both
    // lists left empty).
    int32_t ParseECCBindata(const uint8_t* image, int32_t size, ScalarList& scalars, ArrayList& arrays);

    // "Bindata size: %d  Bindata data (in hex):", then one line per 16 bytes.
    static void TraceBindataHex(const uint8_t* image, int32_t size);
};

// Calls the predicate once per entry with the positive id; an entry it refuses is marked deleted in
// place (its stored int32 becomes 0x7FFFFFFF or 0x80000000). 0, -4 or -5.
int32_t FilterECCBindata(uint8_t* image, int32_t size, const std::function<bool(int32_t id)>& keep);

// Per value: id (positive), index (0 for a scalar), count (0 for a scalar), the value, its length with
// the NUL. Per entry: id, the entry, its whole length. A callback that answers false ends the walk with
// -5. Either callback may be empty.
using BindataValueCallback =
    std::function<bool(int32_t id, int32_t index, int32_t count, const uint8_t* value, int32_t length)>;
using BindataEntryCallback = std::function<bool(int32_t id, const uint8_t* entry, int32_t length)>;
int32_t WalkECCBindata(int32_t size, const uint8_t* image, const BindataValueCallback& onValue,
                       const BindataEntryCallback& onEntry);

// Unless continuation is set, writes the entry's header first (the id for a count of 0 or less, else
// minus the id and the count byte), then the value bytes; position advances past what was written.
// Pairs with the per-value callback of WalkECCBindata (continuation set for an array's later values).
// Writes nothing and answers false when it would pass capacity.
bool AppendBindataEntry(int32_t id, bool continuation, int32_t count, int32_t valueLength,
                        const uint8_t* value, int32_t& position, uint8_t* output, int32_t capacity);
// Copies a whole entry to position and gives it the new id (stored negated when the copied int32 was 0
// or less); position advances by the entry length. Writes nothing and answers false when it would pass
// capacity or the entry is shorter than its id.
bool CopyBindataEntryWithID(int32_t newID, int32_t entryLength, const uint8_t* entry, int32_t& position,
                            uint8_t* output, int32_t capacity);

// A bounded cursor over a caller's buffer (never owned). Every operation checks room first; an item
// that does not fit clears ok and reads, writes and moves nothing. Integers are little-endian.
class BindataCursor {
  public:
    BindataCursor(uint8_t* buffer, int32_t capacity)
        : m_Buffer(buffer), m_Capacity(capacity < 0 ? 0 : capacity) {}
    BindataCursor(const uint8_t* buffer, int32_t capacity)
        : BindataCursor(const_cast<uint8_t*>(buffer), capacity) {}

    BindataCursor& ReadByte(uint8_t& value);
    BindataCursor& ReadInt32(int32_t& value);
    // Copies the text and its NUL into text (size bytes); a text that does not fit is not read.
    BindataCursor& ReadText(char* text, size_t size);
    BindataCursor& ReadText(std::string& text);
    BindataCursor& WriteByte(uint8_t value);
    BindataCursor& WriteInt32(int32_t value);
    BindataCursor& WriteText(const char* text);
    BindataCursor& WriteText(const std::string& text);

    bool RoomForByte() const { return Room(1); }
    bool RoomForInt32() const { return Room(4); }
    bool RoomForText(size_t length) const { return Room(length + 1); }

    bool ok() const { return m_Ok; }
    int32_t position() const { return m_Position; }
    int32_t capacity() const { return m_Capacity; }

  private:
    bool Room(size_t n) const { return n <= static_cast<size_t>(m_Capacity - m_Position); }
    // Length of the text at the position when its NUL lies before the capacity, else -1.
    int32_t TextLength() const;

    uint8_t* m_Buffer;
    int32_t m_Capacity;
    int32_t m_Position = 0;
    bool m_Ok = true;
};

}  // namespace ecc
