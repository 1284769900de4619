// TransferSender: writes the whole transferable model (every registered StdObject) as one sequence of
// state-transfer records (transfer_record.h): start, class, static, object, class field and checksum
// records. Records are built with plain stores, in place at the end of a record queue or in one reused
// scratch record, sized from the class's byte count; each member is encoded by its type code's entry of
// the object model's table. References travel as (class number, instance number); a reference to an
// object that is not live is traced and written as none, found through a set of the live objects'
// addresses (a bitmap over their address range when it is dense, else a hash set; a stale pointer is never
// read through).
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "foundation/object/std_object.h"
#include "foundation/object/std_object_fields.h"
#include "foundation/state_records/transfer_record.h"

// Flag bits of StdObjectBase::flags that belong to state transfer (bit 0 is "registered").
constexpr uint32_t kTransferFlagTransferred = 0x2;  // written (sender) or created/filled (receiver)
constexpr uint32_t kTransferFlagReferenced = 0x4;   // a reference to the object was written
constexpr uint32_t kTransferFlagNumbered = 0x8;     // instance number assigned in this build
constexpr uint32_t kTransferStampMask = 0xFFFF0000u;

class TransferSender : private FieldWriter {
  public:
    // Takes each finished record when records go neither to a queue nor nowhere (a state file).
    class Output {
      public:
        virtual ~Output() = default;
        virtual int Write(const uint8_t* record, size_t length) = 0;
    };

    TransferSender() = default;
    TransferSender(const TransferSender&) = delete;
    TransferSender& operator=(const TransferSender&) = delete;

    // Builds the state of `version`. Records go to `queue` when given (built in place), else to `output`
    // when given, else nowhere (a checksum build: no TransferSetup, nothing kept). `traceCounts` adds the
    // per-kind count traces of a file build. TRUE when every record was output; the start record is then
    // in its final form at the head of the queue, or in FinalStartRecord() for the caller to re-write.
    int Build(uint16_t version, transfer::RecordQueue* queue, Output* output, bool traceCounts);

    // A checksum build (neither queue nor output) also appends a copy of each record it checksums here
    // (null: none). The model is not touched for it: no TransferSetup runs.
    void KeepChecksumRecords(transfer::RecordQueue* copy) { m_ChecksumCopy = copy; }

    uint32_t TotalChecksum() const { return m_TotalChecksum; }
    uint32_t ObjectCount() const { return m_ObjectCount; }
    uint32_t ByteCount() const { return m_ByteCount; }
    uint32_t RecordCount() const { return m_RecordCount; }
    const uint8_t* FinalStartRecord() const { return m_StartRecord; }

  private:
    // Set of object addresses: one bit per 8-byte word of the addresses' range when that bitmap is no
    // larger than the hash set would be (objects are 8-byte aligned), else open addressing.
    class LiveSet {
      public:
        // Empties the set for `objects` addresses, all in [lowest, highest] (the hash form when highest <
        // lowest).
        void Reset(size_t objects, uintptr_t lowest, uintptr_t highest);
        void Insert(const void* object);
        bool Contains(const void* object) const {
            const auto key = reinterpret_cast<uintptr_t>(object);
            if (!m_Bits.empty()) {
                const uintptr_t word = key - m_Base;
                if ((word & 7) != 0 || key < m_Base || (word >> 3) >= m_BitCount) return false;
                return (m_Bits[word >> 9] >> ((word >> 3) & 63)) & 1;
            }
            return HashContains(key);
        }
        // Starts loading what Contains(object) will read (the address only is used).
        void Prefetch(uintptr_t key) const {
            if (!m_Bits.empty()) {
                const uintptr_t word = key - m_Base;
                if (key >= m_Base && (word >> 3) < m_BitCount) __builtin_prefetch(&m_Bits[word >> 9]);
            } else if (!m_Slots.empty()) {
                __builtin_prefetch(&m_Slots[Slot(key)]);
            }
        }

      private:
        size_t Slot(uintptr_t key) const {
            return static_cast<size_t>((key >> 4) * 0x9E3779B97F4A7C15ull >> m_Shift);
        }
        bool HashContains(uintptr_t key) const;
        transfer::StorageArray<uint64_t> m_Bits;  // the bitmap form, empty in the hash form
        uintptr_t m_Base = 0;
        size_t m_BitCount = 0;
        transfer::StorageArray<uintptr_t> m_Slots;
        int m_Shift = 64;
        size_t m_Mask = 0;
    };

    // One step of an object's encode plan: its class's member table flattened, plain members that lie
    // back to back in the object merged into one copy (they are back to back in the record too), the
    // common kinds written here and every other kind through its type operation. The bytes are those of
    // EncodeMembers.
    enum EncodeKind : uint8_t {
        kEncodeCopy,
        kEncodeBool,
        kEncodeOneByteBool,
        kEncodeReference,
        kEncodeLink,
        kEncodeList,
        kEncodeString,
        kEncodeCString,
        kEncodeEmbedded,
        kEncodeOther,
    };
    struct EncodeStep {
        EncodeKind kind;
        int32_t offset;
        uint32_t bytes;  // kEncodeCopy
        const MemberDescription* entry;
        void (*encode)(FieldWriter& out, const MemberDescription& entry, char* member);  // kEncodeOther
    };
    // The plan of one class, valid while the class's member table is the one it was made from.
    struct EncodePlan {
        const ClassInfo* info = nullptr;
        const MemberDescription* entries = nullptr;
        size_t entryCount = 0;
        int16_t version = -1;
        std::vector<EncodeStep> steps;
    };
    // The plan of an object's class (made again when the class's member table is not the plan's); null
    // when the class number is out of the plans' range.
    const EncodePlan* PlanOf(const ClassInfo* info) {
        const auto number = static_cast<size_t>(info->classNumber);
        if (number >= m_Plans.size()) return nullptr;
        EncodePlan& plan = m_Plans[number];
        if (plan.info != info || plan.entries != info->members.entries.data() ||
            plan.entryCount != info->members.entries.size() || plan.version != info->version) {
            MakePlan(&plan, info);
        }
        return &plan;
    }
    static void MakePlan(EncodePlan* plan, const ClassInfo* info);
    void EncodeObject(const EncodePlan& plan, char* base);

    void PrepareFieldTables(uint16_t version);
    void CheckObjects(uint16_t version, bool setup);
    void AssignInstance(StdObjectBase* object, ClassInfo* info);
    void BeginRecord(uint16_t type, uint16_t typeWord, size_t payloadHint);
    int EndRecord();
    void EncodeMembers(const FieldTable& table, char* base);
    void VerifyReferences(bool traceCounts);
    // Starts loading the objects that `object`'s direct references point to, a few objects ahead of the
    // encoding, so that their flags are in cache when they are numbered.
    void PrefetchReferences(const StdObjectBase* object, int16_t version);

    // FieldWriter
    void PutReference(const StdObjectBase* target, const MemberDescription& entry) override;
    void PutEmbedded(StdObjectBase* embedded) override;
    void Grow(size_t n) override;

    transfer::RecordQueue* m_Queue = nullptr;
    Output* m_Output = nullptr;
    transfer::RecordQueue* m_ChecksumCopy = nullptr;
    std::vector<uint8_t> m_Scratch;  // the record being built when it does not go to a queue
    uint8_t* m_Record = nullptr;     // start of the record being built
    uint8_t m_StartRecord[transfer::kStartRecordSize] = {};
    LiveSet m_Live;
    // The objects of the object list in its order, taken once TransferSetup has run.
    transfer::StorageArray<StdObjectBase*> m_Objects;
    // Offsets of the direct reference members of each class, by class number (filled as classes are met).
    std::vector<std::vector<int32_t>> m_ReferenceOffsets;
    std::vector<const ClassInfo*> m_ReferenceOffsetsOf;
    std::vector<EncodePlan> m_Plans;  // by class number
    uint32_t m_BuildStamp = 0;
    uint32_t m_TotalChecksum = 0;
    uint32_t m_ObjectCount = 0;
    uint32_t m_ByteCount = 0;
    uint32_t m_RecordCount = 0;
    // Objects a reference was written to, and whether any of them is unregistered (only such an object
    // can end the build referenced but not written).
    int m_ReferencedCount = 0;
    bool m_UnregisteredReferenced = false;
};
