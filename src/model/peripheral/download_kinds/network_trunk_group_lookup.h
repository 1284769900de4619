// What the download of peripheral targets needs of the network trunk groups: the lowest peripheral number
// among a peripheral's trunk groups in a network trunk group. The peripheral's table configuration installs
// the answer from the peripheral's own trunk groups at start-up (controller/seams/installed.h); without it no
// network trunk group is known, so no peripheral target is sent. Main thread only.
#pragma once

#include <cstdint>

#include "controller/seams/installed.h"

class PeripheralBase;

class NetworkTrunkGroupLookup {
  public:
    virtual ~NetworkTrunkGroupLookup() = default;
    // The lowest peripheral number among the trunk groups of `peripheral` that the network trunk group
    // holds (only the one numbered `wantedPeripheralNumber` unless that is -1); -1 when the network trunk
    // group is unknown or holds none of them.
    virtual int32_t FindPeripheralTrunkGroup(int32_t /*networkTrunkGroupID*/,
                                             int32_t /*wantedPeripheralNumber*/,
                                             PeripheralBase& /*peripheral*/) {
        return -1;
    }
};

QVO_SEAM(NetworkTrunkGroupLookup)
