// TransferBuilder, receiving side: taking records, rebuilding objects, resolving references, and the
// finish of a receive. A received state is outside input: every class number, count, capacity and length
// is checked against what the record holds, and a violation refuses the whole state: the objects built
// from it are destroyed and the class numbers taken from it restored. Statics are applied only once the
// whole state has arrived and checked out.
#include <algorithm>
#include <cstdarg>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "foundation/object/hash_table.h"
#include "foundation/lnq/lnq.h"
#include "foundation/transfer/transfer_builder.h"

using transfer::ByteReader;
using transfer::kRecordHeaderSize;
using transfer::RecordChecksum;

namespace {

// The link of a list element must lie inside that element.
bool HoldsLink(const StdObjectBase* element, int32_t linkOffset) {
    // The null and UnlinkedObject() tests come first because the next line calls GetClassInfo() on
    // the element. A negative offset is turned away before the cast to size_t would make it huge.
    // With an objectSize of 64 and a 16-byte link, offset 48 passes and 49 does not.
    if (element == nullptr || element == UnlinkedObject() || linkOffset < 0) return false;
    return static_cast<size_t>(linkOffset) + sizeof(ObjectLink) <= element->GetClassInfo()->objectSize;
}

// A received list must be one chain from first to last of exactly count elements, each holding the link
// and pointing back to its predecessor, so that walking it in either direction ends.
bool ListIsSound(const ObjectList& list) {
    // An empty list has both ends null and a count of zero. One null end, or a non-zero count with
    // null ends, is a contradiction and makes the list unsound.
    if (list.first == nullptr || list.last == nullptr)
        return list.first == nullptr && list.last == nullptr && list.count == 0;
    const StdObjectBase* previous = nullptr;
    const StdObjectBase* element = list.first;
    // The loop is bounded by the received count, so a cycle cannot keep it running, and a negative
    // count falls straight through to false. For A and B with count 2, n=1 finds A without a
    // predecessor, and n=2 finds B pointing back to A, being last and having no next. The same
    // chain with count 3 fails at n=2.
    for (int32_t n = 1; n <= list.count; ++n) {
        if (!HoldsLink(element, list.linkOffset)) return false;
        const ObjectLink& link = list.LinkOf(element);
        if (link.previous != previous) return false;
        if (element == list.last) return link.next == nullptr && n == list.count;
        previous = element;
        element = link.next;
    }
    return false;
}

// Processor time of the process, not wall time, so waiting between records is not counted. 2
// seconds and 500,000,000 nanoseconds give 2.5.
double ProcessSeconds() {
    timespec ts{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) / 1e9;
}

}  // namespace

// Common exit for bad input. It returns 0 so that a caller can report and fail in one return
// statement. Once it has run, pointers to received objects are dangling, so callers must leave
// without touching them again.
int TransferBuilder::Refuse(const char* format, ...) {
    char text[1024];
    va_list args;
    va_start(args, format);
    // The text is formatted before DestroyReceived runs, while the arguments are still valid.
    // Longer messages are cut to the buffer.
    std::vsnprintf(text, sizeof(text), format, args);
    va_end(args);
    // Passed as an argument, not as the format, because the text can contain names from the record
    // and a percent sign in them must not be interpreted.
    LNQErrorMessage("%s", text);
    // The rollback runs on the first refusal; later ones just log, since there is nothing left to
    // undo.
    if (!m_Failed) {
        LNQTraceMessage("TransferBuilder: received state refused as inconsistent data");
        DestroyReceived();
    }
    m_Failed = 1;
    return 0;
}

// Translates a class number of the sender into the local class through the map filled by
// ReceiveClass. Both texts are formats that take the number as their one int argument. On null the
// state has already been refused, so the caller just returns 0.
ClassInfo* TransferBuilder::MappedClass(int32_t classNumber, const char* outOfRangeText,
                                        const char* undefinedText) {
    if (classNumber < 0 || static_cast<uint32_t>(classNumber) >= m_ClassCount) {
        Refuse(outOfRangeText, classNumber);
        return nullptr;
    }
    ClassInfo* info = m_ClassMap[static_cast<size_t>(classNumber)];
    // The slot stays null when no class record came for this number or when its name is unknown
    // here. An unknown class is therefore tolerated until a record carries data for it.
    if (info == nullptr) Refuse(undefinedText, classNumber);
    return info;
}

// Entry point for one record. It returns 1 when the record is accepted or ignored and 0 when the
// receive has failed; after a failure further records are dropped unread.
int TransferBuilder::PutRecord(const uint8_t* record, uint32_t length) {
    if (m_Failed) return 0;
    transfer::RecordHeader header;
    if (!transfer::DecodeRecordHeader(record, length, &header)) {
        return Refuse("TransferBuilder: record of %u bytes is shorter than its header.", length);
    }
    if (header.type == transfer::kCompressedRecord) {
        return Refuse("TransferBuilder: Unable to enable compression to handle compressed record.");
    }
    // The subtraction cannot wrap, because a record shorter than its header was refused above.
    // From here on the payload length can be relied on as the bound for reading the payload.
    if (header.payloadLength != length - kRecordHeaderSize) {
        return Refuse("TransferBuilder: record of type %u announces %u payload bytes, holds %u.", header.type,
                      header.payloadLength, length - kRecordHeaderSize);
    }
    if (m_Complete)
        return Refuse("TransferBuilder: record of type %u after the checksum record.", header.type);
    // The start record sizes the class map and the fix-up buckets that the other handlers index,
    // so it has to come first. A second start record passes this test and is refused in
    // ReceiveStart.
    if (!m_StartReceived && header.type != transfer::kStartRecord) {
        return Refuse("TransferBuilder: record of type %u before the start record.", header.type);
    }
    const uint8_t* payload = record + kRecordHeaderSize;
    if (header.type == transfer::kStartRecord) {
        if (!ReceiveStart(header, payload)) return 0;
        // Assigned, not added: the start record opens the sum, and the later records are added to
        // it below.
        m_RunningChecksum = RecordChecksum(record, length);
        return 1;
    }
    // The checksum record carries the sum and so cannot be part of it. Records of types that are
    // otherwise ignored still count.
    if (header.type != transfer::kChecksumRecord) m_RunningChecksum += RecordChecksum(record, length);
    // Object records come in one run: its processor time is taken at its first record and after its last.
    if (header.type == transfer::kObjectRecord && !m_InObjectRun) {
        m_InObjectRun = 1;
        // Subtracting the clock at the start and adding it at the end leaves the elapsed time:
        // from 2.0 to 3.5 seconds gives -2.0 + 3.5 = 1.5. A further run adds its own time to the
        // total.
        m_ObjectSeconds -= ProcessSeconds();
    } else if (header.type != transfer::kObjectRecord && m_InObjectRun) {
        m_InObjectRun = 0;
        m_ObjectSeconds += ProcessSeconds();
    }
    switch (header.type) {
        case transfer::kClassRecord:
            return ReceiveClass(header, payload);
        case transfer::kObjectRecord:
            return ReceiveObject(header, payload);
        case transfer::kStaticRecord:
            return ReceiveStatic(header, payload);
        case transfer::kClassFieldRecord:
            return 1;
        case transfer::kChecksumRecord:
            LNQTraceMessage("TransferBuilder: estimated checksum = 0x%x", m_RunningChecksum);
            if (header.payloadLength != transfer::kChecksumPayloadSize) {
                return Refuse("TransferBuilder: checksum record of %u bytes.", header.payloadLength);
            }
            return ReceiveChecksum(payload);
        // An unknown record type is skipped without failing the receive, though its bytes are
        // already in the running checksum.
        default:
            return 1;
    }
}

int TransferBuilder::ReceiveStart(const transfer::RecordHeader& header, const uint8_t* payload) {
    if (m_StartReceived) return Refuse("TransferBuilder: second start record received.");
    if (header.payloadLength != transfer::kStartPayloadSize) {
        return Refuse("TransferBuilder: start record of %u bytes, should be %u.", header.payloadLength,
                      transfer::kStartPayloadSize);
    }
    transfer::StartRecordPayload start = transfer::DecodeStartPayload(payload);
    if (start.formatVersion != transfer::kTransferFormatVersion) {
        return Refuse("Transfer builder version is %d, should be %d.", start.formatVersion,
                      transfer::kTransferFormatVersion);
    }
    // Set once length and format version have been accepted, before the tables are sized from this
    // record.
    m_StartReceived = 1;
    m_BuildVersion = start.buildVersion;
    m_ClassCount = header.typeWord;
    LNQTraceMessage("TransferBuilder: start message received. Class count = %d.",
                    static_cast<int>(m_ClassCount));
    LNQTraceMessage("TransferBuilder: objects transferred = %d, total bytes %d.",
                    static_cast<int>(start.objectCount), static_cast<int>(start.byteCount));
    LNQTraceMessage("TransferBuilder: build Record version = 0x%x", start.buildVersion);
    LNQTraceMessage("TransferBuilder: transfer version = 0x%x", start.formatVersion);
    // Indexed by the sender's class number. Null means not mapped; m_ClassSeen is kept separately
    // because a class unknown here is seen and yet stays null in the map.
    m_ClassMap.assign(m_ClassCount, nullptr);
    m_ClassSeen.assign(m_ClassCount, 0);
    // Each bucket holds the index of its newest entry in m_FixupEntries, or -1 when the bucket is
    // empty.
    m_FixupHeads.assign(kFixupBuckets, -1);
    m_FixupEntries.clear();
    m_Deferred.clear();
    ObjectList* list = GetObjectList();
    // Objects that already exist lose the transferred flag, so that RunTransferComplete, which
    // selects by this flag, does not pick up objects left over from an earlier transfer.
    for (StdObjectBase* object = list->first; object != nullptr; object = list->Next(object)) {
        object->flags &= ~kTransferFlagTransferred;
    }
    return 1;
}

// Binds a class number of the sender to the local class of the same name. Object and static
// records look the class up through this map, so its class record must arrive before them.
int TransferBuilder::ReceiveClass(const transfer::RecordHeader& header, const uint8_t* payload) {
    const uint32_t number = header.typeWord;
    if (number >= m_ClassCount)
        return Refuse("Out of range class number of %d received.", static_cast<int>(number));
    if (m_ClassSeen[number]) return Refuse("Duplicate class number %d received.", static_cast<int>(number));
    m_ClassSeen[number] = 1;
    ++m_ClassRecordsRead;
    // The first zero byte must be the last byte of the payload, which makes it one terminated
    // string. Four bytes "Abc" plus zero pass; a missing terminator or a second string behind the
    // first is refused. Only then may the payload be used as a C string.
    if (header.payloadLength == 0 || payload[header.payloadLength - 1] != '\0' ||
        std::memchr(payload, '\0', header.payloadLength) != payload + header.payloadLength - 1) {
        return Refuse("TransferBuilder: class record %d does not hold one class name.",
                      static_cast<int>(number));
    }
    const char* name = reinterpret_cast<const char*>(payload);
    ClassInfo* local = FindClassInfoByName(name);
    if (local == nullptr) {
        LNQTraceMessage("State contains information on unknown class %s (%d).", name,
                        static_cast<int>(number));
        return 1;
    }
    // m_ClassSeen catches a repeated number; this catches two numbers that carry the same name,
    // which would otherwise give one local class two numbers.
    for (ClassInfo* mapped : m_ClassMap) {
        if (mapped == local) return Refuse("TransferBuilder: class %s received twice.", name);
    }
    m_ClassMap[number] = local;
    if (local->classNumber != static_cast<int16_t>(number)) {
        LNQTraceMessage("ClassInfo: %s : classNumber mismatch: %d and %d : adjusted", name,
                        local->classNumber, static_cast<int>(number));
        // The old number is kept before it is overwritten, so that DestroyReceived can put it back
        // if the receive fails later.
        m_AdjustedClasses.emplace_back(local, local->classNumber);
        local->classNumber = static_cast<int16_t>(number);
    }
    return 1;
}

// ---- fix-up map: (class number c, instance i) in bucket (i + c * 307) mod 150,001 ----

int TransferBuilder::AddFixupTarget(uint16_t classNumber, uint32_t instance, StdObjectBase* object) {
    // Class number and instance together must be unique, otherwise a reference could be resolved
    // to either of two objects.
    if (FindFixupTarget(classNumber, instance) != nullptr) {
        return Refuse("TransferBuilder: instance %u of class number %d received twice.", instance,
                      static_cast<int>(classNumber));
    }
    // The sum is formed in 64 bits so that a large instance number cannot wrap. Class 2 with
    // instance 307 gives 307 + 614 = 921, and class 3 with instance 0 gives 921 as well: different
    // keys can share a bucket, so lookups compare both parts.
    const uint32_t bucket =
        static_cast<uint32_t>((static_cast<uint64_t>(instance) + classNumber * 307u) % kFixupBuckets);
    // The new entry links to the former head and then becomes the head. Links are indices, not
    // pointers, so they stay valid when the vector grows.
    m_FixupEntries.push_back({classNumber, instance, object, m_FixupHeads[bucket]});
    m_FixupHeads[bucket] = static_cast<int32_t>(m_FixupEntries.size() - 1);
    return 1;
}

// Returns the address of the object pointer inside the entry, or null when the key is absent or
// the map is empty. The address is good only until m_FixupEntries next grows or is cleared, so
// read it at once. The bucket formula must match the one in AddFixupTarget.
StdObjectBase* const* TransferBuilder::FindFixupTarget(uint16_t classNumber, uint32_t instance) const {
    if (m_FixupHeads.empty()) return nullptr;
    const uint32_t bucket =
        static_cast<uint32_t>((static_cast<uint64_t>(instance) + classNumber * 307u) % kFixupBuckets);
    for (int32_t i = m_FixupHeads[bucket]; i >= 0; i = m_FixupEntries[static_cast<size_t>(i)].next) {
        const FixupEntry& entry = m_FixupEntries[static_cast<size_t>(i)];
        if (entry.classNumber == classNumber && entry.instance == instance) return &entry.object;
    }
    return nullptr;
}

// Creates the object, fills its members from the record and enters it, with its embedded objects,
// in the fix-up map so that references can find it. References that cannot be set yet wait for
// ResolveDeferredFixups.
int TransferBuilder::ReceiveObject(const transfer::RecordHeader& header, const uint8_t* payload) {
    ClassInfo* info = MappedClass(header.typeWord, "Data for out of range class number of %d received.",
                                  "Data for undefined class number %d received.");
    if (info == nullptr) return 0;
    if (info->createObject == nullptr) {
        return Refuse("TransferBuilder: class %s cannot be created from a record.", info->className);
    }
    StdObjectBase* object = CreateObject(info);
    if (object == nullptr)
        return Refuse("TransferBuilder: class %s cannot be created from a record.", info->className);
    // Recorded before anything is decoded, so that a refusal further down also destroys this
    // half-filled object.
    m_Received.push_back(object);
    object->Register();
    // Describes the members for the version being received. DecodeMembers reads info->members, so
    // this must come before it.
    object->MakeFieldTable(static_cast<int16_t>(m_ReceiveVersion));
    ByteReader reader(payload, header.payloadLength);
    std::vector<std::pair<StdObjectBase*, uint16_t>> embedded;
    if (!DecodeMembers(info->members, reinterpret_cast<char*>(object), &reader, true, info->className,
                       &embedded)) {
        return 0;
    }
    // The instance number arrives as one of the members, hence the test after decoding. The two
    // reserved values stand for no object and cannot serve as a key.
    if (object->objectID == transfer::kNullInstance || object->objectID == transfer::kUnlinkedInstance) {
        return Refuse("TransferBuilder: object of class %s without an instance number.", info->className);
    }
    for (auto& [member, number] : embedded) {
        member->flags |= kTransferFlagTransferred;
        // An embedded object without an instance number is still marked as transferred but gets no
        // map entry, so no reference can lead to it.
        if (member->objectID != transfer::kNullInstance && !AddFixupTarget(number, member->objectID, member))
            return 0;
    }
    if (!AddFixupTarget(header.typeWord, object->objectID, object)) return 0;
    object->flags |= kTransferFlagTransferred;
    ++m_ObjectRecordsRead;
    return 1;
}

int TransferBuilder::ReceiveStatic(const transfer::RecordHeader& header, const uint8_t* payload) {
    ClassInfo* info = MappedClass(header.typeWord, "Data for out of range class number of %d received.",
                                  "Data for undefined class number %d received.");
    if (info == nullptr) return 0;
    // One static record per class: a second one would be applied over the first in ApplyStatics.
    for (const StaticRecord& record : m_StaticRecords) {
        if (record.classInfo == info)
            return Refuse("TransferBuilder: second static record of class %s received.", info->className);
    }
    const int16_t version = static_cast<int16_t>(m_ReceiveVersion);
    if (info->version != version) {
        // The table of statics is built through an instance, so a temporary object is created just
        // to call MakeFieldTable for the received version and is then destroyed. This is skipped
        // when the class already has that version.
        StdObjectBase* temp = info->createObject != nullptr ? CreateObject(info) : nullptr;
        if (temp == nullptr)
            return Refuse("TransferBuilder: statics of class %s cannot be described.", info->className);
        temp->MakeFieldTable(version);
        DestroyObject(temp);
    }
    // Checked now, applied once the whole state has arrived.
    ByteReader reader(payload, header.payloadLength);
    // A trial decode without an object and with applying switched off: the record is checked and
    // the statics keep their values.
    if (!DecodeMembers(info->statics, nullptr, &reader, false, info->className, nullptr)) return 0;
    // The payload is copied because ApplyStatics decodes it again after this call, when the
    // caller's buffer may be gone.
    m_StaticRecords.push_back({info, std::vector<uint8_t>(payload, payload + header.payloadLength)});
    ++m_StaticRecordsRead;
    return 1;
}

// Stores the received sum and closes the state, after which PutRecord refuses further records. The
// comparison with the running sum is left to Finish.
int TransferBuilder::ReceiveChecksum(const uint8_t* payload) {
    m_ReceivedChecksum = platform::LoadU32(payload);
    m_Complete = 1;
    LNQTraceMessage("TransferBuilder: %d class records read.", static_cast<int>(m_ClassRecordsRead));
    LNQTraceMessage("TransferBuilder: %d static records read.", static_cast<int>(m_StaticRecordsRead));
    LNQTraceMessage("TransferBuilder: %d object records in %f secs", static_cast<int>(m_ObjectRecordsRead),
                    m_ObjectSeconds);
    LNQTraceMessage("TransferBuilder: received  checksum = 0x%x", m_ReceivedChecksum);
    return 1;
}

// ---- finish ----

int TransferBuilder::ResolveDeferredFixups() {
    // A reference may arrive before its target does. By now the whole state is in, so a target
    // that is still absent makes the state inconsistent.
    for (const DeferredFixup& fixup : m_Deferred) {
        StdObjectBase* const* target = FindFixupTarget(fixup.classNumber, fixup.instance);
        if (target == nullptr) {
            ClassInfo* info = m_ClassMap[fixup.classNumber];
            LNQTraceMessage("FixupStdObjectsPtrs: fixupEntry->classNumber=(%s)%d fixupEntry->instanceID=%d\n",
                            info != nullptr ? info->className : "", static_cast<int>(fixup.classNumber),
                            static_cast<int>(fixup.instance));
            return Refuse(
                "TransferBuilder: a reference to instance %u of class number %d cannot be resolved.",
                fixup.instance, static_cast<int>(fixup.classNumber));
        }
        *fixup.slot = *target;
    }
    m_Deferred.clear();
    return 1;
}

// Must follow ResolveDeferredFixups, because the list ends and links are object pointers that may
// not be set before it. Nothing should walk a received list until this has passed.
int TransferBuilder::CheckReceivedLists() {
    for (StdObjectBase* object : m_Received) {
        ClassInfo* info = object->GetClassInfo();
        char* base = reinterpret_cast<char*>(object);
        int32_t count = 0;
        for (const MemberDescription& entry : info->members.entries) {
            char* addr = base + entry.offset;
            // A list block takes its length from the nearest count member before it in the table,
            // so the order of the entries matters. A null block is accepted whatever the count.
            if (entry.typeCode == FT_COUNT) count = *reinterpret_cast<int32_t*>(addr);
            bool sound = true;
            if (entry.typeCode == FT_OBJECT_LIST) sound = ListIsSound(*reinterpret_cast<ObjectList*>(addr));
            if (entry.typeCode == FT_LIST_BLOCK) {
                const ObjectList* block = *reinterpret_cast<ObjectList**>(addr);
                for (int32_t i = 0; block != nullptr && i < count && sound; ++i)
                    sound = ListIsSound(block[i]);
            }
            if (!sound) {
                return Refuse("TransferBuilder: list %s of a %s does not fit its elements.",
                              entry.name.c_str(), info->className);
            }
        }
    }
    return 1;
}

// Works in two passes so that statics change together or not at all: the first decodes each record
// without applying it, the second writes. A failure in the first pass leaves the statics as they
// were.
int TransferBuilder::ApplyStatics() {
    // References in the statics must now resolve at once, as no later step would complete them.
    m_RequireResolvable = 1;
    for (const StaticRecord& record : m_StaticRecords) {
        ByteReader reader(record.payload.data(), record.payload.size());
        if (!DecodeMembers(record.classInfo->statics, nullptr, &reader, false, record.classInfo->className,
                           nullptr)) {
            m_RequireResolvable = 0;
            return 0;
        }
    }
    // Taken after the checks and before the first write, so that DestroyReceived can bring the old
    // values back. From here ReleaseBlock keeps replaced blocks instead of freeing them, since the
    // saved values still point to them.
    SaveStatics();
    m_KeepReplacedBlocks = 1;
    for (const StaticRecord& record : m_StaticRecords) {
        ByteReader reader(record.payload.data(), record.payload.size());
        // The result is not examined: the same bytes passed the same decoding in the loop above.
        DecodeMembers(record.classInfo->statics, nullptr, &reader, true, record.classInfo->className,
                      nullptr);
    }
    m_KeepReplacedBlocks = 0;
    m_RequireResolvable = 0;
    m_StaticRecords.clear();
    return 1;
}

namespace {

// Type codes whose member is a pointer to a block released with FreeFieldBlock. Saving such a
// static copies the pointer, not the block, so the block has to outlive the receive.
bool IsOwnedBlock(uint16_t typeCode) {
    return typeCode == FT_PTR_BLOCK || typeCode == FT_C_STRING || typeCode == FT_TYPED_BLOCK ||
           typeCode == FT_LIST_BLOCK || typeCode == FT_DATA_BLOCK;
}

// Bytes of a static member that receiving it may overwrite, for the plain (byte-copied) members.
size_t PlainBytesOf(const MemberDescription& entry) {
    switch (entry.typeCode) {
        // These have no plain bytes to copy. The string types are saved by SaveStatics through
        // their own types, since a byte copy of a std::string would share its buffer.
        case FT_EMBEDDED:
        case FT_COUNTED_STRING:
        case FT_STD_STRING:
        case FT_STRING_ARRAY:
            return 0;
        case FT_OBJECT_REF:
            return sizeof(StdObjectBase*);
        case FT_OBJECT_LIST:
            return sizeof(ObjectList);
        case FT_OBJECT_LINK:
            return sizeof(ObjectLink);
        case FT_HASH_LINK:
            return sizeof(HashEntry);
        case FT_BOOL:
        case FT_CAPACITY:
        case FT_COUNT:
        case FT_ELEMENT_SIZE:
        case FT_DATA_LENGTH:
            return sizeof(int32_t);
        case FT_ONE_BYTE_BOOL:
            return sizeof(bool);
        case FT_CHAR_BUFFER:
            return static_cast<size_t>(std::max(0, entry.size));
        default:
            // A negative byte count is raised to zero, because the cast to size_t would turn it
            // into an enormous length.
            return IsOwnedBlock(entry.typeCode) ? sizeof(void*)
                                                : static_cast<size_t>(std::max(0, entry.byteCount));
    }
}

}  // namespace

// Frees a block that a received value replaces, or parks it while statics are being applied.
// CommitStatics frees the parked blocks; RestoreStatics hands them back.
void TransferBuilder::ReleaseBlock(void* block) {
    if (!m_KeepReplacedBlocks) {
        FreeFieldBlock(block);
    } else if (block != nullptr) {
        m_ReplacedBlocks.push_back(block);
    }
}

void TransferBuilder::SaveStatics() {
    m_SavedStatics.clear();
    for (const StaticRecord& record : m_StaticRecords) {
        for (const MemberDescription& entry : record.classInfo->statics.entries) {
            // Keeps a pointer to the table entry, not a copy, so the entry must stay in place
            // until CommitStatics or RestoreStatics has run.
            StaticValue value{&entry, {}, {}, {}};
            const auto* addr = static_cast<const uint8_t*>(entry.address);
            if (entry.typeCode == FT_COUNTED_STRING || entry.typeCode == FT_STD_STRING) {
                value.text = *static_cast<const std::string*>(entry.address);
            } else if (entry.typeCode == FT_STRING_ARRAY) {
                value.strings = *static_cast<const std::vector<std::string>*>(entry.address);
            } else {
                value.raw.assign(addr, addr + PlainBytesOf(entry));
            }
            m_SavedStatics.push_back(std::move(value));
        }
    }
}

// Puts back what SaveStatics took. With nothing saved it does nothing, so DestroyReceived can call
// it at any stage of a receive.
void TransferBuilder::RestoreStatics() {
    for (auto it = m_SavedStatics.rbegin(); it != m_SavedStatics.rend(); ++it) {
        const MemberDescription& entry = *it->entry;
        if (entry.typeCode == FT_COUNTED_STRING || entry.typeCode == FT_STD_STRING) {
            *static_cast<std::string*>(entry.address) = it->text;
            continue;
        }
        if (entry.typeCode == FT_STRING_ARRAY) {
            *static_cast<std::vector<std::string>*>(entry.address) = it->strings;
            continue;
        }
        if (IsOwnedBlock(entry.typeCode)) {
            void* current = *static_cast<void**>(entry.address);
            void* saved = nullptr;
            std::memcpy(&saved, it->raw.data(), sizeof(saved));
            // A different pointer means the receive installed a new block, which is freed here. An
            // equal pointer is the original block and must survive, because the saved value is
            // about to be written back.
            if (current != saved) FreeFieldBlock(current);
        }
        if (!it->raw.empty()) std::memcpy(entry.address, it->raw.data(), it->raw.size());
    }
    m_SavedStatics.clear();
    m_ReplacedBlocks.clear();  // the saved values own them again
}

// Counterpart of RestoreStatics: the new values stay, so the blocks they replaced have no owner
// any more and are freed. Afterwards the old statics cannot be brought back.
void TransferBuilder::CommitStatics() {
    for (void* block : m_ReplacedBlocks) FreeFieldBlock(block);
    m_ReplacedBlocks.clear();
    m_SavedStatics.clear();
}

// Reports how evenly the buckets are filled and then gives the map's memory back. Lookups find
// nothing afterwards, so it must run after references have been resolved.
void TransferBuilder::TraceFixupStatistics() {
    if (m_FixupHeads.empty()) return;
    uint32_t over = 0, under = 0, empty = 0;
    for (int32_t head : m_FixupHeads) {
        uint32_t length = 0;
        for (int32_t i = head; i >= 0; i = m_FixupEntries[static_cast<size_t>(i)].next) ++length;
        if (length == 0) ++empty;
        if (length > 300) ++over;
        // Chains of 100 to 300 entries appear in none of the three counts: a length of 150 is
        // neither empty, under 100 nor over 300.
        if (length >= 1 && length < 100) ++under;
    }
    LNQTraceMessage("TransferBuilder: hash total entries: %u", static_cast<unsigned>(m_FixupEntries.size()));
    if (over != 0) LNQTraceMessage("TransferBuilder: hash entries > %d: %u", 300, over);
    if (under != 0) LNQTraceMessage("TransferBuilder: hash entries < %d: %u", 100, under);
    if (empty != 0) LNQTraceMessage("TransferBuilder: hash entries empty: %u", empty);
    m_FixupHeads.clear();
    m_FixupHeads.shrink_to_fit();
    m_FixupEntries.clear();
    m_FixupEntries.shrink_to_fit();
}

// Cuts the object loose from others without freeing anything, so that its destructor does not
// follow pointers to received objects that are already destroyed or unhook itself from lists that
// were never completed.
void TransferBuilder::ClearReceivedReferences(StdObjectBase* object) {
    const FieldTable& table = object->GetClassInfo()->members;
    char* base = reinterpret_cast<char*>(object);
    for (const MemberDescription& entry : table.entries) {
        char* addr = base + entry.offset;
        switch (entry.typeCode) {
            case FT_OBJECT_REF:
                *reinterpret_cast<StdObjectBase**>(addr) = nullptr;
                break;
            case FT_OBJECT_LIST: {
                auto* list = reinterpret_cast<ObjectList*>(addr);
                list->first = list->last = nullptr;
                list->count = 0;
                break;
            }
            case FT_OBJECT_LINK:
                reinterpret_cast<ObjectLink*>(addr)->Reset();
                break;
            case FT_HASH_LINK: {
                auto* hashEntry = reinterpret_cast<HashEntry*>(addr);
                hashEntry->link.Reset();
                hashEntry->hash = -1;
                break;
            }
            default:
                break;
        }
    }
}

void TransferBuilder::DestroyReceived() {
    // The statics go back first, since received values may refer to the objects destroyed below.
    RestoreStatics();
    // A separate pass over the objects before the first is destroyed: clearing and destroying in
    // one loop would leave later objects pointing to dead ones.
    for (StdObjectBase* object : m_Received) ClearReceivedReferences(object);
    for (auto it = m_Received.rbegin(); it != m_Received.rend(); ++it) DestroyObject(*it);
    m_Received.clear();
    for (auto it = m_AdjustedClasses.rbegin(); it != m_AdjustedClasses.rend(); ++it)
        it->first->classNumber = it->second;
    m_AdjustedClasses.clear();
    m_StaticRecords.clear();
    m_Deferred.clear();
    m_FixupHeads.clear();
    m_FixupEntries.clear();
}

// Runs TransferComplete on the objects of the receive. Returns -1, without calling any, when the model
// rebuilt so far does not serialise to the received checksum (the receiving side's model differs from
// the sender's: objects of its own, classes or descriptions): the receive is then failed before any
// TransferComplete hooks its objects into the process. The per-class verification (a debug setting)
// goes on to show where the model changes.
int TransferBuilder::RunTransferComplete() {
    const int16_t version = static_cast<int16_t>(m_ReceiveVersion);
    // The objects of this receive in list order, taken before any checksum build changes the flags.
    std::vector<StdObjectBase*> targets;
    ObjectList* list = GetObjectList();
    // Working from a copied list of targets also means that objects created inside a
    // TransferComplete are not visited.
    for (StdObjectBase* object = list->first; object != nullptr; object = list->Next(object)) {
        if (object->flags & kTransferFlagTransferred) targets.push_back(object);
    }
    uint32_t reference = 0;
    if (m_VerifyChecksum) {
        LNQTraceMessage("TransferBuilder: assessing checksum before TransferComplete");
        reference = ChecksumOfModel();
        LNQTraceMessage("TransferBuilder: assessed  checksum = 0x%x : %s", reference,
                        reference == m_ReceivedChecksum ? "match" : "MISMATCH");
        // With m_VerifyTransferComplete or m_ContinueOnChecksumFail set, a mismatch does not stop
        // here, and Finish decides through its own check afterwards.
        if (reference != m_ReceivedChecksum && !m_VerifyTransferComplete && !m_ContinueOnChecksumFail) {
            ChecksumFailed(m_ReceivedChecksum, reference);
            return -1;
        }
        if (reference != m_ReceivedChecksum && m_VerifyTransferComplete) {
            // A separate builder writes the dump, so the state of this receive is left alone.
            // Without m_DumpFile and TMPDIR the name becomes /tmp/trb.BeforeTransferComplete.
            TransferBuilder dump;
            dump.SetPreserveStateFiles(1);
            const char* tmp = std::getenv("TMPDIR");
            std::string folder = tmp != nullptr && tmp[0] != '\0' ? tmp : "/tmp";
            std::string name =
                (m_DumpFile.empty() ? folder + "/trb" : m_DumpFile) + ".BeforeTransferComplete";
            if (dump.SetStateFile(name.c_str())) dump.BuildState(m_BuildVersion);
        }
    }
    int calls = 0;
    if (!(m_VerifyTransferComplete && m_VerifyChecksum)) {
        for (StdObjectBase* object : targets) {
            object->TransferComplete(version);
            ++calls;
        }
    } else {
        // Classes in order of first appearance. Targets of classes A, B, A run as both As and then
        // B, whereas the plain path above keeps list order.
        std::vector<ClassInfo*> order;
        for (StdObjectBase* object : targets) {
            ClassInfo* info = object->GetClassInfo();
            if (std::find(order.begin(), order.end(), info) == order.end()) order.push_back(info);
        }
        for (ClassInfo* info : order) {
            LNQTraceMessage("TransferBuilder: executing TransferComplete(%d) : %s", version, info->className);
            int count = 0;
            for (StdObjectBase* object : targets) {
                if (object->GetClassInfo() != info) continue;
                object->TransferComplete(version);
                ++count;
            }
            calls += count;
            LNQTraceMessage("TransferBuilder: chk after TransferComplete(%d) : %s (count=%d)", version,
                            info->className, count);
            if (count == 0) continue;
            uint32_t now = ChecksumOfModel();
            if (now != reference) {
                LNQTraceMessage("CHECKSUM MISMATCH = 0x%x : after class (%d): %s (count=%d)\n", now,
                                info->classNumber, info->className, count);
                // The new sum becomes the reference, so a change is reported once, for the class
                // that caused it. If A moves the sum from 10 to 12 and B leaves it at 12, only A
                // is named.
                reference = now;
            }
        }
    }
    LNQTraceMessage("TransferBuilder: objects transferred = %d.", calls);
    return calls;
}

// Turns the collected records into a live model. Returns 1 on success, 0 when the state was
// refused, and -1 when the rebuilt model does not match its checksum; in both failures the receive
// has been rolled back.
int TransferBuilder::Finish() {
    if (m_Failed) return 0;
    if (!m_StartReceived || !m_Complete)
        return Refuse("TransferBuilder: state ended before its checksum record.");
    if (m_VerifyChecksum && m_RunningChecksum != m_ReceivedChecksum) {
        LNQTraceMessage("TransferBuilder: checksum : expected=0x%x obtained=0x%x (FAILED)",
                        m_ReceivedChecksum, m_RunningChecksum);
        if (!m_ContinueOnChecksumFail) {
            return Refuse("TransferBuilder: received records do not add up to the received checksum.");
        }
    }
    // The order is fixed: lists can be checked once references are set, statics change only after
    // the objects have passed, and TraceFixupStatistics empties the map, so it follows the steps
    // that look objects up.
    if (!ResolveDeferredFixups()) return 0;
    if (!CheckReceivedLists()) return 0;
    if (!ApplyStatics()) return 0;
    TraceFixupStatistics();
    if (RunTransferComplete() < 0 ||
        (!VerifyChecksum(m_ReceivedChecksum, m_BuildVersion) && !m_ContinueOnChecksumFail)) {
        // The destructors of objects that TransferComplete hooked into the process unhook them.
        LNQTraceMessage(
            "TransferBuilder: received state refused: the rebuilt model does not match its checksum");
        // Called directly instead of through Refuse, so that -1 can be returned to tell a model
        // mismatch from bad records.
        DestroyReceived();
        m_Failed = 1;
        return -1;
    }
    // Point of no return: replaced blocks are freed, adjusted class numbers become permanent, and
    // m_Received drops its pointers without destroying the objects, which now live on in the
    // process.
    CommitStatics();
    m_AdjustedClasses.clear();
    m_Received.clear();
    return 1;
}

int TransferBuilder::EndReceive() {
    if (m_CompressionEnabled) {
        LNQTraceMessage("TransferBuilder: Expanded %d bytes into %d.", static_cast<int>(m_CompressedBytes),
                        static_cast<int>(m_ExpandedBytes));
    }
    int result = Finish();
    if (result == -1) return m_ContinueOnChecksumFail ? 1 : 0;
    return result;
}
