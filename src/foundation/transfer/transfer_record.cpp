/*
 * Translates record headers and start payloads between their structs and fixed little-endian byte
 * offsets, and sums a record's bytes into its checksum. The encoders expect a buffer the caller
 * has already sized. Only DecodeRecordHeader is given a length to check, and on 0 it leaves the
 * header untouched.
 */
#include "foundation/transfer/transfer_record.h"

namespace transfer {

void EncodeRecordHeader(uint8_t* record, const RecordHeader& header) {
    platform::StoreU32(record, header.payloadLength);
    platform::StoreU16(record + 4, header.type);
    platform::StoreU16(record + 6, header.typeWord);
}

int DecodeRecordHeader(const uint8_t* record, size_t length, RecordHeader* header) {
    if (record == nullptr || length < kRecordHeaderSize) return 0;
    header->payloadLength = platform::LoadU32(record);
    header->type = platform::LoadU16(record + 4);
    header->typeWord = platform::LoadU16(record + 6);
    return 1;
}

void EncodeStartPayload(uint8_t* payload, const StartRecordPayload& start) {
    platform::StoreU32(payload, start.objectCount);
    platform::StoreU32(payload + 4, start.reserved);
    platform::StoreU32(payload + 8, start.byteCount);
    platform::StoreU16(payload + 12, start.buildVersion);
    platform::StoreU16(payload + 14, start.formatVersion);
}

StartRecordPayload DecodeStartPayload(const uint8_t* payload) {
    StartRecordPayload start;
    start.objectCount = platform::LoadU32(payload);
    start.reserved = platform::LoadU32(payload + 4);
    start.byteCount = platform::LoadU32(payload + 8);
    start.buildVersion = platform::LoadU16(payload + 12);
    start.formatVersion = platform::LoadU16(payload + 14);
    return start;
}

// Works from 4-byte words down to a signed tail. For 7 bytes, bytes 0 to 3 add one word, bytes 4
// and 5 a signed 16-bit value and byte 6 a signed 8-bit value. A last byte 0xFF therefore adds
// 0xFFFFFFFF, which lowers the sum by 1.
uint32_t RecordChecksum(const uint8_t* record, size_t length) {
    uint32_t sum = 0;
    size_t i = 0;
    for (; i + 4 <= length; i += 4) sum += platform::LoadU32(record + i);
    size_t rest = length - i;
    if (rest >= 2) {
        sum +=
            static_cast<uint32_t>(static_cast<int32_t>(static_cast<int16_t>(platform::LoadU16(record + i))));
        i += 2;
        rest -= 2;
    }
    if (rest == 1) sum += static_cast<uint32_t>(static_cast<int32_t>(static_cast<int8_t>(record[i])));
    return sum;
}

}  // namespace transfer
