// The handlers of the configuration table sections: what each table's rows do to the model. The
// configuration exchange hands every received section to DispatchTableRows; the handler of the table
// decodes the rows one by one, applies them and reports every row it refuses. Main dispatch thread only.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "config/config_rows.h"

class QVOCtrlBlock;

namespace config_tables {

// Events of the table handlers.
inline constexpr uint32_t kEventUnknownTable = 0xA108805E;                   // table number
inline constexpr uint32_t kEventRowRefused = config_rows::kEventRowRefused;  // table, reason
inline constexpr uint32_t kEventPeripheralExists = 0xA1088013;   // peripheral ID (add: applied as update)
inline constexpr uint32_t kEventPeripheralMissing = 0xA1088014;  // peripheral ID (update)
inline constexpr uint32_t kEventPeripheralBadOp = 0xA1088015;    // operation
inline constexpr uint32_t kEventDeleteMissing = 0xA1088072;      // ID, table text (delete of a missing ID)
inline constexpr uint32_t kEventRouteServiceArray = 0xA1088030;  // route ID, type, service ID, target ID
inline constexpr uint32_t kEventOwnerMissing = 0xA108805D;       // peripheral ID, own ID, table text
inline constexpr uint32_t kEventTargetExists = 0xA1088056;       // ID, route ID, PC ID, NTG ID, DNIS
inline constexpr uint32_t kEventTargetDeleteMissing = 0xA1088057;
inline constexpr uint32_t kEventTargetUpdateMissing = 0xA1088058;
inline constexpr uint32_t kEventTargetBadOp = 0xE108C00F;  // operation, PC ID
inline constexpr uint32_t kEventQueueExists = 0xA108806D;  // ID, -1, text
inline constexpr uint32_t kEventQueueDeleteMissing = 0xA108806E;
inline constexpr uint32_t kEventQueueUpdateMissing = 0xA108806F;
inline constexpr uint32_t kEventQueueBadOp = 0xE1088070;            // operation, -1, text
inline constexpr uint32_t kEventRoutingClientMissing = 0xA1088029;  // routing client ID
inline constexpr uint32_t kEventPortMapExists = 0xA1088080;         // VRU trunk ID
inline constexpr uint32_t kEventPortMapDeleteMissing = 0xA1088079;
inline constexpr uint32_t kEventPortMapUpdateMissing = 0xA1088081;
inline constexpr uint32_t kEventBadOperation = 0xE1088074;  // operation, table text

// Applies the `rowCount` rows of one section of `table` (operation 1 add, 2 delete, 3 update), read from
// [rows, end), to the control block. A short or inconsistent row is refused with an event and the rest of
// the section is skipped.
void DispatchTableRows(QVOCtrlBlock& block, uint16_t table, uint8_t operation, uint16_t rowCount,
                       const uint8_t* rows, const uint8_t* end);

// The agent attribute and agent target rule tables (39, 41, 42) exist in the TVL build only: qvo-tvl
// turns them on at start-up (EnableFlavourTables, compiled with its flavour switch); elsewhere their
// sections are unknown tables.
void SetAgentAttributeTablesEnabled(bool enabled);
bool AgentAttributeTablesEnabled();

// Empties the model's configuration before a new download: device targets and expanded call variables
// leave through their own removal first (an agent still on a device target leaves it while the agents
// exist, and the process-wide definition list of the expanded call context forgets the variables), then
// the block deletes every object it owns.
void WipeTables(QVOCtrlBlock& block);

// Adds the configuration's listeners on the control block (the link offsets of the tables that file its
// objects; a wiped peripheral's dialed number tables go with it). The intake calls it at start-up; calling it
// again adds nothing.
void InstallListeners();

// Reports a row that runs past the end of its section (rowIndex counts from 0).
void RefuseRow(uint16_t table, uint16_t rowIndex, uint16_t rowCount);
// Whether the configuration outcome traces are on (trace mask bit 0x80).
bool TraceConfigOutcome();

// The entry of the configuration update a peripheral row sends to the CTI servers (item 11, after the
// update header of cti_config_update): {peripheral ID, client type, agent desk settings ID, multi-line
// agent control}, 32-bit each.
inline constexpr int32_t kItemPeripheral = 11;
inline constexpr size_t kPeripheralConfigEntrySize = 16;
std::vector<uint8_t> PeripheralConfigEntry(int32_t peripheralID, int32_t clientType,
                                           int32_t agentDeskSettingsID, int32_t multilineAgentControl);

}  // namespace config_tables
