/*
 * Answers from constant tables how many bytes a half-hour or interval record takes at a revision,
 * and how many data and bitmap words an interval record holds. Both size and packing questions go
 * through the same revision search, so an unknown revision is unsupported, gives size 0 and has no
 * packing. The size table also decides whether a table exists: the packing lookup asks it first
 * and reads its own word counts only for a size other than 0.
 */
#include "messages/central/wzu/wzu_hh_records.h"

#include "messages/central/wzu/wzu_catalogue.h"

namespace {

// Columns of the size table: the half-hour and interval tables in table-number order.
constexpr int kColumns[] = {3, 5, 7, 9, 12, 14, 16, 17, 18, 20, 21, 22, 23, 24};
constexpr int kColumnCount = sizeof kColumns / sizeof kColumns[0];

// One row per run of revisions with the same sizes (0: the table does not exist at that revision).
struct SizeRow {
    uint16_t first;
    uint16_t last;
    // Indexed in step with kColumns: table 16 is column 6, so at 0x10C, inside the row 0x10B to
    // 0x10E, its size is 204.
    int sizes[kColumnCount];
};

constexpr SizeRow kSizes[] = {
    {0x10A, 0x10A, {124, 136, 102, 40, 20, 40, 0, 0, 0, 0, 0, 0, 0, 0}},
    {0x10B, 0x10E, {212, 136, 102, 40, 36, 40, 204, 20, 16, 0, 0, 0, 0, 0}},
    {0x10F, 0x10F, {312, 204, 110, 40, 68, 40, 296, 20, 16, 0, 0, 0, 0, 0}},
    {0x110, 0x113, {316, 208, 110, 40, 72, 40, 300, 32, 16, 0, 0, 0, 0, 0}},
    {0x601, 0x601, {324, 208, 110, 40, 72, 40, 308, 32, 16, 0, 0, 0, 0, 0}},
    {0x602, 0x602, {324, 212, 114, 40, 72, 40, 308, 32, 16, 0, 0, 0, 0, 0}},
    {0x603, 0x603, {324, 216, 118, 40, 88, 40, 308, 32, 16, 0, 0, 0, 0, 0}},
    {0x700, 0x700, {324, 216, 118, 40, 88, 40, 308, 32, 16, 0, 0, 0, 0, 0}},
    {0x701, 0x701, {344, 216, 118, 40, 88, 40, 328, 32, 16, 0, 0, 0, 0, 0}},
    {0x702, 0x704, {340, 216, 118, 40, 88, 40, 324, 32, 16, 396, 268, 108, 376, 116}},
    {0x801, 0x801, {340, 216, 118, 40, 88, 40, 324, 32, 16, 396, 268, 108, 376, 116}},
    {0x851, 0x851, {340, 216, 118, 40, 88, 40, 324, 32, 16, 396, 268, 108, 376, 116}},
    {0x901, 0x901, {340, 216, 118, 40, 88, 40, 324, 32, 16, 396, 268, 108, 376, 116}},
    {0x1001, 0x1001, {340, 216, 118, 40, 88, 40, 324, 32, 16, 396, 268, 108, 376, 116}},
    {0x1051, 0x1051, {340, 216, 118, 40, 88, 40, 324, 32, 16, 396, 268, 108, 376, 116}},
    {0x1151, 0x1151, {340, 216, 118, 40, 88, 40, 324, 32, 16, 396, 268, 108, 376, 116}},
    {0x1161, 0x1161, {340, 216, 118, 40, 88, 40, 324, 32, 16, 396, 268, 108, 376, 116}},
    {0x1201, 0x1201, {340, 216, 118, 40, 88, 40, 324, 32, 16, 396, 268, 108, 376, 132}},
    {0x1251, 0x1251, {340, 216, 118, 40, 88, 40, 324, 32, 16, 396, 268, 108, 376, 132}},
    {0x1261, 0x1261, {340, 216, 118, 40, 88, 40, 324, 32, 16, 396, 268, 108, 376, 132}},
};

// Both ends of a range are included and the ranges do not overlap, so at most one row matches.
// Revisions in a gap, such as 0x114, match none.
const SizeRow* FindRow(uint16_t revision) {
    for (const SizeRow& row : kSizes) {
        if (revision >= row.first && revision <= row.last) return &row;
    }
    return nullptr;
}

// Data and bitmap words of the interval tables 20 to 24 (the agent table's data words by revision).
struct IntervalRow {
    int tableType;
    int dataWords;
    int bitmapWords;
};
constexpr IntervalRow kIntervalTables[] = {
    {wzu::SKILL_GROUP_INTERVAL_TABLE, 95, 3}, {wzu::SERVICE_INTERVAL_TABLE, 64, 2},
    {wzu::PERIPHERAL_INTERVAL_TABLE, 25, 1},  {wzu::AGENT_SKILL_GROUP_INTERVAL_TABLE, 90, 3},
    {wzu::AGENT_INTERVAL_TABLE, 31, 1},
};
// The shorter record fits the size table: 4 + 4 * (27 + 1) = 116 bytes before 0x1201, against 4 +
// 4 * (31 + 1) = 132 from then on.
constexpr int kAgentIntervalDataWordsBefore1201 = 27;

}  // namespace

bool IsWZUPDRevisionSupported(uint16_t revision) {
    return FindRow(revision) != nullptr;
}

int WZUHHRecordSize(uint16_t revision, int tableType) {
    const SizeRow* row = FindRow(revision);
    if (row == nullptr) return 0;
    for (int i = 0; i < kColumnCount; ++i) {
        if (kColumns[i] == tableType) return row->sizes[i];
    }
    return 0;
}

bool WZUIntervalPacking(uint16_t revision, int tableType, WZUIntervalCounts* counts) {
    // Covers an unknown revision as well as an interval table that does not exist yet, such as 20
    // at 0x701; *counts stays untouched.
    if (WZUHHRecordSize(revision, tableType) == 0) return false;
    for (const IntervalRow& row : kIntervalTables) {
        if (row.tableType != tableType) continue;
        counts->dataWords = row.dataWords;
        counts->bitmapWords = row.bitmapWords;
        if (tableType == wzu::AGENT_INTERVAL_TABLE && revision < 0x1201)
            counts->dataWords = kAgentIntervalDataWordsBefore1201;
        return true;
    }
    // Reached by tables that have a size but no packing, such as 18.
    return false;
}
