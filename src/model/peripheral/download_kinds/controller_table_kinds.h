// The kinds of a peripheral's configuration download that come from the controller's own tables: device
// targets (kind 16), expanded call variables (kind 17) and peripheral targets (kind 8). Each table is
// walked from bucket 0 upwards, each bucket's chain from its head; the entries go to the kind's writer,
// which continues the kind in new messages when the body is full. A peripheral target goes only when this
// peripheral has a trunk group in the target's network trunk group (NetworkTrunkGroupLookup); the lowest
// peripheral number of such a trunk group travels in the entry. Without a control block a kind has no
// entries. Main thread only.
#pragma once

#include "config/qtf_config/qtf_config_entries.h"

class ConfigKindWriter;
class DeviceTarget;
class ExpandedCallVariable;
class Peripheral;
class PeripheralTarget;
class QVOCtrlBlock;

namespace download_kinds {

// The entries of the objects as they stand (an absent text goes as an empty string).
qtf_config::DeviceTargetConfigEntry DeviceTargetEntry(const DeviceTarget& target);
qtf_config::ExpandedCallVariableConfigEntry ExpandedCallVariableEntry(const ExpandedCallVariable& variable);
qtf_config::PeripheralTargetConfigEntry PeripheralTargetEntry(const PeripheralTarget& target,
                                                              int32_t trunkGroupPeripheralNumber);

// Every object of the block's table in walk order; false when an entry failed its check (the walk stops).
bool WriteDeviceTargets(QVOCtrlBlock& block, ConfigKindWriter& writer);
bool WriteExpandedCallVariables(QVOCtrlBlock& block, ConfigKindWriter& writer);
bool WritePeripheralTargets(QVOCtrlBlock& block, Peripheral& peripheral, ConfigKindWriter& writer);

// Registers the writers of kinds 16, 17 and 8 with the download (reading the process's control block).
void InstallControllerTableKinds();

}  // namespace download_kinds
