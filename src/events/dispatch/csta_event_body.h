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
//   the other call events: their parts in the order of the table below, then the two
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

// The layouts of the unsolicited event types from the first on, one per type without a gap. Kept here as
// constants: a reader that names its event type has its offsets worked out when it is compiled.
inline constexpr uint16_t kFirstBodyLayoutType = 54;
inline constexpr size_t kBodyLayoutCount = 15;
namespace csta_body_layouts {
constexpr BodyPart C(const char* name) {
    return {name, BodyPartKind::kConnection};
}
constexpr BodyPart D(const char* name) {
    return {name, BodyPartKind::kDevice};
}
inline constexpr CSTAEventBodyLayout kTable[kBodyLayoutCount] = {
    {54, "CSTA_CALL_CLEARED", {C("clearedCall")}, 1, false, false},
    {55,
     "CSTA_CONFERENCED",
     {C("PrimCall"), C("SecCall"), D("ConfController"), D("AddedParty")},
     4,
     false,
     true},
    {56, "CSTA_CONNECTION_CLEARED", {C("DroppedConn"), D("ReleasingDev")}, 2, false, false},
    {57,
     "CSTA_DELIVERED",
     {C("Conn"), D("AlertingDev"), D("CallingDev"), D("CalledDev"), D("LastRedirDev")},
     5,
     false,
     false},
    {58, "CSTA_DIVERTED", {C("Conn"), D("DiverDev"), D("NewDest")}, 3, false, false},
    {59,
     "CSTA_ESTABLISHED",
     {C("EstablishedConn"), D("AnsDev"), D("CallingDev"), D("CalledDev"), D("LastRedirectDev")},
     5,
     false,
     false},
    {60, "CSTA_FAILED", {C("FailedConn"), D("FailingDev"), D("CalledDev")}, 3, false, false},
    {61, "CSTA_HELD", {C("HeldConn"), D("HoldingDev")}, 2, false, false},
    {62, "CSTA_NETWORK_REACHED", {C("Conn"), D("TrunkUsed"), D("CalledDev")}, 3, false, false},
    {63, "CSTA_ORIGINATED", {C("OrigConn"), D("CallingDev"), D("CalledDev")}, 3, false, false},
    {64,
     "CSTA_QUEUED",
     {C("QueuedConn"), D("Queue"), D("CallingDev"), D("CalledDev"), D("LastRedirDev")},
     5,
     true,
     false},
    {65, "CSTA_RETRIEVED", {C("RetrievedConn"), D("RetrievingDev")}, 2, false, false},
    {66, "CSTA_SERVICE_INITIATED", {C("InitiatedConn")}, 1, false, false},
    {67,
     "CSTA_TRANSFERRED",
     {C("PrimCall"), C("SecCall"), D("TransferringDev"), D("TransferredDev")},
     4,
     false,
     true},
    {68, "CSTA_CALL_INFORMATION", {C("Conn"), D("Dev")}, 2, false, false},
};

// The table holds the types from the first on without a gap, so a type is its own index.
constexpr bool TypesFollowEachOther() {
    for (size_t i = 0; i < kBodyLayoutCount; ++i) {
        if (kTable[i].eventType != kFirstBodyLayoutType + i) return false;
    }
    return true;
}
static_assert(TypesFollowEachOther());

// The first part of every layout is the event's primary connection (the dispatcher reads it as such and
// looks for a trunk among the parts after it).
constexpr bool PrimaryConnectionFirst() {
    for (const CSTAEventBodyLayout& layout : kTable) {
        if (layout.partCount < 1 || layout.parts[0].kind != BodyPartKind::kConnection) return false;
    }
    return true;
}
static_assert(PrimaryConnectionFirst());
}  // namespace csta_body_layouts
inline constexpr const CSTAEventBodyLayout (&kCSTAEventBodyLayouts)[kBodyLayoutCount] =
    csta_body_layouts::kTable;
// The layout of an unsolicited event type, or none (kept here, inline: every event looks its layout up).
constexpr const CSTAEventBodyLayout* FindBodyLayout(uint16_t eventType) {
    // A type below the first wraps round to a large index.
    const size_t index = static_cast<size_t>(eventType) - kFirstBodyLayoutType;
    return index < kBodyLayoutCount ? &kCSTAEventBodyLayouts[index] : nullptr;
}
// The offsets of a layout's parts and words (kept here, inline: every event reads several).
constexpr size_t PartOffset(const CSTAEventBodyLayout&, int part) {
    return static_cast<size_t>(part) * kConnectionRecordSize;
}
constexpr size_t ListCountOffset(const CSTAEventBodyLayout& layout) {
    return static_cast<size_t>(layout.partCount) * kConnectionRecordSize;
}
constexpr size_t LocalConnectionInfoOffset(const CSTAEventBodyLayout& layout) {
    size_t offset = ListCountOffset(layout);
    if (layout.numberQueued) offset += 4;
    if (layout.connectionList) offset += 8;
    return offset;
}
constexpr size_t CauseOffset(const CSTAEventBodyLayout& layout) {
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
