/*
 * Writes, reads and prints object members for state transfer, choosing the routines by member type
 * code from one table reached through FieldOpsOf or FieldOpsTable. Encoders append a member to a
 * FieldWriter, decoders check a received value in a FieldReader and store it only when `apply` is
 * set, and dumpers return text. Counts, capacities, element sizes and data lengths are remembered
 * in the `run` of the writer, reader or dumper, and the block routines take their sizes from
 * there. A member table must therefore describe those values before the block they belong to. Each
 * encoder and its decoder must keep the same field order and widths.
 */
#include "foundation/object/std_object_fields.h"

#include <algorithm>
#include <cinttypes>
#include <cstdarg>
#include <cstdio>
#include <ctime>
#include <vector>

#include "foundation/object/hash_table.h"

namespace {

// ---- helpers ------------------------------------------------------------------------------------------

template <class T>
T& As(char* member) {
    // No check is made here: the type code in the member description is the only guarantee that
    // the memory really holds a T, so a member described with the wrong code is read as the wrong
    // type.
    return *reinterpret_cast<T*>(member);
}

// Negative byte counts become 0. Without the clamp a marker such as -1 would turn into
// 18446744073709551615 when cast to size_t.
size_t GivenBytes(const MemberDescription& entry) {
    return static_cast<size_t>(std::max(0, entry.byteCount));
}

std::string Format(const char* format, ...) __attribute__((format(printf, 1, 2)));
// Results are cut at 255 characters. Text of unknown length, such as quoted strings and reference
// text, is therefore joined to the result with + by the callers instead of being passed through
// here.
std::string Format(const char* format, ...) {
    char text[256];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof(text), format, args);
    va_end(args);
    return text;
}

// First 16 bytes in hex, a space after every 4, then "..(n more)".
std::string HexText(const uint8_t* bytes, size_t length) {
    std::string text;
    for (size_t i = 0; i < length && i < 16; ++i) {
        text += Format("%02X", bytes[i]);
        // The space also follows the fourth group, so 20 bytes print as four groups of eight
        // digits, a space and "..(4 more)".
        if (i % 4 == 3) text += ' ';
    }
    if (length > 16) text += Format("..(%d more)", static_cast<int>(length - 16));
    return text;
}

// Takes an explicit length so that text with embedded zero bytes is shown whole and a buffer
// without a terminator can be quoted. Quotes inside the text are not escaped.
std::string Quoted(const char* text, size_t length) {
    return "\"" + std::string(text, length) + "\"";
}

// A link offset a received list may carry: -1 (not set) or a pointer-aligned offset inside an object.
bool PlausibleLinkOffset(int32_t linkOffset) {
    // -1 is accepted because a list that was never given an offset is sent that way.
    if (linkOffset == -1) return true;
    // With 8-byte pointers 24 passes, 20 fails the alignment test and 65536 fails the upper bound.
    // The sign is tested first, since a negative multiple of 8 would also leave remainder 0.
    return linkOffset >= 0 && linkOffset < (1 << 16) &&
           linkOffset % static_cast<int32_t>(alignof(void*)) == 0;
}

// ---- raw bytes (codes 0, 1, 4, 5, 6, 13, 17, 18, 22 and unknown codes) ---------------------------------

void EncodeRaw(FieldWriter& out, const MemberDescription& entry, char* member) {
    const size_t n = GivenBytes(entry);
    // The full byte count is announced with Need before anything is written at out.pos. The other
    // encoders keep this order too.
    out.Need(n);
    FieldCopyBytes(out.pos, member, n);
    out.pos += n;
}

// The bytes are taken from the record even when `apply` is off, so a checking pass moves through
// the record exactly as the storing pass does and fails at the same place if the record is too
// short.
int DecodeRaw(FieldReader& in, const MemberDescription& entry, char* member) {
    const size_t n = GivenBytes(entry);
    const uint8_t* data = in.Take(n);
    if (data == nullptr) return 0;
    if (in.apply) FieldCopyBytes(member, data, n);
    return 1;
}

std::string DumpRaw(FieldDumper&, const MemberDescription& entry, char* member) {
    return HexText(reinterpret_cast<uint8_t*>(member), GivenBytes(entry));
}

// Copies at most four bytes into a zeroed value, so a member described with fewer bytes is never
// read past its end. The missing upper bytes stay 0: on a little-endian machine two bytes FF FF
// give 65535, not -1.
int32_t Int32Of(const MemberDescription& entry, char* member) {
    int32_t value = 0;
    std::memcpy(&value, member, std::min<size_t>(sizeof(value), GivenBytes(entry)));
    return value;
}

std::string DumpInt32(FieldDumper&, const MemberDescription& entry, char* member) {
    const int32_t value = Int32Of(entry, member);
    return Format("%d (0x%08X)", value, static_cast<uint32_t>(value));
}

std::string DumpShort(FieldDumper&, const MemberDescription&, char* member) {
    const int16_t value = As<int16_t>(member);
    return Format("%d (0x%04X)", value, static_cast<uint16_t>(value));
}

std::string DumpByte(FieldDumper&, const MemberDescription&, char* member) {
    const uint8_t value = As<uint8_t>(member);
    // Only printable ASCII is shown as a character, which keeps control bytes out of the dump:
    // 0x41 gives "65 (0x41) 'A'" and 0x0A gives "10 (0x0A) ' '".
    return Format("%d (0x%02X) '%c'", value, value, value >= 0x20 && value < 0x7F ? value : ' ');
}

std::string DumpObjectId(FieldDumper& dumper, const MemberDescription&, char* member) {
    // The member holds just the instance number; the class number comes from the dumper, so the
    // pair is right only while dumper.classNumber is that of the object being dumped.
    return Format("(%d:%u)", dumper.classNumber, As<uint32_t>(member));
}

std::string DumpFloat(FieldDumper&, const MemberDescription&, char* member) {
    uint32_t bits = 0;
    std::memcpy(&bits, member, 4);
    // The constant second word gives a float the same two-word layout as an 8-byte value: 1.0f
    // prints as "0x3F800000 00000000 (1)".
    return Format("0x%08X %08X (%g)", bits, 0u, static_cast<double>(As<float>(member)));
}

std::string DumpEightBytes(FieldDumper&, const MemberDescription&, char* member) {
    uint64_t bits = 0;
    std::memcpy(&bits, member, 8);
    double value = 0;
    std::memcpy(&value, member, 8);
    // The code covers doubles and 64-bit integers alike and the dump cannot tell which it has, so
    // the hex words come first. A double 1.0 gives "0x3FF00000 00000000 (1)", while an integer 5
    // shows its value in the second word and a meaningless tiny number in brackets.
    return Format("0x%08X %08X (%g)", static_cast<uint32_t>(bits >> 32), static_cast<uint32_t>(bits), value);
}

std::string DumpTime(FieldDumper&, const MemberDescription&, char* member) {
    uint64_t bits = 0;
    std::memcpy(&bits, member, 8);
    // The raw words are printed in every case, because DumpTimeText returns an empty string for a
    // time outside the range it can show.
    return Format("0x%08X %08X %s", static_cast<uint32_t>(bits >> 32), static_cast<uint32_t>(bits),
                  DumpTimeText(bits).c_str());
}

size_t MemoryGiven(const MemberDescription& entry) {
    return GivenBytes(entry);
}

size_t MemoryInt32(const MemberDescription&) {
    return sizeof(int32_t);
}

// Reported for embedded objects, std::string members and string vectors, in place of their sizeof.
size_t MemoryNone(const MemberDescription&) {
    return 0;
}

// ---- counts, capacities, sizes and lengths (codes 8, 9, 15, 28) -----------------------------------------

template <int32_t FieldRun::*kSlot, uint16_t kCode>
void EncodeRunValue(FieldWriter& out, const MemberDescription& entry, char* member) {
    // The remembered value is clamped to 0 so that the block encoder that follows never loops over
    // or multiplies a negative number. The member's own bytes go out unchanged.
    out.run.*kSlot = std::max(0, As<int32_t>(member));
    EncodeRaw(out, entry, member);
}

// Reads a 32-bit value, so the member must be described with four bytes for the record to stay in
// step with EncodeRaw. The limits are tested before the value reaches the run, because the block
// decoders size their allocations and loops from it.
template <int32_t FieldRun::*kSlot, uint16_t kCode>
int DecodeRunValue(FieldReader& in, const MemberDescription& entry, char* member) {
    const int32_t value = static_cast<int32_t>(in.GetU32());
    if (!in.ok) return 0;
    // Negative values are refused for all four codes. Only a capacity has a fixed ceiling here,
    // and a data length must fit in what is left of the record; counts and element sizes are
    // tested later, when the block is decoded and both are known.
    if (value < 0 || (kCode == FT_CAPACITY && value > kMaxReceivedCapacity) ||
        (kCode == FT_DATA_LENGTH && static_cast<size_t>(value) > in.Remaining())) {
        return in.Refuse("TransferBuilder: %s::%s holds the value %d.", in.className, entry.name.c_str(),
                         value);
    }
    in.run.*kSlot = value;
    // Must come before the member is overwritten: it keeps the element size the receiving object
    // was built with, for the comparison in DecodeTypedBlock. In a checking pass the received
    // value stands in for it, so that comparison then passes.
    if (kCode == FT_ELEMENT_SIZE) in.run.ownElementSize = in.apply ? As<int32_t>(member) : value;
    if (in.apply) As<int32_t>(member) = value;
    return 1;
}

template <int32_t FieldRun::*kSlot>
std::string DumpRunValue(FieldDumper& dumper, const MemberDescription& entry, char* member) {
    // Dumping has to go through the table in order too: skipping this member would leave the block
    // dump with a stale count or size.
    dumper.run.*kSlot = std::max(0, As<int32_t>(member));
    return DumpInt32(dumper, entry, member);
}

// ---- references (code 2) -------------------------------------------------------------------------------

void EncodeReference(FieldWriter& out, const MemberDescription& entry, char* member) {
    // A reference takes 6 bytes in the record, a 16-bit class number and a 32-bit instance number,
    // whatever the pointer size in memory.
    out.Need(6);
    out.PutReference(As<StdObjectBase*>(member), entry);
}

int DecodeReference(FieldReader& in, const MemberDescription& entry, char* member) {
    return in.ReadReference(&As<StdObjectBase*>(member), entry);
}

std::string DumpReference(FieldDumper& dumper, const MemberDescription&, char* member) {
    return dumper.ReferenceText(As<StdObjectBase*>(member));
}

// Drops the pointer without destroying the target, since a reference does not own the object it
// points at.
void ClearReference(char* member) {
    As<StdObjectBase*>(member) = nullptr;
}

size_t MemoryPointer(const MemberDescription&) {
    return sizeof(void*);
}

// ---- embedded object (code 3) ----------------------------------------------------------------------------

void EncodeEmbedded(FieldWriter& out, const MemberDescription&, char* member) {
    out.Need(2);
    // The cast is valid because StdObjectBase must start every object, so the address of the
    // embedded member is also the address of its base. Need covers the two bytes of the class
    // number that DecodeEmbedded reads first.
    out.PutEmbedded(reinterpret_cast<StdObjectBase*>(member));
}

int DecodeEmbedded(FieldReader& in, const MemberDescription& entry, char* member) {
    const uint16_t number = in.GetU16();
    if (!in.ok) return 0;
    // The class number from the record is handed on together with the member already in place; the
    // embedded object is filled where it stands and not created.
    return in.ReadEmbedded(reinterpret_cast<StdObjectBase*>(member), number, entry);
}

std::string DumpEmbedded(FieldDumper&, const MemberDescription&, char* member) {
    auto* object = reinterpret_cast<StdObjectBase*>(member);
    return Format("%s (%d:%u)", object->GetClassName(), object->GetClassNumber(), object->objectID);
}

// ---- lists and links (codes 10, 11, 26, 30)
// ----------------------------------------------------------------

void EncodeList(FieldWriter& out, const MemberDescription& entry, const ObjectList& list) {
    // Two references of 6 bytes and two 32-bit values make 20, the figure that DecodeListBlock and
    // the table row for a list header also use. All three must change together.
    out.Need(20);
    out.PutReference(list.first, entry);
    out.PutReference(list.last, entry);
    out.PutU32(static_cast<uint32_t>(list.linkOffset));
    out.PutU32(static_cast<uint32_t>(list.count));
}

// Reads one list header into *list (when applying); a preset link offset must be kept.
int DecodeList(FieldReader& in, const MemberDescription& entry, ObjectList* list, bool presetMustMatch) {
    ObjectList scratch;
    // When only checking, the references are read into a scratch header, so the list in the live
    // object keeps its first and last.
    ObjectList& target = in.apply ? *list : scratch;
    if (!in.ReadReference(&target.first, entry) || !in.ReadReference(&target.last, entry)) return 0;
    const int32_t linkOffset = static_cast<int32_t>(in.GetU32());
    const int32_t count = static_cast<int32_t>(in.GetU32());
    if (!in.ok) return 0;
    if (count < 0 || !PlausibleLinkOffset(linkOffset) ||
        (presetMustMatch && in.apply && list->linkOffset != -1 && list->linkOffset != linkOffset)) {
        return in.Refuse("TransferBuilder: %s::%s has link offset %d and count %d.", in.className,
                         entry.name.c_str(), linkOffset, count);
    }
    if (in.apply) {
        list->linkOffset = linkOffset;
        list->count = count;
    }
    return 1;
}

void EncodeObjectList(FieldWriter& out, const MemberDescription& entry, char* member) {
    EncodeList(out, entry, As<ObjectList>(member));
}

int DecodeObjectList(FieldReader& in, const MemberDescription& entry, char* member) {
    return DecodeList(in, entry, &As<ObjectList>(member), true);
}

std::string DumpObjectList(FieldDumper& dumper, const MemberDescription&, char* member) {
    const ObjectList& list = As<ObjectList>(member);
    return "head" + dumper.ReferenceText(list.first) + " tail" + dumper.ReferenceText(list.last) +
           Format(" count=%d", list.count);
}

// Empties the header but keeps linkOffset, which belongs to the owning class and is what
// DecodeList compares a received offset with. The objects that were in the list are not touched.
void ClearObjectList(char* member) {
    ObjectList& list = As<ObjectList>(member);
    list.first = list.last = nullptr;
    list.count = 0;
}

size_t MemoryObjectList(const MemberDescription&) {
    return sizeof(ObjectList);
}

void EncodeObjectLink(FieldWriter& out, const MemberDescription& entry, char* member) {
    const ObjectLink& link = As<ObjectLink>(member);
    out.Need(12);
    out.PutReference(link.previous, entry);
    out.PutReference(link.next, entry);
}

int DecodeObjectLink(FieldReader& in, const MemberDescription& entry, char* member) {
    ObjectLink scratch;
    ObjectLink& target = in.apply ? As<ObjectLink>(member) : scratch;
    // The previous link is read before the next, as EncodeObjectLink wrote them. A failure on the
    // first stops the second read.
    return in.ReadReference(&target.previous, entry) && in.ReadReference(&target.next, entry);
}

std::string DumpObjectLink(FieldDumper& dumper, const MemberDescription&, char* member) {
    const ObjectLink& link = As<ObjectLink>(member);
    // An unlinked object is reported by a word of its own, so it cannot be mistaken for a linked
    // one whose neighbours are null.
    if (!link.IsLinked()) return "UNQUEUED";
    return "prev" + dumper.ReferenceText(link.previous) + " next" + dumper.ReferenceText(link.next);
}

void ClearObjectLink(char* member) {
    As<ObjectLink>(member).Reset();
}

size_t MemoryObjectLink(const MemberDescription&) {
    return sizeof(ObjectLink);
}

void EncodeHashLink(FieldWriter& out, const MemberDescription& entry, char* member) {
    const HashEntry& hashEntry = As<HashEntry>(member);
    // Two references of 6 bytes and the 32-bit hash make 16.
    out.Need(16);
    out.PutReference(hashEntry.link.previous, entry);
    out.PutReference(hashEntry.link.next, entry);
    out.PutU32(static_cast<uint32_t>(hashEntry.hash));
}

int DecodeHashLink(FieldReader& in, const MemberDescription& entry, char* member) {
    HashEntry scratch;
    HashEntry& target = in.apply ? As<HashEntry>(member) : scratch;
    if (!in.ReadReference(&target.link.previous, entry) || !in.ReadReference(&target.link.next, entry))
        return 0;
    const int32_t hash = static_cast<int32_t>(in.GetU32());
    if (!in.ok) return 0;
    if (in.apply) target.hash = hash;
    return 1;
}

std::string DumpHashLink(FieldDumper& dumper, const MemberDescription&, char* member) {
    const HashEntry& hashEntry = As<HashEntry>(member);
    if (!hashEntry.link.IsLinked()) return "UNHASHED";
    return "prev" + dumper.ReferenceText(hashEntry.link.previous) + " next" +
           dumper.ReferenceText(hashEntry.link.next);
}

void ClearHashLink(char* member) {
    HashEntry& hashEntry = As<HashEntry>(member);
    hashEntry.link.Reset();
    // The hash goes back to -1 along with the links, so a cleared entry carries no value from its
    // former table.
    hashEntry.hash = -1;
}

size_t MemoryHashLink(const MemberDescription&) {
    return sizeof(HashEntry);
}

// ---- booleans (codes 14, 27) -----------------------------------------------------------------------------

void EncodeBool(FieldWriter& out, const MemberDescription&, char* member) {
    out.Need(1);
    // The member is a 32-bit integer but one byte travels, so values from 0 to 255 keep their
    // number: a 2 arrives as 2, not as 1.
    out.PutU8(static_cast<uint8_t>(As<int32_t>(member) & 0xFF));
}

int DecodeBool(FieldReader& in, const MemberDescription&, char* member) {
    const uint8_t value = in.GetU8();
    if (!in.ok) return 0;
    if (in.apply) As<int32_t>(member) = value;
    return 1;
}

std::string DumpBool(FieldDumper&, const MemberDescription&, char* member) {
    return As<int32_t>(member) ? "TRUE" : "FALSE";
}

void EncodeOneByteBool(FieldWriter& out, const MemberDescription&, char* member) {
    out.Need(1);
    out.PutU8(As<bool>(member) ? 1 : 0);
}

int DecodeOneByteBool(FieldReader& in, const MemberDescription&, char* member) {
    const uint8_t value = in.GetU8();
    if (!in.ok) return 0;
    // The comparison turns any nonzero byte into true. Copying the byte straight into the bool
    // could leave a bit pattern that is not a valid bool.
    if (in.apply) As<bool>(member) = value != 0;
    return 1;
}

std::string DumpOneByteBool(FieldDumper&, const MemberDescription&, char* member) {
    return As<bool>(member) ? "true" : "false";
}

size_t MemoryOneByte(const MemberDescription&) {
    return 1;
}

// ---- blocks (codes 7, 16, 26, 29) -------------------------------------------------------------------------

// Checks a received block of `count` elements with room for `capacity` (the count when no capacity was
// described), `wireBytes` per element in the record and `memoryBytes` per element in memory.
int CheckBlock(FieldReader& in, const MemberDescription& entry, int32_t count, int32_t capacity,
               size_t wireBytes, size_t memoryBytes) {
    const char* name = entry.name.c_str();
    // Comes first because the block is allocated for `capacity` elements and then filled with
    // `count`; a larger count would write past its end.
    if (count > capacity) {
        return in.Refuse("TransferBuilder: %s::%s holds %d elements, above its capacity %d.", in.className,
                         name, count, capacity);
    }
    // Measured by capacity, since that is what gets allocated, and multiplied in 64 bits so that a
    // large capacity cannot wrap to a small product.
    if (static_cast<uint64_t>(capacity) * memoryBytes > kMaxReceivedBlockBytes) {
        return in.Refuse("TransferBuilder: %s::%s asks for a block of %d elements of %d bytes.", in.className,
                         name, capacity, static_cast<int>(memoryBytes));
    }
    // Uses the size in the record, which can differ from the size in memory: 5 references need 30
    // bytes here but 40 bytes of pointers. It also bounds the decoding loops by the data that
    // really arrived.
    if (static_cast<uint64_t>(count) * wireBytes > in.Remaining()) {
        return in.Refuse("TransferBuilder: %s::%s announces %d elements beyond the end of its record.",
                         in.className, name, count);
    }
    return 1;
}

// Frees the block a received value replaces and returns a new zeroed block of `bytes` (none for 0).
void* ReplaceBlock(FieldReader& in, char* member, size_t bytes) {
    void*& slot = As<void*>(member);
    // The old block goes back through the reader before the slot is overwritten, as the slot holds
    // the pointer to it. Callers therefore finish their size checks first, so a refused size
    // leaves the old block in place.
    if (slot != nullptr) in.ReleaseBlock(slot);
    slot = bytes != 0 ? AllocateFieldBlock(bytes) : nullptr;
    return slot;
}

// A negative capacity means none was described for this block, so it gets exactly as many elements
// as it holds: count 5 without a capacity gives room for 5, and with a capacity of 8 room for 8.
int32_t CapacityOf(const FieldRun& run) {
    return run.capacity < 0 ? run.count : run.capacity;
}

void EncodePointerBlock(FieldWriter& out, const MemberDescription& entry, char* member) {
    StdObjectBase** block = As<StdObjectBase**>(member);
    const int32_t count = out.run.count;
    out.Need(static_cast<size_t>(count) * 6);
    // A null block still writes `count` null references, because the count is already in the
    // record and the receiver will read that many.
    for (int32_t i = 0; i < count; ++i) out.PutReference(block != nullptr ? block[i] : nullptr, entry);
}

int DecodePointerBlock(FieldReader& in, const MemberDescription& entry, char* member) {
    const int32_t count = in.run.count, capacity = CapacityOf(in.run);
    if (!CheckBlock(in, entry, count, capacity, 6, sizeof(void*))) return 0;
    StdObjectBase* scratch = nullptr;
    StdObjectBase** block = nullptr;
    if (in.apply)
        block = static_cast<StdObjectBase**>(
            ReplaceBlock(in, member, static_cast<size_t>(capacity) * sizeof(void*)));
    // Only `count` slots are read. Those from count up to capacity stay null, as the new block is
    // zero-filled.
    for (int32_t i = 0; i < count; ++i) {
        if (!in.ReadReference(in.apply ? &block[i] : &scratch, entry)) return 0;
    }
    return 1;
}

std::string DumpPointerBlock(FieldDumper& dumper, const MemberDescription&, char* member) {
    StdObjectBase** block = As<StdObjectBase**>(member);
    std::string text = Format("Array of %d elements.", dumper.run.count);
    for (int32_t i = 0; block != nullptr && i < dumper.run.count; ++i) {
        // Null elements are left out of the text, but the printed index is the real one, so gaps
        // stay visible.
        if (block[i] != nullptr) text += Format("\n\t\t\t[%d]", i) + dumper.ReferenceText(block[i]);
    }
    return text;
}

void EncodeTypedBlock(FieldWriter& out, const MemberDescription&, char* member) {
    const uint8_t* block = As<uint8_t*>(member);
    const size_t bytes = static_cast<size_t>(out.run.count) * static_cast<size_t>(out.run.elementSize);
    out.Need(bytes);
    if (block != nullptr) {
        out.PutBytes(block, bytes);
    } else {
        // Zeros stand in for a missing block, so the record has the length that the count and
        // element size already sent call for.
        out.PutZeros(bytes);
    }
}

int DecodeTypedBlock(FieldReader& in, const MemberDescription& entry, char* member) {
    const int32_t count = in.run.count, capacity = CapacityOf(in.run), elementSize = in.run.elementSize;
    // An empty block may come with any element size, since no element depends on it. With elements
    // present the size must be positive and within the limit before it is used as a multiplier.
    if (count > 0 && (elementSize <= 0 || elementSize > kMaxReceivedElementSize)) {
        return in.Refuse("TransferBuilder: %s::%s has an element size of %d.", in.className,
                         entry.name.c_str(), elementSize);
    }
    const size_t size = static_cast<size_t>(std::max(0, elementSize));
    if (!CheckBlock(in, entry, count, capacity, size, size)) return 0;
    // The class reads and writes its block with its own element size, fixed at construction.
    if (elementSize != in.run.ownElementSize && (count > 0 || capacity > 0)) {
        return in.Refuse("TransferBuilder: %s::%s has an element size of %d instead of %d.", in.className,
                         entry.name.c_str(), elementSize, in.run.ownElementSize);
    }
    const size_t bytes = static_cast<size_t>(count) * size;
    const uint8_t* data = in.Take(bytes);
    if (data == nullptr) return 0;
    if (in.apply) {
        void* block = ReplaceBlock(in, member, static_cast<size_t>(capacity) * size);
        // Copies the elements actually received; the rest of the capacity keeps the zeros of the
        // new block.
        if (bytes != 0) std::memcpy(block, data, bytes);
    }
    return 1;
}

std::string DumpTypedBlock(FieldDumper& dumper, const MemberDescription&, char* member) {
    const uint8_t* block = As<uint8_t*>(member);
    const int32_t count = dumper.run.count, size = dumper.run.elementSize;
    std::string text = Format("Array of %d elements of size %d.", count, size);
    // Elements above 8 bytes do not fit the 64-bit value built below, so for those only the
    // summary line is returned.
    if (block == nullptr || size <= 0 || size > 8) return text;
    for (int32_t i = 0; i < count; ++i) {
        uint64_t value = 0;
        // Builds the value from the highest byte down, which reads the element as little-endian:
        // size 2 with bytes 34 12 gives 0x1234, printed as "4660 (0x1234)". The hex width is two
        // digits per byte.
        for (int32_t b = size - 1; b >= 0; --b) value = value << 8 | block[i * size + b];
        if (value == 0) continue;
        text += Format("\n\t\t\t\t[%d] %" PRIu64 " (0x%0*" PRIX64 ")", i, value, size * 2, value);
    }
    return text;
}

void EncodeListBlock(FieldWriter& out, const MemberDescription& entry, char* member) {
    const ObjectList* block = As<ObjectList*>(member);
    const ObjectList empty;
    // No total is reserved up front because EncodeList asks for its own 20 bytes each time. A null
    // block sends default-constructed headers to match the count.
    for (int32_t i = 0; i < out.run.count; ++i) EncodeList(out, entry, block != nullptr ? block[i] : empty);
}

int DecodeListBlock(FieldReader& in, const MemberDescription& entry, char* member) {
    const int32_t count = in.run.count, capacity = CapacityOf(in.run);
    if (!CheckBlock(in, entry, count, capacity, 20, sizeof(ObjectList))) return 0;
    ObjectList* block = nullptr;
    if (in.apply) {
        block = static_cast<ObjectList*>(
            ReplaceBlock(in, member, static_cast<size_t>(capacity) * sizeof(ObjectList)));
        // Headers are constructed over the whole capacity and not just the received count, so the
        // unused ones are proper ObjectList objects when the owner comes to use them.
        for (int32_t i = 0; i < capacity; ++i) new (&block[i]) ObjectList();
    }
    ObjectList scratch;
    for (int32_t i = 0; i < count; ++i) {
        // The preset test is switched off because these headers were constructed just now and hold
        // no offset chosen by the owning class.
        if (!DecodeList(in, entry, in.apply ? &block[i] : &scratch, false)) return 0;
    }
    return 1;
}

std::string DumpListBlock(FieldDumper& dumper, const MemberDescription&, char* member) {
    const ObjectList* block = As<ObjectList*>(member);
    std::string text = Format("Array of %d QueueHeaders", dumper.run.count);
    for (int32_t i = 0; block != nullptr && i < dumper.run.count; ++i) {
        text += Format("\n\t\t\t[%d] head", i) + dumper.ReferenceText(block[i].first) + " tail" +
                dumper.ReferenceText(block[i].last) + Format(" count=%d", block[i].count);
    }
    return text;
}

void EncodeDataBlock(FieldWriter& out, const MemberDescription&, char* member) {
    const uint8_t* block = As<uint8_t*>(member);
    // The length comes from the run and not from the block, which carries no size of its own.
    const size_t bytes = static_cast<size_t>(out.run.dataLength);
    out.Need(bytes);
    if (block != nullptr) {
        out.PutBytes(block, bytes);
    } else {
        out.PutZeros(bytes);
    }
}

int DecodeDataBlock(FieldReader& in, const MemberDescription&, char* member) {
    const size_t bytes = static_cast<size_t>(in.run.dataLength);
    const uint8_t* data = in.Take(bytes);
    if (data == nullptr) return 0;
    if (in.apply) {
        // A length of 0 leaves the member null instead of pointing at an empty block, so the owner
        // has to accept null here.
        void* block = ReplaceBlock(in, member, bytes);
        if (bytes != 0) std::memcpy(block, data, bytes);
    }
    return 1;
}

std::string DumpDataBlock(FieldDumper& dumper, const MemberDescription&, char* member) {
    const uint8_t* block = As<uint8_t*>(member);
    if (block == nullptr) return "NULL";
    return HexText(block, static_cast<size_t>(dumper.run.dataLength));
}

// ---- strings (codes 12, 19, 20, 21, 31) -------------------------------------------------------------------

void PutText(FieldWriter& out, const char* text, size_t length) {
    // "abc" takes 7 bytes: the 32-bit length 3 and the three characters. No terminator is sent, so
    // the length is the only way to find the end.
    out.Need(4 + length);
    out.PutU32(static_cast<uint32_t>(length));
    out.PutBytes(text, length);
}

// Reads a 32-bit length and that many characters; -1 allowed only when `allowNull`.
int GetText(FieldReader& in, const MemberDescription& entry, bool allowNull, int32_t* length,
            const uint8_t** text) {
    *length = static_cast<int32_t>(in.GetU32());
    *text = nullptr;
    if (!in.ok) return 0;
    // The lower bound is -1 where null is allowed and 0 elsewhere. The length is compared as
    // size_t only after it is known to be positive, since a negative one would look huge.
    if (*length < (allowNull ? -1 : 0) || (*length > 0 && static_cast<size_t>(*length) > in.Remaining())) {
        return in.Refuse("TransferBuilder: %s::%s announces a string of %d bytes.", in.className,
                         entry.name.c_str(), *length);
    }
    // A length of 0 or -1 succeeds with *text still null, so callers must go by the length before
    // they read any characters.
    if (*length > 0) *text = in.Take(static_cast<size_t>(*length));
    return 1;
}

void EncodeCString(FieldWriter& out, const MemberDescription&, char* member) {
    const char* text = As<char*>(member);
    if (text == nullptr) {
        out.Need(4);
        // Read back as -1, which keeps a null pointer distinct from an empty string, sent with
        // length 0.
        out.PutU32(0xFFFFFFFFu);
        return;
    }
    PutText(out, text, std::strlen(text));
}

int DecodeCString(FieldReader& in, const MemberDescription& entry, char* member) {
    int32_t length = 0;
    const uint8_t* text = nullptr;
    if (!GetText(in, entry, true, &length, &text)) return 0;
    if (!in.apply) return 1;
    char*& slot = As<char*>(member);
    in.ReleaseBlock(slot);
    slot = nullptr;
    if (length >= 0) {
        // The extra byte is the terminator. It needs no store of its own because
        // AllocateFieldBlock returns zero-filled memory, and an empty string still gets a block of
        // one byte.
        slot = static_cast<char*>(AllocateFieldBlock(static_cast<size_t>(length) + 1));
        if (length > 0) std::memcpy(slot, text, static_cast<size_t>(length));
    }
    return 1;
}

std::string DumpCString(FieldDumper&, const MemberDescription&, char* member) {
    const char* text = As<char*>(member);
    return text == nullptr ? "NULL" : Quoted(text, std::strlen(text));
}

void EncodeString(FieldWriter& out, const MemberDescription&, char* member) {
    const std::string& text = As<std::string>(member);
    // Sends size() characters, so zero bytes inside the string survive the transfer, unlike in a C
    // string member.
    PutText(out, text.data(), text.size());
}

int DecodeString(FieldReader& in, const MemberDescription& entry, char* member) {
    int32_t length = 0;
    const uint8_t* text = nullptr;
    if (!GetText(in, entry, false, &length, &text)) return 0;
    if (in.apply)
        As<std::string>(member).assign(reinterpret_cast<const char*>(text), static_cast<size_t>(length));
    return 1;
}

std::string DumpString(FieldDumper&, const MemberDescription&, char* member) {
    const std::string& text = As<std::string>(member);
    return Quoted(text.data(), text.size());
}

void EncodeStringArray(FieldWriter& out, const MemberDescription&, char* member) {
    const auto& strings = As<std::vector<std::string>>(member);
    out.Need(4);
    out.PutU32(static_cast<uint32_t>(strings.size()));
    for (const std::string& text : strings) PutText(out, text.data(), text.size());
}

int DecodeStringArray(FieldReader& in, const MemberDescription& entry, char* member) {
    const int32_t strings = static_cast<int32_t>(in.GetU32());
    if (!in.ok) return 0;
    // Each string needs at least its 4-byte length, so 100 remaining bytes can hold at most 25
    // strings. This rejects an absurd count before the loop starts.
    if (strings < 0 || static_cast<uint64_t>(strings) * 4 > in.Remaining()) {
        return in.Refuse("TransferBuilder: %s::%s announces %d strings.", in.className, entry.name.c_str(),
                         strings);
    }
    std::vector<std::string> values;
    for (int32_t i = 0; i < strings; ++i) {
        int32_t length = 0;
        const uint8_t* text = nullptr;
        if (!GetText(in, entry, false, &length, &text)) return 0;
        if (in.apply) values.emplace_back(reinterpret_cast<const char*>(text), static_cast<size_t>(length));
    }
    // The strings are gathered in a local vector and moved in at the end, so a bad string halfway
    // through leaves the member with its old contents.
    if (in.apply) As<std::vector<std::string>>(member) = std::move(values);
    return 1;
}

std::string DumpStringArray(FieldDumper&, const MemberDescription&, char* member) {
    const auto& strings = As<std::vector<std::string>>(member);
    std::string text = Format("Array of %d strings.", static_cast<int>(strings.size()));
    for (size_t i = 0; i < strings.size(); ++i)
        text += Format("\n\t\t\t\t[%d] ", static_cast<int>(i)) + Quoted(strings[i].data(), strings[i].size());
    return text;
}

void EncodeCharBuffer(FieldWriter& out, const MemberDescription& entry, char* member) {
    // The search stops at the buffer size, so a buffer without a terminator is not read past its
    // end. Whatever lies after the terminator is not sent.
    PutText(out, member, strnlen(member, static_cast<size_t>(std::max(0, entry.size))));
}

int DecodeCharBuffer(FieldReader& in, const MemberDescription& entry, char* member) {
    const int32_t length = static_cast<int32_t>(in.GetU32());
    if (!in.ok) return 0;
    // Equal to the size is already too long, because the terminator needs a place: a buffer of 16
    // takes at most 15 characters.
    if (length < 0 || length >= entry.size || static_cast<size_t>(length) > in.Remaining()) {
        return in.Refuse("TransferBuilder: %s::%s announces %d characters for a buffer of %d.", in.className,
                         entry.name.c_str(), length, entry.size);
    }
    const uint8_t* text = in.Take(static_cast<size_t>(length));
    if (in.apply) {
        if (length > 0) std::memcpy(member, text, static_cast<size_t>(length));
        // The terminator goes right after the new text; bytes beyond it keep their old contents
        // and are never sent by EncodeCharBuffer.
        member[length] = '\0';
    }
    return 1;
}

std::string DumpCharBuffer(FieldDumper&, const MemberDescription& entry, char* member) {
    return Quoted(member, strnlen(member, static_cast<size_t>(std::max(0, entry.size))));
}

size_t MemoryCharBuffer(const MemberDescription& entry) {
    return static_cast<size_t>(std::max(0, entry.size));
}

// ---- the table -------------------------------------------------------------------------------------------

constexpr FieldTypeOps kRaw = {"raw bytes", kGivenSize, 0,       1,          EncodeRaw,
                               DecodeRaw,   DumpRaw,    nullptr, MemoryGiven};

// Row count of the table. It must stay above the highest code given a row below, since the codes
// are used directly as indexes.
constexpr uint16_t kCodes = kFieldTypeCodes;

// Codes without an entry of their own are raw bytes of the given size.
struct Table {
    FieldTypeOps ops[kCodes];
    // A row holds a name, the fixed transfer byte count, 1 if the size varies with the value, 1 if
    // the member travels as plain raw bytes, then the encode, decode, dump and clear functions
    // (clear may be null) and the size in memory. A new code needs its row here and values that
    // agree with its encoder.
    Table() {
        // The fill comes first so that the rows below replace it; codes without a row, such as 0
        // and 23 to 25, keep the raw treatment.
        for (FieldTypeOps& entry : ops) entry = kRaw;
        ops[FT_LONG] = {"32-bit integer", kGivenSize, 0,       1,          EncodeRaw,
                        DecodeRaw,        DumpInt32,  nullptr, MemoryGiven};
        ops[FT_OBJECT_REF] = {
            "object reference", 6, 0, 0, EncodeReference, DecodeReference, DumpReference, ClearReference,
            MemoryPointer};
        ops[FT_EMBEDDED] = {"embedded object", kEmbeddedSize, 0,       0,         EncodeEmbedded,
                            DecodeEmbedded,    DumpEmbedded,  nullptr, MemoryNone};
        ops[FT_OBJECT_ID] = {"object id", kGivenSize,   0,       1,          EncodeRaw,
                             DecodeRaw,   DumpObjectId, nullptr, MemoryGiven};
        ops[FT_SHORT] = {"16-bit integer", kGivenSize, 0,       1,          EncodeRaw,
                         DecodeRaw,        DumpShort,  nullptr, MemoryGiven};
        ops[FT_ULONG] = {"32-bit count", kGivenSize, 0,       1,          EncodeRaw,
                         DecodeRaw,      DumpInt32,  nullptr, MemoryGiven};
        // Blocks record 0 fixed bytes because their whole size follows from the run values, while
        // string rows record 4 for the length that is always sent.
        ops[FT_PTR_BLOCK] = {
            "pointer-array block", 0, 1, 0, EncodePointerBlock, DecodePointerBlock, DumpPointerBlock, nullptr,
            MemoryPointer};
        ops[FT_CAPACITY] = {"capacity",
                            kGivenSize,
                            0,
                            0,
                            EncodeRunValue<&FieldRun::capacity, FT_CAPACITY>,
                            DecodeRunValue<&FieldRun::capacity, FT_CAPACITY>,
                            DumpRunValue<&FieldRun::capacity>,
                            nullptr,
                            MemoryInt32};
        ops[FT_COUNT] = {"element count",
                         kGivenSize,
                         0,
                         0,
                         EncodeRunValue<&FieldRun::count, FT_COUNT>,
                         DecodeRunValue<&FieldRun::count, FT_COUNT>,
                         DumpRunValue<&FieldRun::count>,
                         nullptr,
                         MemoryInt32};
        ops[FT_OBJECT_LIST] = {
            "list header",   20, 0, 0, EncodeObjectList, DecodeObjectList, DumpObjectList, ClearObjectList,
            MemoryObjectList};
        ops[FT_OBJECT_LINK] = {
            "list link",     12, 0, 0, EncodeObjectLink, DecodeObjectLink, DumpObjectLink, ClearObjectLink,
            MemoryObjectLink};
        ops[FT_C_STRING] = {"C string",   4, 1, 0, EncodeCString, DecodeCString, DumpCString, nullptr,
                            MemoryPointer};
        ops[FT_FLOAT] = {"float", kGivenSize, 0, 1, EncodeRaw, DecodeRaw, DumpFloat, nullptr, MemoryGiven};
        ops[FT_BOOL] = {"BOOL", 1, 0, 0, EncodeBool, DecodeBool, DumpBool, nullptr, MemoryInt32};
        ops[FT_ELEMENT_SIZE] = {"element size",
                                kGivenSize,
                                0,
                                0,
                                EncodeRunValue<&FieldRun::elementSize, FT_ELEMENT_SIZE>,
                                DecodeRunValue<&FieldRun::elementSize, FT_ELEMENT_SIZE>,
                                DumpRunValue<&FieldRun::elementSize>,
                                nullptr,
                                MemoryInt32};
        ops[FT_TYPED_BLOCK] = {
            "typed element block", 0, 1, 0, EncodeTypedBlock, DecodeTypedBlock, DumpTypedBlock, nullptr,
            MemoryPointer};
        ops[FT_TIME] = {"64-bit time", kGivenSize, 0,       1,          EncodeRaw,
                        DecodeRaw,     DumpTime,   nullptr, MemoryGiven};
        ops[FT_EIGHT_BYTES] = {"8-byte value", kGivenSize,     0,       1,          EncodeRaw,
                               DecodeRaw,      DumpEightBytes, nullptr, MemoryGiven};
        ops[FT_COUNTED_STRING] = {"counted string", 4,          1,       0,         EncodeString,
                                  DecodeString,     DumpString, nullptr, MemoryNone};
        ops[FT_STRING_ARRAY] = {"string array",  4,       1,         0, EncodeStringArray, DecodeStringArray,
                                DumpStringArray, nullptr, MemoryNone};
        // The byte count recorded is the buffer size given by the caller, while the record itself
        // carries a 4-byte length and the used characters, hence the mark as variable.
        ops[FT_CHAR_BUFFER] = {
            "character buffer", kGivenSize, 1, 0, EncodeCharBuffer, DecodeCharBuffer, DumpCharBuffer, nullptr,
            MemoryCharBuffer};
        ops[FT_BYTE] = {"one-byte value", kGivenSize, 0,       1,          EncodeRaw,
                        DecodeRaw,        DumpByte,   nullptr, MemoryGiven};
        ops[FT_LIST_BLOCK] = {
            "list-header block", 0, 1, 0, EncodeListBlock, DecodeListBlock, DumpListBlock, nullptr,
            MemoryPointer};
        ops[FT_ONE_BYTE_BOOL] = {
            "bool", 1, 0, 0, EncodeOneByteBool, DecodeOneByteBool, DumpOneByteBool, nullptr, MemoryOneByte};
        ops[FT_DATA_LENGTH] = {"data length",
                               kGivenSize,
                               0,
                               0,
                               EncodeRunValue<&FieldRun::dataLength, FT_DATA_LENGTH>,
                               DecodeRunValue<&FieldRun::dataLength, FT_DATA_LENGTH>,
                               DumpRunValue<&FieldRun::dataLength>,
                               nullptr,
                               MemoryInt32};
        ops[FT_DATA_BLOCK] = {"data block", 0, 1, 0, EncodeDataBlock, DecodeDataBlock, DumpDataBlock, nullptr,
                              MemoryPointer};
        ops[FT_HASH_LINK] = {
            "hash link",   16, 0, 0, EncodeHashLink, DecodeHashLink, DumpHashLink, ClearHashLink,
            MemoryHashLink};
        ops[FT_STD_STRING] = {"string", 4, 1, 0, EncodeString, DecodeString, DumpString, nullptr, MemoryNone};
    }
};

}  // namespace

const FieldTypeOps* FieldOpsTable() {
    // Built on the first call, which C++ guards against concurrent callers, so the table is also
    // ready for code that runs during static initialisation. The returned pointer stays valid
    // until the program's static objects are destroyed.
    static const Table table;
    return table.ops;
}

const FieldTypeOps& FieldOpsOf(uint16_t typeCode) {
    // The bound is tested before indexing, so an unknown code from a member table gets raw-byte
    // handling instead of a read beyond the table.
    return typeCode < kCodes ? FieldOpsTable()[typeCode] : kRaw;
}

std::string DumpTimeText(uint64_t time) {
    // The Unix epoch counted in 100 ns units from the start of 1601. Earlier times return an empty
    // string, which also keeps the unsigned subtraction below from wrapping.
    constexpr uint64_t kUnixEpoch = 116444736000000000ull;
    if (time < kUnixEpoch) return "";
    const uint64_t since = time - kUnixEpoch;
    const std::time_t seconds = static_cast<std::time_t>(since / 10000000ull);
    std::tm tm{};
    if (gmtime_r(&seconds, &tm) == nullptr) return "";
    const int year = tm.tm_year + 1900;
    // The year is printed with two digits, and within these 92 years no two share the same pair.
    if (year < 1994 || year > 2085) return "";
    // Month, day, year and time in UTC with tenths of a second, cut off and not rounded: 1.25
    // seconds after the start of 2000 gives "01/01/00 00:00:01.2".
    return Format("%02d/%02d/%02d %02d:%02d:%02d.%01d", tm.tm_mon + 1, tm.tm_mday, year % 100, tm.tm_hour,
                  tm.tm_min, tm.tm_sec, static_cast<int>(since / 1000000ull % 10));
}
