// TransferBuilder, receiving side: decoding the members of an object or static record by their type
// codes. Every count is checked against its capacity and every length against what the record still
// holds; a violation refuses the state (Refuse) and nothing is read beyond the record.
#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "foundation/object/hash_table.h"
#include "foundation/lnq/lnq.h"
#include "foundation/transfer/transfer_builder.h"

using transfer::ByteReader;

namespace {

// A link offset a received list may carry: -1 (not set) or a pointer-aligned offset inside an object.
bool PlausibleLinkOffset(int32_t linkOffset) {
    if (linkOffset == -1) return true;
    // Offsets from 0 up to but not including 65536 pass if they are a multiple of the pointer
    // alignment. With 8-byte pointers 24 passes, 20 is refused, and 65528 is the largest accepted.
    return linkOffset >= 0 && linkOffset < (1 << 16) &&
           linkOffset % static_cast<int32_t>(alignof(void*)) == 0;
}

}  // namespace

// Reads one reference, a 16-bit class number followed by a 32-bit instance number, and turns it
// into a pointer. With `apply` off the same bytes are consumed and the same checks made, but
// neither the slot nor the deferred list is touched. Returns 0 when the record ends early or the
// reference is refused.
int TransferBuilder::DecodeReference(ByteReader* reader, StdObjectBase** slot, bool apply,
                                     const char* className, const char* memberName) {
    const uint16_t classNumber = reader->GetU16();
    const uint32_t instance = reader->GetU32();
    if (!reader->Ok()) return 0;
    StdObjectBase* value = nullptr;
    // Two instance numbers are special and are tested first, so the class number beside them is
    // ignored: one yields the shared unlinked object, the other leaves `value` null.
    if (instance == transfer::kUnlinkedInstance) {
        value = UnlinkedObject();
    } else if (instance != transfer::kNullInstance) {
        // The range test has to come before the lookup in the class map. The later trace also
        // relies on this check, since it reads the class name through the same map entry.
        if (classNumber >= m_ClassCount || m_ClassMap[classNumber] == nullptr) {
            return Refuse("TransferBuilder: %s::%s refers to undefined class number %d.", className,
                          memberName, static_cast<int>(classNumber));
        }
        StdObjectBase* const* target = FindFixupTarget(classNumber, instance);
        if (target != nullptr) {
            // The object is already known, so the pointer can be stored at once and needs no later
            // fix-up.
            value = *target;
        } else if (m_RequireResolvable) {
            LNQTraceMessage("FixupStdObjectsPtrs: fixupEntry->classNumber=(%s)%d fixupEntry->instanceID=%d\n",
                            m_ClassMap[classNumber]->className, static_cast<int>(classNumber),
                            static_cast<int>(instance));
            return Refuse("TransferBuilder: reference of %s::%s cannot be resolved.", className, memberName);
        } else if (apply) {
            // The target is not known yet: the slot gets null below and its address is remembered
            // with the class and instance number. The memory holding the slot must therefore stay
            // where it is until the deferred entries have been worked off.
            m_Deferred.push_back({slot, classNumber, instance});
        }
    }
    if (apply) *slot = value;
    return 1;
}

// Blocks of codes 7, 16 and 26: `count` elements filled, room for `capacity`.
int TransferBuilder::DecodeBlock(const MemberDescription& entry, char* addr, ByteReader* reader, bool apply,
                                 const char* className, int32_t count, int32_t capacity,
                                 int32_t elementSize) {
    const char* name = entry.name.c_str();
    // A negative capacity means that no capacity member came before this block, so the block is
    // made exactly as large as its element count.
    if (capacity < 0) capacity = count;
    if (count > capacity) {
        return Refuse("TransferBuilder: %s::%s holds %d elements, above its capacity %d.", className, name,
                      count, capacity);
    }
    // Size of one element in the record, which differs from its size in memory. A list takes 20
    // bytes: two references of 6 bytes each, then a 32-bit link offset and a 32-bit count.
    size_t elementBytes = entry.typeCode == FT_PTR_BLOCK    ? transfer::kReferenceSize
                          : entry.typeCode == FT_LIST_BLOCK ? 20u
                                                            : static_cast<size_t>(elementSize);
    // The element size matters only when there are elements to read; an empty typed block may come
    // with an element size of 0.
    if (entry.typeCode == FT_TYPED_BLOCK && count > 0 &&
        (elementSize <= 0 || elementSize > kMaxReceivedElementSize)) {
        return Refuse("TransferBuilder: %s::%s has an element size of %d.", className, name, elementSize);
    }
    const size_t memoryBytes = entry.typeCode == FT_PTR_BLOCK ? sizeof(void*)
                               : entry.typeCode == FT_LIST_BLOCK
                                   ? sizeof(ObjectList)
                                   : static_cast<size_t>(std::max(0, elementSize));
    // The allocation follows the capacity, which the record's length does not bound: a block with
    // count 0 and capacity 1000000 carries no element bytes yet would ask for 8000000 bytes of
    // 8-byte pointers. Hence this separate limit, computed in 64 bits so that the product cannot
    // wrap.
    if (static_cast<uint64_t>(capacity) * memoryBytes > kMaxReceivedBlockBytes) {
        return Refuse("TransferBuilder: %s::%s asks for a block of %d elements of %d bytes.", className, name,
                      capacity, static_cast<int>(memoryBytes));
    }
    // Checked before anything is allocated or read. Three lists need 60 bytes, so with 59 left in
    // the record the block is refused.
    if (static_cast<uint64_t>(count) * elementBytes > reader->Remaining()) {
        return Refuse("TransferBuilder: %s::%s announces %d elements beyond the end of its record.",
                      className, name, count);
    }
    void** slot = reinterpret_cast<void**>(addr);
    if (apply) {
        // The old block is given up only after all the size checks above have passed. Clearing the
        // slot also means that a capacity of 0 leaves the member null.
        ReleaseBlock(*slot);
        *slot = nullptr;
    }
    switch (entry.typeCode) {
        case FT_PTR_BLOCK: {
            StdObjectBase** block = nullptr;
            if (apply && capacity > 0) {
                block = static_cast<StdObjectBase**>(
                    AllocateFieldBlock(static_cast<size_t>(capacity) * sizeof(void*)));
                *slot = block;
            }
            // Without `apply` there is no block, so every reference is decoded against this one
            // dummy slot just to check it and move the reader on.
            StdObjectBase* scratch = nullptr;
            for (int32_t i = 0; i < count; ++i) {
                // `block` cannot be null here when applying: the loop runs only for a count above
                // 0, and the capacity is at least the count.
                if (!DecodeReference(reader, apply ? &block[i] : &scratch, apply, className, name)) return 0;
            }
            return 1;
        }
        case FT_TYPED_BLOCK: {
            size_t bytes = static_cast<size_t>(count) * static_cast<size_t>(std::max(0, elementSize));
            const uint8_t* data = reader->Take(bytes);
            if (data == nullptr) return 0;
            // The block has room for the full capacity but only the sent elements are copied.
            // Capacity 8, count 3 and element size 4 allocate 32 bytes and fill the first 12.
            if (apply && capacity > 0 && elementSize > 0) {
                void* block =
                    AllocateFieldBlock(static_cast<size_t>(capacity) * static_cast<size_t>(elementSize));
                if (bytes != 0) std::memcpy(block, data, bytes);
                *slot = block;
            }
            return 1;
        }
        default: {  // FT_LIST_BLOCK
            ObjectList* block = nullptr;
            if (apply && capacity > 0) {
                block = static_cast<ObjectList*>(
                    AllocateFieldBlock(static_cast<size_t>(capacity) * sizeof(ObjectList)));
                // The allocated memory holds no objects yet, so a list is constructed in every
                // place up to the capacity. Those beyond `count` keep their freshly constructed
                // state.
                for (int32_t i = 0; i < capacity; ++i) new (&block[i]) ObjectList();
                *slot = block;
            }
            ObjectList scratch;
            for (int32_t i = 0; i < count; ++i) {
                ObjectList& list = apply ? block[i] : scratch;
                if (!DecodeReference(reader, &list.first, apply, className, name) ||
                    !DecodeReference(reader, &list.last, apply, className, name)) {
                    return 0;
                }
                int32_t linkOffset = static_cast<int32_t>(reader->GetU32());
                int32_t listCount = static_cast<int32_t>(reader->GetU32());
                if (listCount < 0 || !PlausibleLinkOffset(linkOffset)) {
                    return Refuse("TransferBuilder: %s::%s has link offset %d and count %d.", className, name,
                                  linkOffset, listCount);
                }
                if (apply) {
                    list.linkOffset = linkOffset;
                    list.count = listCount;
                }
            }
            return 1;
        }
    }
}

// Walks the field table in order and takes each member's bytes from the record; the record carries
// no type codes of its own, so table and record must agree on the order. With `apply` off it is a
// checking pass that consumes the same bytes but stores nothing in the members. Returns 1 only
// when the record is used up exactly.
int TransferBuilder::DecodeMembers(const FieldTable& table, char* base, ByteReader* reader, bool apply,
                                   const char* className,
                                   std::vector<std::pair<StdObjectBase*, uint16_t>>* embedded) {
    // These four values are carried from one table entry to the next: capacity, count, element
    // size and data length members set them, and block members use them. They must precede their
    // block in the table. They are not reset after a block, so a later block sees the last values
    // read.
    int32_t count = 0;
    int32_t capacity = -1;
    int32_t elementSize = 0;
    int32_t dataLength = 0;
    for (const MemberDescription& entry : table.entries) {
        // Without a base the table describes static members, which have their own addresses;
        // otherwise the member lies at an offset inside the object.
        char* addr = base == nullptr ? static_cast<char*>(entry.address) : base + entry.offset;
        const char* name = entry.name.c_str();
        // This break leaves the loop over the members, whereas a break inside the switch only ends
        // the current case. A case that finds the reader exhausted therefore breaks, the loop
        // stops here, and the length check after it refuses the record.
        if (!reader->Ok()) break;
        switch (entry.typeCode) {
            case FT_OBJECT_REF: {
                auto** slot = reinterpret_cast<StdObjectBase**>(addr);
                // A slot that already holds a pointer is only traced; decoding goes on and
                // replaces the value.
                if (apply && *slot != nullptr) {
                    LNQTraceMessage("TransferBuilder:REFERENCE_FIELD (StdObjectBase*) == NULL: %s::%s",
                                    className, name);
                }
                if (!DecodeReference(reader, slot, apply, className, name)) return 0;
                break;
            }
            case FT_EMBEDDED: {
                uint16_t number = reader->GetU16();
                if (!reader->Ok()) break;
                auto* object = reinterpret_cast<StdObjectBase*>(addr);
                // A class number out of range or not mapped becomes null and so fails the
                // comparison with the object's own class. The embedded object is asked for its
                // class even without `apply`, so `base` must address a constructed object in both
                // passes.
                ClassInfo* sent = number < m_ClassCount ? m_ClassMap[number] : nullptr;
                if (sent != object->GetClassInfo()) {
                    return Refuse("TransferBuilder: embedded %s of a %s is sent as class number %d.", name,
                                  className, static_cast<int>(number));
                }
                // Only the class number of an embedded object is read here. The object is handed
                // back to the caller with that number, and none of its members are decoded in this
                // loop.
                if (embedded != nullptr) embedded->emplace_back(object, number);
                break;
            }
            case FT_BOOL: {
                uint8_t value = reader->GetU8();
                // One byte in the record widens to a 32-bit integer in memory, and its value is
                // kept as sent: a 2 stays 2.
                if (apply) *reinterpret_cast<int32_t*>(addr) = value;
                break;
            }
            case FT_ONE_BYTE_BOOL: {
                uint8_t value = reader->GetU8();
                // Compared with 0 rather than copied, because a C++ bool must not hold a byte
                // other than 0 or 1.
                if (apply) *reinterpret_cast<bool*>(addr) = value != 0;
                break;
            }
            case FT_CAPACITY:
            case FT_COUNT:
            case FT_ELEMENT_SIZE:
            case FT_DATA_LENGTH: {
                int32_t value = static_cast<int32_t>(reader->GetU32());
                if (!reader->Ok()) break;
                // Counts and element sizes are only kept from being negative here; their upper
                // limits depend on the block and are checked in DecodeBlock. A data length can
                // already be held against the bytes left in the record.
                if (value < 0 || (entry.typeCode == FT_CAPACITY && value > kMaxReceivedCapacity) ||
                    (entry.typeCode == FT_DATA_LENGTH && static_cast<size_t>(value) > reader->Remaining())) {
                    return Refuse("TransferBuilder: %s::%s holds the value %d.", className, name, value);
                }
                if (entry.typeCode == FT_CAPACITY) capacity = value;
                if (entry.typeCode == FT_COUNT) count = value;
                if (entry.typeCode == FT_ELEMENT_SIZE) elementSize = value;
                if (entry.typeCode == FT_DATA_LENGTH) dataLength = value;
                if (apply) *reinterpret_cast<int32_t*>(addr) = value;
                break;
            }
            case FT_PTR_BLOCK:
            case FT_TYPED_BLOCK:
            case FT_LIST_BLOCK:
                if (!DecodeBlock(entry, addr, reader, apply, className, count, capacity, elementSize))
                    return 0;
                break;
            case FT_OBJECT_LIST: {
                auto* list = reinterpret_cast<ObjectList*>(addr);
                ObjectList scratch;
                ObjectList& target = apply ? *list : scratch;
                if (!DecodeReference(reader, &target.first, apply, className, name) ||
                    !DecodeReference(reader, &target.last, apply, className, name)) {
                    return 0;
                }
                int32_t linkOffset = static_cast<int32_t>(reader->GetU32());
                int32_t listCount = static_cast<int32_t>(reader->GetU32());
                if (!reader->Ok()) break;
                // A list in the model that already has a link offset accepts only that same
                // offset: one set to 16 refuses 24 and also -1. A list still at -1 takes over what
                // was sent.
                if (listCount < 0 || !PlausibleLinkOffset(linkOffset) ||
                    (apply && list->linkOffset != -1 && list->linkOffset != linkOffset)) {
                    return Refuse("TransferBuilder: %s::%s has link offset %d and count %d.", className, name,
                                  linkOffset, listCount);
                }
                if (apply) {
                    list->linkOffset = linkOffset;
                    list->count = listCount;
                }
                break;
            }
            case FT_OBJECT_LINK: {
                auto* link = reinterpret_cast<ObjectLink*>(addr);
                ObjectLink scratch;
                ObjectLink& target = apply ? *link : scratch;
                if (!DecodeReference(reader, &target.previous, apply, className, name) ||
                    !DecodeReference(reader, &target.next, apply, className, name)) {
                    return 0;
                }
                break;
            }
            case FT_HASH_LINK: {
                auto* hashEntry = reinterpret_cast<HashEntry*>(addr);
                HashEntry scratch;
                HashEntry& target = apply ? *hashEntry : scratch;
                if (!DecodeReference(reader, &target.link.previous, apply, className, name) ||
                    !DecodeReference(reader, &target.link.next, apply, className, name)) {
                    return 0;
                }
                int32_t hash = static_cast<int32_t>(reader->GetU32());
                // The hash is taken as sent and is not recomputed from the object.
                if (apply) target.hash = hash;
                break;
            }
            case FT_C_STRING: {
                int32_t length = static_cast<int32_t>(reader->GetU32());
                if (!reader->Ok()) break;
                // Length -1 stands for a null pointer and is the only negative value allowed.
                // Length 0 is an empty string and still gets a one-byte block below, so null and
                // empty stay distinct.
                if (length < -1 || (length >= 0 && static_cast<size_t>(length) > reader->Remaining())) {
                    return Refuse("TransferBuilder: %s::%s announces a string of %d bytes.", className, name,
                                  length);
                }
                const uint8_t* text = length > 0 ? reader->Take(static_cast<size_t>(length)) : nullptr;
                if (apply) {
                    char** slot = reinterpret_cast<char**>(addr);
                    ReleaseBlock(*slot);
                    *slot = nullptr;
                    if (length >= 0) {
                        *slot = static_cast<char*>(AllocateFieldBlock(static_cast<size_t>(length) + 1));
                        if (length > 0) std::memcpy(*slot, text, static_cast<size_t>(length));
                    }
                }
                break;
            }
            case FT_COUNTED_STRING:
            case FT_STD_STRING: {
                int32_t length = static_cast<int32_t>(reader->GetU32());
                if (!reader->Ok()) break;
                // These members are string objects and have no null state, so unlike a C string a
                // length of -1 is refused.
                if (length < 0 || static_cast<size_t>(length) > reader->Remaining()) {
                    return Refuse("TransferBuilder: %s::%s announces a string of %d bytes.", className, name,
                                  length);
                }
                const uint8_t* text = reader->Take(static_cast<size_t>(length));
                if (apply)
                    reinterpret_cast<std::string*>(addr)->assign(reinterpret_cast<const char*>(text),
                                                                 static_cast<size_t>(length));
                break;
            }
            case FT_STRING_ARRAY: {
                int32_t strings = static_cast<int32_t>(reader->GetU32());
                if (!reader->Ok()) break;
                // Each string needs at least its 4-byte length, which bounds the count before the
                // loop starts: 3 strings need 12 bytes and are refused when only 10 are left.
                if (strings < 0 || static_cast<uint64_t>(strings) * 4 > reader->Remaining()) {
                    return Refuse("TransferBuilder: %s::%s announces %d strings.", className, name, strings);
                }
                std::vector<std::string> values;
                for (int32_t i = 0; i < strings; ++i) {
                    int32_t length = static_cast<int32_t>(reader->GetU32());
                    // This break leaves only the loop over the strings; the member loop then stops
                    // at its own reader check and the record is refused as too short.
                    if (!reader->Ok()) break;
                    if (length < 0 || static_cast<size_t>(length) > reader->Remaining()) {
                        return Refuse("TransferBuilder: %s::%s announces a string of %d bytes.", className,
                                      name, length);
                    }
                    const uint8_t* text = reader->Take(static_cast<size_t>(length));
                    if (apply)
                        values.emplace_back(reinterpret_cast<const char*>(text), static_cast<size_t>(length));
                }
                // The strings are gathered in a local vector first, so the member's old contents
                // are replaced in one step, also when the count is 0.
                if (apply) *reinterpret_cast<std::vector<std::string>*>(addr) = std::move(values);
                break;
            }
            case FT_CHAR_BUFFER: {
                int32_t length = static_cast<int32_t>(reader->GetU32());
                if (!reader->Ok()) break;
                // The length must stay below the buffer size to leave room for the terminator: a
                // buffer of 16 takes at most 15 characters, with the zero going to index 15.
                if (length < 0 || length >= entry.size || static_cast<size_t>(length) > reader->Remaining()) {
                    return Refuse("TransferBuilder: %s::%s announces %d characters for a buffer of %d.",
                                  className, name, length, entry.size);
                }
                const uint8_t* text = reader->Take(static_cast<size_t>(length));
                if (apply) {
                    if (length > 0) std::memcpy(addr, text, static_cast<size_t>(length));
                    addr[length] = '\0';
                }
                break;
            }
            case FT_DATA_BLOCK: {
                // The length comes from the data length member read earlier, or is 0 when there
                // was none. Members in between may have used up bytes since that check, so the
                // result of Take is tested again.
                const uint8_t* data = reader->Take(static_cast<size_t>(dataLength));
                if (data == nullptr) break;
                if (apply) {
                    void** slot = reinterpret_cast<void**>(addr);
                    ReleaseBlock(*slot);
                    *slot = nullptr;
                    if (dataLength > 0) {
                        *slot = AllocateFieldBlock(static_cast<size_t>(dataLength));
                        std::memcpy(*slot, data, static_cast<size_t>(dataLength));
                    }
                }
                break;
            }
            default: {
                // Every other type code is a plain value whose bytes are copied unchanged, so the
                // record holds it exactly as it lies in memory. A negative byte count is treated
                // as 0.
                size_t bytes = static_cast<size_t>(std::max(0, entry.byteCount));
                const uint8_t* data = reader->Take(bytes);
                if (data != nullptr && apply && bytes != 0) std::memcpy(addr, data, bytes);
                break;
            }
        }
    }
    // When the receive is already marked as failed, the length checks below are skipped and do not
    // report a second reason.
    if (m_Failed) return 0;
    if (!reader->Ok()) {
        return Refuse("TransferBuilder: record of a %s ends before its members (wrong length).", className);
    }
    // Bytes left over mean that sender and field table disagree about the members, even if each
    // one decoded without complaint, so the record is refused just like one that is too short.
    if (reader->Remaining() != 0) {
        return Refuse("TransferBuilder: record of a %s has %d bytes beyond its members (wrong length).",
                      className, static_cast<int>(reader->Remaining()));
    }
    return 1;
}
