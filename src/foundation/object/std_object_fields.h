// One table of operations per member type code: the transfer byte count AddField records, whether the
// code makes a table variable, how a member is encoded into a transfer record and decoded from one, how
// its value prints in a dump, what of it a refused receive must reset, and how many bytes of it in memory a
// receive may overwrite. State transfer, the state dump and the member tables all go through this table;
// no other code switches over the type codes.
//
// Encoding and decoding run against a cursor over the record bytes (FieldWriter, FieldReader); what needs
// the state of a whole transfer (instance numbers of references, the fix-up of references that have not
// arrived, refusing a received state) is asked of the cursor's owner through its virtual operations.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include "foundation/object/std_object.h"
#include "platform/byte_order.h"

// The values later members of one table depend on: the element count of the nearest preceding code 9,
// the capacity of the nearest code 8 (-1 when none), the element size of the nearest code 15 and the
// byte length of the nearest code 28.
struct FieldRun {
    int32_t count = 0;
    int32_t capacity = -1;
    int32_t elementSize = 0;
    int32_t dataLength = 0;
    // While receiving: the element size the object itself held before the received one replaced it.
    int32_t ownElementSize = 0;
};

// Copies n bytes; the common member sizes as fixed-size copies (single moves instead of a library call).
inline void FieldCopyBytes(void* to, const void* from, size_t n) {
    switch (n) {
        case 4:
            std::memcpy(to, from, 4);
            return;
        case 8:
            std::memcpy(to, from, 8);
            return;
        case 2:
            std::memcpy(to, from, 2);
            return;
        case 1:
            std::memcpy(to, from, 1);
            return;
        default:
            if (n != 0) std::memcpy(to, from, n);
    }
}

// Writes one record's members: plain stores at pos; Need(n) makes room for n more bytes first.
class FieldWriter {
  public:
    virtual ~FieldWriter() = default;

    void Need(size_t n) {
        if (static_cast<size_t>(end - pos) < n) Grow(n);
    }
    void PutU8(uint8_t v) { *pos++ = v; }
    void PutU16(uint16_t v) {
        platform::StoreU16(pos, v);
        pos += 2;
    }
    void PutU32(uint32_t v) {
        platform::StoreU32(pos, v);
        pos += 4;
    }
    void PutBytes(const void* data, size_t n) {
        if (n != 0) std::memcpy(pos, data, n);
        pos += n;
    }
    void PutZeros(size_t n) {
        if (n != 0) std::memset(pos, 0, n);
        pos += n;
    }

    // Writes the 6-byte reference to target (room already made); `entry` names the member in traces.
    virtual void PutReference(const StdObjectBase* target, const MemberDescription& entry) = 0;
    // Writes the 2-byte class number of an embedded object and numbers it (room already made).
    virtual void PutEmbedded(StdObjectBase* embedded) = 0;

    uint8_t* pos = nullptr;
    uint8_t* end = nullptr;
    FieldRun run;
    const char* className = "";

  protected:
    // Makes room for n more bytes behind pos (pos and end may move; bytes before pos are kept).
    virtual void Grow(size_t n) = 0;
};

// Reads one record's members from a bounded cursor. Every read checks what is left first; after a short read
// the reader stays failed (ok false) and yields zeros. With apply false the members are only checked.
class FieldReader {
  public:
    virtual ~FieldReader() = default;

    size_t Remaining() const { return ok ? static_cast<size_t>(end - pos) : 0; }
    bool Need(size_t n) {
        if (!ok || n > static_cast<size_t>(end - pos)) ok = false;
        return ok;
    }
    uint8_t GetU8() { return Need(1) ? *pos++ : 0; }
    uint16_t GetU16() {
        if (!Need(2)) return 0;
        const uint16_t v = platform::LoadU16(pos);
        pos += 2;
        return v;
    }
    uint32_t GetU32() {
        if (!Need(4)) return 0;
        const uint32_t v = platform::LoadU32(pos);
        pos += 4;
        return v;
    }
    // The next n bytes (skipped), or null on a short record.
    const uint8_t* Take(size_t n) {
        if (!Need(n)) return nullptr;
        const uint8_t* p = pos;
        pos += n;
        return p;
    }

    // Reads a 6-byte reference into *slot (when applying): resolved now, deferred until its target arrives,
    // or refused (result 0) when it names no class the state defined or a class that is not the member's.
    virtual int ReadReference(StdObjectBase** slot, const MemberDescription& entry) = 0;
    // An embedded object's class number as sent; 0 when it is not the embedded member's own class.
    virtual int ReadEmbedded(StdObjectBase* embedded, uint16_t classNumber,
                             const MemberDescription& entry) = 0;
    // Refuses the received state with a reason; returns 0.
    virtual int Refuse(const char* format, ...) __attribute__((format(printf, 2, 3))) = 0;
    // A heap block (codes 7, 12, 16, 26, 29) that a received value replaces.
    virtual void ReleaseBlock(void* block) = 0;

    const uint8_t* pos = nullptr;
    const uint8_t* end = nullptr;
    bool ok = true;
    bool apply = true;
    FieldRun run;
    const char* className = "";
};

// Renders references in a dump ("->Class (c:i)", "->NULL", ...).
class FieldDumper {
  public:
    virtual ~FieldDumper() = default;
    virtual std::string ReferenceText(const StdObjectBase* target) = 0;
    FieldRun run;
    // Class number of the object whose members are printed (its object id prints as class:instance).
    int32_t classNumber = 0;
};

// "%02d/%02d/%02d %02d:%02d:%02d.%01d" (month, day, two-digit year, time, tenths) of a time in 100 ns units
// since 1601 (UTC); empty outside the years 1994 to 2085.
std::string DumpTimeText(uint64_t time);

// Limits a received state is held to: a block larger than these could not belong to any real model.
constexpr int32_t kMaxReceivedCapacity = 1 << 24;               // elements of one array block
constexpr int32_t kMaxReceivedElementSize = 1 << 16;            // bytes per element of a typed block
constexpr uint64_t kMaxReceivedBlockBytes = uint64_t{1} << 30;  // capacity x element size

struct FieldTypeOps {
    const char* kind;   // what a member of the code is, for traces and dumps
    int32_t byteCount;  // >= 0 fixed; kGivenSize: the caller's size; kEmbeddedSize: code 3
    uint8_t variable;   // the transfer length varies with the value (codes 7, 12, 16, 19, 20, 21, 26, 29, 31)
    // The member travels as its given bytes as they are in memory (encode and decode are plain copies that
    // a loop over many members may do itself).
    uint8_t plain;
    void (*encode)(FieldWriter& out, const MemberDescription& entry, char* member);
    // 0 when the state is refused (the reader's Refuse was called) or the record is short (ok false).
    int (*decode)(FieldReader& in, const MemberDescription& entry, char* member);
    // The value as the state dump prints it (without a newline; nested lines of blocks included).
    std::string (*dump)(FieldDumper& dumper, const MemberDescription& entry, char* member);
    // Resets what the member refers to (references to none, lists empty, links unlinked); null: nothing.
    void (*clearReferences)(char* member);
    // Bytes of the member in memory a receive may overwrite; 0 for members saved as text (codes 3, 19,
    // 20, 31).
    size_t (*memoryBytes)(const MemberDescription& entry);
};

// The operations of a type code; codes without their own (0, 1, 4, 5, 6, 13, 17, 18, 22, 23-25 and codes
// outside 0..31) are raw bytes of the given size.
const FieldTypeOps& FieldOpsOf(uint16_t typeCode);
// The table itself, indexed by type code below kFieldTypeCodes (for loops over many members).
constexpr uint16_t kFieldTypeCodes = 32;
const FieldTypeOps* FieldOpsTable();
