// State-transfer records: the byte layout that the sender (TransferSender) writes and the receiver
// (TransferReceiver) reads, shared by state files, XRB pipes and the XRB state channel; the record
// checksum; and the in-memory record queue. Members inside object and static records are encoded by the
// type-code table of the object model (foundation/object/std_object_fields.h).
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "foundation/state_records/transfer_storage.h"
#include "platform/byte_order.h"

namespace transfer {

// Record header, little-endian:
//   offset 0  u32  payload length (bytes after the 8-byte header)
//   offset 4  u16  record type
//   offset 6  u16  type word (class number, class count or 0, by type)
constexpr uint32_t kRecordHeaderSize = 8;
constexpr uint32_t kHeaderPayloadLengthOffset = 0;
constexpr uint32_t kHeaderTypeOffset = 4;
constexpr uint32_t kHeaderTypeWordOffset = 6;
static_assert(kHeaderTypeWordOffset + 2 == kRecordHeaderSize);

enum RecordType : uint16_t {
    kClassRecord = 1,       // type word: class number; payload: class name with its NUL
    kObjectRecord = 2,      // type word: class number; payload: members by type code
    kStartRecord = 3,       // type word: class numbers in use; payload: StartRecordPayload
    kChecksumRecord = 4,    // type word: 0; payload: u32 total checksum
    kClassFieldRecord = 5,  // type word: class number; payload: the sender's member table
    kStaticRecord = 6,      // type word: class number; payload: static members by type code
    kCompressedRecord = 7,  // own 16-byte header (record compression)
    // State files only, never sent: type word 0; payload: the secret members' spans and their sealed bytes
    // (foundation/transfer/state_file_secrets.h).
    kSealedSecretsRecord = 8,
};

// Start record payload, little-endian:
//   offset 0  u32 number of object records
//   offset 4  u32 reserved, 0
//   offset 8  u32 byte count of the whole sequence, headers, start and checksum record included
//   offset 12 u16 build version
//   offset 14 u16 transfer format version, always 2
constexpr uint32_t kStartObjectCountOffset = 0;
constexpr uint32_t kStartReservedOffset = 4;
constexpr uint32_t kStartByteCountOffset = 8;
constexpr uint32_t kStartBuildVersionOffset = 12;
constexpr uint32_t kStartFormatVersionOffset = 14;
constexpr uint32_t kStartPayloadSize = 16;
static_assert(kStartFormatVersionOffset + 2 == kStartPayloadSize);
constexpr uint32_t kChecksumPayloadSize = 4;
constexpr uint32_t kStartRecordSize = kRecordHeaderSize + kStartPayloadSize;
constexpr uint32_t kChecksumRecordSize = kRecordHeaderSize + kChecksumPayloadSize;
static_assert(kStartRecordSize == 24);
static_assert(kChecksumRecordSize == 12);
constexpr uint16_t kTransferFormatVersion = 2;

// A reference to an object in a record: u16 class number, u32 instance number.
constexpr uint32_t kReferenceSize = 6;
static_assert(kReferenceSize == 2 + 4);
constexpr uint32_t kNullInstance = 0;
constexpr uint32_t kUnlinkedInstance = 0xFFFFFFFFu;

// Class field record entry: u32 offset (0xFFFFFFFF for a static), u32 transfer byte count,
// u16 type code, u16 offset of the name in the name area.
constexpr uint32_t kClassFieldEntrySize = 12;
constexpr uint32_t kClassFieldHeaderSize = 8;  // u32 members, u32 statics

struct RecordHeader {
    uint32_t payloadLength = 0;
    uint16_t type = 0;
    uint16_t typeWord = 0;
};

struct StartRecordPayload {
    uint32_t objectCount = 0;
    uint32_t reserved = 0;
    uint32_t byteCount = 0;
    uint16_t buildVersion = 0;
    uint16_t formatVersion = kTransferFormatVersion;
};

void EncodeRecordHeader(uint8_t* record, const RecordHeader& header);
// Reads the header of a record of `length` bytes; 0 when fewer than 8 bytes are given.
int DecodeRecordHeader(const uint8_t* record, size_t length, RecordHeader* header);

void EncodeStartPayload(uint8_t* payload, const StartRecordPayload& start);
StartRecordPayload DecodeStartPayload(const uint8_t* payload);

// Checksum of one record over all its bytes, header included: the sum modulo 2^32 of its little-endian
// u32 words; 2 or 3 remaining bytes add their next two bytes as a signed 16-bit value, and a last odd
// byte is added as a signed 8-bit value.
uint32_t RecordChecksum(const uint8_t* record, size_t length);

// Records in memory, in sequence order. Records are kept back to back in chunks of at least 1 MiB, so a
// record never moves once appended and the queue never copies what it holds when it grows. The chunks and
// the record index are working storage kept for the next queue when this one is cleared or destroyed
// (transfer_storage.h).
class RecordQueue {
  public:
    static constexpr size_t kChunkSize = 1u << 20;

    RecordQueue() = default;
    RecordQueue(const RecordQueue&) = delete;
    RecordQueue& operator=(const RecordQueue&) = delete;
    ~RecordQueue() { Clear(); }

    void Clear() {
        for (size_t i = 0; i < m_Chunks.size(); ++i) GiveStorage(m_Chunks[i].data, m_Chunks[i].size);
        m_Chunks.clear();
        m_Records.release();
        m_Total = 0;
        m_ChunkNext = nullptr;
        m_ChunkFree = 0;
    }
    void Reserve(size_t records) { m_Records.reserve(records); }
    bool Empty() const { return m_Records.empty(); }
    size_t Count() const { return m_Records.size(); }
    size_t TotalBytes() const { return m_Total; }
    const uint8_t* Record(size_t index) const { return m_Records[index].data; }
    size_t RecordLength(size_t index) const { return m_Records[index].length; }
    uint8_t* MutableRecord(size_t index) { return m_Records[index].data; }
    void Append(const uint8_t* record, size_t length) {
        uint8_t* space = Open(length);
        if (length != 0) std::memcpy(space, record, length);
        Commit(length);
    }

    // Building a record in place: Open returns room for at least `length` bytes at the end of the queue;
    // OpenMore moves the `used` bytes written so far to room for `used + more` (they stay at the returned
    // address); Commit appends the record of `length` bytes written there. Room() is what Open gave.
    uint8_t* Open(size_t length) {
        if (length > m_ChunkFree) NewChunk(length, nullptr, 0);
        return m_ChunkNext;
    }
    uint8_t* OpenMore(size_t used, size_t more) {
        NewChunk(used + more, m_ChunkNext, used);
        return m_ChunkNext;
    }
    size_t Room() const { return m_ChunkFree; }
    void Commit(size_t length) {
        m_Records.push_back({m_ChunkNext, length});
        m_ChunkNext += length;
        m_ChunkFree -= length;
        m_Total += length;
    }

  private:
    void NewChunk(size_t length, const uint8_t* keep, size_t used) {
        Block chunk{nullptr, 0};
        chunk.data =
            static_cast<uint8_t*>(TakeStorage(length > kChunkSize ? length : kChunkSize, &chunk.size));
        if (used != 0) std::memcpy(chunk.data, keep, used);
        m_Chunks.push_back(chunk);
        m_ChunkNext = chunk.data;
        m_ChunkFree = chunk.size;
    }

    struct Block {
        uint8_t* data;
        size_t size;
    };
    struct Entry {
        uint8_t* data;
        size_t length;
    };
    StorageArray<Block> m_Chunks;
    StorageArray<Entry> m_Records;
    uint8_t* m_ChunkNext = nullptr;
    size_t m_ChunkFree = 0;
    size_t m_Total = 0;
};

}  // namespace transfer
