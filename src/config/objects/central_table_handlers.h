// The handlers of the central controller's tables of services (2), trunks (4), skill groups (5), trunk
// groups (6), service arrays (11), routing clients (13), translation routes (22), service level
// thresholds (32) and call types (36), registered in the table catalogue, and the link offsets of the
// service array and call type tables. Each handler reads its section row by row (a refused row skips the
// rest of the section) and applies each row: a peripheral's rows go to the peripheral model
// (peripheral_table_rows.h), after the peripheral is found (an unknown one raises 0xA108805D with its ID,
// the row's ID and the table's name); service arrays and call types to the control block; translation
// routes to the routing subsystem. A routing-client row whose peripheral is not configured yet is kept
// pending (an update of it raises 0xA1088029 instead). Main thread only.
#pragma once

namespace config_objects {

// Registers the handlers and the table set-up listener; the program entry calls it before the control
// block is built. Calling it again changes nothing.
void InstallCentralTableHandlers();

}  // namespace config_objects
