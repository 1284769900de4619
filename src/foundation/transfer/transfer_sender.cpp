/*
 * Turns the live objects of the process into one sequence of transfer records: start, classes,
 * statics, objects, class fields, checksum. Build drives it and sends the records to a queue, to
 * an Output, or to neither when just the checksum is wanted. CheckObjects first fixes the object
 * list and the live set, against which PutReference tests each pointer before following it. Each
 * record is then encoded between BeginRecord and EndRecord through the shared cursor m_Record, pos
 * and end, and EndRecord adds it to the running checksum and byte count. Object flags and
 * per-class counters carry the numbering through a build.
 */
#include "foundation/transfer/transfer_sender.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "foundation/lnq/lnq.h"
#include "platform/clock.h"

using transfer::kRecordHeaderSize;

namespace {

const char* OutputText(bool output) {
    return output ? "written." : "";
}

// The build stamp: the tick count in the high 16 bits of the flags word, never 0.
uint32_t BuildStampNow() {
    // The shift keeps the low 16 bits of the tick count, so stamps repeat after 65536 ticks. A
    // count of 0x30000 would give 0 and yields 0x10000 instead.
    const uint32_t stamp = platform::TickCount() << 16;
    return stamp == 0 ? 0x10000u : stamp;
}

}  // namespace

// ---- live set -----------------------------------------------------------------------------------------

void TransferSender::LiveSet::Reset(size_t objects, uintptr_t lowest, uintptr_t highest) {
    // The hash size is a power of two and at least twice the object count, so probing always meets
    // an empty slot. m_Shift falls by one per doubling to stay 64 minus log2 of the size: 100
    // objects give size 256 and shift 56.
    size_t size = 16;
    int shift = 60;
    while (size < objects * 2) {
        size <<= 1;
        --shift;
    }
    m_Base = lowest & ~uintptr_t{7};
    const size_t words =
        objects == 0 || highest < lowest ? 0 : static_cast<size_t>((highest - m_Base) >> 3) + 1;
    // The bitmap holds one bit per 8-byte word between the lowest and highest address. It is
    // chosen when it takes no more memory than the hash table would: with 100 objects the table
    // has 256 slots or 2048 bytes, which as bits covers an address span of about 128 KiB. Objects
    // spread wider go into the table.
    if (words != 0 && words / 8 <= size * sizeof(uintptr_t)) {
        m_BitCount = words;
        m_Bits.assign((words + 63) / 64, 0);
        m_Slots.release();
        return;
    }
    // Insert takes a non-empty m_Bits as the sign of the bitmap form, so a bitmap left from an
    // earlier build has to go before the table is used.
    m_Bits.release();
    m_BitCount = 0;
    m_Slots.assign(size, 0);
    m_Mask = size - 1;
    m_Shift = shift;
}

void TransferSender::LiveSet::Insert(const void* object) {
    const auto key = reinterpret_cast<uintptr_t>(object);
    if (!m_Bits.empty()) {
        // Here word is a byte offset from m_Base. Offset 584 is bit number 73, which lands in
        // array element 1 (584 >> 9) as bit 9 (73 & 63). An address that is unaligned or outside
        // the range given to Reset is dropped without notice.
        const uintptr_t word = key - m_Base;
        if ((word & 7) == 0 && key >= m_Base && (word >> 3) < m_BitCount)
            m_Bits[word >> 9] |= uint64_t{1} << ((word >> 3) & 63);
        return;
    }
    // Linear probing that wraps at the end of the table, with 0 marking a free slot. A duplicate
    // returns early. The loop has no other exit, so no more objects may be inserted than Reset was
    // sized for.
    for (size_t i = Slot(key);; i = (i + 1) & m_Mask) {
        if (m_Slots[i] == key) return;
        if (m_Slots[i] == 0) {
            m_Slots[i] = key;
            return;
        }
    }
}

// Follows the same probe path as Insert. Objects are not removed one by one, so the first free
// slot proves that the key is absent. The key must not be 0, because that equals a free slot;
// PutReference handles null before it asks.
bool TransferSender::LiveSet::HashContains(uintptr_t key) const {
    if (m_Slots.empty()) return false;
    for (size_t i = Slot(key);; i = (i + 1) & m_Mask) {
        if (m_Slots[i] == key) return true;
        if (m_Slots[i] == 0) return false;
    }
}

// ---- building -----------------------------------------------------------------------------------------

void TransferSender::PrepareFieldTables(uint16_t version) {
    const auto wanted = static_cast<int16_t>(version);
    for (ClassInfo* info : GetClassInfoList()) {
        if (info->version == wanted || info->createObject == nullptr) continue;
        StdObjectBase* temp = CreateObject(info);
        if (temp == nullptr) continue;
        temp->MakeFieldTable(wanted);
        DestroyObject(temp);
    }
}

void TransferSender::CheckObjects(uint16_t version, bool setup) {
    m_BuildStamp = BuildStampNow();
    // Numbering starts afresh in each build. The first object numbered in a class gets 1, which
    // keeps 0 free for the null reference.
    for (ClassInfo* info : GetClassInfoList()) info->instanceCounter = 0;
    ObjectList* list = GetObjectList();
    m_Objects.clear();
    m_Objects.reserve(static_cast<size_t>(std::max(0, list->count)));
    // One walk over the list: each object is set up for the transfer (TransferSetup with output) and then
    // checked (its transfer bits cleared, the build stamp set, its address taken for the live set). When
    // TransferSetup creates or destroys objects, the objects are checked again from the list as it then
    // stands. From there on until the build ends no object is created or destroyed: the later passes go
    // through m_Objects, the objects in the order of the list.
    const uint32_t clear =
        kTransferFlagTransferred | kTransferFlagReferenced | kTransferFlagNumbered | kTransferStampMask;
    uintptr_t lowest = UINTPTR_MAX, highest = 0, misaligned = 0;
    auto check = [&](StdObjectBase* object) {
        object->flags = (object->flags & ~clear) | m_BuildStamp;
        const auto address = reinterpret_cast<uintptr_t>(object);
        lowest = std::min(lowest, address);
        highest = std::max(highest, address);
        // Collects the low three address bits of all checked objects, so a single unaligned one
        // leaves the value nonzero.
        misaligned |= address & 7;
    };
    bool checked = false;
    if (setup) {
        // The objects listed now, up to the last one: objects that TransferSetup creates (appended
        // behind it) are not set up.
        const uint64_t changes = ObjectListChanges();
        StdObjectBase* const last = list->last;
        StdObjectBase* next = nullptr;
        for (StdObjectBase* object = list->first; object != nullptr; object = next) {
            // The successor is read before TransferSetup runs, so the walk does not have to read
            // the object again afterwards. At the former last object it becomes null, which ends
            // the walk.
            next = object == last ? nullptr : list->Next(object);
            object->TransferSetup(static_cast<int16_t>(version));
            // Once the list has changed, the remaining objects are still set up but no longer
            // collected, because the second walk below starts over.
            if (ObjectListChanges() != changes) continue;
            check(object);
            m_Objects.push_back(object);
        }
        checked = ObjectListChanges() == changes;
    }
    // Reached without setup, or after TransferSetup changed the list. The address bounds are reset
    // along with m_Objects, since the first walk may have counted objects that no longer exist.
    if (!checked) {
        m_Objects.clear();
        lowest = UINTPTR_MAX;
        highest = misaligned = 0;
        for (StdObjectBase* object = list->first; object != nullptr; object = list->Next(object)) {
            check(object);
            m_Objects.push_back(object);
        }
    }
    // The bitmap has no bit for an address between two 8-byte words. A highest address of 0 lies
    // below the lowest, which makes Reset compute 0 words and so take the table.
    if (misaligned != 0) highest = 0;  // the hash form
    m_Live.Reset(static_cast<size_t>(std::max(0, list->count)), lowest, highest);
    for (size_t i = 0; i < m_Objects.size(); ++i) m_Live.Insert(m_Objects[i]);
}

// Numbers an object when it is first reached, whether by a reference or by its own record, and the
// flag keeps later calls from changing it. If the third object of a class is referenced before any
// of that class is written, it becomes instance 1. Numbers thus follow the order of encoding, not
// the order of the list.
void TransferSender::AssignInstance(StdObjectBase* object, ClassInfo* info) {
    if (object->flags & kTransferFlagNumbered) return;
    object->objectID = ++info->instanceCounter;
    object->flags |= kTransferFlagNumbered;
}

// Opens a record in place, in the queue's memory or in the scratch buffer that is reused from
// record to record. The hint only sets the initial room, and Grow supplies more if a member needs
// it. The payload length is written as 0 because it is known only in EndRecord.
void TransferSender::BeginRecord(uint16_t type, uint16_t typeWord, size_t payloadHint) {
    const size_t length = kRecordHeaderSize + payloadHint;
    if (m_Queue != nullptr) {
        m_Record = m_Queue->Open(length);
        end = m_Record + m_Queue->Room();
    } else {
        if (m_Scratch.size() < length) m_Scratch.resize(std::max(length, m_Scratch.size() * 2));
        m_Record = m_Scratch.data();
        end = m_Record + m_Scratch.size();
    }
    transfer::EncodeRecordHeader(m_Record, {0, type, typeWord});
    pos = m_Record + kRecordHeaderSize;
    run = FieldRun();
}

// The record may move to other memory here, so pos is rebuilt from the number of bytes used. An
// encoder must not keep a pointer into the record across a call that can grow it. At least 4096
// further bytes are requested, so a run of small members does not grow the record each time.
void TransferSender::Grow(size_t n) {
    const size_t used = static_cast<size_t>(pos - m_Record);
    const size_t more = std::max<size_t>(n, 4096);
    if (m_Queue != nullptr) {
        m_Record = m_Queue->OpenMore(used, more);
        end = m_Record + m_Queue->Room();
    } else {
        m_Scratch.resize(std::max(used + more, m_Scratch.size() * 2));
        m_Record = m_Scratch.data();
        end = m_Record + m_Scratch.size();
    }
    pos = m_Record + used;
}

int TransferSender::EndRecord() {
    const size_t length = static_cast<size_t>(pos - m_Record);
    // The length has to be stored before the checksum is taken, because the checksum covers the
    // header too.
    platform::StoreU32(m_Record + transfer::kHeaderPayloadLengthOffset,
                       static_cast<uint32_t>(length - kRecordHeaderSize));
    m_TotalChecksum += transfer::RecordChecksum(m_Record, length);
    m_ByteCount += static_cast<uint32_t>(length);
    ++m_RecordCount;
    if (m_Queue != nullptr) {
        m_Queue->Commit(length);
        return 1;
    }
    if (m_Output == nullptr && m_ChecksumCopy != nullptr) m_ChecksumCopy->Append(m_Record, length);
    // A 0 from Write is passed on, and Build then stops at once. With neither queue nor Output
    // there is nothing that can fail, so the result is 1.
    return m_Output != nullptr ? m_Output->Write(m_Record, length) : 1;
}

// Writes 6 bytes in each case: class 0 with instance 0 for null, class 0 with 0xFFFFFFFF for an
// unlinked link, otherwise the target's class and instance number. It also marks the target, so
// encoding a reference changes the object it points to.
void TransferSender::PutReference(const StdObjectBase* target, const MemberDescription& entry) {
    if (target == nullptr) {
        PutU16(0);
        PutU32(transfer::kNullInstance);
        return;
    }
    if (target == UnlinkedObject()) {
        PutU16(0);
        PutU32(transfer::kUnlinkedInstance);
        return;
    }
    // The set is asked by address alone. This must come before GetClassInfo, which would read
    // memory of an object that may already be destroyed. A pointer that is not in the set is
    // traced and written as null, and the build goes on.
    if (!m_Live.Contains(target)) {
        LNQTraceMessage("Bad pointer in StdObject. %s in a %s points to invalid object.", entry.name.c_str(),
                        className);
        PutU16(0);
        PutU32(transfer::kNullInstance);
        return;
    }
    auto* object = const_cast<StdObjectBase*>(target);
    ClassInfo* info = object->GetClassInfo();
    AssignInstance(object, info);
    // The flag makes each target count once, however many references point to it. An unregistered
    // target gets no object record, so it is noted here for VerifyReferences.
    if (!(object->flags & kTransferFlagReferenced)) {
        ++m_ReferencedCount;
        if (!object->IsRegistered()) m_UnregisteredReferenced = true;
        object->flags |= kTransferFlagReferenced;
    }
    PutU16(static_cast<uint16_t>(info->classNumber));
    PutU32(object->objectID);
}

// Puts only the class number into the surrounding record. The embedded object still takes an
// instance number from its class and is marked as transferred, because its data belongs to its
// owner's record.
void TransferSender::PutEmbedded(StdObjectBase* embedded) {
    ClassInfo* info = embedded->GetClassInfo();
    AssignInstance(embedded, info);
    embedded->flags |= kTransferFlagTransferred;
    PutU16(static_cast<uint16_t>(info->classNumber));
}

// The general path, looking up the operations of each entry as it goes. A null base selects static
// members, which are found by their own address instead of an offset. Build also uses it for
// objects of a class for which PlanOf returns no plan.
void TransferSender::EncodeMembers(const FieldTable& table, char* base) {
    const FieldTypeOps* ops = FieldOpsTable();
    for (const MemberDescription& entry : table.entries) {
        char* member = base != nullptr ? base + entry.offset : static_cast<char*>(entry.address);
        const FieldTypeOps& op =
            entry.typeCode < kFieldTypeCodes ? ops[entry.typeCode] : FieldOpsOf(entry.typeCode);
        if (op.plain) {
            // Plain members are copied byte for byte as they lie in memory. A negative byte count
            // is taken as 0.
            const auto n = static_cast<size_t>(std::max(0, entry.byteCount));
            Need(n);
            FieldCopyBytes(pos, member, n);
            pos += n;
            continue;
        }
        op.encode(*this, entry, member);
    }
}

// Translates a class's member table into steps that EncodeObject can run without looking up types.
// The steps point into the entries of that table, so a plan holds only while the table stays as it
// is; the entry pointer, count and version are stored to identify it.
void TransferSender::MakePlan(EncodePlan* out, const ClassInfo* info) {
    EncodePlan& plan = *out;
    const std::vector<MemberDescription>& entries = info->members.entries;
    plan.info = info;
    plan.entries = entries.data();
    plan.entryCount = entries.size();
    plan.version = info->version;
    plan.steps.clear();
    const FieldTypeOps* ops = FieldOpsTable();
    for (const MemberDescription& entry : entries) {
        const FieldTypeOps& op =
            entry.typeCode < kFieldTypeCodes ? ops[entry.typeCode] : FieldOpsOf(entry.typeCode);
        EncodeStep step{kEncodeOther, entry.offset, 0, &entry, op.encode};
        if (op.plain) {
            step.kind = kEncodeCopy;
            step.bytes = static_cast<uint32_t>(std::max(0, entry.byteCount));
            if (!plan.steps.empty()) {
                EncodeStep& last = plan.steps.back();
                // Adjacent plain members become one copy. Two 4-byte members at offsets 8 and 12
                // merge, since 8 + 4 equals 12, into one step of 8 bytes at offset 8. A gap or a
                // member of another kind in between starts a new step, so the record keeps the
                // order of the table. The 64-bit sum avoids overflow.
                if (last.kind == kEncodeCopy &&
                    static_cast<int64_t>(last.offset) + last.bytes == step.offset) {
                    last.bytes += step.bytes;
                    continue;
                }
            }
            plan.steps.push_back(step);
            continue;
        }
        switch (entry.typeCode) {
            case FT_BOOL:
                step.kind = kEncodeBool;
                break;
            case FT_ONE_BYTE_BOOL:
                step.kind = kEncodeOneByteBool;
                break;
            case FT_OBJECT_REF:
                step.kind = kEncodeReference;
                break;
            case FT_OBJECT_LINK:
                step.kind = kEncodeLink;
                break;
            case FT_OBJECT_LIST:
                step.kind = kEncodeList;
                break;
            case FT_COUNTED_STRING:
            case FT_STD_STRING:
                step.kind = kEncodeString;
                break;
            case FT_C_STRING:
                step.kind = kEncodeCString;
                break;
            case FT_EMBEDDED:
                step.kind = kEncodeEmbedded;
                break;
            // Other types stay kEncodeOther and are written through the encode function stored in
            // the step.
            default:
                break;
        }
        plan.steps.push_back(step);
    }
}

void TransferSender::EncodeObject(const EncodePlan& plan, char* base) {
    // The writer's own operations are called as this class's (no virtual call per member).
    for (const EncodeStep& step : plan.steps) {
        char* member = base + step.offset;
        switch (step.kind) {
            case kEncodeCopy:
                // Room for the whole member is requested before its first byte is written, here
                // and in the cases below, because Grow may move pos.
                Need(step.bytes);
                FieldCopyBytes(pos, member, step.bytes);
                pos += step.bytes;
                break;
            case kEncodeBool: {
                // Four bytes in memory become one in the record. The low byte is kept as it is, so
                // 2 stays 2, while the one-byte form below writes just 0 or 1.
                int32_t value;
                std::memcpy(&value, member, sizeof value);
                Need(1);
                PutU8(static_cast<uint8_t>(value & 0xFF));
                break;
            }
            case kEncodeOneByteBool: {
                bool value;
                std::memcpy(&value, member, sizeof value);
                Need(1);
                PutU8(value ? 1 : 0);
                break;
            }
            case kEncodeReference: {
                StdObjectBase* target;
                std::memcpy(&target, member, sizeof target);
                Need(6);
                TransferSender::PutReference(target, *step.entry);
                break;
            }
            case kEncodeLink: {
                const auto& link = *reinterpret_cast<const ObjectLink*>(member);
                Need(12);
                TransferSender::PutReference(link.previous, *step.entry);
                TransferSender::PutReference(link.next, *step.entry);
                break;
            }
            case kEncodeList: {
                const auto& list = *reinterpret_cast<const ObjectList*>(member);
                // Two references of 6 bytes and two 4-byte numbers make 20.
                Need(20);
                TransferSender::PutReference(list.first, *step.entry);
                TransferSender::PutReference(list.last, *step.entry);
                PutU32(static_cast<uint32_t>(list.linkOffset));
                PutU32(static_cast<uint32_t>(list.count));
                break;
            }
            case kEncodeString: {
                const auto& text = *reinterpret_cast<const std::string*>(member);
                // The length goes in front, and no NUL is stored.
                Need(4 + text.size());
                PutU32(static_cast<uint32_t>(text.size()));
                PutBytes(text.data(), text.size());
                break;
            }
            case kEncodeCString: {
                const char* text;
                std::memcpy(&text, member, sizeof text);
                if (text == nullptr) {
                    Need(4);
                    // Length 0xFFFFFFFF stands for a null pointer, which keeps it apart from an
                    // empty string with length 0.
                    PutU32(0xFFFFFFFFu);
                    break;
                }
                const size_t length = std::strlen(text);
                Need(4 + length);
                PutU32(static_cast<uint32_t>(length));
                PutBytes(text, length);
                break;
            }
            case kEncodeEmbedded:
                Need(2);
                TransferSender::PutEmbedded(reinterpret_cast<StdObjectBase*>(member));
                break;
            case kEncodeOther:
                step.encode(*this, *step.entry, member);
                break;
        }
    }
}

// Returns 0 as soon as a record cannot be written, otherwise 1. If both a queue and an Output are
// given, the records go to the queue. TransferSetup and the final reference check are skipped when
// neither is given.
int TransferSender::Build(uint16_t version, transfer::RecordQueue* queue, Output* output, bool traceCounts) {
    m_Queue = queue;
    m_Output = output;
    const bool writing = queue != nullptr || output != nullptr;
    m_TotalChecksum = m_ObjectCount = m_ByteCount = m_RecordCount = 0;
    m_ReferencedCount = 0;
    m_UnregisteredReferenced = false;

    PrepareFieldTables(version);
    CheckObjects(version, writing);
    if (traceCounts) LNQTraceMessage("TransferBuilder: %d objects checked.", GetObjectList()->count);
    const auto& classes = GetClassInfoList();
    if (queue != nullptr)
        queue->Reserve(static_cast<size_t>(std::max(0, GetObjectList()->count)) + 3 * classes.size() + 2);

    // The start record goes out first with counts 0 and is checksummed in its final form at the end.
    transfer::StartRecordPayload start;
    start.buildVersion = version;
    transfer::EncodeRecordHeader(m_StartRecord, {transfer::kStartPayloadSize, transfer::kStartRecord,
                                                 static_cast<uint16_t>(classes.size())});
    transfer::EncodeStartPayload(m_StartRecord + kRecordHeaderSize, start);
    BeginRecord(transfer::kStartRecord, static_cast<uint16_t>(classes.size()), transfer::kStartPayloadSize);
    PutBytes(m_StartRecord + kRecordHeaderSize, transfer::kStartPayloadSize);
    // EndRecord adds the provisional start record to both totals. Only the checksum is put back;
    // its 24 bytes stay in the byte count.
    const uint32_t before = m_TotalChecksum;
    if (!EndRecord()) return 0;
    m_TotalChecksum = before;
    if (traceCounts) LNQTraceMessage("TransferBuilder: start record written.");

    int written = 0;
    for (ClassInfo* info : classes) {
        const size_t length = std::strlen(info->className) + 1;
        BeginRecord(transfer::kClassRecord, static_cast<uint16_t>(info->classNumber), length);
        PutBytes(info->className, length);
        if (!EndRecord()) return 0;
        ++written;
    }
    if (traceCounts) LNQTraceMessage("TransferBuilder: %d class records %s", written, OutputText(writing));

    written = 0;
    for (ClassInfo* info : classes) {
        if (info->statics.entries.empty()) continue;
        BeginRecord(transfer::kStaticRecord, static_cast<uint16_t>(info->classNumber),
                    static_cast<size_t>(std::max(0, info->statics.byteCount)));
        // Kept for the trace message in PutReference, which names the class that holds a bad
        // pointer.
        className = info->className;
        EncodeMembers(info->statics, nullptr);
        if (!EndRecord()) return 0;
        ++written;
    }
    if (traceCounts) LNQTraceMessage("TransferBuilder: %d static records %s", written, OutputText(writing));

    const auto wanted = static_cast<int16_t>(version);
    // These arrays are indexed by class number, with one element more than there are classes.
    // Clearing the owners makes PrefetchReferences collect the offsets again in this build, while
    // m_Plans is only resized and may keep earlier plans.
    m_ReferenceOffsetsOf.assign(classes.size() + 1, nullptr);
    m_ReferenceOffsets.resize(classes.size() + 1);
    m_Plans.resize(classes.size() + 1);
    constexpr size_t kAhead = 16;  // objects between a prefetch and its use
    const size_t objects = m_Objects.size();
    for (size_t i = 0; i < kAhead && i < objects; ++i) PrefetchReferences(m_Objects[i], wanted);
    for (size_t i = 0; i < objects; ++i) {
        // Prefetching runs in two stages. At object 0 the memory of object 32 is requested, and
        // the references of object 16 are followed. When the loop reaches object 16, object 32
        // should be in the cache and its own references can be read cheaply.
        if (i + 2 * kAhead < objects) {
            const auto* later = reinterpret_cast<const char*>(m_Objects[i + 2 * kAhead]);
            __builtin_prefetch(later);
            __builtin_prefetch(later + 64);
        }
        if (i + kAhead < objects) PrefetchReferences(m_Objects[i + kAhead], wanted);
        StdObjectBase* object = m_Objects[i];
        // Unregistered objects stay in m_Objects for VerifyReferences but get no record.
        if (!object->IsRegistered()) continue;
        ClassInfo* info = object->GetClassInfo();
        object->flags |= kTransferFlagTransferred;
        AssignInstance(object, info);
        // Needed where PrepareFieldTables could not make the table. It must happen before the byte
        // count, the plan and the members of the class are used below.
        if (info->version != wanted) object->MakeFieldTable(wanted);
        BeginRecord(transfer::kObjectRecord, static_cast<uint16_t>(info->classNumber),
                    static_cast<size_t>(std::max(0, info->members.byteCount)));
        className = info->className;
        if (const EncodePlan* plan = PlanOf(info)) {
            EncodeObject(*plan, reinterpret_cast<char*>(object));
        } else {
            EncodeMembers(info->members, reinterpret_cast<char*>(object));
        }
        if (!EndRecord()) return 0;
        ++m_ObjectCount;
    }
    if (traceCounts)
        LNQTraceMessage("TransferBuilder: %d object records %s", m_ObjectCount, OutputText(writing));

    written = 0;
    // Written after the object records, so it describes the tables those were encoded with,
    // including tables made during that loop.
    for (ClassInfo* info : classes) {
        const size_t entries = info->members.entries.size() + info->statics.entries.size();
        BeginRecord(transfer::kClassFieldRecord, static_cast<uint16_t>(info->classNumber),
                    transfer::kClassFieldHeaderSize + entries * transfer::kClassFieldEntrySize);
        PutU32(static_cast<uint32_t>(info->members.entries.size()));
        PutU32(static_cast<uint32_t>(info->statics.entries.size()));
        uint32_t nameOffset = 0;
        for (const FieldTable* table : {&info->members, &info->statics}) {
            for (const MemberDescription& entry : table->entries) {
                PutU32(entry.offset < 0 ? 0xFFFFFFFFu : static_cast<uint32_t>(entry.offset));
                PutU32(static_cast<uint32_t>(entry.byteCount));
                PutU16(entry.typeCode);
                // Names are stored behind all entries, each with its NUL. For "a", "count" and a
                // third name the offsets are 0, 2 and 8. The loop that writes the names must visit
                // the tables in this same order.
                PutU16(static_cast<uint16_t>(nameOffset));
                nameOffset += static_cast<uint32_t>(entry.name.size() + 1);
            }
        }
        // The size hint covered only the counts and entries. By now nameOffset is the total length
        // of all names.
        Need(nameOffset);
        for (const FieldTable* table : {&info->members, &info->statics}) {
            for (const MemberDescription& entry : table->entries)
                PutBytes(entry.name.c_str(), entry.name.size() + 1);
        }
        if (!EndRecord()) return 0;
        ++written;
    }
    if (traceCounts)
        LNQTraceMessage("TransferBuilder: %d class field records %s", written, OutputText(writing));

    // The start record in its final form, then the checksum record.
    start.objectCount = m_ObjectCount;
    // The checksum record is not written yet, so its 12 bytes are added in advance.
    start.byteCount = m_ByteCount + transfer::kChecksumRecordSize;
    transfer::EncodeStartPayload(m_StartRecord + kRecordHeaderSize, start);
    // Each record is summed separately and the sums are added, so the start record can be counted
    // last although it stands first.
    m_TotalChecksum += transfer::RecordChecksum(m_StartRecord, transfer::kStartRecordSize);
    LNQTraceMessage("TransferBuilder: byte count = %d", static_cast<int>(start.byteCount));
    LNQTraceMessage("TransferBuilder: calculated checksum = 0x%x", m_TotalChecksum);
    const uint32_t total = m_TotalChecksum;
    BeginRecord(transfer::kChecksumRecord, 0, transfer::kChecksumPayloadSize);
    PutU32(total);
    if (!EndRecord()) return 0;
    m_TotalChecksum = total;  // the checksum record counts 0
    // Replaces the provisional start record in the queue. With an Output, the final form remains
    // in m_StartRecord.
    if (queue != nullptr) std::memcpy(queue->MutableRecord(0), m_StartRecord, transfer::kStartRecordSize);
    if (writing) VerifyReferences(traceCounts);
    return 1;
}

void TransferSender::PrefetchReferences(const StdObjectBase* object, int16_t version) {
    if (!object->IsRegistered()) return;
    const ClassInfo* info = object->GetClassInfo();
    const auto number = static_cast<size_t>(info->classNumber);
    // The member offsets are valid only for a table of the wanted version. Skipping an object here
    // costs speed but does not change the records.
    if (info->version != version || number >= m_ReferenceOffsets.size()) return;
    std::vector<int32_t>& offsets = m_ReferenceOffsets[number];
    // The offsets of plain object references are gathered once per class and reused for its later
    // objects. Links and lists are not followed.
    if (m_ReferenceOffsetsOf[number] != info) {
        m_ReferenceOffsetsOf[number] = info;
        offsets.clear();
        for (const MemberDescription& entry : info->members.entries)
            if (entry.typeCode == FT_OBJECT_REF && entry.offset >= 0) offsets.push_back(entry.offset);
    }
    const auto* base = reinterpret_cast<const char*>(object);
    for (const int32_t offset : offsets) {
        // The address only: a prefetch reads nothing, so a stale or null reference is harmless here.
        uintptr_t target;
        std::memcpy(&target, base + offset, sizeof target);
        if (target == 0) continue;
        __builtin_prefetch(reinterpret_cast<const void*>(target));       // the class (vptr)
        __builtin_prefetch(reinterpret_cast<const void*>(target + 32));  // the flags, the instance number
        m_Live.Prefetch(target);
    }
}

void TransferSender::VerifyReferences(bool traceCounts) {
    // Every registered object was written and numbered: only an unregistered object can be referenced
    // and not written, so without one the objects need no second look.
    if (m_UnregisteredReferenced) {
        // A referenced object has its number from PutReference, so what it can lack is the
        // transferred flag, set by its own record or by PutEmbedded. A miss is only traced and
        // does not change the result of Build.
        const uint32_t needed = kTransferFlagTransferred | kTransferFlagNumbered;
        for (size_t i = 0; i < m_Objects.size(); ++i) {
            const StdObjectBase* object = m_Objects[i];
            if ((object->flags & kTransferFlagReferenced) && (object->flags & needed) != needed)
                LNQTraceMessage("An unregistered %s was referenced building the state.",
                                object->GetClassName());
        }
    }
    if (traceCounts) LNQTraceMessage("TransferBuilder: %d objects verified.", m_ReferencedCount);
}
