// TransferBuilder: configuration, building through the sender, handing records out, finishing a receive
// and its checksum verification. State files and the file mode are in state_file.cpp.
#include "foundation/transfer/transfer_builder.h"

#include <unistd.h>

#include <cstdlib>
#include <cstring>

#include "foundation/lnq/lnq.h"
#include "platform/byte_order.h"
#include "platform/machine/temporary_file.h"

using transfer::kRecordHeaderSize;
using transfer::RecordChecksum;

TransferBuilder::TransferBuilder() : m_Receiver(this) {}

// Compression stops first because its workers pull records through this builder's queue and file.
// The file is closed before it is removed, and only a file that SetStateFile made itself is
// removed, not one the caller named.
TransferBuilder::~TransferBuilder() {
    StopCompressing();
    CloseFile();
    if (m_TemporaryFile && !m_PreserveStateFiles && !m_StateFile.empty()) {
        LNQTraceMessage("TransferBuilder: DeleteFile: %s", m_StateFile.c_str());
        if (!platform::RemoveTemporaryFile(m_StateFile)) {
            LNQTraceMessageErrno("TransferBuilder: Unable to DeleteFile %s", m_StateFile.c_str());
        }
    }
}

// ---- configuration ----

int TransferBuilder::SetStateFile(const char* fileName) {
    // Records compressed ahead come from the old source, so the workers must stop before the file
    // is closed and the name changes.
    StopCompressing();
    CloseFile();
    m_FileMode = 1;
    if (fileName != nullptr && fileName[0] != '\0') {
        m_StateFile = fileName;
        m_TemporaryFile = 0;
        return 1;
    }
    // Owned by the process until the builder removes it, so that a process that ends while the state is
    // still sent from it does not leave it behind; a file kept on purpose outlives the process.
    std::string name = platform::MakeTemporaryFile("trb");
    if (name.empty()) return 0;
    m_StateFile = name;
    m_TemporaryFile = 1;
    // Covers the case where preserving was switched on before the file existed;
    // SetPreserveStateFiles handles the opposite order.
    if (m_PreserveStateFiles) platform::KeepTemporaryFile(m_StateFile);
    return 1;
}

// The source replaces the state file only for reading records back in file mode, when
// GetFirstPlainRecord opens it. Null or an empty name returns to the state file.
void TransferBuilder::SetSourceFile(const char* fileName) {
    StopCompressing();
    m_SourceFile = fileName != nullptr ? fileName : "";
    LNQTraceMessage("TransferBuilder: ATTENTION: source of state transfer is set to file [%s]",
                    m_SourceFile.c_str());
}

// The setting is held twice, here for VerifyChecksum and in the receiver's options, and both have
// to change together.
void TransferBuilder::SetVerifyChecksum(int on) {
    m_VerifyChecksum = on ? 1 : 0;
    m_Receiver.GetOptions().verifyChecksum = m_VerifyChecksum;
    if (!on) LNQTraceMessage("TransferBuilder: checksum verification is OFF");
}

void TransferBuilder::SetVerifyTransferComplete(int on) {
    m_Receiver.GetOptions().verifyTransferComplete = on ? 1 : 0;
    if (on) LNQTraceMessage("TransferBuilder: ATTENTION: TransferComplete semantics verification is ON!");
}

void TransferBuilder::SetExitOnChecksumFail(int on) {
    m_ExitOnChecksumFail = on ? 1 : 0;
    LNQTraceMessage("TransferBuilder: %s on transfer checksum failure", on ? "exit" : "continue");
}

// One switch sets two things: temporary state files are kept, and a checksum failure dumps the
// state. Switching it off again lets the destructor remove the temporary file.
void TransferBuilder::SetPreserveStateFiles(int on) {
    m_PreserveStateFiles = on ? 1 : 0;
    m_DumpOnChecksumFail = on ? 1 : 0;
    if (on && m_TemporaryFile && !m_StateFile.empty()) platform::KeepTemporaryFile(m_StateFile);
    if (on) {
        LNQTraceMessage("TransferBuilder: set to preserve state transfer temp files");
        LNQTraceMessage("TransferBuilder: dump state on transfer checksum failure");
    }
}

// Null clears the name, after which the dump methods make a temporary name of their own.
void TransferBuilder::SetDumpFile(const char* fileName) {
    m_DumpFile = fileName != nullptr ? fileName : "";
}

// The builder's copy decides how EndReceive reports a result of -1; the receiver gets the same
// value in its options.
void TransferBuilder::SetContinueOnChecksumFail(int on) {
    m_ContinueOnChecksumFail = on ? 1 : 0;
    m_Receiver.GetOptions().continueOnChecksumFail = m_ContinueOnChecksumFail;
    if (on) LNQTraceMessage("TransferBuilder: ATTENTION: a state whose checksum does not match is accepted");
}

// Also called by PutRecord when the first compressed record arrives, so the byte counts that
// EndReceive reports start from zero.
int TransferBuilder::EnableCompression() {
    StopCompressing();
    m_CompressionEnabled = 1;
    m_CompressedBytes = 0;
    m_ExpandedBytes = 0;
    return 1;
}

// ---- building ----

int TransferBuilder::BuildState(uint16_t version) {
    return Build(version, true);
}

int TransferBuilder::BuildStateTagged(uint16_t version, int32_t tag) {
    m_TransferTag = tag;
    return BuildState(version);
}

// Builds without queue or file output, yet Build still discards the current queue and resets the
// totals. Callers that must keep a built state therefore run this on a temporary builder, as
// GetChecksum and VerifyChecksum do.
uint32_t TransferBuilder::ComputeChecksum(uint16_t version) {
    Build(version, false);
    return m_TotalChecksum;
}

uint32_t TransferBuilder::ComputeChecksum(uint16_t version, transfer::RecordQueue* records) {
    Build(version, false, records);
    return m_TotalChecksum;
}

// Zero means nothing was built here, and the version of a received state is used instead.
uint16_t TransferBuilder::ChecksumVersion() const {
    return m_BuildVersion != 0 ? m_BuildVersion : m_Receiver.GetBuildVersion();
}

// Takes the cheapest source there is: the total of a finished file build, then the sum over the
// queued records, and last a fresh computation over the live objects. Without any version to build
// at, the result is 0.
uint32_t TransferBuilder::GetChecksum() {
    if (m_FileMode && m_RecordCount != 0) return m_TotalChecksum;
    if (!m_Queue.Empty()) {
        uint32_t sum = 0;
        for (size_t i = 0; i < m_Queue.Count(); ++i) {
            const uint8_t* record = m_Queue.Record(i);
            // The checksum record is left out of the sum, so a queue gives the same value with or
            // without it.
            if (platform::LoadU16(record + transfer::kHeaderTypeOffset) == transfer::kChecksumRecord)
                continue;
            sum += RecordChecksum(record, m_Queue.RecordLength(i));
        }
        return sum;
    }
    uint16_t version = ChecksumVersion() != 0 ? ChecksumVersion() : m_Receiver.GetVersion();
    if (version == 0) return 0;
    // A separate builder keeps this one's totals and build version as they are.
    TransferBuilder temp;
    return temp.ComputeChecksum(version);
}

void TransferBuilder::DiscardQueue() {
    if (!m_Queue.Empty()) LNQTraceMessage("TransferBuilder: discarding current recordQueue");
    m_Queue.Clear();
    m_NextRecord = 0;
}

// Each record of a file build goes through the write buffer.
class TransferBuilder::FileOutput : public TransferSender::Output {
  public:
    explicit FileOutput(TransferBuilder* builder) : m_Builder(builder) {}
    int Write(const uint8_t* record, size_t length) override {
        return m_Builder->WriteToFile(record, length);
    }

  private:
    TransferBuilder* m_Builder;
};

// Shared by state builds and pure checksum runs. Earlier compression, queue and file are dropped
// first, in that order, because the workers may still be reading from the other two. A failed
// build returns 0 and can leave partial totals or records behind.
int TransferBuilder::Build(uint16_t version, bool output, transfer::RecordQueue* checksumCopy) {
    StopCompressing();
    DiscardQueue();
    CloseFile();
    m_TotalChecksum = m_ByteCount = m_ObjectCount = m_RecordCount = 0;
    m_BuildVersion = version;
    const bool fileMode = m_FileMode != 0;
    if (fileMode && output && !OpenStateFileForWrite()) return 0;
    TransferSender sender;
    if (!output) sender.KeepChecksumRecords(checksumCopy);
    FileOutput file(this);
    // At most one destination is set: the queue in memory mode, the file in file mode, and neither
    // when only the checksum is wanted. The file mode itself is passed on in all three cases.
    int ok = sender.Build(version, output && !fileMode ? &m_Queue : nullptr,
                          output && fileMode ? &file : nullptr, fileMode);
    m_TotalChecksum = sender.TotalChecksum();
    m_ObjectCount = sender.ObjectCount();
    m_ByteCount = sender.ByteCount();
    m_RecordCount = sender.RecordCount();
    if (!ok) return 0;
    if (output && fileMode) {
        // The final start record is available only once the sender has finished, so the one at the
        // head of the file is replaced afterwards.
        if (!RewriteStartRecord(sender.FinalStartRecord())) return 0;
        if (!m_TemporaryFile) {
            LNQTraceMessage("TransferBuilder: wrote %d records to %s, total length = %d bytes.",
                            static_cast<int>(m_RecordCount), m_StateFile.c_str(),
                            static_cast<int>(m_ByteCount));
        }
    }
    return 1;
}

// Overwrites the first kStartRecordSize bytes of the file in place and leaves what follows alone.
// Any failed step returns 0, which makes the whole build fail.
int TransferBuilder::RewriteStartRecord(const uint8_t* start) {
    // Buffered records must reach the file first, or the read at position 0 could find nothing and
    // a later flush would land in the wrong place.
    if (!FlushWriteBuffer()) return 0;
    if (std::fseek(m_File, 0, SEEK_SET) != 0) {
        LNQTraceMessageErrno("Unable to SetFilePointer to position 0 in %s", m_StateFile.c_str());
        return 0;
    }
    uint8_t header[kRecordHeaderSize];
    // Reading a header back proves that the file is readable and holds at least that many bytes;
    // the contents are not compared.
    size_t got = std::fread(header, 1, sizeof(header), m_File);
    if (got != sizeof(header)) {
        if (std::ferror(m_File)) {
            LNQTraceMessageErrno("Unable to ReadFile to verify start header in %s", m_StateFile.c_str());
        } else {
            LNQTraceMessage("Wrong number of bytes read checking header of %s. Was %d, should be %d.",
                            m_StateFile.c_str(), static_cast<int>(got), static_cast<int>(sizeof(header)));
        }
        return 0;
    }
    // The seek returns to the start, and standard C also demands one between reading and writing
    // the same stream. The flush brings out a write error here rather than later.
    if (std::fseek(m_File, 0, SEEK_SET) != 0 ||
        std::fwrite(start, 1, transfer::kStartRecordSize, m_File) != transfer::kStartRecordSize ||
        std::fflush(m_File) != 0) {
        LNQTraceMessageErrno("Unable to WriteFile %d bytes rewriting header to %s",
                             static_cast<int>(transfer::kStartRecordSize), m_StateFile.c_str());
        return 0;
    }
    // Leaves the position behind the last record instead of just after the start record.
    std::fseek(m_File, 0, SEEK_END);
    m_ReadEnd = -1;
    LNQTraceMessage("TransferBuilder: start record re-written.");
    return 1;
}

// ---- records out ----

// The uncompressed sequence as the compressor's source (called by the compressing workers, one at a time).
class TransferBuilder::PlainSource : public transfer::RecordSource {
  public:
    explicit PlainSource(TransferBuilder* builder) : m_Builder(builder) {}
    int Next(const uint8_t** record, uint32_t* length) override {
        if (m_First) {
            m_First = false;
            return m_Builder->GetFirstPlainRecord(record, length);
        }
        // After the first record, file mode tries the buffered records before reading the file,
        // the same order that GetNextRecord uses without compression.
        if (m_Builder->m_FileMode && m_Builder->TakeBufferedRecord(record, length)) return 1;
        return m_Builder->GetNextPlainRecord(record, length);
    }

  private:
    TransferBuilder* m_Builder;
    bool m_First = true;
};

// The pipeline receives the imploder when it is constructed, so the old one is dropped and
// StartCompressing makes another with the new function.
void TransferBuilder::SetBatchImploder(transfer::BatchImploder implode) {
    StopCompressing();
    m_Imploder = implode;
    m_Pipeline.reset();
}

void TransferBuilder::StartCompressing() {
    if (!m_Pipeline) {
        m_Pipeline = std::make_unique<transfer::CompressionPipeline>(
            transfer::CompressionPipeline::kDefaultWorkers, transfer::CompressionPipeline::kDefaultAhead,
            m_Imploder);
    }
    // The workers must have stopped before the next line destroys the source they call. The new
    // source starts at the first record again, so compression always covers the whole sequence.
    m_Pipeline->Stop();
    m_PlainSource = std::make_unique<PlainSource>(this);
    m_Pipeline->Start(m_PlainSource.get());
}

// Lets compression begin before the first record is asked for; GetFirstRecord then takes over this
// run if it is still fresh. Returns 0 when compression is off.
int TransferBuilder::CompressAhead() {
    if (!m_CompressionEnabled) return 0;
    StartCompressing();
    return 1;
}

// A return of 1 with a null record marks the end of the sequence, while 0 means failure. A failure
// on the first record without an implode error is not traced here.
int TransferBuilder::NextCompressedRecord(const uint8_t** record, uint32_t* length, bool first) {
    int implodeError = 0;
    const int ok = m_Pipeline->Next(record, length, &implodeError);
    if (!ok) {
        if (implodeError != 0) {
            LNQTraceMessage("TransferBuilder: implode returned error %d", implodeError);
        } else if (!first) {
            LNQTraceMessage("TransferBuilder: a record could not be compressed.");
        }
        return 0;
    }
    if (*record == nullptr) {
        LNQTraceMessage("Compressed %d bytes into %d.", static_cast<int>(m_Pipeline->UncompressedBytes()),
                        static_cast<int>(m_Pipeline->CompressedBytes()));
    }
    return 1;
}

int TransferBuilder::GetFirstRecord(const uint8_t** record, uint32_t* length) {
    if (!m_CompressionEnabled) return GetFirstPlainRecord(record, length);
    // The sequence compressed ahead is taken as it stands; otherwise compressing starts here.
    if (!m_Pipeline || !m_Pipeline->Fresh()) StartCompressing();
    return NextCompressedRecord(record, length, true);
}

int TransferBuilder::GetNextRecord(const uint8_t** record, uint32_t* length) {
    if (!m_CompressionEnabled) {
        if (m_FileMode && TakeBufferedRecord(record, length)) return 1;
        return GetNextPlainRecord(record, length);
    }
    // No pipeline means that neither GetFirstRecord nor CompressAhead has started one, so there is
    // no sequence to continue.
    if (!m_Pipeline) {
        *record = nullptr;
        *length = 0;
        return 0;
    }
    return NextCompressedRecord(record, length, false);
}

// Plain records go straight to the receiver, and a compressed one is expanded and its inner
// records are put one by one. The length is tested before the type is read, so a record shorter
// than a header is left for the receiver to judge.
int TransferBuilder::PutRecord(const uint8_t* record, uint32_t length) {
    if (m_Receiver.HasFailed()) return 0;
    if (length < kRecordHeaderSize ||
        platform::LoadU16(record + transfer::kHeaderTypeOffset) != transfer::kCompressedRecord)
        return m_Receiver.PutRecord(record, length);
    // The sending side decides on compression; the first compressed record switches this side
    // over.
    if (!m_CompressionEnabled) EnableCompression();
    std::string reason;
    if (!m_Expander.Expand(record, length, &reason)) return m_Receiver.RefuseReceive(reason.c_str());
    m_CompressedBytes += length;
    m_ExpandedBytes += m_Expander.BatchLength();
    // The cursor walks the expander's own batch, so nothing may expand another record until the
    // loop is done.
    transfer::BatchCursor cursor(m_Expander.Batch(), m_Expander.BatchLength());
    for (;;) {
        const uint8_t* inner = nullptr;
        uint32_t innerLength = 0;
        if (!cursor.Next(&inner, &innerLength, &reason)) return m_Receiver.RefuseReceive(reason.c_str());
        // A null inner record is the regular end of the batch, reached after the receiver has
        // accepted each one before it.
        if (inner == nullptr) return 1;
        // Inner records bypass the type check above, so a compressed record nested in a batch is
        // not expanded a second time.
        if (!m_Receiver.PutRecord(inner, innerLength)) return 0;
    }
}

int TransferBuilder::GetFirstPlainRecord(const uint8_t** record, uint32_t* length) {
    *record = nullptr;
    *length = 0;
    // In memory mode starting over is just a matter of resetting the index, so the same queue can
    // be handed out repeatedly.
    if (!m_FileMode) {
        m_NextRecord = 0;
        return GetNextPlainRecord(record, length);
    }
    CloseFile();
    const std::string* name = &m_StateFile;
    // A source file that cannot be opened is passed over without a message and the state file is
    // read instead. The name follows whichever file is in use, so that the trace below names the
    // right one.
    if (!m_SourceFile.empty()) {
        std::FILE* source = std::fopen(m_SourceFile.c_str(), "rb");
        if (source != nullptr) {
            m_File = source;
            name = &m_SourceFile;
        }
    }
    if (m_File == nullptr) m_File = std::fopen(name->c_str(), "rb");
    if (m_File == nullptr) {
        LNQTraceMessageErrno("Unable to CreateFile to %s to reread.", name->c_str());
        return 0;
    }
    return ReadRecordFromFile(record, length);
}

// In file mode the result is 0 until GetFirstPlainRecord has opened a file.
int TransferBuilder::GetNextPlainRecord(const uint8_t** record, uint32_t* length) {
    *record = nullptr;
    *length = 0;
    if (m_FileMode) return m_File != nullptr ? ReadRecordFromFile(record, length) : 0;
    // The end is a success with a null record: with three queued records, the fourth call returns
    // 1 and leaves the length at 0.
    if (m_NextRecord >= m_Queue.Count()) return 1;
    *record = m_Queue.Record(m_NextRecord);
    *length = static_cast<uint32_t>(m_Queue.RecordLength(m_NextRecord));
    ++m_NextRecord;
    return 1;
}

// ---- finishing a receive ----

int TransferBuilder::EndReceive() {
    if (m_CompressionEnabled) {
        LNQTraceMessage("TransferBuilder: Expanded %d bytes into %d.", static_cast<int>(m_CompressedBytes),
                        static_cast<int>(m_ExpandedBytes));
    }
    const int result = m_Receiver.Finish();
    // The receiver's -1 is turned into 1 or 0 by the continue setting, so callers do not see it;
    // other results pass through unchanged.
    if (result == -1) return m_ContinueOnChecksumFail ? 1 : 0;
    return result;
}

// Rebuilds the state from the live objects at the given version and compares its checksum with the
// expected one. The work is done on a temporary builder, so this builder's queue and totals
// survive. With verification off, the answer is 1 without any computation.
int TransferBuilder::VerifyChecksum(uint32_t expected, uint16_t buildVersion) {
    if (!m_VerifyChecksum) {
        LNQTraceMessage("TransferBuilder: verify transfer checksum is OFF");
        return 1;
    }
    LNQTraceMessage("TransferBuilder: calculating state transfer final checksum ...");
    TransferBuilder temp;
    const uint32_t obtained = temp.ComputeChecksum(buildVersion);
    if (obtained == expected) {
        LNQTraceMessage("TransferBuilder: checksum match: 0x%x (transfer successful)", obtained);
        return 1;
    }
    ChecksumFailed(expected, obtained);
    return 0;
}

// The dump is written before the failure message is raised, so the file is there whatever that
// message leads to.
void TransferBuilder::ChecksumFailed(uint32_t expected, uint32_t obtained) {
    LNQTraceMessage("TransferBuilder: checksum : expected=0x%x obtained=0x%x (FAILED)", expected, obtained);
    if (m_DumpOnChecksumFail) {
        // A kept state file: written from the queue, so that its secrets are sealed.
        const std::string name = m_DumpFile.empty() ? platform::MakeTemporaryFile("trb") : m_DumpFile;
        if (!name.empty()) {
            // Only a generated name is marked as kept, because temporary files are otherwise
            // removed with the process.
            if (m_DumpFile.empty()) platform::KeepTemporaryFile(name);
            LNQTraceMessage("TransferBuilder: (on checksum fail): state dump to file: %s", name.c_str());
            // A fresh builder is not in file mode, so BuildState fills its queue, from which
            // WriteStateFile then writes.
            TransferBuilder dump;
            dump.BuildState(m_Receiver.GetBuildVersion());
            dump.WriteStateFile(name.c_str());
        }
    }
    if (m_ExitOnChecksumFail) {
        LNQFailMessage("TransferBuilder: checksum : expected=0x%x obtained=0x%x (FAILED)", expected,
                       obtained);
    }
}

void TransferBuilder::DumpBeforeTransferComplete(uint16_t buildVersion) {
    TransferBuilder dump;
    dump.SetPreserveStateFiles(1);
    // Without a dump file of its own, a new file of a unique name: never one that already stands in the
    // temporary directory, which anyone may have put there.
    std::string name;
    if (m_DumpFile.empty()) {
        name = platform::MakeTemporaryFile("trb", ".BeforeTransferComplete");
        if (name.empty()) return;
        platform::KeepTemporaryFile(name);
    } else {
        // The suffix keeps this dump apart from the one ChecksumFailed writes: with a dump file
        // named state.dmp, this one becomes state.dmp.BeforeTransferComplete and both survive.
        name = m_DumpFile + ".BeforeTransferComplete";
    }
    // A kept state file: written from the queue, so that its secrets are sealed.
    if (dump.BuildState(buildVersion)) dump.WriteStateFile(name.c_str());
}
