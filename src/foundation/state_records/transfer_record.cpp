/*
 * Converts record headers and start payloads between structs and their byte layout, and computes a
 * record's checksum. Fields are stored and loaded one by one at their offsets, so struct padding
 * never reaches the bytes. No state is kept between calls. Only the header decoder checks its
 * input; the other encoders and decoders rely on the caller for 8 or 16 accessible bytes.
 */
#include "foundation/state_records/transfer_record.h"

namespace transfer {

void EncodeRecordHeader(uint8_t* record, const RecordHeader& header) {
    platform::StoreU32(record + kHeaderPayloadLengthOffset, header.payloadLength);
    platform::StoreU16(record + kHeaderTypeOffset, header.type);
    platform::StoreU16(record + kHeaderTypeWordOffset, header.typeWord);
}

int DecodeRecordHeader(const uint8_t* record, size_t length, RecordHeader* header) {
    // On failure *header is left unchanged. The payload length is not compared with length, so
    // that check is up to the caller.
    if (record == nullptr || length < kRecordHeaderSize) return 0;
    header->payloadLength = platform::LoadU32(record + kHeaderPayloadLengthOffset);
    header->type = platform::LoadU16(record + kHeaderTypeOffset);
    header->typeWord = platform::LoadU16(record + kHeaderTypeWordOffset);
    return 1;
}

void EncodeStartPayload(uint8_t* payload, const StartRecordPayload& start) {
    platform::StoreU32(payload + kStartObjectCountOffset, start.objectCount);
    platform::StoreU32(payload + kStartReservedOffset, start.reserved);
    platform::StoreU32(payload + kStartByteCountOffset, start.byteCount);
    platform::StoreU16(payload + kStartBuildVersionOffset, start.buildVersion);
    platform::StoreU16(payload + kStartFormatVersionOffset, start.formatVersion);
}

StartRecordPayload DecodeStartPayload(const uint8_t* payload) {
    StartRecordPayload start;
    start.objectCount = platform::LoadU32(payload + kStartObjectCountOffset);
    start.reserved = platform::LoadU32(payload + kStartReservedOffset);
    start.byteCount = platform::LoadU32(payload + kStartByteCountOffset);
    start.buildVersion = platform::LoadU16(payload + kStartBuildVersionOffset);
    start.formatVersion = platform::LoadU16(payload + kStartFormatVersionOffset);
    return start;
}

uint32_t RecordChecksum(const uint8_t* record, size_t length) {
    uint32_t sum = 0;
    size_t i = 0;
    for (; i + 4 <= length; i += 4) sum += platform::LoadU32(record + i);
    size_t rest = length - i;
    if (rest >= 2) {
        // Sign extension matters: the bytes FE FF load as 0xFFFE, which is -2, and add 0xFFFFFFFE,
        // lowering the sum by 2. A 7-byte input adds one word, one such pair and one single byte.
        sum +=
            static_cast<uint32_t>(static_cast<int32_t>(static_cast<int16_t>(platform::LoadU16(record + i))));
        i += 2;
        rest -= 2;
    }
    if (rest == 1) sum += static_cast<uint32_t>(static_cast<int32_t>(static_cast<int8_t>(record[i])));
    return sum;
}

}  // namespace transfer
