// Test doubles the KQ statistics tests share (tests only): network trunk group members that contribute
// to every group and supply every element.
#pragma once

#include <cstdint>

#include "statistics/kq_statistics/network_trunk_group_members.h"
#include "statistics/kq_statistics/network_trunk_group_perform.h"

namespace kq_statistics_test {

class Members : public NetworkTrunkGroupMembers {
  public:
    bool Contribute(int32_t, int32_t, NetworkTrunkGroupPerform&, int32_t) override { return true; }
    bool SuppliesElement(int32_t, int32_t) override { return true; }
};

}  // namespace kq_statistics_test
