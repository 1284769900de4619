// What a network trunk group asks of its member trunk groups on the peripherals (one provider: the
// peripherals' trunk-group statistics, installed by the program). The default knows no trunk group and
// no peripheral keeps any element.
#pragma once

#include <cstdint>

#include "controller/seams/installed.h"

class NetworkTrunkGroupPerform;

class NetworkTrunkGroupMembers {
  public:
    virtual ~NetworkTrunkGroupMembers() = default;
    // The all-trunks-busy-now state (1, 0, -1 unknown) of the peripheral's trunk group; false when the
    // peripheral holds no such trunk group.
    virtual bool AllTrunksBusyNow(int32_t /*peripheralID*/, int32_t /*trunkGroupID*/, int32_t* /*value*/) {
        return false;
    }
    // A trunk group joining (sign 1) adds its trunks in service, trunks idle, calls in now and calls out
    // now (those above 0) to the group through AddToElement; one leaving (sign -1) subtracts them and
    // forgets its network trunk group. False when the peripheral holds no such trunk group.
    virtual bool Contribute(int32_t /*peripheralID*/, int32_t /*trunkGroupID*/,
                            NetworkTrunkGroupPerform& /*group*/, int32_t /*sign*/) {
        return false;
    }
    // Whether the peripheral keeps the trunk-group perf element (its performance-element mask).
    virtual bool SuppliesElement(int32_t /*peripheralID*/, int32_t /*perfElement*/) { return false; }
};

// The programs install the peripherals' trunk-group statistics (InstallTrunkGroupStatistics,
// statistics/trunk_group); tests install doubles.
QVO_SEAM(NetworkTrunkGroupMembers)
