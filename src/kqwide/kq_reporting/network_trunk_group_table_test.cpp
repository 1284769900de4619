#include "kqwide/kq_reporting/network_trunk_group_table.h"

#include <gtest/gtest.h>

#include <vector>

#include "config/peripheral_target_trunk_groups.h"
#include "config/rows/network_trunk_group_row.h"
#include "controller/global_information.h"
#include "controller/qvo_ctrl_block.h"
#include "statistics/kq_statistics/network_trunk_group_perform.h"
#include "statistics/perf/perf_test_support.h"

namespace network_trunk_group_table_test_local {

using perf_test::At;

config_rows::NetworkTrunkGroupConfigRow Row(int32_t operation, int32_t id, int32_t peripheralID) {
    config_rows::NetworkTrunkGroupConfigRow row;
    row.SetOperation(operation);
    row.SetNetworkTrunkGroupID(id);
    row.SetPeripheralID(peripheralID);
    row.SetLastHHUpdateTime(static_cast<int32_t>(At(15, 9, 30)));
    return row;
}

class NetworkTrunkGroupTableTest : public perf_test::PerfTest {
  protected:
    void SetUp() override {
        PerfTest::SetUp();
        block = GetGlobalInformation()->GetQVOCtrlBlock();
    }
    void TearDown() override {
        NetworkTrunkGroups::RemoveAll(*block);
        PerfTest::TearDown();
    }
    QVOCtrlBlock* block = nullptr;
};

// Rows in order: each applies to the table or, naming a group that is (not) there, changes nothing.
TEST_F(NetworkTrunkGroupTableTest, RowsAddUpdateAndRemoveGroupsByID) {
    const struct {
        int32_t operation;
        int32_t id;
        int32_t peripheralID;
        int32_t groupsAfter;
        int32_t peripheralOf10;  // -2: group 10 absent
    } cases[] = {
        {1, 10, 5000, 1, 5000},                            // added
        {1, 10, 5001, 1, 5000},                            // already there: nothing changes
        {3, 11, 5001, 1, 5000},                            // update of an unknown group: nothing
        {3, 10, 5001, 1, 5001},                            // updated
        {1, 12, 0xFFFF, 2, 5001}, {7, 10, 5002, 2, 5001},  // an unknown operation: nothing
        {2, 11, 0, 2, 5001},                               // removal of an unknown group: nothing
        {2, 10, 0, 1, -2},                                 // removed
    };
    for (const auto& c : cases) {
        ConfigureNetworkTrunkGroupTable(*block, Row(c.operation, c.id, c.peripheralID));
        EXPECT_EQ(block->NumNetworkTrunkGroups(), c.groupsAfter) << c.operation << " " << c.id;
        NetworkTrunkGroupPerform* group = NetworkTrunkGroups::Find(*block, 10);
        EXPECT_EQ(group == nullptr ? -2 : group->GetPeripheralID(), c.peripheralOf10)
            << c.operation << " " << c.id;
    }
    EXPECT_NE(NetworkTrunkGroups::Find(*block, 12), nullptr);
}

// Once installed, the dump of peripheral targets reads a group's members (peripheral id, trunk group
// number) in the group's order; an unknown group has none.
TEST_F(NetworkTrunkGroupTableTest, PeripheralTargetDumpsReadTheGroupsMembers) {
    InstallNetworkTrunkGroupTable();
    ConfigureNetworkTrunkGroupTable(*block, Row(1, 10, 0xFFFF));
    NetworkTrunkGroupPerform* group = NetworkTrunkGroups::Find(*block, 10);
    ASSERT_NE(group, nullptr);
    ASSERT_TRUE(group->AddPeripheralTrunkGroup(401, 5000, 12));
    ASSERT_TRUE(group->AddPeripheralTrunkGroup(402, 5001, 7));
    const std::vector<PeripheralTargetTrunkGroup> members =
        GetPeripheralTargetTrunkGroups().TrunkGroupsOf(10);
    ASSERT_EQ(members.size(), 2u);
    EXPECT_EQ(members[0].peripheralID, 5000);
    EXPECT_EQ(members[0].trunkGroupNumber, 12);
    EXPECT_EQ(members[1].peripheralID, 5001);
    EXPECT_EQ(members[1].trunkGroupNumber, 7);
    EXPECT_TRUE(GetPeripheralTargetTrunkGroups().TrunkGroupsOf(11).empty());
}

}  // namespace network_trunk_group_table_test_local
