// The handlers of the configuration table sections: what each table's rows do to the model. The
// configuration exchange hands every received section to DispatchTableRows; the handler of the table
// decodes the rows one by one, applies them and reports every row it refuses. Main dispatch thread only.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "config/decoders/config_events.h"
#include "config/decoders/config_rows.h"
#include "controller/seams/listener_list.h"

class QVOCtrlBlock;

namespace config_tables {

using namespace config_events;  // the events of the configuration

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
// One of those tables taken in a build whose own form of it is put in place (ReplaceTableHandler), or whose
// common handler applies its rows there too; false turns it off again (tests).
void SetTableTakenInThisBuild(uint16_t table, bool taken);

// Whether each applied peripheral row is told to the CTI servers as a configuration update (the default);
// a build whose CTI servers hear the peripherals only in the whole configuration turns it off.
void SetPeripheralRowsToldToCtiServers(bool told);
bool PeripheralRowsToldToCtiServers();

// Skill-group rows of priority sub-groups (priority 1 and up) configure skill groups of their own where
// the peripherals report priority levels (the TDM forms turn this on at start-up); otherwise only the rows
// of base skill groups are applied.
void SetPrioritySubGroupsEnabled(bool enabled);
bool PrioritySubGroupsEnabled();

// Empties the model's configuration before a new download: device targets and expanded call variables
// leave through their own removal first (an agent still on a device target leaves it while the agents
// exist, and the process-wide definition list of the expanded call context forgets the variables), then
// the block deletes every object it owns, then the wipe listeners forget what their subsystem keeps of
// the old configuration outside the block (the pending routing-client rows).
void WipeTables(QVOCtrlBlock& block);
ListenerList<QVOCtrlBlock&>& ConfigurationWipeListeners();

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
