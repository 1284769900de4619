// TransferBuilder: state files (the records of a sequence back to back) and the buffered file mode of a
// build.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <map>
#include <vector>

#include "foundation/lnq/lnq.h"
#include "foundation/transfer/state_file_secrets.h"
#include "foundation/transfer/transfer_builder.h"

using transfer::kRecordHeaderSize;

// ---- file mode ----

int TransferBuilder::OpenStateFileForWrite() {
    // Makes the next ReadRecordFromFile measure the file anew, as a size kept from an earlier file
    // would be wrong.
    m_ReadEnd = -1;
    // The mode empties an existing file and lets the same stream be read back later.
    m_File = std::fopen(m_StateFile.c_str(), "w+b");
    if (m_File == nullptr) {
        LNQTraceMessageErrno("Unable to create/open %s.", m_StateFile.c_str());
        return 0;
    }
    // A size below 100 switches buffering off: the vector stays empty, and WriteToFile then passes
    // each record straight to the stream.
    m_WriteBuffer.assign(m_WriteBufferSize >= 100 ? m_WriteBufferSize : 0, 0);
    m_WriteFill = 0;
    return 1;
}

// Returns 1 when there is nothing to write, so callers needn't check first. The fill is reset
// after a failure too, which drops these bytes instead of offering them to the file a second time.
int TransferBuilder::FlushWriteBuffer() {
    if (m_WriteFill == 0 || m_File == nullptr) return 1;
    size_t written = std::fwrite(m_WriteBuffer.data(), 1, m_WriteFill, m_File);
    if (written != m_WriteFill) {
        if (std::ferror(m_File)) {
            LNQTraceMessageErrno("Unable to WriteFile %d bytes to %s", static_cast<int>(m_WriteFill),
                                 m_StateFile.c_str());
        } else {
            LNQTraceMessage("Wrong number of bytes written to %s. Was %d, should be %d.", m_StateFile.c_str(),
                            static_cast<int>(written), static_cast<int>(m_WriteFill));
        }
        m_WriteFill = 0;
        return 0;
    }
    m_WriteFill = 0;
    return 1;
}

// Keeps records in order through three cases. With a buffer of 100 holding 60, another 40 bytes
// still fit; 50 flush it first and then become its new content; 150 flush it and go straight to
// the stream.
int TransferBuilder::WriteToFile(const uint8_t* data, size_t length) {
    if (m_File == nullptr) return 0;
    if (!m_WriteBuffer.empty() && length <= m_WriteBuffer.size() - m_WriteFill) {
        std::memcpy(m_WriteBuffer.data() + m_WriteFill, data, length);
        m_WriteFill += length;
        return 1;
    }
    if (!FlushWriteBuffer()) return 0;
    if (!m_WriteBuffer.empty() && length <= m_WriteBuffer.size()) {
        std::memcpy(m_WriteBuffer.data(), data, length);
        m_WriteFill = length;
        return 1;
    }
    if (std::fwrite(data, 1, length, m_File) != length) {
        LNQTraceMessageErrno("Unable to WriteFile %d bytes to %s", static_cast<int>(length),
                             m_StateFile.c_str());
        return 0;
    }
    return 1;
}

void TransferBuilder::CloseFile() {
    if (m_File == nullptr) return;
    // The last records may still sit in the buffer and would be missing from the file without
    // this.
    FlushWriteBuffer();
    if (std::fclose(m_File) != 0)
        LNQTraceMessage("TransferBuilder: unable to CloseHandle for %s", m_StateFile.c_str());
    // Dropped after a failed fclose too, since a stream can't be used once fclose has been called
    // on it.
    m_File = nullptr;
    m_ReadEnd = -1;
}

// Makes at least need unread bytes lie together from m_ReadAt on and returns how many there are.
// Fewer mean the end of the file or a read error, which ferror can tell apart. The buffer may be
// moved or reallocated here, so a record pointer handed out earlier no longer holds.
size_t TransferBuilder::FillReadBuffer(size_t need) {
    size_t have = m_ReadHave - m_ReadAt;
    if (have >= need) return have;
    // Moves the unread rest to the front to make room behind it: 5 unread bytes at offset 95 go to
    // offsets 0 to 4, and reading goes on at 5. From here m_ReadAt is 0, so m_ReadHave alone is
    // the unread count.
    if (m_ReadAt > 0) {
        std::memmove(m_ReadBuffer.data(), m_ReadBuffer.data() + m_ReadAt, have);
        m_ReadHave = have;
        m_ReadAt = 0;
    }
    if (m_ReadBuffer.size() < need) {
        // A block, or the whole file when it is smaller.
        size_t block = kReadBlockSize;
        if (m_ReadEnd >= 0 && static_cast<uint64_t>(m_ReadEnd) < block)
            block = static_cast<size_t>(m_ReadEnd);
        // A record larger than a block gets a buffer of its own size.
        m_ReadBuffer.resize(need > block ? need : block);
    }
    while (m_ReadHave < need) {
        // Asks for all the free space and not just the missing bytes, so that small records
        // following this one need no further read.
        size_t got =
            std::fread(m_ReadBuffer.data() + m_ReadHave, 1, m_ReadBuffer.size() - m_ReadHave, m_File);
        if (got == 0) break;
        m_ReadHave += got;
    }
    return m_ReadHave;
}

// Returns 1 with a record, 1 with a null record at the clean end of the file, and 0 on an error.
// The record points into m_ReadBuffer and holds until the next call.
int TransferBuilder::ReadRecordFromFile(const uint8_t** record, uint32_t* length) {
    *record = nullptr;
    *length = 0;
    if (m_ReadEnd < 0) {
        // The file's size and the position are taken once per reading; the records are then read in order,
        // in blocks.
        long here = std::ftell(m_File);
        // Reading starts where the stream stands now. The seeks also serve as the positioning call
        // that C requires between writing to a stream and reading from it.
        std::fseek(m_File, 0, SEEK_END);
        long end = std::ftell(m_File);
        std::fseek(m_File, here, SEEK_SET);
        if (here < 0 || end < here) {
            LNQTraceMessageErrno("Unable to ReadFile from %s.", m_StateFile.c_str());
            return 0;
        }
        m_ReadEnd = end;
        // Follows the records handed out and not the stream, which runs ahead by whole blocks.
        m_ReadPosition = here;
        m_ReadAt = m_ReadHave = 0;
    }
    size_t got = m_ReadHave - m_ReadAt;
    if (got < kRecordHeaderSize) got = FillReadBuffer(kRecordHeaderSize);
    // Ending exactly between two records is the normal end; stray bytes too few for a header are
    // an error below.
    if (got == 0 && !std::ferror(m_File)) return 1;
    if (got < kRecordHeaderSize) {
        if (std::ferror(m_File)) {
            LNQTraceMessageErrno("Unable to ReadFile from %s.", m_StateFile.c_str());
        } else {
            LNQTraceMessage("Wrong length reading header from %s. %d, not %d.", m_StateFile.c_str(),
                            static_cast<int>(got), static_cast<int>(kRecordHeaderSize));
        }
        return 0;
    }
    const uint8_t* header = m_ReadBuffer.data() + m_ReadAt;
    // Copied out now, because the refill further down may move the bytes that header points at.
    uint32_t payload = platform::LoadU32(header + transfer::kHeaderPayloadLengthOffset);
    m_ReadPosition += static_cast<int64_t>(kRecordHeaderSize);
    const int64_t left = m_ReadEnd > m_ReadPosition ? m_ReadEnd - m_ReadPosition : 0;
    // Tested before the buffer can grow to the announced length. In a 30-byte file with a record
    // starting at 10, 12 bytes follow the 8-byte header, so a payload of 13 is refused.
    if (payload > static_cast<uint64_t>(left)) {
        LNQTraceMessage("Wrong length reading header from %s. %d, not %d.", m_StateFile.c_str(),
                        static_cast<int>(left), static_cast<int>(payload));
        return 0;
    }
    const size_t whole = kRecordHeaderSize + static_cast<size_t>(payload);
    if (m_ReadHave - m_ReadAt < whole && FillReadBuffer(whole) < whole) {
        LNQTraceMessageErrno("Unable to ReadFile from %s.", m_StateFile.c_str());
        return 0;
    }
    // The bytes stay put from here, which is why the record's address is taken only after the last
    // refill.
    m_ReadPosition += payload;
    *record = m_ReadBuffer.data() + m_ReadAt;
    *length = static_cast<uint32_t>(whole);
    m_ReadAt += whole;
    return 1;
}

// ---- state files ----

int TransferBuilder::LoadFile(const char* fileName) {
    // Compression, file mode and the old queue go first, so the file's records are the queue's
    // only content. A failure further down empties the queue again, which leaves no half-read
    // state; building the objects is left to BuildObjects.
    StopCompressing();
    CloseFile();
    m_FileMode = 0;
    DiscardQueue();
    std::FILE* file = std::fopen(fileName, "rb");
    if (file == nullptr) {
        LNQTraceMessageErrno("Unable to open to %s.", fileName);
        return 0;
    }
    struct stat info {};
    uint64_t size = (::fstat(fileno(file), &info) == 0) ? static_cast<uint64_t>(info.st_size) : 0;
    uint64_t position = 0;
    int records = 0;
    int ok = 1;
    std::vector<uint8_t> record;
    std::vector<uint8_t> sealedSecrets;
    while (ok) {
        uint8_t header[kRecordHeaderSize];
        size_t got = std::fread(header, 1, sizeof(header), file);
        if (got == 0 && std::feof(file)) break;
        if (got != sizeof(header)) {
            if (std::ferror(file)) {
                LNQTraceMessageErrno("Unable to read from %s.", fileName);
            } else {
                LNQTraceMessage("Wrong length reading header from %s. %d, not %d.", fileName,
                                static_cast<int>(got), static_cast<int>(sizeof(header)));
            }
            ok = 0;
            break;
        }
        position += sizeof(header);
        uint32_t payload = platform::LoadU32(header + transfer::kHeaderPayloadLengthOffset);
        // The position already counts this header. In a 20-byte file with one header read, 12
        // bytes are left, so a payload of 13 is refused before the vector is resized.
        if (payload > size - position) {
            LNQTraceMessage("Wrong length reading header from %s. %d, not %d.", fileName,
                            static_cast<int>(size - position), static_cast<int>(payload));
            ok = 0;
            break;
        }
        record.assign(header, header + sizeof(header));
        record.resize(sizeof(header) + payload);
        // A record may be a bare header, and then there is nothing to read.
        if (payload != 0 && std::fread(record.data() + sizeof(header), 1, payload, file) != payload) {
            LNQTraceMessageErrno("Unable to read from %s.", fileName);
            ok = 0;
            break;
        }
        position += payload;
        const uint16_t type = platform::LoadU16(header + transfer::kHeaderTypeOffset);
        if (type == transfer::kStartRecord && payload == transfer::kStartPayloadSize) {
            transfer::StartRecordPayload start = transfer::DecodeStartPayload(record.data() + sizeof(header));
            LNQTraceMessage("LoadFile: byteCount=0x%x  objectCount=%d  transferVersion=0x%x  version=0x%x",
                            start.byteCount, static_cast<int>(start.objectCount), start.formatVersion,
                            start.buildVersion);
            m_BuildVersion = start.buildVersion;
            if (start.formatVersion != transfer::kTransferFormatVersion) {
                LNQTraceMessage("Transfer builder version is %d, should be %d.", start.formatVersion,
                                transfer::kTransferFormatVersion);
                ok = 0;
                break;
            }
        } else if (type == transfer::kChecksumRecord && payload == transfer::kChecksumPayloadSize) {
            LNQTraceMessage("LoadFile: read checksum = 0x%x",
                            platform::LoadU32(record.data() + sizeof(header)));
        } else if (type == transfer::kSealedSecretsRecord) {
            // The secrets of the records before it: put back once every record is read.
            sealedSecrets.assign(record.begin() + sizeof(header), record.end());
            continue;
        }
        m_Queue.Append(record.data(), record.size());
        ++records;
    }
    std::fclose(file);
    if (ok && records == 0) {
        LNQTraceMessage("No records in %s.", fileName);
        ok = 0;
    }
    if (!ok) {
        m_Queue.Clear();
        return 0;
    }
    // A failed restore is traced but doesn't fail the load: the records are then used without
    // their secrets.
    if (!sealedSecrets.empty() &&
        transfer::RestoreStateSecrets(m_Queue, sealedSecrets.data(), sealedSecrets.size()) !=
            transfer::StateSecretsResult::kRestored)
        LNQTraceMessage("The secrets in %s are damaged or sealed under another installation's key: left out.",
                        fileName);
    LNQTraceMessage("Read %d records from %s.", records, fileName);
    return 1;
}

// Feeds the queued records to the receiving side in order and stops at the first failure.
// EndReceive is called in either case, and its result is the result of the build. The queue is
// emptied whatever comes out, so a second call without new records returns 0.
int TransferBuilder::BuildObjects(uint16_t version) {
    LNQTraceMessage("TransferBuilder::BuildObjects version = %d - started", version);
    // No records: no model (a failed receive, as a state without its checksum record).
    int result = 0;
    if (!m_Queue.Empty()) {
        SetVersion(version);
        for (size_t i = 0; i < m_Queue.Count() && !HasFailed(); ++i) {
            PutRecord(m_Queue.Record(i), static_cast<uint32_t>(m_Queue.RecordLength(i)));
        }
        if (!HasFailed())
            LNQTraceMessage("TransferBuilder: estimated checksum = 0x%x", m_Receiver.RunningChecksum());
        result = EndReceive();
    }
    m_Queue.Clear();
    m_NextRecord = 0;
    LNQTraceMessage("TransferBuilder::BuildObjects version = %d - finished", version);
    return result;
}

// Writes the queue as records back to back, the form LoadFile reads, with a sealed record at the
// end when there are secrets. The queue is kept.
int TransferBuilder::WriteStateFile(const char* fileName) {
    StopCompressing();
    CloseFile();
    m_FileMode = 0;
    // The state holds the model: a new file is readable by its owner only.
    const int fd = ::open(fileName, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    std::FILE* file = fd >= 0 ? ::fdopen(fd, "wb") : nullptr;
    if (file == nullptr) {
        // Traced before the descriptor is closed, as close could change errno.
        LNQTraceMessageErrno("Unable to create/open to %s.", fileName);
        if (fd >= 0) ::close(fd);
        return 0;
    }
    std::vector<uint8_t> buffer;
    buffer.reserve(m_WriteBufferSize);
    int ok = 1;
    // Clears the buffer after a failure as well; ok then ends the record loop and fails the whole
    // write.
    auto flush = [&]() {
        if (!buffer.empty() && std::fwrite(buffer.data(), 1, buffer.size(), file) != buffer.size()) ok = 0;
        buffer.clear();
    };
    // Secret members go to the file sealed, in a last record of their own.
    std::map<size_t, std::vector<uint8_t>> withoutSecrets;
    std::vector<uint8_t> sealed;
    // The map's keys are queue indexes. A record found there is written in place of the queued one
    // at the same position, so order and number stay those of the queue.
    transfer::SealStateSecrets(m_Queue, &withoutSecrets, &sealed);
    auto put = [&](const uint8_t* record, size_t length) {
        // Earlier bytes must leave first to keep the order. With a size of 100 and 80 held, 30
        // more flush and are then held; 150 flush and bypass the buffer. With a size of 0, each
        // record takes the direct path.
        if (buffer.size() + length > m_WriteBufferSize) flush();
        if (length > m_WriteBufferSize) {
            if (ok && std::fwrite(record, 1, length, file) != length) ok = 0;
        } else {
            buffer.insert(buffer.end(), record, record + length);
        }
    };
    for (size_t i = 0; i < m_Queue.Count() && ok; ++i) {
        const auto copy = withoutSecrets.find(i);
        if (copy != withoutSecrets.end())
            put(copy->second.data(), copy->second.size());
        else
            put(m_Queue.Record(i), m_Queue.RecordLength(i));
    }
    if (ok && !sealed.empty()) put(sealed.data(), sealed.size());
    if (ok) flush();
    // fclose hands over what the stream itself still buffers, so a full disk may show only here.
    // It also closes fd, which the stream has taken over.
    if (std::fclose(file) != 0) ok = 0;
    if (!ok) {
        LNQTraceMessageErrno("Unable to write to %s.", fileName);
        return 0;
    }
    // Both figures are the queue's; the sealed record isn't part of them.
    LNQTraceMessage("Wrote %d records to %s, total length = %d bytes.", static_cast<int>(m_Queue.Count()),
                    fileName, static_cast<int>(m_Queue.TotalBytes()));
    return 1;
}
