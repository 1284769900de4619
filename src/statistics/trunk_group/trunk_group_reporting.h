// The trunk-group statistics as the peripheral's reporting cycles use them: every trunk group of a
// peripheral with its statistics half, in the order of the peripheral's trunk group table, and the
// per-peripheral passes the cycles run over them. The records themselves are built by the halves
// (TrunkGroupStatistics::ConstructWZUDelta for TRUNK_GROUP_TABLE, 8; ConstructWZUIntervalRecord for the
// 40-byte TRUNK_GROUP_HALF_HOUR_TABLE record, 9; BuildTempRecords for the temporary file), and those of the
// network trunk groups the peripheral reports (NETWORK_TRUNK_GROUP_TABLE, 13). Main thread only.
#pragma once

#include <cstdint>
#include <vector>

#include "statistics/trunk_group/trunk_group_statistics.h"

class NetworkTrunkGroupPerform;
class Peripheral;

namespace trunk_group_reporting {

// The statistics halves of the peripheral's trunk groups, in table order (groups without a half are left
// out).
std::vector<TrunkGroupStatistics*> ListStatistics(Peripheral& peripheral);

// The real-time pass of TRUNK_GROUP_TABLE for one group: appends its changed values (all of them for PD
// type 25) and, when any were written, the end of its record. Returns 1 when a record was appended.
int32_t AppendRTDelta(TrunkGroupStatistics& group, WZUMsg& message, int32_t messageType, bool serviceActive);

// The network trunk groups the peripheral reports itself: each network trunk group that is not shared and
// to which one of its trunk groups belongs, once, in the order of its trunk groups.
std::vector<NetworkTrunkGroupPerform*> ListNetworkGroups(Peripheral& peripheral);
// The real-time pass of NETWORK_TRUNK_GROUP_TABLE (13) for one of them, on the model's clock. Returns 1 when
// a record was appended (closed with the group's id).
int32_t AppendNetworkRTDelta(NetworkTrunkGroupPerform& group, WZUMsg& message, int32_t messageType,
                             bool serviceActive);
// The group's network trunk group when it is known and not shared by several peripherals (none else).
NetworkTrunkGroupPerform* UnsharedNetworkGroup(TrunkGroupStatistics& group);

// After the pass: every group's ring advances, with its network trunk group when that one is not shared.
void ActivateNextRTBucket(Peripheral& peripheral);
// The once-a-second trunk-state update of every group.
void UpdateTrunkGroupStates(Peripheral& peripheral);
// A half-hour change: every group closes its half hour, with its network trunk group when not shared.
void SelectNextHHBucket(Peripheral& peripheral, int32_t halfHour, int32_t localHalfHour, uint32_t dateTime);
// The end of every interval, after the interval records.
void ResetAllTrunksBusyTime(Peripheral& peripheral);

}  // namespace trunk_group_reporting
