// The central controller's network trunk group table (9) in the KQ's configuration: each row adds, removes
// or updates the KQ-wide network trunk group of its id (unknown or duplicate ids raise their events and
// change nothing; with trace mask bit 0x80 each applied row is traced). Main thread only.
#pragma once

#include <cstdint>

class QVOCtrlBlock;
namespace config_rows {
class NetworkTrunkGroupConfigRow;
}

inline constexpr uint32_t kEventNetworkTrunkGroupExists = 0xA1088060;
inline constexpr uint32_t kEventNetworkTrunkGroupMissingOnRemove = 0xA1088061;
inline constexpr uint32_t kEventNetworkTrunkGroupMissingOnUpdate = 0xA1088062;

// One row of the table with its operation (1 add, 2 delete, 3 update).
void ConfigureNetworkTrunkGroupTable(QVOCtrlBlock& block, const config_rows::NetworkTrunkGroupConfigRow& row);
// Registers the table's handler with the configuration (the program, at start-up; once).
void InstallNetworkTrunkGroupTable();
