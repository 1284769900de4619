// What a peripheral's trunk group asks of its statistics half (the trunk-group statistics above the
// models build it and install this provider at start-up): making the half when the peripheral adds the
// group, the element changes of its trunks and calls, a new configuration row, the QTF's 124-byte trunk
// group record and the QTF's reset of the group; and its membership of the network trunk group its row
// names (the node's network trunk groups sit with the statistics). The group owns the half it was given and
// destroys it with itself. Without a provider a group has no statistics half: its elements are only checked.
// Main thread only.
#pragma once

#include <cstdint>

#include "config/rows/central_rows.h"
#include "controller/seams/installed.h"

class StdObjectBase;
class TrunkGroupPerform;

class TrunkGroupStatisticsHooks {
  public:
    virtual ~TrunkGroupStatisticsHooks() = default;
    // The statistics half of a group its peripheral has just made and configured; none by default.
    virtual StdObjectBase* Create(TrunkGroupPerform& /*group*/) { return nullptr; }
    // One statistics element of a group that has a half changes by delta.
    virtual void AddToElement(TrunkGroupPerform& /*group*/, int32_t /*element*/, int32_t /*delta*/) {}
    // The group took a configuration row; oldNumber is its peripheral number before the row.
    virtual void Configured(TrunkGroupPerform& /*group*/, const config_rows::TrunkGroupConfigRecord& /*row*/,
                            int32_t /*oldNumber*/) {}
    // One 124-byte record of the QTF's trunk group table for the group.
    virtual void ApplyTrunkGroupRecord(TrunkGroupPerform& /*group*/, const uint8_t* /*record*/) {}
    // The QTF reset the group's data.
    virtual void Reset(TrunkGroupPerform& /*group*/) {}
    // The central controller's last half-hour update time (packed date-time) after a service restart.
    virtual void SetLastHHUpdateTime(TrunkGroupPerform& /*group*/, uint32_t /*dateTime*/) {}
    // The group becomes a member of the network trunk group its row names, its levels joining that group's;
    // Leave takes it out again, its levels with it, and the group forgets the network trunk group.
    virtual void JoinNetworkTrunkGroup(TrunkGroupPerform& /*group*/) {}
    virtual void LeaveNetworkTrunkGroup(TrunkGroupPerform& /*group*/) {}
};

// The programs install the trunk-group statistics (InstallTrunkGroupStatistics); tests install doubles.
QVO_SEAM(TrunkGroupStatisticsHooks)
