// The bodies of the CSTA events that the dispatcher reads, as one table: for each unsolicited event type
// its named parts in order (connection identifiers and extended device ids, 72 bytes each), then int32
// localConnectionInfo and int32 cause. The body starts at the image's fixed part (offset 16; image offset 8
// holds the monitor cross-reference id). Layouts (fixed-part offsets):
//   54 call cleared        clearedCall@0, localConnectionInfo@72, cause@76
//   56 connection cleared  droppedConnection@0, releasingDevice@72, localConnectionInfo@144, cause@148
//   57 delivered           connection@0, alertingDevice@72, callingDevice@144, calledDevice@216,
//                          lastRedirectionDevice@288, localConnectionInfo@360, cause@364
//   64 queued              queuedConnection@0, queue@72, callingDevice@144, calledDevice@216,
//                          lastRedirectionDevice@288, int16 numberQueued@360 (two pad bytes),
//                          localConnectionInfo@364, cause@368
//   55 conferenced / 67 transferred: primaryOldCall@0, secondaryOldCall@72, device@144, device@216,
//                          int32 list count@288, int32 list offset@292 (in area 2's data; entries of 144
//                          bytes: connection, static device), localConnectionInfo@296, cause@300
//   the other call events: their parts in the order of the table in csta_event_body.cpp, then the two
//   words. A connection is {int32 call id; device id text[64]; int32 type}; a device {device id text[64];
//   int32 type; int32 status}.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "messages/peripheral/csta/csta_image.h"
#include "model/call/data/connection_id.h"
#include "platform/byte_order.h"
#include "platform/field_text.h"

enum class BodyPartKind : uint8_t { kConnection, kDevice };

struct BodyPart {
    const char* name;  // as the event trace prints it
    BodyPartKind kind;
};

inline constexpr int kMaxBodyParts = 5;

struct CSTAEventBodyLayout {
    uint16_t eventType;
    const char* traceName;  // "CSTA_DELIVERED"
    BodyPart parts[kMaxBodyParts];
    int partCount;
    bool numberQueued;    // an int16 count and two pad bytes after the parts
    bool connectionList;  // an int32 count and an int32 offset after the parts
};

// The layouts of the unsolicited event types from the first on, one per type without a gap.
inline constexpr uint16_t kFirstBodyLayoutType = 54;
inline constexpr size_t kBodyLayoutCount = 15;
extern const CSTAEventBodyLayout kCSTAEventBodyLayouts[kBodyLayoutCount];
// The layout of an unsolicited event type, or none (kept here, inline: every event looks its layout up).
inline const CSTAEventBodyLayout* FindBodyLayout(uint16_t eventType) {
    // A type below the first wraps round to a large index.
    const size_t index = static_cast<size_t>(eventType) - kFirstBodyLayoutType;
    return index < kBodyLayoutCount ? &kCSTAEventBodyLayouts[index] : nullptr;
}
// The offsets of a layout's parts and words (kept here, inline: every event reads several).
inline size_t PartOffset(const CSTAEventBodyLayout&, int part) {
    return static_cast<size_t>(part) * kConnectionRecordSize;
}
inline size_t ListCountOffset(const CSTAEventBodyLayout& layout) {
    return static_cast<size_t>(layout.partCount) * kConnectionRecordSize;
}
inline size_t LocalConnectionInfoOffset(const CSTAEventBodyLayout& layout) {
    size_t offset = ListCountOffset(layout);
    if (layout.numberQueued) offset += 4;
    if (layout.connectionList) offset += 8;
    return offset;
}
inline size_t CauseOffset(const CSTAEventBodyLayout& layout) {
    return LocalConnectionInfoOffset(layout) + 4;
}

// An extended device id: device id (at most 64 characters), type, status (0 provided).
struct CSTAExtendedDevice {
    char deviceID[kDeviceIDFieldSize + 1] = {};
    int32_t deviceIDType = 0;
    int32_t deviceIDStatus = 1;
};
inline constexpr int32_t kDeviceIDProvided = 0;

// Reads the 72-byte extended device at `at` (the device id bounded by its field width; inline: the
// handlers read the devices of every event).
inline CSTAExtendedDevice ReadExtendedDevice(const uint8_t* at) {
    CSTAExtendedDevice device;
    // The rest of the zeroed field stays zero.
    platform::CopyFieldText(device.deviceID, at, kDeviceIDFieldSize);
    device.deviceIDType = static_cast<int32_t>(platform::LoadU32(at + 64));
    device.deviceIDStatus = static_cast<int32_t>(platform::LoadU32(at + 68));
    return device;
}
// Readers of the fixed part at a body offset (bounded by the device id's field width).
inline CSTAConnectionRecord ReadBodyConnection(const CSTAImage& image, size_t offset) {
    return ReadConnectionRecord(image.Fixed() + offset);
}
inline CSTAExtendedDevice ReadBodyDevice(const CSTAImage& image, size_t offset) {
    return ReadExtendedDevice(image.Fixed() + offset);
}
inline int32_t ReadBodyInt32(const CSTAImage& image, size_t offset) {
    return static_cast<int32_t>(platform::LoadU32(image.Fixed() + offset));
}
// Writers (fabricated events and tests).
void WriteBodyConnection(CSTAImage& image, size_t offset, const CSTAConnectionRecord& connection);
void WriteBodyDevice(CSTAImage& image, size_t offset, const CSTAExtendedDevice& device);
void WriteBodyInt32(CSTAImage& image, size_t offset, int32_t value);

inline constexpr size_t kConnectionListEntrySize = 144;
// The connection list of a conferenced or transferred event: its count and the offset of its entries in
// area 2's data. False (nothing read) when the count is negative or the entries do not lie within area 2's
// used length.
struct ConnectionList {
    int32_t count = 0;
    const uint8_t* entries = nullptr;
    CSTAConnectionRecord Connection(int32_t index) const;
    CSTAExtendedDevice Device(int32_t index) const;
};
bool ReadConnectionList(const CSTAImage& image, const CSTAEventBodyLayout& layout, const uint8_t* area2,
                        ConnectionList* list);
