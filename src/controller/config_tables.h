// The handlers of the configuration table sections: what each table's rows do to the model. The
// configuration exchange hands every received section to DispatchTableRows; the handler of the table
// decodes the rows one by one, applies them and reports every row it refuses. Main dispatch thread only.
#pragma once

#include <cstdint>

class QVOCtrlBlock;

namespace config_tables {

// Applies the `rowCount` rows of one section of `table` (operation 1 add, 2 delete, 3 update), read from
// [rows, end), to the control block. A short or inconsistent row is refused with an event and the rest of
// the section is skipped.
void DispatchTableRows(QVOCtrlBlock& block, uint16_t table, uint8_t operation, uint16_t rowCount,
                       const uint8_t* rows, const uint8_t* end);

}  // namespace config_tables
