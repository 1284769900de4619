// TransferBuilder: the state transfer as the rest of the system uses it (get-in-sync, the state sender,
// the XRB state channel, state files). It owns the two halves around the record format: a TransferSender
// that turns the whole transferable model into records, and a TransferReceiver that rebuilds the model
// from received records and refuses an inconsistent state through its TransferReporter. The builder adds
// the record queue, the state file and the file mode of a build, and the checksum verification of a
// receive. A builder is used once, by one thread at a time.
#pragma once

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "foundation/state_records/compression_pipeline.h"
#include "foundation/state_records/record_compression.h"
#include "foundation/state_records/transfer_record.h"
#include "foundation/state_records/transfer_storage.h"
#include "foundation/transfer/transfer_receiver.h"
#include "foundation/transfer/transfer_sender.h"

class TransferBuilder : private TransferReceiver::Verifier {
  public:
    static constexpr size_t kDefaultWriteBufferSize = 57344;
    static constexpr size_t kMaxPipeRecord = 100000;

    TransferBuilder();
    ~TransferBuilder() override;
    TransferBuilder(const TransferBuilder&) = delete;
    TransferBuilder& operator=(const TransferBuilder&) = delete;

    // Virtual operations in slot order.
    // TRUE when the model rebuilt now has the expected checksum (always TRUE with verification off).
    int VerifyChecksum(uint32_t expected, uint16_t buildVersion) override;
    void ChecksumFailed(uint32_t expected, uint32_t obtained) override;

    // ---- building ----
    // Builds the state of `version` into the queue, or into the state file in file mode. TRUE when every
    // record was output; the total checksum is kept.
    int BuildState(uint16_t version);
    int BuildStateTagged(uint16_t version, int32_t tag);
    // Builds without keeping any record and without TransferSetup; returns the total checksum.
    uint32_t ComputeChecksum(uint16_t version);
    // The same, with a copy of the records it checksummed appended to *records (a diagnostic: the model
    // exactly as its checksum saw it, for a dump).
    uint32_t ComputeChecksum(uint16_t version, transfer::RecordQueue* records);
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
    void SetVersion(uint16_t version) { m_Receiver.SetVersion(version); }
    uint16_t GetVersion() const { return m_Receiver.GetVersion(); }
    // The version built for, or when receiving, the version the received state was built for.
    uint16_t GetBuildVersion() const {
        return m_BuildVersion != 0 ? m_BuildVersion : m_Receiver.GetBuildVersion();
    }
    void SetVerifyChecksum(int on);
    void SetVerifyTransferComplete(int on);
    void SetExitOnChecksumFail(int on);
    void SetPreserveStateFiles(int on);
    void SetDumpFile(const char* fileName);
    // Debug setting: a receive whose checksum does not match is accepted all the same (EndReceive TRUE).
    // Off by default: a mismatch fails the receive.
    void SetContinueOnChecksumFail(int on);
    // Where the reason of a refused receive goes (the LNQ error event by default).
    void SetReporter(TransferReporter* reporter) { m_Receiver.SetReporter(reporter); }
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
    // A compressed record is expanded and its records taken in order (compression goes on by itself); one
    // that does not expand to its length or fails its CRC refuses the receive.
    int PutRecord(const uint8_t* record, uint32_t length);
    // A checksum record has arrived.
    int IsComplete() const { return m_Receiver.IsComplete(); }
    int HasFailed() const { return m_Receiver.HasFailed(); }
    // Finishes a receive: fix-ups, TransferComplete, checksum verification. FALSE when the state was
    // refused or the rebuilt model does not match its checksum after TransferComplete; nothing of the
    // receive then stays (with SetContinueOnChecksumFail a mismatch is accepted and the model kept).
    int EndReceive();

    // ---- state files and pipes ----
    int LoadFile(const char* fileName);
    // Rebuilds the model from the queue (after LoadFile) with `version` as receive version; TRUE when the
    // model was built and verified.
    int BuildObjects(uint16_t version);
    int WriteStateFile(const char* fileName);
    // Refuses the receive in progress with a reason (a carrier that ended early); FALSE.
    int RefuseReceive(const char* reason) { return m_Receiver.RefuseReceive(reason); }

    // Record compression of the XRB state channel: from here on GetFirstRecord/GetNextRecord hand out
    // compressed records (record_compression.h). TRUE.
    int EnableCompression();
    int IsCompressionEnabled() const { return m_CompressionEnabled; }
    // With compression on: starts compressing the sequence on worker threads now, so that the records are
    // ready when GetFirstRecord asks for them (e.g. while the caller opens its channel). The compressed
    // records are compressed ahead of the caller in any case (compression_pipeline.h); the workers end
    // with the sequence, a new build or the builder. FALSE when compression is off.
    int CompressAhead();
    // Test seam: how batches are imploded from the next sequence on (transfer::ImplodeBatch by default).
    void SetBatchImploder(transfer::BatchImploder implode);

    // Prints an object (or, with `statics`, its class's static members) member by member through the
    // object model's dump output; embedded objects one level deeper. An object without an instance number
    // gets one. FALSE when the class cannot describe its members.
    int DumpObject(StdObjectBase* object, uint16_t version, int detail, int statics, int depth);
    // Instance 0xFFFFFFFF: the static members of every class (a temporary instance of each class is made to
    // describe them); otherwise the object of the class with that instance number, the class's objects
    // numbered afresh in the order of the object list ("%d:%d not found" when there is none).
    int DumpObjects(int32_t classNumber, uint32_t instance, uint16_t version, int detail);

    // The records in memory (sending side after BuildState without file mode; receiving side after LoadFile).
    const transfer::RecordQueue& GetQueue() const { return m_Queue; }

  private:
    class FileOutput;
    class PlainSource;

    int GetFirstPlainRecord(const uint8_t** record, uint32_t* length);
    // The compressed sequence: starts (or restarts) compressing from the first plain record; stops it.
    void StartCompressing();
    void StopCompressing() {
        if (m_Pipeline) m_Pipeline->Stop();
    }
    int NextCompressedRecord(const uint8_t** record, uint32_t* length, bool first);
    int GetNextPlainRecord(const uint8_t** record, uint32_t* length);

    int Build(uint16_t version, bool output, transfer::RecordQueue* checksumCopy = nullptr);
    void DiscardQueue();
    void DumpBeforeTransferComplete(uint16_t buildVersion) override;
    uint16_t ChecksumVersion() const;

    // file mode
    int OpenStateFileForWrite();
    int FlushWriteBuffer();
    int WriteToFile(const uint8_t* data, size_t length);
    int RewriteStartRecord(const uint8_t* start);
    void CloseFile();
    int ReadRecordFromFile(const uint8_t** record, uint32_t* length);
    // The next record of the state file being read when it lies whole in the read buffer (most records):
    // taken as ReadRecordFromFile takes it → false when that has to read.
    bool TakeBufferedRecord(const uint8_t** record, uint32_t* length) {
        const size_t have = m_ReadHave - m_ReadAt;
        if (m_ReadEnd < 0 || have < transfer::kRecordHeaderSize) return false;
        const uint8_t* at = m_ReadBuffer.data() + m_ReadAt;
        const uint64_t whole = uint64_t{transfer::kRecordHeaderSize} +
                               platform::LoadU32(at + transfer::kHeaderPayloadLengthOffset);
        if (whole > have || m_ReadPosition + static_cast<int64_t>(whole) > m_ReadEnd) return false;
        m_ReadPosition += static_cast<int64_t>(whole);
        m_ReadAt += static_cast<size_t>(whole);
        *record = at;
        *length = static_cast<uint32_t>(whole);
        return true;
    }
    // Makes at least `need` bytes from the read position available in the read buffer → the bytes
    // available (fewer only at the end of the file or on an error).
    size_t FillReadBuffer(size_t need);

    TransferReceiver m_Receiver;
    transfer::RecordQueue m_Queue;
    size_t m_NextRecord = 0;  // GetNextRecord position in the queue
    // The state file read back: a block of it (4 MiB, or the whole file when smaller), the next record at
    // m_ReadAt, m_ReadHave bytes read. Its storage is kept for the next builder (a fresh block costs a page
    // fault per 4 KiB read into it).
    static constexpr size_t kReadBlockSize = 4096 * 1024;
    transfer::StorageArray<uint8_t> m_ReadBuffer;
    size_t m_ReadAt = 0;
    size_t m_ReadHave = 0;

    uint32_t m_TotalChecksum = 0;
    uint32_t m_ObjectCount = 0;
    uint32_t m_ByteCount = 0;
    uint32_t m_RecordCount = 0;
    uint16_t m_BuildVersion = 0;

    int m_VerifyChecksum = 1;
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
    // While the file is read back: its size (taken once, at the first record read; -1 until then) and
    // the position of the next record.
    int64_t m_ReadEnd = -1;
    int64_t m_ReadPosition = 0;
    std::vector<uint8_t> m_WriteBuffer;
    size_t m_WriteFill = 0;
    size_t m_WriteBufferSize = kDefaultWriteBufferSize;
    int32_t m_TransferTag = -1;

    int m_CompressionEnabled = 0;
    uint64_t m_CompressedBytes = 0;
    uint64_t m_ExpandedBytes = 0;
    transfer::BatchImploder m_Imploder = transfer::ImplodeBatch;
    std::unique_ptr<PlainSource> m_PlainSource;
    // Made at the first compressed sequence; reads the plain records on its workers between the caller's
    // calls, so it is stopped before anything else touches the queue or the state file.
    std::unique_ptr<transfer::CompressionPipeline> m_Pipeline;
    transfer::RecordExpander m_Expander;
};
