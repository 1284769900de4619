// The byte layout of a GJV socket's shared segment and the packet queue kept in it: a ring of 8 unit
// numbers (7 usable) over 512 units of 256 bytes, allocated first-fit from a hint with boundary tags.
// These functions run with the socket's mutex held. Every index, tag, unit number and packet length read
// from the segment is checked against the segment's bounds first: a segment written by a faulty or hostile
// peer yields kCorrupt with a reason, never an access outside the segment.
#pragma once

#include <cstddef>
#include <cstdint>

namespace gjv {

// Segment layout (little-endian):
//   0     4    process identifier of the creator
//   4     4    write index, 0 to 7
//   8     4    read index, 0 to 7
//   12    16   ring: 8 unit numbers (16-bit) of queued packets
//   28    1024 unit map: 512 signed 16-bit boundary tags (free run of n: n at both ends; used: -n)
//   1052  2    first-fit hint: a unit number
// Our own synchronisation follows inside the header units (never part of a packet), the mutex and the
// events each on a 64-byte line of their own, so that a waiter looking at an event does not take the line
// from the thread that holds the mutex:
//   1088  40   robust process-shared mutex (the socket's ".Lock")
//   1152  4    ".SpaceAvail" (manual reset, 1 = set)
//   1156  4    ".DataAvail"
//   1160  4    ".Closed"
//   1164  4    wake sequence: bumped on every set and close; the futex word every waiter sleeps on
//   1168  4    number of threads (of any process) asleep on the wake sequence; a set wakes only when not 0
inline constexpr size_t kSegmentBytes = 131072;
inline constexpr uint32_t kUnitBytes = 256;
inline constexpr uint32_t kUnitCount = 512;
inline constexpr uint32_t kHeaderUnits = 5;
inline constexpr uint32_t kRingSlots = 8;
inline constexpr uint32_t kPacketHeaderBytes = 4;
inline constexpr uint32_t kMaxPacketBytes = 65535 + kPacketHeaderBytes;

inline constexpr size_t kCreatorPidOffset = 0;
inline constexpr size_t kWriteIndexOffset = 4;
inline constexpr size_t kReadIndexOffset = 8;
inline constexpr size_t kRingOffset = 12;
inline constexpr size_t kUnitMapOffset = 28;
inline constexpr size_t kHintOffset = 1052;
inline constexpr size_t kMutexOffset = 1088;
inline constexpr size_t kSpaceAvailOffset = 1152;
inline constexpr size_t kDataAvailOffset = 1156;
inline constexpr size_t kClosedOffset = 1160;
inline constexpr size_t kWakeSequenceOffset = 1164;
inline constexpr size_t kWaitersOffset = 1168;
inline constexpr size_t kHeaderEnd = 1172;
static_assert(kMutexOffset % 64 == 0 && kMutexOffset >= kHintOffset + 2, "the mutex has a line of its own");
static_assert(kSpaceAvailOffset % 64 == 0 && kSpaceAvailOffset >= kMutexOffset + 40,
              "events follow the mutex");
static_assert(kRingOffset + 2 * kRingSlots == kUnitMapOffset, "ring precedes the unit map");
static_assert(kUnitMapOffset + 2 * kUnitCount == kHintOffset, "unit map precedes the hint");
static_assert(kHeaderEnd <= kHeaderUnits * kUnitBytes, "header fits its units");
static_assert(kSegmentBytes == kUnitCount * kUnitBytes, "segment is whole units");

enum class SegmentResult { kOk, kNoSpace, kEmpty, kTooSmall, kCorrupt };

// Units a packet with this body length occupies: ceil((bodyLength + 4) / 256).
constexpr uint32_t UnitsFor(uint32_t bodyLength) {
    return (bodyLength + kPacketHeaderBytes + kUnitBytes - 1) / kUnitBytes;
}

// A new segment: creator, indices 0, empty ring, one free run of 512 units of which units 0 to 4 are then
// taken (hint 5). The synchronisation words are left to the caller.
void InitSegment(uint8_t* segment, uint32_t creatorPid);

// First-fit allocation of n units from the hint → the first unit; kNoSpace when no run fits.
SegmentResult AllocateUnits(uint8_t* segment, uint32_t n, uint32_t* unit, const char** reason);
// Frees the used run starting at unit, merging it with free neighbours and lowering the hint.
SegmentResult FreeRun(uint8_t* segment, uint32_t unit, const char** reason);

// Queues one packet (4-byte header whose first 16 bits are the body length, then the body): kNoSpace when
// the ring holds 7 packets or no run of units fits.
SegmentResult PutPacket(uint8_t* segment, const uint8_t* packet, const char** reason);
// Takes the packet at the read index into buffer (size bytes): *length = body length + 4. A buffer that is
// too small receives only the packet's header (as much of it as fits) and the packet stays queued
// (kTooSmall). kEmpty when nothing is queued.
SegmentResult TakePacket(uint8_t* segment, uint8_t* buffer, uint32_t size, uint32_t* length,
                         const char** reason);

// Read helpers for tests and traces.
int16_t UnitTag(const uint8_t* segment, uint32_t unit);
uint32_t Hint(const uint8_t* segment);
uint32_t QueuedPackets(const uint8_t* segment);  // (write - read) & 7

}  // namespace gjv
