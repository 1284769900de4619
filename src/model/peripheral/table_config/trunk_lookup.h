// The trunk of a trunk number as a peripheral's QTF reports it, added on first sight where the peripheral's
// client type numbers its trunks from their trunk group, and two small queries of a peripheral's trunk
// tables. Main thread only.
//
// By client type: 1, 12, 13, 27, 51, 52, 54: the trunk by peripheral number, else, when the trunk group
// numbered (trunk number >> 15) is configured, a trunk added for it (number = the trunk number, ID -1);
// 5 and 29: the same with the trunk group numbered (trunk number / 1000; 0xFFFF for 0xFFFF); 4, 6, 9, 11,
// 15, 18, 19, 24, 26, 28, 30, 32, 47 to 50, 55: lookup only; any other type: none. Without the trunk group
// the add fails with the trace "Dynamic add of trunk: %d, for peripheral: %d, failed because the trunk is
// associated with a non-configured trunk group: %d."; an add that leaves no trunk traces (category 8)
// "Peripheral::GetTrunk - Trunk %d not found on PID:%d!".
#pragma once

#include <cstdint>

class Peripheral;
class Trunk;

Trunk* GetPeripheralTrunk(Peripheral& peripheral, int32_t trunkNumber);
// The trunk group number of the trunk of that number, -1 for an unknown trunk.
int32_t GetTrunkGroupNumberOfTrunk(Peripheral& peripheral, int32_t trunkNumber);
// 1 when one of the peripheral's trunk groups belongs to that network trunk group, else 0.
int32_t HasNetworkTrunkGroup(Peripheral& peripheral, int32_t networkTrunkGroupID);
// The lowest peripheral number among the peripheral's trunk groups of that network trunk group (only the
// one numbered `wantedPeripheralNumber` unless that is -1); -1 when there is none. Installed at start-up as
// the download's network trunk group lookup.
int32_t FindPeripheralTrunkGroup(Peripheral& peripheral, int32_t networkTrunkGroupID,
                                 int32_t wantedPeripheralNumber);
void InstallNetworkTrunkGroupLookup();
// Installs the configuration's StatisticsTables seam over the peripherals' trunks and trunk groups: the
// peripherals of a network trunk group (a peripheral-target row reaches their QTFs), the trunk group of a
// trunk and a network trunk group's trunk group on a peripheral (a trunk's peripheral target).
void InstallStatisticsTables();
