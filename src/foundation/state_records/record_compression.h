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

// Where the sending side takes its uncompressed records from.
class RecordSource {
  public:
    virtual ~RecordSource() = default;
    // The next uncompressed record (header included); TRUE with *record null at the end; FALSE on error.
    virtual int Next(const uint8_t** record, uint32_t* length) = 0;
};

// Packs the records of a source into batches: a batch takes records while it is empty or the record still
// fits within kCompressedBatchLimit in total; the first record that does not fit is held for the next batch.
class BatchPacker {
  public:
    // Starts a new sequence: no record held, the source not at its end.
    void Begin() {
        m_HasHeld = false;
        m_End = false;
    }
    // Fills *batch from its start with the next batch (the buffer grows, to the record's size plus 1,000
    // bytes, only for a record larger than it) → TRUE with *fill bytes, 0 once the source is exhausted;
    // FALSE when the source fails or a record is shorter than its header.
    int Fill(RecordSource* source, std::vector<uint8_t>* batch, size_t* fill);
    // Whether the source has ended and every record is packed (the next Fill gives 0 bytes).
    bool Exhausted() const { return m_End && !m_HasHeld; }

  private:
    std::vector<uint8_t> m_Held;  // the record that did not fit into the last batch
    bool m_HasHeld = false;
    bool m_End = false;
};

// How a batch is imploded: appends the imploded bytes of [data, data + length) to *out → 0, or the
// implode error. ImplodeBatch (binary literals, 1024-byte dictionary) is the real one.
using BatchImploder = int (*)(const uint8_t* data, size_t length, std::vector<uint8_t>* out);
int ImplodeBatch(const uint8_t* data, size_t length, std::vector<uint8_t>* out);

// Makes *out the compressed record of a batch of `length` bytes (length > 0) → 0, or the imploder's error
// (then *out holds no record).
int CompressBatch(const uint8_t* batch, size_t length, std::vector<uint8_t>* out,
                  BatchImploder implode = ImplodeBatch);

// Sending side, one batch at a time on the caller's thread: takes uncompressed records from a source and
// hands out compressed records.
class RecordCompressor {
  public:
    using Source = RecordSource;

    RecordCompressor();
    // Starts a new sequence: totals cleared, no record held.
    void Begin();
    // The next compressed record; TRUE with *record null when the sequence is exhausted (then the totals
    // are final). FALSE when the source fails, a record is malformed or the batch does not implode
    // (ImplodeError then gives the imploder's error). *record stays valid until the next call.
    int Next(Source* source, const uint8_t** record, uint32_t* length);
    uint64_t UncompressedBytes() const { return m_Uncompressed; }
    uint64_t CompressedBytes() const { return m_Compressed; }
    // The imploder's error of the last call, 0 when it did not fail in implode.
    int ImplodeError() const { return m_ImplodeError; }
    void SetImploder(BatchImploder implode) { m_Implode = implode; }

  private:
    BatchPacker m_Packer;
    std::vector<uint8_t> m_Batch;
    std::vector<uint8_t> m_Output;
    BatchImploder m_Implode = ImplodeBatch;
    int m_ImplodeError = 0;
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
