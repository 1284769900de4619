// Compressed records of the state transfer: consecutive records packed into batches of at most 8,192 bytes
// (a larger record alone in its batch), each batch imploded into one compressed record (type 7).
//
// Compressed record, little-endian:
//   offset 0   u32  length of the whole compressed record, this header included
//   offset 4   u16  record type 7
//   offset 6   u16  0
//   offset 8   u32  uncompressed length: bytes of the batch
//   offset 12  u32  CRC-32 of the batch (zlib's crc32; the complement of the unfinished CRC register, so that
//                   the register over the batch plus this value gives 0xFFFFFFFF)
//   offset 16  ...  imploded batch (binary literals, 1024-byte dictionary)
// The batch is one or more complete records (8-byte header and payload) back to back.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace transfer {

constexpr uint32_t kCompressedLengthOffset = 0;
constexpr uint32_t kCompressedTypeOffset = 4;
constexpr uint32_t kCompressedZeroOffset = 6;
constexpr uint32_t kCompressedRawLengthOffset = 8;
constexpr uint32_t kCompressedCrcOffset = 12;
constexpr uint32_t kCompressedHeaderSize = 16;
static_assert(kCompressedCrcOffset + 4 == kCompressedHeaderSize);

constexpr size_t kCompressedBatchLimit = 8192;
constexpr size_t kCompressedBatchBuffer = 60000;
// The largest batch a receiver expands (a single record of the channel's largest size).
constexpr uint32_t kMaxExpandedBatch = 16u * 1024 * 1024;

// Sending side: takes uncompressed records from a source and hands out compressed records.
class RecordCompressor {
  public:
    class Source {
      public:
        virtual ~Source() = default;
        // The next uncompressed record (header included); TRUE with *record null at the end; FALSE on error.
        virtual int Next(const uint8_t** record, uint32_t* length) = 0;
    };

    RecordCompressor();
    // Starts a new sequence: totals cleared, no record held.
    void Begin();
    // The next compressed record; TRUE with *record null when the sequence is exhausted (then the totals
    // are final). FALSE when the source fails or a record is malformed. *record stays valid until the next
    // call.
    int Next(Source* source, const uint8_t** record, uint32_t* length);
    uint64_t UncompressedBytes() const { return m_Uncompressed; }
    uint64_t CompressedBytes() const { return m_Compressed; }

  private:
    std::vector<uint8_t> m_Batch;
    size_t m_Fill = 0;
    std::vector<uint8_t> m_Held;  // the record that did not fit into the last batch
    bool m_HasHeld = false;
    bool m_End = false;
    std::vector<uint8_t> m_Output;
    uint64_t m_Uncompressed = 0;
    uint64_t m_Compressed = 0;
};

// Receiving side: checks and expands one compressed record into its batch of records.
class RecordExpander {
  public:
    // FALSE with *reason set when the record is malformed, does not expand to exactly its uncompressed
    // length, or fails its CRC. On success Batch() holds the records.
    int Expand(const uint8_t* record, uint32_t length, std::string* reason);
    const uint8_t* Batch() const { return m_Batch.data(); }
    size_t BatchLength() const { return m_Length; }
    uint64_t CompressedBytes() const { return m_Compressed; }
    uint64_t ExpandedBytes() const { return m_Expanded; }
    void ClearTotals() { m_Compressed = m_Expanded = 0; }

  private:
    std::vector<uint8_t> m_Batch;
    size_t m_Length = 0;
    uint64_t m_Compressed = 0;
    uint64_t m_Expanded = 0;
};

// Walks the records of an expanded batch. Next gives TRUE with the record, TRUE with null at the exact end;
// FALSE with *reason when a header announces more bytes than remain.
class BatchCursor {
  public:
    BatchCursor(const uint8_t* batch, size_t length) : m_Next(batch), m_End(batch + length) {}
    int Next(const uint8_t** record, uint32_t* length, std::string* reason);

  private:
    const uint8_t* m_Next;
    const uint8_t* m_End;
};

}  // namespace transfer
