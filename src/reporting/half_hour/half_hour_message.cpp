/*
 * Converts the decision message to and from its 12 bytes field by field, so the struct's memory
 * layout does not matter.
 */
#include "reporting/half_hour/half_hour_message.h"

#include "platform/byte_order.h"

namespace half_hour_message {

std::array<uint8_t, kSize> Encode(const SendHHBuffer& message) {
    std::array<uint8_t, kSize> bytes{};
    // Signed fields travel as their bit pattern: a bucket of -1 becomes 0xFFFFFFFF, and Read casts
    // it back.
    platform::StoreU32(bytes.data(), static_cast<uint32_t>(message.peripheralID));
    platform::StoreU32(bytes.data() + 4, message.dateTime);
    platform::StoreU32(bytes.data() + 8, static_cast<uint32_t>(message.bucket));
    return bytes;
}

bool Read(const uint8_t* cursor, const uint8_t* end, SendHHBuffer* out, Reporter& reporter) {
    // A reversed range is refused before the cast to size_t, where a negative difference would
    // pass as huge.
    if (cursor == nullptr || end < cursor || static_cast<size_t>(end - cursor) < kSize) {
        reporter.Refused("shorter than the 12-byte delayed half-hour message");
        return false;
    }
    out->peripheralID = static_cast<int32_t>(platform::LoadU32(cursor));
    out->dateTime = platform::LoadU32(cursor + 4);
    out->bucket = static_cast<int32_t>(platform::LoadU32(cursor + 8));
    return true;
}

}  // namespace half_hour_message
