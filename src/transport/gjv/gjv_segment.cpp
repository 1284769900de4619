/*
 * Keeps a bounded packet queue inside raw shared bytes, where ring slots hold the unit number at
 * which each queued packet starts. A put claims a run of units, copies the packet in and then
 * publishes the slot and write index; a take validates the run, copies it out, frees it and then
 * moves the read index. The boundary tags let a freed run find both neighbours without a search.
 * Nothing here locks, so callers must hold the socket's mutex across a call.
 */
#include "transport/gjv/gjv_segment.h"

#include <cstring>

#include "platform/byte_order.h"

namespace gjv {
namespace {

using platform::LoadU16;
using platform::LoadU32;
using platform::StoreU16;
using platform::StoreU32;

int32_t Tag(const uint8_t* s, uint32_t unit) {
    // The cast restores the sign of a used run: a stored 0xFFFB reads as -5. The unit is not range
    // checked here, so callers test it first.
    return static_cast<int16_t>(LoadU16(s + kUnitMapOffset + 2 * unit));
}
void SetTag(uint8_t* s, uint32_t unit, int32_t tag) {
    StoreU16(s + kUnitMapOffset + 2 * unit, static_cast<uint16_t>(static_cast<int16_t>(tag)));
}
// Tags of a run of n units at unit (n > 0 free, n < 0 used).
void SetRun(uint8_t* s, uint32_t unit, uint32_t n, bool used) {
    int32_t tag = used ? -static_cast<int32_t>(n) : static_cast<int32_t>(n);
    SetTag(s, unit, tag);
    // Only the two end tags are valid; tags inside a run may be stale. For n = 1 both writes hit
    // the same entry.
    SetTag(s, unit + n - 1, tag);
}

SegmentResult Corrupt(const char** reason, const char* text) {
    if (reason != nullptr) *reason = text;
    return SegmentResult::kCorrupt;
}

bool ReadIndices(const uint8_t* s, uint32_t* write, uint32_t* read) {
    *write = LoadU32(s + kWriteIndexOffset);
    *read = LoadU32(s + kReadIndexOffset);
    return *write < kRingSlots && *read < kRingSlots;
}

// The used run holding a queued packet: unit within the data units, a used run inside the segment whose
// end tag matches, and a body that fits the run.
SegmentResult CheckQueuedRun(const uint8_t* s, uint32_t unit, uint32_t* packetBytes, const char** reason) {
    if (unit < kHeaderUnits || unit >= kUnitCount)
        return Corrupt(reason, "ring slot names a unit outside the data units");
    int32_t tag = Tag(s, unit);
    if (tag >= 0) return Corrupt(reason, "ring slot names a unit that is not allocated");
    uint32_t n = static_cast<uint32_t>(-tag);
    // The range test must come first, as it keeps the end tag's read inside the map: unit 510 with
    // tag -3 gives 513 and is refused.
    if (unit + n > kUnitCount || Tag(s, unit + n - 1) != tag)
        return Corrupt(reason, "allocated run leaves the segment or has no end tag");
    uint32_t bytes = LoadU16(s + unit * kUnitBytes) + kPacketHeaderBytes;
    if (bytes > n * kUnitBytes) return Corrupt(reason, "packet length exceeds its units");
    *packetBytes = bytes;
    return SegmentResult::kOk;
}

}  // namespace

int16_t UnitTag(const uint8_t* segment, uint32_t unit) {
    return static_cast<int16_t>(Tag(segment, unit));
}
uint32_t Hint(const uint8_t* segment) {
    return LoadU16(segment + kHintOffset);
}
uint32_t QueuedPackets(const uint8_t* segment) {
    // The unsigned difference wraps and the mask brings it back: write 2 and read 6 give 4 queued.
    return (LoadU32(segment + kWriteIndexOffset) - LoadU32(segment + kReadIndexOffset)) & (kRingSlots - 1);
}

void InitSegment(uint8_t* s, uint32_t creatorPid) {
    std::memset(s, 0, kHintOffset + 2);
    StoreU32(s + kCreatorPidOffset, creatorPid);
    SetRun(s, 0, kUnitCount, false);
    StoreU16(s + kHintOffset, 0);
    uint32_t unit = 0;
    // Taking the header units as a used run (tag -5 at units 0 and 4) stops a later free of unit 5
    // from merging into the header.
    AllocateUnits(s, kHeaderUnits, &unit, nullptr);
}

SegmentResult AllocateUnits(uint8_t* s, uint32_t n, uint32_t* unit, const char** reason) {
    if (n == 0 || n > kUnitCount) return SegmentResult::kNoSpace;
    uint32_t hint = Hint(s);
    // A hint equal to kUnitCount is valid: nothing is free, and the loop below ends at once with
    // kNoSpace.
    if (hint > kUnitCount) return Corrupt(reason, "first-fit hint outside the unit map");
    for (uint32_t u = hint; u + n <= kUnitCount;) {
        int32_t tag = Tag(s, u);
        uint32_t length = static_cast<uint32_t>(tag < 0 ? -tag : tag);
        // A zero length would keep the walk on the same unit for ever.
        if (length == 0 || u + length > kUnitCount)
            return Corrupt(reason, "unit map tag outside the segment");
        // The comparison is signed, so a used run's negative tag can't match.
        if (tag >= static_cast<int32_t>(n)) {
            SetRun(s, u, n, true);
            // The remainder becomes its own run: taking 3 of 10 free units at 20 leaves 7 free at
            // 23.
            if (length > n) SetRun(s, u + n, length - n, false);
            // The hint moves only when the run at the hint itself was taken; otherwise a smaller
            // free run there would be skipped by later searches.
            if (u == hint) StoreU16(s + kHintOffset, static_cast<uint16_t>(u + n));
            *unit = u;
            return SegmentResult::kOk;
        }
        u += length;
    }
    return SegmentResult::kNoSpace;
}

SegmentResult FreeRun(uint8_t* s, uint32_t unit, const char** reason) {
    if (unit < kHeaderUnits || unit >= kUnitCount)
        return Corrupt(reason, "freed unit outside the data units");
    int32_t tag = Tag(s, unit);
    if (tag >= 0) return Corrupt(reason, "freed run is not allocated");
    uint32_t n = static_cast<uint32_t>(-tag);
    if (unit + n > kUnitCount || Tag(s, unit + n - 1) != tag)
        return Corrupt(reason, "freed run has no end tag");
    uint32_t start = unit;
    uint32_t length = n;
    if (unit + n < kUnitCount) {
        int32_t next = Tag(s, unit + n);
        if (next > 0) {
            if (unit + n + static_cast<uint32_t>(next) > kUnitCount)
                return Corrupt(reason, "following free run leaves the segment");
            length += static_cast<uint32_t>(next);
        }
    }
    // The entry just before a run is its predecessor's end tag. As unit is at least kHeaderUnits,
    // the index can't go below 0.
    int32_t previous = Tag(s, unit - 1);
    if (previous > 0) {
        uint32_t p = static_cast<uint32_t>(previous);
        // The preceding run may reach back to unit 5 at most: for unit 8, p may be up to 3.
        if (p > unit - kHeaderUnits || Tag(s, unit - p) != previous)
            return Corrupt(reason, "preceding free run has no start tag");
        start -= p;
        length += p;
    }
    SetRun(s, start, length, false);
    // Besides exposing the freed room, this keeps the hint on a run's start: with the hint at 9,
    // freeing units 5 to 8 merges the run at 9, which then begins at 5.
    if (start < Hint(s)) StoreU16(s + kHintOffset, static_cast<uint16_t>(start));
    return SegmentResult::kOk;
}

SegmentResult PutPacket(uint8_t* s, const uint8_t* packet, const char** reason) {
    uint32_t write = 0;
    uint32_t read = 0;
    if (!ReadIndices(s, &write, &read)) return Corrupt(reason, "ring index outside the ring");
    // One slot stays empty so that equal indices can only mean an empty ring: write 7 with read 0
    // is full. Testing before the allocation avoids claiming units that no slot would name.
    if (((write + 1) & (kRingSlots - 1)) == read) return SegmentResult::kNoSpace;
    uint32_t bytes = LoadU16(packet) + kPacketHeaderBytes;
    uint32_t unit = 0;
    SegmentResult result = AllocateUnits(s, UnitsFor(bytes - kPacketHeaderBytes), &unit, reason);
    if (result != SegmentResult::kOk) return result;
    std::memcpy(s + unit * kUnitBytes, packet, bytes);
    StoreU16(s + kRingOffset + 2 * write, static_cast<uint16_t>(unit));
    StoreU32(s + kWriteIndexOffset, (write + 1) & (kRingSlots - 1));
    return SegmentResult::kOk;
}

SegmentResult TakePacket(uint8_t* s, uint8_t* buffer, uint32_t size, uint32_t* length, const char** reason) {
    uint32_t write = 0;
    uint32_t read = 0;
    if (!ReadIndices(s, &write, &read)) return Corrupt(reason, "ring index outside the ring");
    if (write == read) return SegmentResult::kEmpty;
    uint32_t unit = LoadU16(s + kRingOffset + 2 * read);
    uint32_t bytes = 0;
    SegmentResult result = CheckQueuedRun(s, unit, &bytes, reason);
    if (result != SegmentResult::kOk) return result;
    *length = bytes;
    const uint8_t* packet = s + unit * kUnitBytes;
    // The length is already stored, so a refused caller learns what size to bring.
    if (size < bytes) {
        std::memcpy(buffer, packet, size < kPacketHeaderBytes ? size : kPacketHeaderBytes);
        return SegmentResult::kTooSmall;
    }
    std::memcpy(buffer, packet, bytes);
    // The copy has to precede this, since freed units may be reused. The read index moves only
    // after the free succeeds.
    result = FreeRun(s, unit, reason);
    if (result != SegmentResult::kOk) return result;
    StoreU32(s + kReadIndexOffset, (read + 1) & (kRingSlots - 1));
    return SegmentResult::kOk;
}

}  // namespace gjv
