// TransferReceiver: rebuilds the model from a received sequence of state-transfer records
// (transfer_record.h), the counterpart of TransferSender. A received state is outside input: every class
// number, count, capacity, length and reference is checked against what the record holds and what the member
// is, and a violation refuses the whole state. A refusal is reported through the receiver's TransferReporter
// (the default one raises the LNQ error event) and leaves the running model as it was: the objects built from
// the state are destroyed, class numbers and statics restored, objects retired by TransferComplete handed
// their role back.
#pragma once

#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

#include "foundation/object/std_object.h"
#include "foundation/object/std_object_fields.h"
#include "foundation/state_records/transfer_record.h"
#include "foundation/transfer/transfer_sender.h"

// Told why a received state was refused (one call per refused receive, for its first reason).
class TransferReporter {
  public:
    virtual ~TransferReporter() = default;
    virtual void Refused(const char* reason) = 0;
};

// The default reporter: the reason as an LNQ error event.
TransferReporter* DefaultTransferReporter();

// The classes every received state must hold (the objects the receiving model starts from), in the order
// their first objects must come: a state without one of them, or with them in another order, is refused
// before any TransferComplete runs. Set once by the process before its first receive; none by default.
void SetRequiredTransferClasses(std::vector<const ClassInfo*> classes);
const std::vector<const ClassInfo*>& RequiredTransferClasses();

// Non-zero for the classes of the timer service (Timer, TimerMaster, CTimerBucketMaster and derived ones).
int IsTimerServiceClass(const ClassInfo* info);

class TransferReceiver : private FieldReader {
  public:
    // The checksum verification of a finished receive, asked of the owner (TransferBuilder).
    class Verifier {
      public:
        virtual ~Verifier() = default;
        virtual int VerifyChecksum(uint32_t expected, uint16_t buildVersion) = 0;
        virtual void ChecksumFailed(uint32_t expected, uint32_t obtained) = 0;
        // Keeps the model as it stands before TransferComplete (per-class verification on a mismatch).
        virtual void DumpBeforeTransferComplete(uint16_t buildVersion) = 0;
    };

    struct Options {
        int verifyChecksum = 1;
        int verifyTransferComplete = 0;
        int continueOnChecksumFail = 0;
    };

    explicit TransferReceiver(Verifier* verifier, TransferReporter* reporter = nullptr);
    ~TransferReceiver() override;  // a receive abandoned before its end leaves nothing behind
    TransferReceiver(const TransferReceiver&) = delete;
    TransferReceiver& operator=(const TransferReceiver&) = delete;

    void SetReporter(TransferReporter* reporter) {
        m_Reporter = reporter != nullptr ? reporter : DefaultTransferReporter();
    }
    void SetVersion(uint16_t version) { m_ReceiveVersion = version; }
    uint16_t GetVersion() const { return m_ReceiveVersion; }
    uint16_t GetBuildVersion() const { return m_BuildVersion; }
    Options& GetOptions() { return m_Options; }

    // Takes one record. FALSE when the state is refused (now or before); later records are ignored.
    int PutRecord(const uint8_t* record, uint32_t length);
    // 1 accepted; 0 refused; -1 built, but the rebuilt model does not match the received checksum (refused
    // and rolled back unless continueOnChecksumFail).
    int Finish();
    // Refuses the receive in progress with a reason; returns 0.
    int RefuseReceive(const char* reason) { return Refuse("%s", reason); }

    int IsComplete() const { return m_Complete; }
    int HasFailed() const { return m_Failed; }
    int HasStarted() const { return m_StartReceived; }
    uint32_t RunningChecksum() const { return m_RunningChecksum; }
    uint32_t ReceivedChecksum() const { return m_ReceivedChecksum; }

  private:
    struct Deferred {
        StdObjectBase** slot;
        uint16_t classNumber;
        uint32_t instance;
    };
    struct StaticRecord {
        ClassInfo* classInfo;
        std::vector<uint8_t> payload;
    };
    // A static member's value before the receive applied the received statics. The description is copied:
    // the member tables may be rebuilt (another version) before a refusal restores the values.
    struct StaticValue {
        void* address;
        uint16_t typeCode;
        std::vector<uint8_t> raw;
        std::string text;
        std::vector<std::string> strings;
    };

    // One step of a decode plan. kStepCopy*: `bytes` bytes copied as they stand to `offset` (one plain member
    // or a run of them back to back in the object and in the record; the common lengths have their own
    // kinds); the other kinds decode the member at `offset` described by table entry `entry`.
    enum StepKind : uint8_t {
        kStepCopy,  // any length
        kStepCopy4,
        kStepCopy8,
        kStepCopy16,
        kStepReference,
        kStepLink,
        kStepEmbedded,
        kStepString,
        kStepCount,
        kStepCapacity,
        kStepPointerBlock,
        kStepBool,
        kStepOneByteBool,
        kStepCString,
        kStepList,
        kStepOther,
        kStepEnd,  // the last step of every plan: the members are done
    };
    struct DecodeStep {
        StepKind kind;
        uint16_t typeCode;
        int32_t offset;
        uint32_t bytes;
        uint32_t entry;
        // kStepEmbedded: the class of the embedded member; the reference kinds: the class a reference must
        // name (or one derived from it), none for any class
        ClassInfo* classInfo;
    };
    // The plan of one received class, valid while the class's member table is the one it was made from.
    struct DecodePlan {
        const MemberDescription* entries = nullptr;
        size_t entryCount = 0;
        int16_t version = -1;
        bool hasLists = false;  // members of codes 10 or 26: the lists are checked once the state is whole
        std::vector<DecodeStep> steps;
        // The embedded members (of every depth), in member table order, by their place in the object and
        // their class: the objects listed after the object that embeds them.
        std::vector<std::pair<int32_t, ClassInfo*>> embedded;
    };
    // What an object record of one received class number needs, fetched once per record.
    struct ReceivedClass {
        ClassInfo* info = nullptr;       // the local class (as m_ClassMap), none when not known here
        ClassInfo* singleton = nullptr;  // the singleton class (or base) of the class, if any
        bool timerRole = false;          // a class of the timer service
        DecodePlan plan;
    };

    // FieldReader
    int ReadReference(StdObjectBase** slot, const MemberDescription& entry) override;
    int ReadEmbedded(StdObjectBase* embedded, uint16_t classNumber, const MemberDescription& entry) override;
    int Refuse(const char* format, ...) override __attribute__((format(printf, 2, 3)));
    void ReleaseBlock(void* block) override;

    int ReceiveStart(const transfer::RecordHeader& header, const uint8_t* payload);
    int ReceiveClass(const transfer::RecordHeader& header, const uint8_t* payload);
    int ReceiveObject(uint16_t classNumber, const uint8_t* payload, uint32_t length);
    int ReceiveStatic(const transfer::RecordHeader& header, const uint8_t* payload);
    int ReceiveChecksum(const uint8_t* payload);
    ClassInfo* MappedClass(uint16_t classNumber);
    int DecodeMembers(const FieldTable& table, char* base, const uint8_t* payload, size_t length, bool apply);
    // The members of one received object through its class's plan; the same checks and refusals as
    // DecodeMembers.
    int DecodeObject(const DecodePlan& plan, const FieldTable& table, char* base, const uint8_t* payload,
                     size_t length);
    // The verdict of a decode that has stopped: 0 when refused, a refusal when the record ended before
    // its members (ok false) or goes on beyond them (pos before end), else 1.
    int EndDecode();
    // The plan of a received class, made again when the class's member table is not the plan's.
    const DecodePlan& PlanOf(ReceivedClass& row, ClassInfo* info, StdObjectBase* object) {
        DecodePlan& plan = row.plan;
        const std::vector<MemberDescription>& entries = info->members.entries;
        if (plan.entries != entries.data() || plan.entryCount != entries.size() ||
            plan.version != info->version) {
            MakePlan(&plan, info, object);
        }
        return plan;
    }
    void MakePlan(DecodePlan* plan, ClassInfo* info, StdObjectBase* object);
    // Takes the 6-byte reference at `at` of an object member and defers it to the fix-up at the end; false
    // (nothing taken) when the reference reader would refuse it.
    inline bool DeferReference(StdObjectBase** slot, const ClassInfo* targetClass, const uint8_t* at)
        __attribute__((always_inline));

    // fix-up map: per received class number, the objects by instance number (dense), with a spill map for
    // instance numbers far beyond the objects received so far. While the records arrive, an object entered
    // is only noted in its entry of the list of this receive's objects (m_Transferred: its class number and
    // instance number); the dense tables are filled from the list when a lookup first needs them (the
    // fix-up at the end), in one pass, only those of the classes that a deferred reference names (marked
    // as the reference is deferred; any other table is filled when a lookup first asks it). Instance
    // numbers come in no particular order, so that each entry is a store into a line of its own: made
    // while objects are constructed, it waits behind their stores to memory that is not cached yet.
    // Enters the object listed at m_Transferred[listed] under its instance number → 0 when refused (a
    // second object of the number).
    int AddTarget(size_t listed, uint16_t classNumber, uint32_t instance) {
        TargetTable& table = m_Targets[classNumber];
        if (instance >= table.size) return AddTargetBeyond(listed, classNumber, instance);
        // A bit per instance number tells a second object of one number without reading the (cold) slot.
        uint64_t& word = table.seen[instance >> 6];
        const uint64_t bit = uint64_t{1} << (instance & 63);
        if (word & bit) return RefuseSecondInstance(classNumber, instance);
        word |= bit;
        Transferred& entry = m_Transferred[listed];
        entry.instance = instance;
        if (table.filled) table.dense[instance] = TransferredObject(entry.item);
        ++m_TargetCount;
        return 1;
    }
    // Fills the dense tables of the classes named by deferred references from the objects entered so far;
    // later ones go to the filled tables directly.
    void FillTargets();
    // Fills the dense table of one class (when not yet filled).
    void FillTarget(uint16_t classNumber);
    // Sizes the dense table of a class to its instance numbers, none entered, and marks it filled.
    void PrepareDense(uint16_t classNumber);
    int AddTargetBeyond(size_t listed, uint16_t classNumber, uint32_t instance);
    int RefuseSecondInstance(uint16_t classNumber, uint32_t instance);
    StdObjectBase* FindTarget(uint16_t classNumber, uint32_t instance);
    int ResolveDeferred();
    int RefuseUnresolved(const Deferred& fixup);
    int CheckLists();
    int CheckTimerService();
    int CheckRequiredClasses();
    // A received timer marked as executing is refused as it arrives (the mark cleared first, so that
    // destroying it does not wait for an execution that does not exist in this process).
    int CheckReceivedTimer(StdObjectBase* object);
    int ApplyStatics();
    void SaveStatics();
    void RestoreStatics();
    void DestroyReceived();
    int RunTransferComplete();
    uint32_t ChecksumOfModel();

    Verifier* m_Verifier;
    TransferReporter* m_Reporter;
    Options m_Options;
    uint16_t m_BuildVersion = 0;
    uint16_t m_ReceiveVersion = 0;
    uint32_t m_RunningChecksum = 0;
    uint32_t m_ReceivedChecksum = 0;

    std::vector<ClassInfo*> m_ClassMap;  // local class per received class number
    std::vector<uint8_t> m_ClassSeen;
    std::vector<ReceivedClass> m_Received;  // per received class number
    std::vector<std::pair<ClassInfo*, StdObjectBase*>> m_Singletons;
    uint32_t m_ClassCount = 0;
    // The objects of one received class by instance number (null where none), and a bit per instance
    // number entered; in kept storage, as the other working storage of a receive.
    struct TargetTable {
        transfer::StorageArray<StdObjectBase*> dense;  // `size` entries once filled
        transfer::StorageArray<uint64_t> seen;
        size_t size = 0;      // instance numbers below it are kept in the dense table
        bool filled = false;  // the dense table holds every object entered (and takes the later ones)
        bool named = false;   // a deferred reference names the class
    };
    std::vector<TargetTable> m_Targets;  // per received class number
    bool m_TargetsFilled = false;
    std::unordered_map<uint64_t, StdObjectBase*> m_SpillTargets;
    size_t m_TargetCount = 0;
    transfer::StorageArray<Deferred> m_Deferred;
    bool m_RequireResolvable = false;  // statics check: every reference must resolve now

    std::vector<StaticRecord> m_StaticRecords;  // applied at the end, once the state is whole
    std::vector<StaticValue> m_SavedStatics;
    std::vector<void*> m_ReplacedBlocks;  // heap blocks of statics the receive replaced
    bool m_KeepReplacedBlocks = false;
    // The objects of this receive in list order: each object created from a record, then the objects
    // embedded in it, these marked (kEmbeddedMark) as not created by the receive; objects whose class has a
    // TransferComplete of its own are marked kCompletesMark (the others need not be touched to call it).
    // Each with its received class number and, once entered into the fix-up map's dense tables, its
    // instance number (none until then, and for an object without one or kept in the spill map).
    struct Transferred {
        uintptr_t item;  // the object's address and marks
        uint32_t instance;
        uint16_t classNumber;
    };
    transfer::StorageArray<Transferred> m_Transferred;
    static constexpr uintptr_t kEmbeddedMark = 1;
    static constexpr uintptr_t kCompletesMark = 2;
    static_assert(alignof(StdObjectBase) >= 4, "the marks live in the low bits of object addresses");
    static StdObjectBase* TransferredObject(uintptr_t item) {
        return reinterpret_cast<StdObjectBase*>(item & ~(kEmbeddedMark | kCompletesMark));
    }
    // The mark of a listed object of class `info`, counting the objects marked kCompletesMark.
    uintptr_t CompletesMark(const ClassInfo* info) {
        m_CompletesCount += info->completesTransfer ? 1 : 0;
        return info->completesTransfer ? kCompletesMark : 0;
    }
    size_t m_CompletesCount = 0;  // listed objects marked kCompletesMark
    std::vector<StdObjectBase*> m_TimerServiceObjects;
    std::vector<StdObjectBase*> m_ObjectsWithLists;
    std::vector<std::pair<ClassInfo*, int16_t>> m_AdjustedClasses;
    bool m_Completing = false;  // TransferComplete has run on the objects of this receive

    uint32_t m_ClassRecordsRead = 0;
    uint32_t m_StaticRecordsRead = 0;
    uint32_t m_ObjectRecordsRead = 0;
    uint32_t m_ObjectTicks = 0;
    uint32_t m_ObjectRunStart = 0;
    bool m_InObjectRun = false;
    int m_StartReceived = 0;
    int m_Complete = 0;
    int m_Failed = 0;
};
