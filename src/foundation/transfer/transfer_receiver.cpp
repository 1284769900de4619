#include "foundation/transfer/transfer_receiver.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "foundation/lnq/lnq.h"
#include "platform/clock.h"

using transfer::kRecordHeaderSize;
using transfer::RecordChecksum;

namespace {

class LnqTransferReporter : public TransferReporter {
  public:
    void Refused(const char* reason) override { LNQErrorMessage("%s", reason); }
};

// The link of a list element must lie inside that element.
bool HoldsLink(const StdObjectBase* element, int32_t linkOffset) {
    if (element == nullptr || element == UnlinkedObject() || linkOffset < 0) return false;
    return static_cast<size_t>(linkOffset) + sizeof(ObjectLink) <= element->GetClassInfo()->objectSize;
}

// A received list must be one chain from first to last of exactly count elements, each holding the link
// and pointing back to its predecessor, so that walking it in either direction ends.
bool ListIsSound(const ObjectList& list) {
    if (list.first == nullptr || list.last == nullptr)
        return list.first == nullptr && list.last == nullptr && list.count == 0;
    const StdObjectBase* previous = nullptr;
    const StdObjectBase* element = list.first;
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

}  // namespace

TransferReporter* DefaultTransferReporter() {
    static LnqTransferReporter reporter;
    return &reporter;
}

TransferReceiver::TransferReceiver(Verifier* verifier, TransferReporter* reporter)
    : m_Verifier(verifier), m_Reporter(reporter != nullptr ? reporter : DefaultTransferReporter()) {}

TransferReceiver::~TransferReceiver() {
    if (!m_Transferred.empty()) {
        LNQTraceMessage("TransferBuilder: unfinished receive discarded");
        DestroyReceived();
    }
}

int TransferReceiver::Refuse(const char* format, ...) {
    char text[1024];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof(text), format, args);
    va_end(args);
    if (!m_Failed) {
        m_Failed = 1;
        m_Reporter->Refused(text);
        LNQTraceMessage("TransferBuilder: received state refused as inconsistent data");
        DestroyReceived();
    }
    return 0;
}

ClassInfo* TransferReceiver::MappedClass(uint16_t classNumber) {
    if (classNumber >= m_ClassCount) {
        Refuse("Data for out of range class number of %d received.", classNumber);
        return nullptr;
    }
    ClassInfo* info = m_ClassMap[classNumber];
    if (info == nullptr) Refuse("Data for undefined class number %d received.", classNumber);
    return info;
}

int TransferReceiver::PutRecord(const uint8_t* record, uint32_t length) {
    // An object record that follows one (so after the start record and before the checksum record) whose
    // header tells its length: taken without the checks of the record's place in the state, which the
    // record before it passed.
    if (m_InObjectRun && !m_Failed && length >= kRecordHeaderSize &&
        platform::LoadU16(record + transfer::kHeaderTypeOffset) == transfer::kObjectRecord &&
        platform::LoadU32(record + transfer::kHeaderPayloadLengthOffset) == length - kRecordHeaderSize) {
        m_RunningChecksum += RecordChecksum(record, length);
        return ReceiveObject(platform::LoadU16(record + transfer::kHeaderTypeWordOffset),
                             record + kRecordHeaderSize, length - kRecordHeaderSize);
    }
    if (m_Failed) return 0;
    transfer::RecordHeader header;
    if (!transfer::DecodeRecordHeader(record, length, &header))
        return Refuse("TransferBuilder: record of %u bytes is shorter than its header.", length);
    if (header.type == transfer::kCompressedRecord)
        return Refuse("TransferBuilder: Unable to enable compression to handle compressed record.");
    if (header.payloadLength != length - kRecordHeaderSize) {
        return Refuse("TransferBuilder: record of type %u announces %u payload bytes, holds %u.", header.type,
                      header.payloadLength, length - kRecordHeaderSize);
    }
    if (m_Complete)
        return Refuse("TransferBuilder: record of type %u after the checksum record.", header.type);
    if (!m_StartReceived && header.type != transfer::kStartRecord)
        return Refuse("TransferBuilder: record of type %u before the start record.", header.type);
    const uint8_t* payload = record + kRecordHeaderSize;
    if (header.type == transfer::kStartRecord) {
        if (!ReceiveStart(header, payload)) return 0;
        m_RunningChecksum = RecordChecksum(record, length);
        return 1;
    }
    if (header.type != transfer::kChecksumRecord) m_RunningChecksum += RecordChecksum(record, length);
    // Object records come in one run: its time is taken at its first record and after its last.
    const bool object = header.type == transfer::kObjectRecord;
    if (object != m_InObjectRun) {
        m_InObjectRun = object;
        if (object) {
            m_ObjectRunStart = platform::TickCount();
        } else {
            m_ObjectTicks += platform::TickCount() - m_ObjectRunStart;
        }
    }
    switch (header.type) {
        case transfer::kClassRecord:
            return ReceiveClass(header, payload);
        case transfer::kObjectRecord:
            return ReceiveObject(header.typeWord, payload, header.payloadLength);
        case transfer::kStaticRecord:
            return ReceiveStatic(header, payload);
        case transfer::kChecksumRecord:
            LNQTraceMessage("TransferBuilder: estimated checksum = 0x%x", m_RunningChecksum);
            if (header.payloadLength != transfer::kChecksumPayloadSize)
                return Refuse("TransferBuilder: checksum record of %u bytes.", header.payloadLength);
            return ReceiveChecksum(payload);
        default:  // class field records describe the sender's tables for the dump; others are ignored
            return 1;
    }
}

int TransferReceiver::ReceiveStart(const transfer::RecordHeader& header, const uint8_t* payload) {
    if (m_StartReceived) return Refuse("TransferBuilder: second start record received.");
    if (header.payloadLength != transfer::kStartPayloadSize) {
        return Refuse("TransferBuilder: start record of %u bytes, should be %u.", header.payloadLength,
                      transfer::kStartPayloadSize);
    }
    const transfer::StartRecordPayload start = transfer::DecodeStartPayload(payload);
    if (start.formatVersion != transfer::kTransferFormatVersion) {
        return Refuse("Transfer builder version is %d, should be %d.", start.formatVersion,
                      transfer::kTransferFormatVersion);
    }
    m_StartReceived = 1;
    m_BuildVersion = start.buildVersion;
    m_ClassCount = header.typeWord;
    LNQTraceMessage("TransferBuilder: start message received. Class count = %d.",
                    static_cast<int>(m_ClassCount));
    LNQTraceMessage("TransferBuilder: objects transferred = %d, total bytes %d.",
                    static_cast<int>(start.objectCount), static_cast<int>(start.byteCount));
    LNQTraceMessage("TransferBuilder: build Record version = 0x%x", start.buildVersion);
    LNQTraceMessage("TransferBuilder: transfer version = 0x%x", start.formatVersion);
    m_ClassMap.assign(m_ClassCount, nullptr);
    m_ClassSeen.assign(m_ClassCount, 0);
    m_Received.assign(m_ClassCount, ReceivedClass());
    m_Targets.clear();
    m_Targets.resize(m_ClassCount);
    m_TargetsFilled = false;
    m_SpillTargets.clear();
    m_TargetCount = 0;
    m_Deferred.clear();
    // Room for the announced objects up front (an announcement is only a hint: held to a bound), twice
    // over: the objects embedded in them are listed too, and most objects carry a reference or more. Only
    // the part filled is ever touched, so room left over costs no memory; a list that outgrows its room
    // midway would be copied whole.
    const size_t announced = std::min<size_t>(start.objectCount, size_t{1} << 20);
    m_Transferred.reserve(2 * announced);
    m_CompletesCount = 0;
    m_Deferred.reserve(2 * announced);
    ObjectList* list = GetObjectList();
    for (StdObjectBase* object = list->first; object != nullptr; object = list->Next(object))
        object->flags &= ~kTransferFlagTransferred;
    return 1;
}

int TransferReceiver::ReceiveClass(const transfer::RecordHeader& header, const uint8_t* payload) {
    const uint32_t number = header.typeWord;
    if (number >= m_ClassCount)
        return Refuse("Out of range class number of %d received.", static_cast<int>(number));
    if (m_ClassSeen[number]) return Refuse("Duplicate class number %d received.", static_cast<int>(number));
    m_ClassSeen[number] = 1;
    ++m_ClassRecordsRead;
    if (header.payloadLength == 0 ||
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
    if (std::find(m_ClassMap.begin(), m_ClassMap.end(), local) != m_ClassMap.end())
        return Refuse("TransferBuilder: class %s received twice.", name);
    m_ClassMap[number] = local;
    ReceivedClass& row = m_Received[number];
    row.info = local;
    for (ClassInfo* info = local; info != nullptr; info = info->baseClassInfo) {
        if (info->singleton) {
            row.singleton = info;
            break;
        }
    }
    row.timerRole = IsTimerServiceClass(local) != 0;
    if (local->classNumber != static_cast<int16_t>(number)) {
        LNQTraceMessage("ClassInfo: %s : classNumber mismatch: %d and %d : adjusted", name,
                        local->classNumber, static_cast<int>(number));
        m_AdjustedClasses.emplace_back(local, local->classNumber);
        local->classNumber = static_cast<int16_t>(number);
    }
    return 1;
}

int TransferReceiver::ReceiveStatic(const transfer::RecordHeader& header, const uint8_t* payload) {
    ClassInfo* info = MappedClass(header.typeWord);
    if (info == nullptr) return 0;
    for (const StaticRecord& record : m_StaticRecords) {
        if (record.classInfo == info)
            return Refuse("TransferBuilder: second static record of class %s received.", info->className);
    }
    const auto version = static_cast<int16_t>(m_ReceiveVersion);
    if (info->version != version) {
        StdObjectBase* temp = CreateObject(info);
        if (temp == nullptr)
            return Refuse("TransferBuilder: statics of class %s cannot be described.", info->className);
        temp->MakeFieldTable(version);
        DestroyObject(temp);
    }
    // Checked now, applied once the whole state has arrived.
    className = info->className;
    if (!DecodeMembers(info->statics, nullptr, payload, header.payloadLength, false)) return 0;
    m_StaticRecords.push_back({info, std::vector<uint8_t>(payload, payload + header.payloadLength)});
    ++m_StaticRecordsRead;
    return 1;
}

int TransferReceiver::ReceiveChecksum(const uint8_t* payload) {
    if (m_InObjectRun) {
        m_ObjectTicks += platform::TickCount() - m_ObjectRunStart;
        m_InObjectRun = false;
    }
    m_ReceivedChecksum = platform::LoadU32(payload);
    m_Complete = 1;
    LNQTraceMessage("TransferBuilder: %d class records read.", static_cast<int>(m_ClassRecordsRead));
    LNQTraceMessage("TransferBuilder: %d static records read.", static_cast<int>(m_StaticRecordsRead));
    LNQTraceMessage("TransferBuilder: %d object records in %f secs", static_cast<int>(m_ObjectRecordsRead),
                    m_ObjectTicks / 1000.0);
    LNQTraceMessage("TransferBuilder: received  checksum = 0x%x", m_ReceivedChecksum);
    return 1;
}

// ---- finish -------------------------------------------------------------------------------------------

int TransferReceiver::ResolveDeferred() {
    // The dense table of each received class, taken once: a fix-up is then one load from its table. The
    // loads do not depend on one another, so that the processor keeps many of them (targets lie anywhere
    // in memory) under way at once.
    struct Table {
        StdObjectBase* const* slots;
        size_t size;
    };
    if (!m_TargetsFilled) FillTargets();
    std::vector<Table> tables(m_Targets.size());
    for (size_t i = 0; i < m_Targets.size(); ++i)
        tables[i] = {m_Targets[i].dense.data(), m_Targets[i].dense.size()};
    const size_t count = m_Deferred.size();
    const Deferred* fixups = m_Deferred.data();
    for (size_t i = 0; i < count; ++i) {
        const Deferred& fixup = fixups[i];
        // Deferred references name received class numbers only: the dense table first, the spill map after.
        const Table& table = tables[fixup.classNumber];
        StdObjectBase* target = fixup.instance < table.size ? table.slots[fixup.instance] : nullptr;
        if (target == nullptr) [[unlikely]] {
            // (a class whose table was not filled has it filled now)
            target = FindTarget(fixup.classNumber, fixup.instance);
            if (target == nullptr) return RefuseUnresolved(fixup);
            const TargetTable& filled = m_Targets[fixup.classNumber];
            tables[fixup.classNumber] = {filled.dense.data(), filled.dense.size()};
        }
        *fixup.slot = target;
    }
    m_Deferred.clear();
    return 1;
}

int TransferReceiver::RefuseUnresolved(const Deferred& fixup) {
    ClassInfo* info = m_ClassMap[fixup.classNumber];
    LNQTraceMessage("FixupStdObjectsPtrs: fixupEntry->classNumber=(%s)%d fixupEntry->instanceID=%d\n",
                    info != nullptr ? info->className : "", static_cast<int>(fixup.classNumber),
                    static_cast<int>(fixup.instance));
    return Refuse("TransferBuilder: a reference to instance %u of class number %d cannot be resolved.",
                  fixup.instance, static_cast<int>(fixup.classNumber));
}

int TransferReceiver::CheckLists() {
    for (StdObjectBase* object : m_ObjectsWithLists) {
        ClassInfo* info = object->GetClassInfo();
        char* base = reinterpret_cast<char*>(object);
        int32_t count = 0;
        for (const MemberDescription& entry : info->members.entries) {
            char* member = base + entry.offset;
            bool sound = true;
            if (entry.typeCode == FT_COUNT) count = *reinterpret_cast<int32_t*>(member);
            if (entry.typeCode == FT_OBJECT_LIST) sound = ListIsSound(*reinterpret_cast<ObjectList*>(member));
            if (entry.typeCode == FT_LIST_BLOCK) {
                const ObjectList* block = *reinterpret_cast<ObjectList**>(member);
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

int TransferReceiver::ApplyStatics() {
    m_RequireResolvable = true;
    for (const StaticRecord& record : m_StaticRecords) {
        className = record.classInfo->className;
        if (!DecodeMembers(record.classInfo->statics, nullptr, record.payload.data(), record.payload.size(),
                           false)) {
            m_RequireResolvable = false;
            return 0;
        }
    }
    SaveStatics();
    m_KeepReplacedBlocks = true;
    for (const StaticRecord& record : m_StaticRecords) {
        className = record.classInfo->className;
        DecodeMembers(record.classInfo->statics, nullptr, record.payload.data(), record.payload.size(), true);
    }
    m_KeepReplacedBlocks = false;
    m_RequireResolvable = false;
    m_StaticRecords.clear();
    return 1;
}

void TransferReceiver::SaveStatics() {
    m_SavedStatics.clear();
    for (const StaticRecord& record : m_StaticRecords) {
        for (const MemberDescription& entry : record.classInfo->statics.entries) {
            StaticValue value{entry.address, entry.typeCode, {}, {}, {}};
            if (entry.typeCode == FT_COUNTED_STRING || entry.typeCode == FT_STD_STRING) {
                value.text = *static_cast<const std::string*>(entry.address);
            } else if (entry.typeCode == FT_STRING_ARRAY) {
                value.strings = *static_cast<const std::vector<std::string>*>(entry.address);
            } else {
                const auto* bytes = static_cast<const uint8_t*>(entry.address);
                value.raw.assign(bytes, bytes + FieldOpsOf(entry.typeCode).memoryBytes(entry));
            }
            m_SavedStatics.push_back(std::move(value));
        }
    }
}

namespace {

bool OwnsBlock(uint16_t typeCode) {
    return typeCode == FT_PTR_BLOCK || typeCode == FT_C_STRING || typeCode == FT_TYPED_BLOCK ||
           typeCode == FT_LIST_BLOCK || typeCode == FT_DATA_BLOCK;
}

}  // namespace

void TransferReceiver::RestoreStatics() {
    for (auto it = m_SavedStatics.rbegin(); it != m_SavedStatics.rend(); ++it) {
        if (it->typeCode == FT_COUNTED_STRING || it->typeCode == FT_STD_STRING) {
            *static_cast<std::string*>(it->address) = it->text;
            continue;
        }
        if (it->typeCode == FT_STRING_ARRAY) {
            *static_cast<std::vector<std::string>*>(it->address) = it->strings;
            continue;
        }
        if (OwnsBlock(it->typeCode) && it->raw.size() == sizeof(void*)) {
            void* current = *static_cast<void**>(it->address);
            void* saved = nullptr;
            std::memcpy(&saved, it->raw.data(), sizeof(saved));
            if (current != saved) FreeFieldBlock(current);
        }
        if (!it->raw.empty()) std::memcpy(it->address, it->raw.data(), it->raw.size());
    }
    m_SavedStatics.clear();
    m_ReplacedBlocks.clear();  // the saved values own them again
}

void TransferReceiver::DestroyReceived() {
    RestoreStatics();
    if (m_Completing) {
        EndTransferCompletion(0);
        m_Completing = false;
    }
    // What a received object refers to is received too (destroyed here) or belongs to the running model;
    // and an object refused half-decoded may hold a count whose block was never read. So before any
    // destructor runs, references are cleared and element counts set to none: a destructor that walks
    // its arrays (and destroys their elements) walks nothing.
    for (const Transferred& entry : m_Transferred) {
        if (entry.item & kEmbeddedMark) continue;
        StdObjectBase* object = TransferredObject(entry.item);
        for (const MemberDescription& entry : object->GetClassInfo()->members.entries) {
            char* member = reinterpret_cast<char*>(object) + entry.offset;
            if (auto clear = FieldOpsOf(entry.typeCode).clearReferences) clear(member);
            if (entry.typeCode == FT_COUNT || entry.typeCode == FT_DATA_LENGTH)
                std::memset(member, 0, sizeof(int32_t));
        }
    }
    for (auto it = m_Transferred.rbegin(); it != m_Transferred.rend(); ++it)
        if (!(it->item & kEmbeddedMark)) DestroyObject(TransferredObject(it->item));
    m_Transferred.clear();
    m_CompletesCount = 0;
    m_TimerServiceObjects.clear();
    m_ObjectsWithLists.clear();
    m_Singletons.clear();
    for (auto it = m_AdjustedClasses.rbegin(); it != m_AdjustedClasses.rend(); ++it)
        it->first->classNumber = it->second;
    m_AdjustedClasses.clear();
    m_StaticRecords.clear();
    m_Deferred.clear();
    m_Targets.clear();
    m_TargetsFilled = false;
    m_SpillTargets.clear();
}

uint32_t TransferReceiver::ChecksumOfModel() {
    TransferSender sender;
    sender.Build(m_BuildVersion, nullptr, nullptr, false);
    return sender.TotalChecksum();
}

// Runs TransferComplete on the objects of this receive, in list order (class by class with the per-class
// verification, a debug setting). The checksum taken before is only traced: TransferComplete may replace
// singletons of the receiving side, so the model is judged after it (Finish).
int TransferReceiver::RunTransferComplete() {
    const auto version = static_cast<int16_t>(m_ReceiveVersion);
    // The objects of this receive in list order: each received object, then the objects embedded in it
    // (constructed right after it); they stay listed for a refusal after TransferComplete.
    const transfer::StorageArray<Transferred>& targets = m_Transferred;
    uint32_t reference = 0;
    if (m_Options.verifyChecksum) {
        LNQTraceMessage("TransferBuilder: assessing checksum before TransferComplete");
        reference = ChecksumOfModel();
        LNQTraceMessage("TransferBuilder: assessed  checksum = 0x%x : %s", reference,
                        reference == m_ReceivedChecksum ? "match" : "MISMATCH");
        if (reference != m_ReceivedChecksum && m_Options.verifyTransferComplete) {
            m_Verifier->DumpBeforeTransferComplete(m_BuildVersion);
        }
    }
    m_Completing = true;
    BeginTransferCompletion();
    int calls = 0;
    if (!(m_Options.verifyTransferComplete && m_Options.verifyChecksum)) {
        // Objects whose class keeps the base's TransferComplete (which does nothing) are passed over
        // without being touched (the list is not walked at all when no object's class has one of its own).
        // The others lie anywhere in memory: the ones a few ahead are fetched early.
        constexpr size_t kAhead = 8;
        const size_t count = targets.size();
        if (m_CompletesCount == 0) calls = static_cast<int>(count);
        for (size_t i = 0; m_CompletesCount != 0 && i < count; ++i) {
            if (i + kAhead < count && (targets[i + kAhead].item & kCompletesMark))
                __builtin_prefetch(TransferredObject(targets[i + kAhead].item));
            if (targets[i].item & kCompletesMark)
                TransferredObject(targets[i].item)->TransferComplete(version);
            ++calls;
        }
    } else {
        std::vector<ClassInfo*> order;
        for (const Transferred& entry : targets) {
            ClassInfo* info = TransferredObject(entry.item)->GetClassInfo();
            if (std::find(order.begin(), order.end(), info) == order.end()) order.push_back(info);
        }
        for (ClassInfo* info : order) {
            LNQTraceMessage("TransferBuilder: executing TransferComplete(%d) : %s", version, info->className);
            int count = 0;
            for (const Transferred& entry : targets) {
                StdObjectBase* object = TransferredObject(entry.item);
                if (object->GetClassInfo() != info) continue;
                object->TransferComplete(version);
                ++count;
            }
            calls += count;
            LNQTraceMessage("TransferBuilder: chk after TransferComplete(%d) : %s (count=%d)", version,
                            info->className, count);
            if (count == 0) continue;
            const uint32_t now = ChecksumOfModel();
            if (now != reference) {
                LNQTraceMessage("CHECKSUM MISMATCH = 0x%x : after class (%d): %s (count=%d)\n", now,
                                info->classNumber, info->className, count);
                reference = now;
            }
        }
    }
    LNQTraceMessage("TransferBuilder: objects transferred = %d.", calls);
    return calls;
}

int TransferReceiver::Finish() {
    if (m_Failed) return 0;
    if (!m_StartReceived || !m_Complete)
        return Refuse("TransferBuilder: state ended before its checksum record.");
    if (m_Options.verifyChecksum && m_RunningChecksum != m_ReceivedChecksum) {
        LNQTraceMessage("TransferBuilder: checksum : expected=0x%x obtained=0x%x (FAILED)",
                        m_ReceivedChecksum, m_RunningChecksum);
        if (!m_Options.continueOnChecksumFail)
            return Refuse("TransferBuilder: received records do not add up to the received checksum.");
    }
    if (!CheckRequiredClasses() || !ResolveDeferred() || !CheckLists() || !CheckTimerService() ||
        !ApplyStatics())
        return 0;
    LNQTraceMessage("TransferBuilder: hash total entries: %u", static_cast<unsigned>(m_TargetCount));
    m_Targets.clear();
    m_TargetsFilled = false;
    m_SpillTargets.clear();
    RunTransferComplete();
    if (!m_Verifier->VerifyChecksum(m_ReceivedChecksum, m_BuildVersion) &&
        !m_Options.continueOnChecksumFail) {
        // The destructors of objects that TransferComplete hooked into the process unhook them, and the
        // objects it retired take their roles back.
        LNQTraceMessage(
            "TransferBuilder: received state refused: the rebuilt model does not match its checksum");
        DestroyReceived();
        m_Failed = 1;
        return -1;
    }
    EndTransferCompletion(1);
    m_Completing = false;
    for (void* block : m_ReplacedBlocks) FreeFieldBlock(block);
    m_ReplacedBlocks.clear();
    m_SavedStatics.clear();
    m_AdjustedClasses.clear();
    m_Transferred.clear();
    m_CompletesCount = 0;
    m_TimerServiceObjects.clear();
    m_ObjectsWithLists.clear();
    m_Singletons.clear();
    return 1;
}
