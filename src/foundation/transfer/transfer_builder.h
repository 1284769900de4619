// TransferBuilder: turns the whole transferable model (every registered StdObject) into a sequence of
// state-transfer records and rebuilds an identical model from such a sequence. It serves the duplex state
// transfer, state files, the checksum both sides compare and the check that a received model serialises
// to the checksum that was sent. A builder is used once, by one thread at a time.
//
// A sequence: one start record, a class record per class, a static record per class with statics, an
// object record per registered object (global list order), a class field record per class, a checksum
// record. References travel as (class number, instance number) and are turned back into pointers once
// all records are in. A received state is outside input: every count, length and class number is
// checked, and a violation refuses the whole state, destroying what was built from it.
#pragma once

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "foundation/object/std_object.h"
#include "foundation/transfer/transfer_record.h"

// Flag bits of StdObjectBase::flags that belong to the builder (bit 0 is "registered").
constexpr uint32_t kTransferFlagTransferred = 0x2;  // written (sender) or created/filled (receiver)
constexpr uint32_t kTransferFlagReferenced = 0x4;   // a reference to the object was written
constexpr uint32_t kTransferFlagNumbered = 0x8;     // instance number assigned in this build
constexpr uint32_t kTransferStampMask = 0xFFFF0000u;

// Capacities above this many elements are refused in a received state (a block of that many elements
// could not be allocated for any real model).
constexpr int32_t kMaxReceivedCapacity = 1 << 24;
// Element sizes of typed blocks above this are refused.
constexpr int32_t kMaxReceivedElementSize = 1 << 16;
// A received block (capacity x element size) above this many bytes is refused rather than allocated.
constexpr uint64_t kMaxReceivedBlockBytes = uint64_t{1} << 30;

class TransferBuilder {
  public:
    static constexpr size_t kDefaultWriteBufferSize = 57344;
    static constexpr size_t kMaxPipeRecord = 100000;
    static constexpr uint32_t kFixupBuckets = 150001;

    TransferBuilder();
    virtual ~TransferBuilder();
    TransferBuilder(const TransferBuilder&) = delete;
    TransferBuilder& operator=(const TransferBuilder&) = delete;

    // Virtual operations in slot order.
    // TRUE when the model rebuilt now has the expected checksum (always TRUE with verification off).
    virtual int VerifyChecksum(uint32_t expected, uint16_t buildVersion);
    virtual void ChecksumFailed(uint32_t expected, uint32_t obtained);

    // ---- building ----
    // Builds the state of `version` into the queue, or into the state file in file mode. TRUE when every
    // record was output; the total checksum is kept.
    int BuildState(uint16_t version);
    int BuildStateTagged(uint16_t version, int32_t tag);
    // Builds without keeping any record and without TransferSetup; returns the total checksum.
    uint32_t ComputeChecksum(uint16_t version);
    uint32_t GetChecksum();
    uint32_t GetTotalChecksum() const { return m_TotalChecksum; }
    uint32_t GetObjectRecordCount() const { return m_ObjectCount; }
    uint32_t GetByteCount() const { return m_ByteCount; }

    // ---- configuration ----
    // File mode with that file; with an empty name a new temporary file ("trb" in the temporary directory)
    // deleted with the builder. FALSE when no temporary name can be had.
    int SetStateFile(const char* fileName);
    // Records handed out in file mode are read from this file instead.
    void SetSourceFile(const char* fileName);
    void SetVersion(uint16_t version) { m_ReceiveVersion = version; }
    uint16_t GetVersion() const { return m_ReceiveVersion; }
    uint16_t GetBuildVersion() const { return m_BuildVersion; }
    void SetVerifyChecksum(int on);
    void SetVerifyTransferComplete(int on);
    void SetExitOnChecksumFail(int on);
    void SetPreserveStateFiles(int on);
    void SetDumpFile(const char* fileName);
    // Debug setting: a receive whose checksum does not match is accepted all the same (EndReceive TRUE).
    // Off by default: a mismatch fails the receive.
    void SetContinueOnChecksumFail(int on);
    int32_t GetTransferTag() const { return m_TransferTag; }
    const std::string& GetStateFileName() const { return m_StateFile; }

    // ---- records out ----
    // The sequence one record at a time: *record addresses the 8-byte header, *length includes it. At the
    // end: TRUE with *record null. FALSE on a read error in file mode.
    int GetFirstRecord(const uint8_t** record, uint32_t* length);
    int GetNextRecord(const uint8_t** record, uint32_t* length);

    // ---- receiving ----
    // Takes one received record. FALSE when the record is inconsistent: the receive is then refused, what
    // was built from it so far is destroyed, and every later record is ignored.
    int PutRecord(const uint8_t* record, uint32_t length);
    // A checksum record has arrived.
    int IsComplete() const { return m_Complete; }
    int HasFailed() const { return m_Failed; }
    // Finishes a receive: fix-ups, TransferComplete, checksum verification. FALSE when the state was
    // refused or its checksum does not match the rebuilt model; the objects of the receive are then
    // destroyed and the statics and class numbers it changed restored, so nothing of it stays (with
    // SetContinueOnChecksumFail a mismatch is accepted and the model kept).
    int EndReceive();

    // ---- state files and pipes ----
    int LoadFile(const char* fileName);
    // Rebuilds the model from the queue (after LoadFile) with `version` as receive version; TRUE when the
    // model was built and verified.
    int BuildObjects(uint16_t version);
    int WriteStateFile(const char* fileName);
    // Refuses the receive in progress with a reason (a carrier that ended early); FALSE.
    int RefuseReceive(const char* reason);

    // Record compression of the XRB state channel. Compression is not available yet: records travel
    // uncompressed and a received compressed record refuses the state.
    int EnableCompression();
    int IsCompressionEnabled() const { return m_CompressionEnabled; }

    // The records in memory (sending side after BuildState without file mode; receiving side after LoadFile).
    const transfer::RecordQueue& GetQueue() const { return m_Queue; }

  private:
    // One entry of the fix-up map: (sender's class number, instance) -> object; chained per bucket.
    struct FixupEntry {
        uint16_t classNumber;
        uint32_t instance;
        StdObjectBase* object;
        int32_t next;
    };
    // A reference slot whose target had not arrived yet.
    struct DeferredFixup {
        StdObjectBase** slot;
        uint16_t classNumber;
        uint32_t instance;
    };
    struct StaticRecord {
        ClassInfo* classInfo;
        std::vector<uint8_t> payload;
    };
    // The value a static member held before a receive applied the received statics, so that a receive
    // refused after that point leaves the statics as they were. Heap blocks are kept by pointer: the
    // blocks a receive replaces are freed only once it is accepted.
    struct StaticValue {
        const MemberDescription* entry;
        std::vector<uint8_t> raw;
        std::string text;
        std::vector<std::string> strings;
    };

    // building
    int Build(uint16_t version, bool output);
    void DiscardQueue();
    void PrepareFieldTables(uint16_t version);
    void CheckObjects(uint16_t version, bool output);
    int EmitRecord(const uint8_t* record, size_t length, bool output, bool isStart);
    void BeginRecord(uint16_t type, uint16_t typeWord);
    int EndRecord(bool output);
    void EncodeMembers(const FieldTable& table, char* base, bool isStatic, const char* className);
    void EncodeReference(const StdObjectBase* target, const char* memberName, const char* className);
    bool IsLiveObject(const StdObjectBase* object) const;
    void AssignInstance(StdObjectBase* object);
    void VerifyReferences(bool fileMode);
    int RewriteStartRecord(const uint8_t* start);

    // receiving
    int Refuse(const char* format, ...) __attribute__((format(printf, 2, 3)));
    int ReceiveStart(const transfer::RecordHeader& header, const uint8_t* payload);
    int ReceiveClass(const transfer::RecordHeader& header, const uint8_t* payload);
    int ReceiveObject(const transfer::RecordHeader& header, const uint8_t* payload);
    int ReceiveStatic(const transfer::RecordHeader& header, const uint8_t* payload);
    int ReceiveChecksum(const uint8_t* payload);
    ClassInfo* MappedClass(int32_t classNumber, const char* outOfRangeText, const char* undefinedText);
    int DecodeMembers(const FieldTable& table, char* base, transfer::ByteReader* reader, bool apply,
                      const char* className, std::vector<std::pair<StdObjectBase*, uint16_t>>* embedded);
    int DecodeBlock(const MemberDescription& entry, char* addr, transfer::ByteReader* reader, bool apply,
                    const char* className, int32_t count, int32_t capacity, int32_t elementSize);
    void ClearReceivedReferences(StdObjectBase* object);
    int DecodeReference(transfer::ByteReader* reader, StdObjectBase** slot, bool apply, const char* className,
                        const char* memberName);
    int AddFixupTarget(uint16_t classNumber, uint32_t instance, StdObjectBase* object);
    StdObjectBase* const* FindFixupTarget(uint16_t classNumber, uint32_t instance) const;
    int ResolveDeferredFixups();
    int CheckReceivedLists();
    int ApplyStatics();
    void SaveStatics();
    void RestoreStatics();
    void CommitStatics();
    // Frees a heap block a received value replaces, or keeps it while statics are being applied.
    void ReleaseBlock(void* block);
    void TraceFixupStatistics();
    void DestroyReceived();
    // 1 built and verified, 0 refused, -1 built but the checksum does not match.
    int Finish();
    int RunTransferComplete();
    uint32_t ChecksumOfModel();

    // file mode
    int OpenStateFileForWrite();
    int FlushWriteBuffer();
    int WriteToFile(const uint8_t* data, size_t length);
    void CloseFile();
    int ReadRecordFromFile(const uint8_t** record, uint32_t* length);

    // queue and current build
    transfer::RecordQueue m_Queue;
    std::vector<uint8_t> m_StartRecord;
    std::vector<uint8_t> m_Scratch;  // the record being built
    size_t m_NextRecord = 0;         // GetNextRecord position in the queue
    std::vector<uint8_t> m_ReadRecord;

    uint32_t m_ReceivedChecksum = 0;
    uint32_t m_RunningChecksum = 0;
    uint32_t m_TotalChecksum = 0;
    uint16_t m_BuildVersion = 0;
    uint16_t m_ReceiveVersion = 0;

    int m_VerifyChecksum = 1;
    int m_VerifyTransferComplete = 0;
    int m_ExitOnChecksumFail = 0;
    int m_DumpOnChecksumFail = 0;
    int m_PreserveStateFiles = 0;
    int m_ContinueOnChecksumFail = 0;

    std::string m_StateFile;
    std::string m_SourceFile;
    std::string m_DumpFile;
    int m_TemporaryFile = 0;
    int m_FileMode = 0;
    std::FILE* m_File = nullptr;
    std::vector<uint8_t> m_WriteBuffer;
    size_t m_WriteFill = 0;
    size_t m_WriteBufferSize = kDefaultWriteBufferSize;

    // receive state
    std::vector<ClassInfo*> m_ClassMap;  // local class per received class number
    std::vector<uint8_t> m_ClassSeen;
    uint32_t m_ClassCount = 0;
    std::vector<int32_t> m_FixupHeads;
    std::vector<FixupEntry> m_FixupEntries;
    std::vector<DeferredFixup> m_Deferred;
    std::vector<StaticRecord> m_StaticRecords;  // applied at the end, once the state is whole
    std::vector<StaticValue> m_SavedStatics;    // statics before they were applied
    std::vector<void*> m_ReplacedBlocks;        // heap blocks of statics the receive replaced
    int m_KeepReplacedBlocks = 0;
    std::vector<StdObjectBase*> m_Received;                         // objects created by this receive
    std::vector<std::pair<ClassInfo*, int16_t>> m_AdjustedClasses;  // class numbers taken from the sender
    int m_RequireResolvable = 0;  // statics check: every reference must resolve now
    uint32_t m_ClassRecordsRead = 0;
    uint32_t m_StaticRecordsRead = 0;
    uint32_t m_ObjectRecordsRead = 0;
    double m_ObjectSeconds = 0.0;
    int m_InObjectRun = 0;
    int m_StartReceived = 0;
    int m_Complete = 0;
    int m_Failed = 0;

    // current build
    uint32_t m_BuildStamp = 0;
    uint32_t m_ObjectCount = 0;
    uint32_t m_ByteCount = 0;
    uint32_t m_RecordCount = 0;
    std::vector<const StdObjectBase*> m_LiveObjects;  // sorted addresses of the objects checked
    int32_t m_TransferTag = -1;

    int m_CompressionEnabled = 0;
    uint64_t m_CompressedBytes = 0;
    uint64_t m_ExpandedBytes = 0;
};
