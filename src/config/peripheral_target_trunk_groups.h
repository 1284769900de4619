// What the dump of a peripheral target needs of its network trunk group: the peripheral trunk groups the
// group lists (peripheral id and trunk group number, in the group's order). The KQ-wide network trunk group
// table installs the provider (kqwide/kq_reporting); the default knows no group, so a dump shows none.
// Main thread only.
#pragma once

#include <cstdint>
#include <vector>

#include "controller/seams/installed.h"

struct PeripheralTargetTrunkGroup {
    int32_t peripheralID = -1;
    int32_t trunkGroupNumber = -1;
};

class PeripheralTargetTrunkGroups {
  public:
    virtual ~PeripheralTargetTrunkGroups() = default;
    virtual std::vector<PeripheralTargetTrunkGroup> TrunkGroupsOf(int32_t /*networkTrunkGroupID*/) {
        return {};
    }
};
QVO_SEAM(PeripheralTargetTrunkGroups)
