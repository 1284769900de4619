/*
 * Turns a stream of uncompressed records into compressed ones and back. On the sending side, whole
 * records are joined into a batch, which is imploded behind a 16-byte header. On the receiving
 * side, the header is checked, the batch is exploded and verified by length and CRC, and a cursor
 * then splits it into records again. The packer carries a held record and an end flag from one
 * call to the next, so Begin must precede each new sequence.
 */
#include "foundation/state_records/record_compression.h"

#include <cstdio>
#include <cstring>

#include "foundation/compress/dcl_codec.h"
#include "foundation/state_records/transfer_record.h"
#include "platform/byte_order.h"

namespace transfer {

namespace {
// Both values are passed as long long, so a format given here must use exactly two %lld; text
// beyond 159 characters is cut off.
std::string Format(const char* format, long long a, long long b) {
    char text[160];
    std::snprintf(text, sizeof text, format, a, b);
    return text;
}
}  // namespace

int BatchPacker::Fill(RecordSource* source, std::vector<uint8_t>* batch, size_t* fill) {
    *fill = 0;
    auto append = [batch, fill](const uint8_t* data, size_t n) {
        if (*fill + n > batch->size()) batch->resize(*fill + n + 1000);
        std::memcpy(batch->data() + *fill, data, n);
        *fill += n;
    };
    // The record held by the previous call goes first, which keeps the source's order. The batch
    // is then no longer empty, so the limit applies to whatever follows.
    if (m_HasHeld) {
        append(m_Held.data(), m_Held.size());
        m_HasHeld = false;
    }
    // m_End is only set in a call that leaves nothing held, so a later call skips the loop, gives
    // 0 bytes and does not ask the source again.
    while (!m_End) {
        const uint8_t* next = nullptr;
        uint32_t nextLength = 0;
        // On failure *fill may already count records appended in this call; the callers drop that
        // partial batch.
        if (!source->Next(&next, &nextLength)) return 0;
        if (next == nullptr) {
            m_End = true;
            break;
        }
        if (nextLength < kRecordHeaderSize) return 0;
        // With 8,000 bytes packed, a record of 192 bytes still fits (8,192 in total), while one of
        // 193 is held. A record of 9,000 bytes enters an empty batch, and the next one is then
        // held, so it stays alone.
        if (*fill != 0 && *fill + nextLength > kCompressedBatchLimit) {
            m_Held.assign(next, next + nextLength);  // the source may reuse its buffer
            m_HasHeld = true;
            break;
        }
        append(next, nextLength);
    }
    return 1;
}

int ImplodeBatch(const uint8_t* data, size_t length, std::vector<uint8_t>* out) {
    return qvo::compress::Implode(data, length, out);
}

int CompressBatch(const uint8_t* batch, size_t length, std::vector<uint8_t>* out, BatchImploder implode) {
    // Leaves room for the header, since the imploder appends behind it; this also cuts off a
    // record left from an earlier batch.
    out->resize(kCompressedHeaderSize);
    const int result = implode(batch, length, out);
    if (result != qvo::compress::kDclOk) {
        out->clear();
        return result;
    }
    // The pointer is taken only now because the imploder's appending may have moved the buffer.
    // The stored length includes the header: 5,000 imploded bytes give 5,016.
    uint8_t* h = out->data();
    platform::StoreU32(h + kCompressedLengthOffset, static_cast<uint32_t>(out->size()));
    platform::StoreU16(h + kCompressedTypeOffset, kCompressedRecord);
    platform::StoreU16(h + kCompressedZeroOffset, 0);
    platform::StoreU32(h + kCompressedRawLengthOffset, static_cast<uint32_t>(length));
    platform::StoreU32(h + kCompressedCrcOffset, qvo::compress::Crc32(batch, length));
    return 0;
}

RecordCompressor::RecordCompressor() {
    m_Batch.resize(kCompressedBatchBuffer);
    m_Output.reserve(10000);
}

void RecordCompressor::Begin() {
    m_Packer.Begin();
    m_ImplodeError = 0;
    m_Uncompressed = 0;
    m_Compressed = 0;
}

int RecordCompressor::Next(Source* source, const uint8_t** record, uint32_t* length) {
    *record = nullptr;
    *length = 0;
    m_ImplodeError = 0;
    size_t fill = 0;
    if (!m_Packer.Fill(source, &m_Batch, &fill)) return 0;
    if (fill == 0) return 1;
    // The packer has already moved past this batch, so after an implode error the next call goes
    // on with the following one. A return of 0 with m_ImplodeError still 0 means that Fill failed.
    m_ImplodeError = CompressBatch(m_Batch.data(), fill, &m_Output, m_Implode);
    if (m_ImplodeError != 0) return 0;
    m_Uncompressed += fill;
    m_Compressed += m_Output.size();
    *record = m_Output.data();
    *length = static_cast<uint32_t>(m_Output.size());
    return 1;
}

int RecordExpander::Expand(const uint8_t* record, uint32_t length, std::string* reason) {
    // Cleared first, so that BatchLength() is 0 after a failed call even if the buffer was partly
    // overwritten.
    m_Length = 0;
    if (length < kCompressedHeaderSize) {
        *reason =
            Format("TransferBuilder: compressed record of %lld bytes is shorter than its header (%lld).",
                   length, kCompressedHeaderSize);
        return 0;
    }
    if (platform::LoadU16(record + kCompressedTypeOffset) != kCompressedRecord) {
        *reason = Format("TransferBuilder: record of type %lld is not a compressed record (%lld).",
                         platform::LoadU16(record + kCompressedTypeOffset), kCompressedRecord);
        return 0;
    }
    const uint32_t raw = platform::LoadU32(record + kCompressedRawLengthOffset);
    // Checked before the buffer is sized, because the announced length decides the allocation
    // below.
    if (raw > kMaxExpandedBatch) {
        *reason = Format("TransferBuilder: compressed record announces %lld bytes, more than %lld.", raw,
                         kMaxExpandedBatch);
        return 0;
    }
    if (m_Batch.size() < raw) m_Batch.resize(raw < kCompressedBatchBuffer ? kCompressedBatchBuffer : raw);
    // The compressed size is the record's received length minus the header; one byte more than the
    // bound lets explode report output beyond the announced length.
    if (m_Batch.size() < static_cast<size_t>(raw) + 1) m_Batch.resize(static_cast<size_t>(raw) + 1);
    size_t written = 0;
    const int result = qvo::compress::Explode(record + kCompressedHeaderSize, length - kCompressedHeaderSize,
                                              m_Batch.data(), static_cast<size_t>(raw) + 1, &written);
    // With 100 bytes announced, explode gets room for 101, so a batch that yields 101 is refused
    // here. This comes before the general error check to give an overrun its own message.
    if (result == qvo::compress::kDclTooMuchOutput || written > raw) {
        *reason = Format("TransferBuilder: explode produced too much data. %lld returned, buffer = %lld",
                         static_cast<long long>(written), raw);
        return 0;
    }
    if (result != qvo::compress::kDclOk) {
        char text[160];
        std::snprintf(text, sizeof text, "TransferBuilder: explode returned error %d (%s)", result,
                      qvo::compress::DclResultText(result));
        *reason = text;
        return 0;
    }
    if (written != raw) {
        *reason = Format("TransferBuilder: explode produced %lld bytes, %lld announced.",
                         static_cast<long long>(written), raw);
        return 0;
    }
    const uint32_t computed = qvo::compress::Crc32(m_Batch.data(), written);
    const uint32_t stored = platform::LoadU32(record + kCompressedCrcOffset);
    if (computed != stored) {
        char text[120];
        std::snprintf(text, sizeof text,
                      "TransferBuilder: exploded buffer had wrong crc. Was %08X, should be %08X", computed,
                      stored);
        *reason = text;
        return 0;
    }
    m_Length = written;
    m_Compressed += length;
    m_Expanded += written;
    return 1;
}

int BatchCursor::Next(const uint8_t** record, uint32_t* length, std::string* reason) {
    *record = nullptr;
    *length = 0;
    if (m_Next == m_End) return 1;
    const size_t left = static_cast<size_t>(m_End - m_Next);
    // With fewer than 8 bytes left the length field cannot be read, so needed becomes 8 and the
    // check below fails. With 28 left and a payload of 20, the record ends exactly at m_End and
    // the next call reports the end.
    const size_t needed =
        left < kRecordHeaderSize
            ? kRecordHeaderSize
            : kRecordHeaderSize + static_cast<size_t>(platform::LoadU32(m_Next + kHeaderPayloadLengthOffset));
    if (needed > left) {
        *reason = Format("TransferBuilder: explode buffering error. %lld bytes needed, %lld left",
                         static_cast<long long>(needed), static_cast<long long>(left));
        return 0;
    }
    *record = m_Next;
    *length = static_cast<uint32_t>(needed);
    m_Next += needed;
    return 1;
}

}  // namespace transfer
