/*
 * Decodes one fixed-size row through a RowCursor, which checks the length before a field is read
 * and supplies the position of the next row.
 */
#include "config/rows/network_trunk_group_row.h"

#include "config/decoders/row_cursor.h"

namespace config_rows {

bool NetworkTrunkGroupConfigRow::Read(int32_t operation, const uint8_t*& cursor, const uint8_t* end,
                                      NetworkTrunkGroupConfigRow& out, RowReporter& reporter) {
    RowCursor row(kTable, cursor, end, kRowBytes, reporter);
    if (!row.Fits()) return false;
    NetworkTrunkGroupConfigRow r;
    r.m_Operation = operation;
    r.m_NetworkTrunkGroupID = row.I32(0);
    r.m_PeripheralID = row.I32(4);
    r.m_LastHHUpdateTime = row.I32(8);
    // Filled in a local first, so out and cursor change together and just for a complete row.
    out = r;
    cursor = row.Next();
    return true;
}

}  // namespace config_rows
