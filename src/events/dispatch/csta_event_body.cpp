/*
 * Writes connections, extended devices and 32-bit words at given offsets of a CSTA image's fixed
 * part, and finds the connection list whose entries lie in area 2. ReadConnectionList checks count
 * and offset against area 2's used length once; Connection and Device then index the entries with
 * no check of their own, so an index must lie in 0 to count - 1. The list points into area 2,
 * which must outlive it.
 */
#include "events/dispatch/csta_event_body.h"

#include <algorithm>
#include <cstring>

#include "messages/peripheral/csta/private_data.h"
#include "platform/byte_order.h"

void WriteBodyConnection(CSTAImage& image, size_t offset, const CSTAConnectionRecord& connection) {
    WriteConnectionRecord(connection, image.Fixed() + offset);
}

void WriteBodyDevice(CSTAImage& image, size_t offset, const CSTAExtendedDevice& device) {
    uint8_t* at = image.Fixed() + offset;
    // Cleared first so that a shorter id leaves no old bytes behind it; an id of the full field
    // width is stored without a terminator.
    std::memset(at, 0, kDeviceIDFieldSize);
    std::memcpy(at, device.deviceID, strnlen(device.deviceID, kDeviceIDFieldSize));
    platform::StoreU32(at + 64, static_cast<uint32_t>(device.deviceIDType));
    platform::StoreU32(at + 68, static_cast<uint32_t>(device.deviceIDStatus));
}

void WriteBodyInt32(CSTAImage& image, size_t offset, int32_t value) {
    platform::StoreU32(image.Fixed() + offset, static_cast<uint32_t>(value));
}

CSTAConnectionRecord ConnectionList::Connection(int32_t index) const {
    return ReadConnectionRecord(entries + static_cast<size_t>(index) * kConnectionListEntrySize);
}

CSTAExtendedDevice ConnectionList::Device(int32_t index) const {
    return ReadExtendedDevice(entries + static_cast<size_t>(index) * kConnectionListEntrySize +
                              kConnectionRecordSize);
}

bool ReadConnectionList(const CSTAImage& image, const CSTAEventBodyLayout& layout, const uint8_t* area2,
                        ConnectionList* list) {
    *list = ConnectionList{};
    if (!layout.connectionList || area2 == nullptr) return false;
    const int32_t count = ReadBodyInt32(image, ListCountOffset(layout));
    const int32_t offset = ReadBodyInt32(image, ListCountOffset(layout) + 4);
    if (count < 0 || offset < 0) return false;
    const uint64_t used = std::min<uint64_t>(PrivateDataLength(area2), kPrivateArea2DataMax);
    // Summed in 64 bits so that a huge count cannot wrap past the check: offset 8 with 2 entries
    // ends at 296.
    const uint64_t end =
        static_cast<uint64_t>(offset) + static_cast<uint64_t>(count) * kConnectionListEntrySize;
    if (end > used) return false;
    list->count = count;
    list->entries = PrivateDataAt(area2, static_cast<size_t>(offset));
    return true;
}
