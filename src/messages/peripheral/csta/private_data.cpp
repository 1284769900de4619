/*
 * Packs blocks into length-counted private-data areas, reads them back with bounds checks, and
 * splits or joins dotted device ids. The append functions and the reservation share one routine,
 * which takes the area's stored used length as the write position and then advances it, so that
 * one field carries the state from call to call. An area therefore needs its used length set
 * before the first append. The item reader works on area 1 of a whole image and goes through an
 * index to reach the items. The device-id functions check each part's length before they copy it,
 * and trace the refusals that concern a length.
 */
#include "messages/peripheral/csta/private_data.h"

#include <algorithm>
#include <cstring>

#include "foundation/lnq/lnq.h"
#include "messages/peripheral/csta/csta_image.h"
#include "platform/byte_order.h"

// The rounded size is handed out before the capacity checks, so a caller receives it for a refused
// append too.
int32_t AppendPrivateDataEx(uint8_t* area, const void* source, size_t length, size_t capacity,
                            size_t* roundedLength) {
    const size_t used = PrivateDataLength(area);
    const size_t rounded = RoundPrivateData(length);
    if (roundedLength != nullptr) *roundedLength = rounded;
    if (capacity < kPrivateDataHeaderSize) return -1;
    const size_t dataMax = capacity - kPrivateDataHeaderSize;
    // Written as a subtraction so that a huge length cannot wrap the sum; testing used against
    // dataMax first keeps dataMax - used from going below zero. With 2872 data bytes all used, a
    // length of 1 is refused but a length of 0 still passes.
    if (used > dataMax || length > dataMax - used) return -1;
    uint8_t* target = PrivateDataAt(area, used);
    // A null source is how a reservation arrives here: the bytes are counted but not written. The
    // copy is a memmove because the source may lie in the same area and overlap the target.
    if (length > 0 && source != nullptr && source != target) std::memmove(target, source, length);
    // the pad of a last block may not pass the area's end (area 1 holds 990 data bytes)
    platform::StoreU16(area + kPrivateDataLengthOffset,
                       static_cast<uint16_t>(std::min(used + rounded, dataMax)));
    // The old used length, not the new one: callers keep it as the block's offset, for example to
    // store it in an item index.
    return static_cast<int32_t>(used);
}

int32_t AppendPrivateData(uint8_t* area, const void* source, size_t length, size_t capacity) {
    return AppendPrivateDataEx(area, source, length, capacity, nullptr);
}

// A returned address points into the area itself, so the record is built in place. The length is
// already counted at this point, and a later append goes behind it.
uint8_t* ReservePrivateData(uint8_t* area, size_t length, size_t capacity) {
    const int32_t offset = AppendPrivateDataEx(area, nullptr, length, capacity, nullptr);
    return offset < 0 ? nullptr : PrivateDataAt(area, static_cast<size_t>(offset));
}

// The bound is the used length, pad bytes included, not the capacity. With 8 bytes used, 4 bytes
// from offset 4 can be read, but 4 from offset 5 cannot.
int ReadPrivateData(const uint8_t* area, size_t offset, void* destination, size_t length) {
    const size_t used = PrivateDataLength(area);
    if (offset > used || length > used - offset) return 0;
    std::memcpy(destination, PrivateDataAt(area, offset), length);
    return 1;
}

// The outputs are cleared before any check, so an early return never leaves an earlier call's item
// in them.
int ReadPrivateDataItems(const uint8_t* image, const PrivateDataItemsDescriptor& descriptor,
                         uint8_t* lookAheadInterflow, uint8_t* userEnteredCode, uint8_t* userToUserData) {
    if (lookAheadInterflow != nullptr) std::memset(lookAheadInterflow, 0, kLookAheadInterflowItemSize);
    if (userEnteredCode != nullptr) std::memset(userEnteredCode, 0, kUserEnteredCodeItemSize);
    if (userToUserData != nullptr) std::memset(userToUserData, 0, kUserToUserDataItemSize);
    // The total length only tells whether items are present; it bounds nothing below.
    if (descriptor.totalLength <= 0) return 1;
    const uint8_t* area1 = image + kCSTAImageArea1;
    // The stored length is capped at the area's 990 data bytes, so a larger value cannot lead
    // reads out of area 1. The sums are 64-bit, so adding to an offset near the int32 limit does
    // not overflow.
    const int64_t used = std::min<int64_t>(PrivateDataLength(area1), kPrivateArea1DataMax);
    const int64_t indexOffset = descriptor.indexOffset;
    if (indexOffset < 0 || indexOffset + 12 > used) {
        LNQTraceMessage(
            "QVOLIB: ReadPrivateDataItems - item index at offset %d lies outside the %d bytes of "
            "private data - Not read",
            descriptor.indexOffset, static_cast<int>(used));
        return 0;
    }
    struct Item {
        uint8_t* out;
        size_t size;
    };
    // Index order: user-entered code, user-to-user data, look-ahead interflow.
    const Item items[3] = {{userEnteredCode, kUserEnteredCodeItemSize},
                           {userToUserData, kUserToUserDataItemSize},
                           {lookAheadInterflow, kLookAheadInterflowItemSize}};
    int result = 1;
    for (int i = 0; i < 3; ++i) {
        // The cast to int32 turns a stored 0xFFFFFFFF into -1, the mark of an absent item; any
        // other negative offset is treated as absent too.
        const int64_t offset = static_cast<int32_t>(
            platform::LoadU32(PrivateDataAt(area1, static_cast<size_t>(indexOffset + 4 * i))));
        if (offset < 0) continue;
        // Checked even when the caller passed no output for the item, so the result does not
        // depend on which outputs were asked for.
        if (offset + static_cast<int64_t>(items[i].size) > used) {
            LNQTraceMessage(
                "QVOLIB: ReadPrivateDataItems - item %d at offset %d lies outside the %d bytes of "
                "private data - Not read",
                i, static_cast<int>(offset), static_cast<int>(used));
            // One bad entry does not end the loop: the remaining items are still copied, and the
            // result stays 0.
            result = 0;
            continue;
        }
        if (items[i].out != nullptr)
            std::memcpy(items[i].out, PrivateDataAt(area1, static_cast<size_t>(offset)), items[i].size);
    }
    return result;
}

// Source and destination may be the same block, since each field is moved with memmove. Bytes
// between a text's NUL and the 41st byte keep their old contents.
void CopyCallVariables(uint8_t* destination, const uint8_t* source) {
    for (size_t i = 0; i < kCallVariableCount; ++i) {
        uint8_t* field = destination + i * kCallVariableSize;
        if (source == nullptr) {
            field[0] = 0;
            continue;
        }
        const char* text = reinterpret_cast<const char*>(source + i * kCallVariableSize);
        const size_t length = strnlen(text, kCallVariableSize - 1);
        std::memmove(field, text, length);
        field[length] = 0;
        field[kCallVariableSize - 1] = 0;
    }
}

namespace {

// Longest texts without their NUL; an output buffer needs one byte more.
constexpr size_t kDeviceIdMax = 63;
constexpr size_t kExtensionMax = 15;
constexpr size_t kLineMax = 39;

// Checks no length itself: callers compare it with the limits above first.
void CopyPart(char* out, const char* start, size_t length) {
    if (out == nullptr) return;
    std::memcpy(out, start, length);
    out[length] = 0;
}

const char* OrNull(const char* text) {
    return text != nullptr ? text : "(NULL)";
}

}  // namespace

// Parts are written as they are accepted, so a refusal leaves the earlier ones filled. For
// "1001.22.3" the dots are found at 4 and 7, giving lengths 4, 2 and 1.
int DisassembleDeviceID(const char* deviceId, char* instrument, char* extension, char* line, char* device) {
    if (deviceId == nullptr) return -1;
    // One pass over at most 64 bytes finds the text's end and its first two dots (the ids are short: a
    // byte loop, without the library's calls).
    size_t length = 0;
    const char* first = nullptr;
    const char* second = nullptr;
    for (; length <= kDeviceIdMax && deviceId[length] != '\0'; ++length) {
        // Once the second dot is known, later dots are plain characters of the line: "1001.22.3.4"
        // has the line "3.4".
        if (deviceId[length] != '.' || second != nullptr) continue;
        (first == nullptr ? first : second) = deviceId + length;
    }
    // The scan stops after 64 characters without a NUL, so the length is counted again, up to
    // 4096, for the trace.
    if (length > kDeviceIdMax) {
        LNQTraceMessage(
            "QVOLIB: DisassembleDeviceID(%.*s,...) ERROR: fullDevIDp length of %d exceeds maximum of "
            "%d - Not disassembling",
            200, deviceId, static_cast<int>(strnlen(deviceId, 4096)), static_cast<int>(kDeviceIdMax));
        return -1;
    }
    const char* end = deviceId + length;
    const size_t instrumentLength = (first != nullptr ? first : end) - deviceId;
    if (instrumentLength > kDeviceIdMax) {
        LNQTraceMessage(
            "QVOLIB: DisassembleDeviceID(%s,...) WARNING: Instrument component length of %d exceeds "
            "maximum of %d - Not extracted",
            deviceId, static_cast<int>(instrumentLength), static_cast<int>(kDeviceIdMax));
        return -2;
    }
    CopyPart(instrument, deviceId, instrumentLength);
    // Without a dot the whole id is both instrument and device; extension and line are left
    // untouched.
    if (first == nullptr) {
        CopyPart(device, deviceId, length);
        return 0;
    }
    const char* extensionStart = first + 1;
    const size_t extensionLength = (second != nullptr ? second : end) - extensionStart;
    if (extensionLength > kExtensionMax) {
        LNQTraceMessage(
            "QVOLIB: DisassembleDeviceID(%s,...) WARNING: Extension component length of %d exceeds "
            "maximum of %d ",
            deviceId, static_cast<int>(extensionLength), static_cast<int>(kExtensionMax));
        return -3;
    }
    CopyPart(extension, extensionStart, extensionLength);
    if (second != nullptr) {
        const size_t lineLength = end - second - 1;
        if (lineLength > kLineMax) {
            LNQTraceMessage(
                "QVOLIB: DisassembleDeviceID(%s,...) WARNING: Line component length of %d exceeds "
                "maximum of %d ",
                deviceId, static_cast<int>(lineLength), static_cast<int>(kLineMax));
            return -4;
        }
        CopyPart(line, second + 1, lineLength);
    }
    // With an extension present, the device is the extension. It is written last, so a line that
    // is too long leaves it untouched.
    CopyPart(device, extensionStart, extensionLength);
    return 0;
}

// The destination is a complete, NUL-terminated id after each part, so a refusal of a later part
// leaves the shorter id standing.
int AssembleDeviceID(const char* instrument, const char* extension, const char* line, char* destination) {
    if (destination == nullptr) return -1;
    if (instrument == nullptr || instrument[0] == 0) return 0;
    const size_t instrumentLength = strnlen(instrument, 4096);
    if (instrumentLength > kDeviceIdMax) {
        LNQTraceMessage(
            "QVOLIB: AssembleDeviceID(%.200s,%.200s,%.200s) - ERROR: Instrument component length of %d "
            "exceeds maximum of %d",
            instrument, OrNull(extension), OrNull(line), static_cast<int>(instrumentLength), 64);
        return -2;
    }
    CopyPart(destination, instrument, instrumentLength);
    if (extension == nullptr || extension[0] == 0 || std::strcmp(extension, instrument) == 0) return 0;
    const size_t extensionLength = strnlen(extension, 4096);
    if (extensionLength > kExtensionMax) {
        LNQTraceMessage(
            "QVOLIB: AssembleDeviceID(%s,%.200s,%.200s) - ERROR: Extension component length of %d "
            "exceeds maximum of %d",
            instrument, extension, OrNull(line), static_cast<int>(extensionLength), 16);
        return -4;
    }
    size_t used = instrumentLength;
    // The 1 is the dot. A 60-character instrument with extension "1234" would need 65 characters
    // and is refused, although each part is within its own limit.
    if (used + 1 + extensionLength > kDeviceIdMax) {
        LNQTraceMessage("QVOLIB: AssembleDeviceID(%s,%s,%.200s) - ERROR: Can't fit component (extension)",
                        instrument, extension, OrNull(line));
        return -5;
    }
    // The dot replaces the NUL that the previous copy wrote; the next copy ends the text again.
    destination[used++] = '.';
    CopyPart(destination + used, extension, extensionLength);
    used += extensionLength;
    if (line == nullptr || line[0] == 0) return 0;
    const size_t lineLength = strnlen(line, 4096);
    if (lineLength > kLineMax) {
        LNQTraceMessage(
            "QVOLIB: AssembleDeviceID(%s,%s,%.200s) - ERROR: Line component length of %d exceeds "
            "maximum of %d",
            instrument, extension, line, static_cast<int>(lineLength), 40);
        return -6;
    }
    // Sixty characters and ".2" make 62; a one-character line would bring the id to 64, one too
    // many.
    if (used + 1 + lineLength > kDeviceIdMax) {
        LNQTraceMessage("QVOLIB: AssembleDeviceID(%s,%s,%s) - ERROR: Can't fit component (line)", instrument,
                        extension, line);
        return -7;
    }
    destination[used++] = '.';
    CopyPart(destination + used, line, lineLength);
    return 0;
}
