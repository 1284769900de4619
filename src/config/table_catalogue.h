// The catalogue of the configuration tables: one row per table the central controller downloads, with
// its traced name, its place in the download order, the send flag of its request, the flavour it exists
// in, whether its sections carry rows the controller takes, and the handler that applies its rows. The
// configuration's own tables come with their handlers; a subsystem registers the handler of each table it
// owns at start-up (a table that has a handler refuses a second one). A table without a handler has its
// rows traced and dropped. Main thread only.
#pragma once

#include <cstdint>
#include <functional>

class QVOCtrlBlock;

namespace config_tables {

// The rows [rows, end) of one section: the operation of all rows (1 add, 2 delete, 3 update), the count.
using TableHandler = std::function<void(QVOCtrlBlock& block, int32_t operation, uint16_t rowCount,
                                        const uint8_t* rows, const uint8_t* end)>;

// The send flag of the table's configuration request.
enum class SendFlagRule : uint8_t {
    kAlways,           // 1
    kCallManagerOnly,  // 1 only for the client types 51 and 52, else 0
};

// The builds a table exists in; elsewhere its sections are unknown tables.
enum class TableFlavour : uint8_t {
    kBoth,
    kTvlOnly,  // qvo-tvl turns these on at start-up (SetAgentAttributeTablesEnabled)
};

struct TableRow {
    uint16_t number;
    const char* name;          // traced
    uint8_t downloadPosition;  // 1 for the first table requested; 0: not requested
    SendFlagRule sendFlag;
    TableFlavour flavour;
    bool takesRows;        // false: its sections are reported as unknown tables
    TableHandler handler;  // empty: rows traced and dropped
};

// The row of a table number, or none (numbers above the last table).
const TableRow* FindTable(uint16_t table);
// The table requested after `table` (0: the first); 0 after the last and for a table not requested, when
// *known (if given) is false.
uint16_t NextTableInOrder(uint16_t table, bool* known);
// Registers the handler of a table that takes rows and has none; false (traced) otherwise.
bool RegisterTableHandler(uint16_t table, TableHandler handler);
// Takes a registered handler away again (a subsystem that stops; tests).
void RemoveTableHandler(uint16_t table);
// Puts a flavour's form of a table's handler in place of the one it has, the configuration's own included;
// false (traced) for a table that takes no rows or an empty handler.
bool ReplaceTableHandler(uint16_t table, TableHandler handler);

}  // namespace config_tables
