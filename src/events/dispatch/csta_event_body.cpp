#include "events/dispatch/csta_event_body.h"

#include <algorithm>
#include <cstring>
#include <iterator>

#include "messages/peripheral/csta/private_data.h"
#include "platform/byte_order.h"

namespace {

using K = BodyPartKind;

constexpr BodyPart C(const char* name) {
    return {name, K::kConnection};
}
constexpr BodyPart D(const char* name) {
    return {name, K::kDevice};
}

}  // namespace

constexpr CSTAEventBodyLayout kCSTAEventBodyLayouts[kBodyLayoutCount] = {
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

namespace {

// The table holds the types from the first on without a gap, so a type is its own index.
constexpr bool TypesFollowEachOther() {
    for (size_t i = 0; i < std::size(kCSTAEventBodyLayouts); ++i) {
        if (kCSTAEventBodyLayouts[i].eventType != kFirstBodyLayoutType + i) return false;
    }
    return true;
}
static_assert(TypesFollowEachOther());

// The first part of every layout is the event's primary connection (the dispatcher reads it as such and
// looks for a trunk among the parts after it).
constexpr bool PrimaryConnectionFirst() {
    for (const CSTAEventBodyLayout& layout : kCSTAEventBodyLayouts) {
        if (layout.partCount < 1 || layout.parts[0].kind != BodyPartKind::kConnection) return false;
    }
    return true;
}
static_assert(PrimaryConnectionFirst());

}  // namespace

void WriteBodyConnection(CSTAImage& image, size_t offset, const CSTAConnectionRecord& connection) {
    WriteConnectionRecord(connection, image.Fixed() + offset);
}

void WriteBodyDevice(CSTAImage& image, size_t offset, const CSTAExtendedDevice& device) {
    uint8_t* at = image.Fixed() + offset;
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
    const uint64_t end =
        static_cast<uint64_t>(offset) + static_cast<uint64_t>(count) * kConnectionListEntrySize;
    if (end > used) return false;
    list->count = count;
    list->entries = PrivateDataAt(area2, static_cast<size_t>(offset));
    return true;
}
