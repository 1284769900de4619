/*
 * Turns the private data in an event's area 2 into typed records. A caller first learns the
 * private type, from the area alone or from a dispatched event, and then calls the reader for that
 * type. Numbers and connections are copied out through ReadPrivateData, while texts and the group
 * list are bounded by the clamped used length. A record reader checks its fixed part first and
 * reports a refusal if that is short. By then it may have filled some fields, so a record is
 * usable only after a true result.
 */
#include "events/private/csta_private_records.h"

#include <algorithm>
#include <cstring>

#include "events/dispatch/csta_dispatcher.h"
#include "messages/peripheral/csta/csta_event_template.h"
#include "messages/peripheral/csta/private_data.h"
#include "platform/byte_order.h"

namespace {

// Offsets are from the record's start, 4 bytes into the area's data (after the private type).
constexpr size_t kRecordStart = 4;

// The stored length is capped at the area's capacity, so an oversized length word cannot carry the
// pointer arithmetic below past the area.
size_t UsedLength(const uint8_t* area2) {
    return std::min<size_t>(PrivateDataLength(area2), kPrivateArea2DataMax);
}

bool PrivateConnection(const uint8_t* area2, size_t offset, CSTAConnectionRecord* connection) {
    uint8_t bytes[kConnectionRecordSize];
    // A connection is read whole or not at all: on a short area `*connection` keeps its former
    // value.
    if (ReadPrivateData(area2, kRecordStart + offset, bytes, sizeof bytes) == 0) return false;
    *connection = ReadConnectionRecord(bytes);
    return true;
}

// The text of at most `size` bytes at `offset`, cut at its first NUL and at the used length.
std::string PrivateText(const uint8_t* area2, size_t offset, size_t size) {
    const size_t used = UsedLength(area2);
    const size_t start = kRecordStart + offset;
    // Besides giving an empty text for a field past the end, this keeps `used - start` below from
    // wrapping around.
    if (start >= used) return std::string();
    const char* text = reinterpret_cast<const char*>(PrivateDataAt(area2, start));
    // With offset 168 the text starts at 172, so a used length of 180 allows at most 8 characters,
    // even if no NUL follows.
    return std::string(text, strnlen(text, std::min(size, used - start)));
}

}  // namespace

bool ReadPrivateType(const uint8_t* area2, int32_t* type) {
    uint8_t bytes[4];
    if (area2 == nullptr || ReadPrivateData(area2, 0, bytes, sizeof bytes) == 0) return false;
    *type = static_cast<int32_t>(platform::LoadU32(bytes));
    return true;
}

bool PrivateEventType(const CstaEventContext& event, int32_t* type) {
    // The image is not read here, but a true result also tells the caller that it is present.
    if (event.row == nullptr || event.image == nullptr || event.area2 == nullptr) return false;
    if (event.row->eventClass != kCSTAClassEventReport || event.row->eventType != CSTA_PRIVATE) return false;
    return ReadPrivateType(event.area2, type);
}

// Offset 0 means bytes 4 to 7 of the area, just after the private type. On failure `*value` is
// untouched, so a default set beforehand survives.
bool ReadPrivateInt32(const uint8_t* area2, size_t offset, int32_t* value) {
    uint8_t bytes[4];
    if (area2 == nullptr || ReadPrivateData(area2, kRecordStart + offset, bytes, sizeof bytes) == 0)
        return false;
    *value = static_cast<int32_t>(platform::LoadU32(bytes));
    return true;
}

bool ReadCallDequeueRecord(const uint8_t* area2, CallDequeueRecord* record, PrivateRecordReporter& reporter) {
    if (!PrivateConnection(area2, 0, &record->connection) ||
        !ReadPrivateInt32(area2, 72, &record->connectionInfo) ||
        !ReadPrivateInt32(area2, 76, &record->numGroups)) {
        reporter.Refused(kCSTAPrivateCallDequeue, "record shorter than 80 bytes");
        return false;
    }
    // Set before the early return, so a reused record does not keep an earlier count. Entries at
    // or beyond groupsRead are not cleared, so loop over groupsRead and not numGroups.
    record->groupsRead = 0;
    // No groups is a valid record. Returning here also keeps a negative count from becoming a huge
    // size_t below.
    if (record->numGroups < 1) return true;
    const size_t used = UsedLength(area2);
    const size_t first = kRecordStart + 80;
    // Only whole entries count: the list starts at 84, so a used length of 100 has room for 4 and
    // one of 99 for 3.
    const size_t room = used > first ? (used - first) / 4 : 0;
    const size_t wanted = static_cast<size_t>(record->numGroups);
    // This is reported, yet the record is still accepted with the groups that fit: numGroups 6
    // with room for 4 gives groupsRead 4.
    if (wanted > room) reporter.Refused(kCSTAPrivateCallDequeue, "numGroups passes the used length");
    const size_t count = std::min({wanted, room, static_cast<size_t>(CallDequeueRecord::kGroupsMax)});
    // The result needs no test, because `count` already keeps each entry inside the used length
    // and the array.
    for (size_t i = 0; i < count; ++i) ReadPrivateInt32(area2, 80 + 4 * i, &record->groups[i]);
    record->groupsRead = static_cast<int32_t>(count);
    return true;
}

bool ReadNewTransactionRecord(const uint8_t* area2, NewTransactionRecord* record,
                              PrivateRecordReporter& reporter) {
    if (!PrivateConnection(area2, 0, &record->oldCall) || !PrivateConnection(area2, 72, &record->newCall) ||
        !ReadPrivateInt32(area2, 144, &record->serviceID) ||
        !ReadPrivateInt32(area2, 148, &record->connInfo) || !ReadPrivateInt32(area2, 152, &record->plqDate) ||
        !ReadPrivateInt32(area2, 156, &record->plqNumber) ||
        !ReadPrivateInt32(area2, 160, &record->plqSequence) ||
        !ReadPrivateInt32(area2, 164, &record->callTypeID)) {
        reporter.Refused(kCSTAPrivateNewTransaction, "record shorter than 168 bytes");
        return false;
    }
    // The size given is the whole area's capacity, so the used length is the real limit. A record
    // of exactly 168 bytes gives an empty text.
    record->calledPartyNumber = PrivateText(area2, 168, kPrivateArea2DataMax);
    return true;
}

bool ReadCallPartyUpdateRecord(const uint8_t* area2, CallPartyUpdateRecord* record,
                               PrivateRecordReporter& reporter) {
    // The COC connection ends last, at 156 + 72 = 228, which is where the required part of the
    // record stops.
    if (!PrivateConnection(area2, 0, &record->connection) ||
        !ReadPrivateInt32(area2, 72, &record->sourceFlag) || !ReadPrivateInt32(area2, 76, &record->state) ||
        !ReadPrivateInt32(area2, 144, &record->skillGroup) ||
        !ReadPrivateInt32(area2, 148, &record->lineHandle) ||
        !ReadPrivateInt32(area2, 152, &record->lineType) || !PrivateConnection(area2, 156, &record->coc)) {
        reporter.Refused(kCSTAPrivateCallPartyUpdate, "record shorter than 228 bytes");
        return false;
    }
    // Needs no check of its own, as bytes 80 to 143 lie within the part just read. A field with no
    // NUL gives all 64 characters.
    record->agentExtension = PrivateText(area2, 80, 64);
    // The router call key and the connected party are optional: a shorter record has none.
    if (!ReadPrivateInt32(area2, 252, &record->routerCallKeyDay) ||
        !ReadPrivateInt32(area2, 256, &record->routerCallKey)) {
        // Both halves are reset together: a 256-byte record holds the day but not the key, and the
        // day alone must not remain.
        record->routerCallKeyDay = 0;
        record->routerCallKey = 0;
    }
    // This connection ends at 292 + 72 = 364. For a shorter record the whole field is reset, so a
    // reused record shows no earlier party, and call id -1 marks it as absent.
    if (!PrivateConnection(area2, 292, &record->connectedParty)) {
        record->connectedParty = CSTAConnectionRecord();
        record->connectedParty.callID = -1;
    }
    return true;
}

bool ReadReassignCallIDRecord(const uint8_t* area2, ReassignCallIDRecord* record,
                              PrivateRecordReporter& reporter) {
    if (!PrivateConnection(area2, 0, &record->connection) ||
        !ReadPrivateInt32(area2, 72, &record->newCallID)) {
        reporter.Refused(kCSTAPrivateReassignCallID, "record shorter than 76 bytes");
        return false;
    }
    return true;
}
