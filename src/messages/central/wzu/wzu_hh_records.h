// Half-hour and interval records of the peripheral-data set: the record size of every table at every PD
// revision, and the packing counts of the interval tables 20 to 24.
//
// An unpacked interval record is a sequence of 32-bit words: word 0 the packing header (uint16 count C of
// non-zero data words, uint16 number B of bitmap words), words 1 to B the bitmap, then N data words. The
// packed form that travels is the header, the B bitmap words (bit k % 32 of word k / 32 set when data word
// k is not zero) and the C non-zero data words in their order: 4 + 4B + 4C bytes. A word of -1 is non-zero
// and travels; zero words do not.
#pragma once

#include <cstdint>

// The PD revision of the process (and of every message it sends).
inline constexpr uint16_t kWZUPDRevision = 0x1261;

// Largest record of any half-hour or interval table (the unpacked skill-group interval record), so a reader
// that does not know the table yet can size its buffer.
inline constexpr int kMaxWZUHHRecordSize = 396;

// Whether the PD revision is one the library knows: 0x10A to 0x113, 0x601 to 0x603, 0x700 to 0x704, 0x801,
// 0x851, 0x901, 0x1001, 0x1051, 0x1151, 0x1161, 0x1201, 0x1251 and 0x1261.
bool IsWZUPDRevisionSupported(uint16_t revision);

// Record size of a half-hour or interval table at a revision; 0 when the table has none there (or the
// revision is unknown).
int WZUHHRecordSize(uint16_t revision, int tableType);

// Packing counts of an interval table at a revision.
struct WZUIntervalCounts {
    int dataWords = 0;
    int bitmapWords = 0;
};
// Whether tableType is an interval table (20 to 24) at the revision; then *counts holds its counts.
bool WZUIntervalPacking(uint16_t revision, int tableType, WZUIntervalCounts* counts);
