// TransferReceiver: object records. Each received class gets a decode plan the first time one of its objects
// arrives: its member table flattened to steps, consecutive plain members that lie back to back in the
// object merged into one copy, the common member kinds (references, links, embedded objects, strings,
// counts, capacities, pointer blocks) decoded here, every other kind through its type operations. A step
// whose input is wrong hands the member, from its first byte, to its type operation, so that every refusal
// reads as the member table's own. The fix-up map that resolves references at the end lives here too.
#include <algorithm>
#include <cstring>

#include "foundation/lnq/lnq.h"
#include "foundation/transfer/transfer_receiver.h"

namespace {

bool HasListMembers(const FieldTable& table) {
    for (const MemberDescription& entry : table.entries)
        if (entry.typeCode == FT_OBJECT_LIST || entry.typeCode == FT_LIST_BLOCK) return true;
    return false;
}

// Instance numbers up to this far beyond the objects received so far are kept in the dense tables.
constexpr uint32_t kDenseSlack = 4096;

}  // namespace

// ---- fix-up map ---------------------------------------------------------------------------------------

// An instance number beyond the dense table: the table grows to hold it while it stays near the objects
// received so far; one far beyond goes to the spill map.
int TransferReceiver::AddTargetBeyond(size_t listed, uint16_t classNumber, uint32_t instance) {
    TargetTable& table = m_Targets[classNumber];
    if (instance <= m_TargetCount * 2 + kDenseSlack) {
        const size_t had = table.size;
        table.size = std::max<size_t>(instance + 1, had * 2);
        if (table.filled) {
            table.dense.resize(table.size);
            std::fill(table.dense.begin() + had, table.dense.end(), nullptr);
        }
        const size_t hadWords = table.seen.size();
        table.seen.resize((table.size + 63) / 64);
        std::fill(table.seen.begin() + hadWords, table.seen.end(), 0);
        // Objects kept in the spill map that the table now covers count as seen: a second object of their
        // number is told by the bit from now on.
        for (const auto& [key, spilled] : m_SpillTargets) {
            const auto number = static_cast<uint32_t>(key);
            if (key >> 32 == classNumber && number >= had && number < table.size)
                table.seen[number >> 6] |= uint64_t{1} << (number & 63);
        }
        return AddTarget(listed, classNumber, instance);
    }
    StdObjectBase*& slot = m_SpillTargets[static_cast<uint64_t>(classNumber) << 32 | instance];
    if (slot != nullptr) return RefuseSecondInstance(classNumber, instance);
    slot = TransferredObject(m_Transferred[listed].item);
    ++m_TargetCount;
    return 1;
}

int TransferReceiver::RefuseSecondInstance(uint16_t classNumber, uint32_t instance) {
    return Refuse("TransferBuilder: instance %u of class number %d received twice.", instance,
                  static_cast<int>(classNumber));
}

void TransferReceiver::PrepareDense(uint16_t classNumber) {
    TargetTable& table = m_Targets[classNumber];
    table.dense.resize(table.size);
    std::fill(table.dense.begin(), table.dense.end(), nullptr);
    table.filled = true;
}

void TransferReceiver::FillTargets() {
    bool any = false;
    for (size_t i = 0; i < m_Targets.size(); ++i) {
        if (m_Targets[i].named && !m_Targets[i].filled) {
            PrepareDense(static_cast<uint16_t>(i));
            any = true;
        }
    }
    // An entry of a table filled before is entered again (the same object).
    for (const Transferred& entry : m_Transferred) {
        if (!any) break;
        if (entry.instance == transfer::kNullInstance) continue;
        TargetTable& table = m_Targets[entry.classNumber];
        if (table.filled) table.dense[entry.instance] = TransferredObject(entry.item);
    }
    m_TargetsFilled = true;
}

void TransferReceiver::FillTarget(uint16_t classNumber) {
    if (m_Targets[classNumber].filled) return;
    PrepareDense(classNumber);
    StdObjectBase** dense = m_Targets[classNumber].dense.data();
    for (const Transferred& entry : m_Transferred) {
        if (entry.classNumber == classNumber && entry.instance != transfer::kNullInstance)
            dense[entry.instance] = TransferredObject(entry.item);
    }
}

StdObjectBase* TransferReceiver::FindTarget(uint16_t classNumber, uint32_t instance) {
    if (classNumber >= m_Targets.size()) return nullptr;
    if (!m_TargetsFilled) FillTargets();
    FillTarget(classNumber);
    const transfer::StorageArray<StdObjectBase*>& dense = m_Targets[classNumber].dense;
    if (instance < dense.size() && dense[instance] != nullptr) return dense[instance];
    if (m_SpillTargets.empty()) return nullptr;
    auto it = m_SpillTargets.find(static_cast<uint64_t>(classNumber) << 32 | instance);
    return it != m_SpillTargets.end() ? it->second : nullptr;
}

int TransferReceiver::ReadReference(StdObjectBase** slot, const MemberDescription& entry) {
    const uint16_t classNumber = GetU16();
    const uint32_t instance = GetU32();
    if (!ok) return 0;
    StdObjectBase* value = nullptr;
    if (instance == transfer::kUnlinkedInstance) {
        value = UnlinkedObject();
    } else if (instance != transfer::kNullInstance) {
        if (classNumber >= m_ClassCount || m_ClassMap[classNumber] == nullptr) {
            return Refuse("TransferBuilder: %s::%s refers to undefined class number %d.", className,
                          entry.name.c_str(), static_cast<int>(classNumber));
        }
        ClassInfo* target = m_ClassMap[classNumber];
        if (entry.targetClass != nullptr && !target->IsDerivedFrom(entry.targetClass)) {
            return Refuse("TransferBuilder: %s::%s refers to a %s, not a %s.", className, entry.name.c_str(),
                          target->className, entry.targetClass->className);
        }
        if (apply && !m_RequireResolvable) {
            // Object members: every reference is filled in once all records are in (one lookup each).
            m_Deferred.push_back({slot, classNumber, instance});
            m_Targets[classNumber].named = true;
            *slot = nullptr;
            return 1;
        }
        // Only checked (a static record as it arrives): what the reference names is looked up when the
        // record is applied, once all objects are in (a lookup now would fill the fix-up tables early).
        if (!apply && !m_RequireResolvable) return 1;
        value = FindTarget(classNumber, instance);
        if (value == nullptr) {
            if (m_RequireResolvable) {
                LNQTraceMessage(
                    "FixupStdObjectsPtrs: fixupEntry->classNumber=(%s)%d fixupEntry->instanceID=%d\n",
                    target->className, static_cast<int>(classNumber), static_cast<int>(instance));
                return Refuse("TransferBuilder: reference of %s::%s cannot be resolved.", className,
                              entry.name.c_str());
            }
            if (apply) {
                m_Deferred.push_back({slot, classNumber, instance});
                m_Targets[classNumber].named = true;
            }
        }
    }
    if (apply) *slot = value;
    return 1;
}

int TransferReceiver::ReadEmbedded(StdObjectBase* embedded, uint16_t classNumber,
                                   const MemberDescription& entry) {
    ClassInfo* sent = classNumber < m_ClassCount ? m_ClassMap[classNumber] : nullptr;
    if (sent != embedded->GetClassInfo()) {
        return Refuse("TransferBuilder: embedded %s of a %s is sent as class number %d.", entry.name.c_str(),
                      className, static_cast<int>(classNumber));
    }
    return 1;
}

void TransferReceiver::ReleaseBlock(void* block) {
    if (!m_KeepReplacedBlocks) {
        FreeFieldBlock(block);
    } else if (block != nullptr) {
        m_ReplacedBlocks.push_back(block);
    }
}

int TransferReceiver::DecodeMembers(const FieldTable& table, char* base, const uint8_t* payload,
                                    size_t length, bool applyValues) {
    pos = payload;
    end = payload + length;
    ok = true;
    apply = applyValues;
    run = FieldRun();
    const FieldTypeOps* ops = FieldOpsTable();
    for (const MemberDescription& entry : table.entries) {
        char* member = base != nullptr ? base + entry.offset : static_cast<char*>(entry.address);
        const FieldTypeOps& op =
            entry.typeCode < kFieldTypeCodes ? ops[entry.typeCode] : FieldOpsOf(entry.typeCode);
        if (op.plain) {
            const auto n = static_cast<size_t>(std::max(0, entry.byteCount));
            if (n > static_cast<size_t>(end - pos)) {
                ok = false;
                break;
            }
            if (apply) FieldCopyBytes(member, pos, n);
            pos += n;
            continue;
        }
        if (!op.decode(*this, entry, member)) break;
    }
    return EndDecode();
}

int TransferReceiver::EndDecode() {
    if (m_Failed) return 0;
    if (!ok)
        return Refuse("TransferBuilder: record of a %s ends before its members (wrong length).", className);
    if (pos != end) {
        return Refuse("TransferBuilder: record of a %s has %d bytes beyond its members (wrong length).",
                      className, static_cast<int>(end - pos));
    }
    return 1;
}

int TransferReceiver::ReceiveObject(uint16_t classNumber, const uint8_t* payload, uint32_t length) {
    ReceivedClass* row = classNumber < m_ClassCount ? &m_Received[classNumber] : nullptr;
    ClassInfo* info = row != nullptr ? row->info : nullptr;
    if (info == nullptr) return MappedClass(classNumber) != nullptr;  // refused with the reason
    StdObjectBase* object = CreateObject(info);
    if (object == nullptr)
        return Refuse("TransferBuilder: class %s cannot be created from a record.", info->className);
    const size_t listed = m_Transferred.size();
    m_Transferred.push_back(
        {reinterpret_cast<uintptr_t>(object) | CompletesMark(info), transfer::kNullInstance, classNumber});
    if (ClassInfo* singleton = row->singleton) {
        for (const auto& [kind, first] : m_Singletons) {
            if (kind == singleton)
                return Refuse("TransferBuilder: the state carries a second %s.", singleton->className);
        }
        m_Singletons.emplace_back(singleton, object);
    }
    object->Register();
    const auto version = static_cast<int16_t>(m_ReceiveVersion);
    if (info->version != version) object->MakeFieldTable(version);
    const DecodePlan& plan = PlanOf(*row, info, object);
    className = info->className;
    char* const base = reinterpret_cast<char*>(object);
    if (!DecodeObject(plan, info->members, base, payload, length)) return 0;
    if (row->timerRole) {
        m_TimerServiceObjects.push_back(object);
        if (!CheckReceivedTimer(object)) return 0;
    }
    if (plan.hasLists) m_ObjectsWithLists.push_back(object);
    if (object->objectID == transfer::kNullInstance || object->objectID == transfer::kUnlinkedInstance)
        return Refuse("TransferBuilder: object of class %s without an instance number.", info->className);
    // The embedded objects, listed after the object: their classes are the plan's (the record named each
    // one's class number, checked as it was decoded, and a received class's number is its local class's).
    for (const auto& [offset, embeddedClass] : plan.embedded) {
        auto* member = reinterpret_cast<StdObjectBase*>(base + offset);
        const auto number = static_cast<uint16_t>(embeddedClass->classNumber);
        member->flags |= kTransferFlagTransferred;
        m_Transferred.push_back(
            {reinterpret_cast<uintptr_t>(member) | kEmbeddedMark | CompletesMark(embeddedClass),
             transfer::kNullInstance, number});
        if (member->objectID != transfer::kNullInstance &&
            !AddTarget(m_Transferred.size() - 1, number, member->objectID))
            return 0;
    }
    if (!AddTarget(listed, classNumber, object->objectID)) return 0;
    object->flags |= kTransferFlagTransferred;
    ++m_ObjectRecordsRead;
    return 1;
}

// ---- decode plans -------------------------------------------------------------------------------------

void TransferReceiver::MakePlan(DecodePlan* out, ClassInfo* info, StdObjectBase* object) {
    DecodePlan& plan = *out;
    const std::vector<MemberDescription>& entries = info->members.entries;
    plan.entries = entries.data();
    plan.entryCount = entries.size();
    plan.version = info->version;
    plan.hasLists = HasListMembers(info->members);
    plan.steps.clear();
    plan.embedded.clear();
    const FieldTypeOps* ops = FieldOpsTable();
    char* base = reinterpret_cast<char*>(object);
    for (size_t i = 0; i < entries.size(); ++i) {
        const MemberDescription& entry = entries[i];
        const uint16_t code = entry.typeCode;
        DecodeStep step{kStepOther, code, entry.offset, 0, static_cast<uint32_t>(i), entry.targetClass};
        if (code < kFieldTypeCodes ? ops[code].plain : FieldOpsOf(code).plain) {
            step.kind = kStepCopy;
            step.bytes = static_cast<uint32_t>(std::max(0, entry.byteCount));
            // A plain member that starts where the previous run ends, in the object as in the record,
            // extends it.
            if (!plan.steps.empty()) {
                DecodeStep& last = plan.steps.back();
                if (last.kind == kStepCopy && static_cast<int64_t>(last.offset) + last.bytes == step.offset) {
                    last.bytes += step.bytes;
                    continue;
                }
            }
            plan.steps.push_back(step);
            continue;
        }
        switch (code) {
            case FT_OBJECT_REF:
                step.kind = kStepReference;
                break;
            case FT_OBJECT_LINK:
                step.kind = kStepLink;
                break;
            case FT_EMBEDDED:
                // An embedded member is a subobject of the class: its class is the same in every object.
                step.kind = kStepEmbedded;
                step.classInfo = reinterpret_cast<StdObjectBase*>(base + entry.offset)->GetClassInfo();
                plan.embedded.emplace_back(entry.offset, step.classInfo);
                break;
            case FT_COUNTED_STRING:
            case FT_STD_STRING:
                step.kind = kStepString;
                break;
            case FT_COUNT:
                if (entry.byteCount == 4) step.kind = kStepCount;
                break;
            case FT_CAPACITY:
                if (entry.byteCount == 4) step.kind = kStepCapacity;
                break;
            case FT_PTR_BLOCK:
                step.kind = kStepPointerBlock;
                break;
            case FT_BOOL:
                step.kind = kStepBool;
                break;
            case FT_ONE_BYTE_BOOL:
                step.kind = kStepOneByteBool;
                break;
            case FT_C_STRING:
                step.kind = kStepCString;
                break;
            case FT_OBJECT_LIST:
                step.kind = kStepList;
                break;
            default:
                break;
        }
        plan.steps.push_back(step);
    }
    plan.steps.push_back({kStepEnd, 0, 0, 0, 0, nullptr});
    for (DecodeStep& step : plan.steps) {
        if (step.kind != kStepCopy) continue;
        if (step.bytes == 4) step.kind = kStepCopy4;
        if (step.bytes == 8) step.kind = kStepCopy8;
        if (step.bytes == 16) step.kind = kStepCopy16;
    }
}

inline bool TransferReceiver::DeferReference(StdObjectBase** slot, const ClassInfo* targetClass,
                                             const uint8_t* at) {
    const uint16_t classNumber = platform::LoadU16(at);
    const uint32_t instance = platform::LoadU32(at + 2);
    if (instance == transfer::kNullInstance) {
        *slot = nullptr;
        return true;
    }
    if (instance == transfer::kUnlinkedInstance) {
        *slot = UnlinkedObject();
        return true;
    }
    ClassInfo* target = classNumber < m_ClassCount ? m_ClassMap[classNumber] : nullptr;
    if (target == nullptr ||
        (targetClass != nullptr && target != targetClass && !target->IsDerivedFrom(targetClass))) {
        return false;
    }
    m_Deferred.push_back({slot, classNumber, instance});
    m_Targets[classNumber].named = true;
    *slot = nullptr;
    return true;
}

namespace {

// Copies a run of plain members of a fixed size (a constant, so the copy is a few moves) from `at` and
// moves the cursor past it → false, nothing copied, when fewer than kBytes of the record are left.
template <size_t kBytes>
inline bool CopyPlainMembers(char* member, const uint8_t*& at, size_t left) {
    if (left < kBytes) return false;
    std::memcpy(member, at, kBytes);
    at += kBytes;
    return true;
}

}  // namespace

// The cursor is kept in a local while the plan runs (stores into the object cannot move it). A run of plain
// members that the record cannot hold ends the decode as a short record; any other step that finds its
// member short or wrong hands it, from its first byte, to its type operation, which reads it as the member
// table always does and refuses it with the same reason (what the step had done is done again, or
// released by the refusal).
//
// The steps are dispatched threaded: each step's code ends in its own jump to the next step's code, so
// that the processor predicts every jump from the step it follows (the steps of a class come in the same
// order in every object) rather than all of them through one shared jump.
int TransferReceiver::DecodeObject(const DecodePlan& plan, const FieldTable& table, char* base,
                                   const uint8_t* payload, size_t length) {
    constexpr size_t kReference = transfer::kReferenceSize;
    static void* const kDispatch[] = {&&copy,         &&copy4,    &&copy8,          &&copy16, &&reference,
                                      &&link,         &&embedded, &&string,         &&count,  &&capacity,
                                      &&pointerBlock, &&boolean,  &&oneByteBoolean, &&cText,  &&list,
                                      &&other,        &&done};
    static_assert(sizeof(kDispatch) / sizeof(kDispatch[0]) == kStepEnd + 1);
    const uint8_t* at = payload;
    const uint8_t* const stop = payload + length;
    // The reader's cursor is set when a member goes to its type operation (and for the verdict); the run
    // of counts is the reader's own, read by those operations too.
    bool reader = false;
    run = FieldRun();
    const MemberDescription* entries = table.entries.data();
    // A plan ends in kStepEnd (one never made has no steps at all: it stands for the end alone).
    static const DecodeStep kEndOnly{kStepEnd, 0, 0, 0, 0, nullptr};
    const DecodeStep* step = plan.steps.empty() ? &kEndOnly : plan.steps.data();
    char* member = nullptr;
    size_t left = 0;

#define QVO_NEXT_STEP()                        \
    do {                                       \
        ++step;                                \
        member = base + step->offset;          \
        left = static_cast<size_t>(stop - at); \
        goto* kDispatch[step->kind];           \
    } while (0)

    member = base + step->offset;
    left = static_cast<size_t>(stop - at);
    goto* kDispatch[step->kind];

copy4:
    if (!CopyPlainMembers<4>(member, at, left)) goto shortRecord;
    QVO_NEXT_STEP();
copy8:
    if (!CopyPlainMembers<8>(member, at, left)) goto shortRecord;
    QVO_NEXT_STEP();
copy16:
    if (!CopyPlainMembers<16>(member, at, left)) goto shortRecord;
    QVO_NEXT_STEP();
copy:
    if (left < step->bytes) goto shortRecord;
    if (step->bytes != 0) std::memcpy(member, at, step->bytes);
    at += step->bytes;
    QVO_NEXT_STEP();
reference:
    if (left < kReference) goto other;
    if (!DeferReference(reinterpret_cast<StdObjectBase**>(member), step->classInfo, at)) goto other;
    at += kReference;
    QVO_NEXT_STEP();
link : {
    if (left < 2 * kReference) goto other;
    auto* objectLink = reinterpret_cast<ObjectLink*>(member);
    if (!DeferReference(&objectLink->previous, step->classInfo, at) ||
        !DeferReference(&objectLink->next, step->classInfo, at + kReference)) {
        goto other;
    }
    at += 2 * kReference;
    QVO_NEXT_STEP();
}
embedded : {
    if (left < 2) goto other;
    const uint16_t number = platform::LoadU16(at);
    ClassInfo* sent = number < m_ClassCount ? m_ClassMap[number] : nullptr;
    if (sent != step->classInfo) goto other;
    at += 2;
    QVO_NEXT_STEP();
}
string : {
    if (left < 4) goto other;
    const uint32_t n = platform::LoadU32(at);
    if (n > 0x7FFFFFFFu || n > left - 4) goto other;
    reinterpret_cast<std::string*>(member)->assign(reinterpret_cast<const char*>(at + 4), n);
    at += 4 + n;
    QVO_NEXT_STEP();
}
count : {
    if (left < 4) goto other;
    const auto value = static_cast<int32_t>(platform::LoadU32(at));
    if (value < 0) goto other;
    run.count = value;
    std::memcpy(member, &value, 4);
    at += 4;
    QVO_NEXT_STEP();
}
capacity : {
    if (left < 4) goto other;
    const auto value = static_cast<int32_t>(platform::LoadU32(at));
    if (value < 0 || value > kMaxReceivedCapacity) goto other;
    run.capacity = value;
    std::memcpy(member, &value, 4);
    at += 4;
    QVO_NEXT_STEP();
}
pointerBlock : {
    const int32_t count = run.count;
    const int32_t capacity = run.capacity < 0 ? count : run.capacity;
    if (count > capacity || static_cast<uint64_t>(capacity) * sizeof(void*) > kMaxReceivedBlockBytes ||
        static_cast<uint64_t>(count) * kReference > left) {
        goto other;
    }
    void*& slot = *reinterpret_cast<void**>(member);
    if (slot != nullptr) ReleaseBlock(slot);
    slot = capacity != 0 ? AllocateFieldBlock(static_cast<size_t>(capacity) * sizeof(void*)) : nullptr;
    auto** block = static_cast<StdObjectBase**>(slot);
    const uint8_t* element = at;
    int32_t i = 0;
    while (i < count && DeferReference(&block[i], step->classInfo, element)) {
        ++i;
        element += kReference;
    }
    if (i < count) goto other;
    at = element;
    QVO_NEXT_STEP();
}
boolean : {
    if (left < 1) goto other;
    const int32_t value = *at;
    std::memcpy(member, &value, 4);
    at += 1;
    QVO_NEXT_STEP();
}
oneByteBoolean:
    if (left < 1) goto other;
    *reinterpret_cast<bool*>(member) = *at != 0;
    at += 1;
    QVO_NEXT_STEP();
cText : {
    // A length of -1 is no text; any other text is a block of its length and a NUL.
    if (left < 4) goto other;
    const uint32_t n = platform::LoadU32(at);
    if (n != 0xFFFFFFFFu && (n > 0x7FFFFFFFu || n > left - 4)) goto other;
    char*& slot = *reinterpret_cast<char**>(member);
    TransferReceiver::ReleaseBlock(slot);
    slot = nullptr;
    at += 4;
    if (n != 0xFFFFFFFFu) {
        slot = static_cast<char*>(AllocateFieldBlock(static_cast<size_t>(n) + 1));
        if (n != 0) std::memcpy(slot, at, n);
        at += n;
    }
    QVO_NEXT_STEP();
}
list : {
    if (left < 2 * kReference + 8) goto other;
    auto* objectList = reinterpret_cast<ObjectList*>(member);
    const auto linkOffset = static_cast<int32_t>(platform::LoadU32(at + 2 * kReference));
    const auto count = static_cast<int32_t>(platform::LoadU32(at + 2 * kReference + 4));
    // A link offset of -1 or a plausible one (aligned, below 64 KiB) that the list's own, when preset,
    // matches.
    const bool plausible = linkOffset == -1 || (linkOffset >= 0 && linkOffset < (1 << 16) &&
                                                linkOffset % static_cast<int32_t>(alignof(void*)) == 0);
    if (count < 0 || !plausible || (objectList->linkOffset != -1 && objectList->linkOffset != linkOffset))
        goto other;
    if (!DeferReference(&objectList->first, step->classInfo, at) ||
        !DeferReference(&objectList->last, step->classInfo, at + kReference)) {
        goto other;
    }
    objectList->linkOffset = linkOffset;
    objectList->count = count;
    at += 2 * kReference + 8;
    QVO_NEXT_STEP();
}
other:
    // The member through its type operation, from its first byte.
    pos = at;
    end = stop;
    if (!reader) {
        ok = true;
        apply = true;
        reader = true;
    }
    if (!FieldOpsOf(step->typeCode).decode(*this, entries[step->entry], member)) {
        if (ok) pos = at;
        return EndDecode();
    }
    at = pos;
    QVO_NEXT_STEP();
#undef QVO_NEXT_STEP

shortRecord:
    ok = false;
    return EndDecode();
done:
    if (!reader) {
        if (at == stop && !m_Failed) return 1;
        end = stop;
        ok = true;
    }
    pos = at;
    return EndDecode();
}
