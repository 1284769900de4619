// Field layouts of the half-hour and interval records the process produces, at PD revision 0x1261: byte
// offset, width (4 for a signed 32-bit word, 2 for int16, 32 for the agent interval record's text) and the
// label under which traces show the field. Words without a label (null) carry values their producers set;
// only their positions are fixed here. Interval records list their data words only (the packing header
// and bitmap come first).
#pragma once

#include <cstdint>

struct WZUHHField {
    uint16_t offset;
    uint8_t width;
    const char* label;
};

// The fields of a table's record, in order; null (and *count 0) for a table the process does not produce
// (3, 5, 12, 16, 17 and the real-time tables).
const WZUHHField* WZUHHRecordFields(int tableType, int* count);
