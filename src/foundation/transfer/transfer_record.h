// State-transfer records: the byte layout shared by state files, XRB pipes and the XRB state channel,
// the record checksum, and the bounded little-endian writer and reader the TransferBuilder encodes
// members with. Plain helpers without state of their own.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "platform/byte_order.h"

namespace transfer {

// Record header, little-endian:
//   offset 0  u32  payload length (bytes after the 8-byte header)
//   offset 4  u16  record type
//   offset 6  u16  type word (class number, class count or 0, by type)
constexpr uint32_t kRecordHeaderSize = 8;

enum RecordType : uint16_t {
    kClassRecord = 1,       // type word: class number; payload: class name with its NUL
    kObjectRecord = 2,      // type word: class number; payload: members by type code
    kStartRecord = 3,       // type word: class numbers in use; payload: StartRecordPayload
    kChecksumRecord = 4,    // type word: 0; payload: u32 total checksum
    kClassFieldRecord = 5,  // type word: class number; payload: the sender's member table
    kStaticRecord = 6,      // type word: class number; payload: static members by type code
    kCompressedRecord = 7,  // own 16-byte header (record compression)
};

// Start record payload, little-endian:
//   offset 0  u32 number of object records
//   offset 4  u32 reserved, 0
//   offset 8  u32 byte count of the whole sequence, headers, start and checksum record included
//   offset 12 u16 build version
//   offset 14 u16 transfer format version, always 2
constexpr uint32_t kStartPayloadSize = 16;
constexpr uint32_t kChecksumPayloadSize = 4;
constexpr uint32_t kStartRecordSize = kRecordHeaderSize + kStartPayloadSize;
constexpr uint32_t kChecksumRecordSize = kRecordHeaderSize + kChecksumPayloadSize;
static_assert(kStartRecordSize == 24);
static_assert(kChecksumRecordSize == 12);
constexpr uint16_t kTransferFormatVersion = 2;

// A reference to an object in a record: u16 class number, u32 instance number.
constexpr uint32_t kReferenceSize = 6;
constexpr uint32_t kNullInstance = 0;
constexpr uint32_t kUnlinkedInstance = 0xFFFFFFFFu;

// Class field record entry: u32 offset (0xFFFFFFFF for a static), u32 transfer byte count,
// u16 type code, u16 offset of the name in the name area.
constexpr uint32_t kClassFieldEntrySize = 12;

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

// Appends little-endian values to a growable byte vector.
class ByteWriter {
  public:
    explicit ByteWriter(std::vector<uint8_t>* out) : m_Out(out) {}
    void PutU8(uint8_t v) { m_Out->push_back(v); }
    void PutU16(uint16_t v) {
        uint8_t b[2];
        platform::StoreU16(b, v);
        PutBytes(b, 2);
    }
    void PutU32(uint32_t v) {
        uint8_t b[4];
        platform::StoreU32(b, v);
        PutBytes(b, 4);
    }
    void PutU64(uint64_t v) {
        uint8_t b[8];
        platform::StoreU64(b, v);
        PutBytes(b, 8);
    }
    void PutBytes(const void* data, size_t n) {
        if (n == 0) return;
        const auto* p = static_cast<const uint8_t*>(data);
        m_Out->insert(m_Out->end(), p, p + n);
    }
    void PutZeros(size_t n) { m_Out->insert(m_Out->end(), n, 0); }
    void PutReference(uint16_t classNumber, uint32_t instance) {
        PutU16(classNumber);
        PutU32(instance);
    }

  private:
    std::vector<uint8_t>* m_Out;
};

// Reads little-endian values from a bounded payload. Every read checks the remaining length first;
// after the first short read the reader stays failed and yields zeros, so a caller checks Ok() once.
class ByteReader {
  public:
    ByteReader(const uint8_t* data, size_t length) : m_Data(data), m_Length(length) {}
    bool Ok() const { return m_Ok; }
    size_t Remaining() const { return m_Ok ? m_Length - m_Pos : 0; }
    size_t Position() const { return m_Pos; }
    bool Need(size_t n) {
        if (!m_Ok || n > m_Length - m_Pos) {
            m_Ok = false;
            return false;
        }
        return true;
    }
    uint8_t GetU8() { return Need(1) ? m_Data[m_Pos++] : 0; }
    uint16_t GetU16() {
        if (!Need(2)) return 0;
        uint16_t v = platform::LoadU16(m_Data + m_Pos);
        m_Pos += 2;
        return v;
    }
    uint32_t GetU32() {
        if (!Need(4)) return 0;
        uint32_t v = platform::LoadU32(m_Data + m_Pos);
        m_Pos += 4;
        return v;
    }
    uint64_t GetU64() {
        if (!Need(8)) return 0;
        uint64_t v = platform::LoadU64(m_Data + m_Pos);
        m_Pos += 8;
        return v;
    }
    // Copies n bytes out; on a short payload nothing is copied and the reader fails.
    bool GetBytes(void* out, size_t n) {
        if (!Need(n)) return false;
        if (n != 0) std::memcpy(out, m_Data + m_Pos, n);
        m_Pos += n;
        return true;
    }
    // Returns a pointer to the next n bytes and skips them; nullptr on a short payload.
    const uint8_t* Take(size_t n) {
        if (!Need(n)) return nullptr;
        const uint8_t* p = m_Data + m_Pos;
        m_Pos += n;
        return p;
    }

  private:
    const uint8_t* m_Data;
    size_t m_Length;
    size_t m_Pos = 0;
    bool m_Ok = true;
};

// Records in memory, in sequence order. Records are kept back to back in chunks of at least 1 MiB, so a
// record never moves once appended and the queue never copies what it holds when it grows.
class RecordQueue {
  public:
    static constexpr size_t kChunkSize = 1u << 20;

    void Clear() {
        m_Chunks.clear();
        m_Records.clear();
        m_Total = 0;
        m_ChunkFree = 0;
    }
    bool Empty() const { return m_Records.empty(); }
    size_t Count() const { return m_Records.size(); }
    size_t TotalBytes() const { return m_Total; }
    const uint8_t* Record(size_t index) const { return m_Records[index].data; }
    size_t RecordLength(size_t index) const { return m_Records[index].length; }
    uint8_t* MutableRecord(size_t index) { return m_Records[index].data; }
    void Append(const uint8_t* record, size_t length) {
        if (length > m_ChunkFree) {
            size_t size = length > kChunkSize ? length : kChunkSize;
            m_Chunks.emplace_back(new uint8_t[size]);
            m_ChunkNext = m_Chunks.back().get();
            m_ChunkFree = size;
        }
        if (length != 0) std::memcpy(m_ChunkNext, record, length);
        m_Records.push_back({m_ChunkNext, length});
        m_ChunkNext += length;
        m_ChunkFree -= length;
        m_Total += length;
    }

  private:
    struct Entry {
        uint8_t* data;
        size_t length;
    };
    std::vector<std::unique_ptr<uint8_t[]>> m_Chunks;
    std::vector<Entry> m_Records;
    uint8_t* m_ChunkNext = nullptr;
    size_t m_ChunkFree = 0;
    size_t m_Total = 0;
};

}  // namespace transfer
