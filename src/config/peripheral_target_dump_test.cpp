#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "config/config_table_objects.h"
#include "config/peripheral_target_trunk_groups.h"

namespace peripheral_target_dump_test_local {

struct TwoTrunkGroups : PeripheralTargetTrunkGroups {
    std::vector<PeripheralTargetTrunkGroup> TrunkGroupsOf(int32_t networkTrunkGroupID) override {
        asked.push_back(networkTrunkGroupID);
        if (networkTrunkGroupID != 300) return {};
        return {{5000, 12}, {5001, 7}};
    }
    std::vector<int32_t> asked;
};

class PeripheralTargetDumpTest : public ::testing::Test {
  protected:
    void SetUp() override {
        SetStdObjectDumpOutput([this](const char* text) { dumped += text; });
    }
    void TearDown() override {
        SetPeripheralTargetTrunkGroups(nullptr);
        SetStdObjectDumpOutput(nullptr);
    }
    std::string dumped;
};

// The heading and one line per target, with each peripheral trunk group of its network trunk group as
// peripheral id \ trunk group number; a group the table does not know shows none.
TEST_F(PeripheralTargetDumpTest, HeadingAndLinesWithTheNetworkTrunkGroupsMembers) {
    TwoTrunkGroups groups;
    SetPeripheralTargetTrunkGroups(&groups);
    PeripheralTarget target(11);
    target.m_DNIS = "8005550100";
    target.m_NetworkTrunkGroupID = 300;
    target.m_RouteID = 7;
    target.m_ServicePeripheralNumber = 8;
    target.m_SkillTargetType = 1;
    target.m_DelayBeforeQueue = 3;
    PeripheralTarget::DumpHeader();
    target.Dump();
    EXPECT_EQ(dumped,
              "PerTgtID  DNIS            NetworkTGID     RouteID   ServiceP#  SkillTgtType  DelayBefQ "
              "Periph#\\TG#\n"
              "      11  8005550100             300           7         8        1               3  "
              "    5000\\12            5001\\7         \n");
    EXPECT_EQ(groups.asked, std::vector<int32_t>{300});

    // A new target: every number -1, an empty DNIS, no trunk groups.
    EXPECT_EQ(PeripheralTarget(12).DumpLine(),
              "      12                          -1          -1        -1       -1              -1  \n");
}

// Without a provider the dump shows no trunk groups.
TEST_F(PeripheralTargetDumpTest, WithoutTheTableNoTrunkGroupsAreShown) {
    PeripheralTarget target(11);
    target.m_NetworkTrunkGroupID = 300;
    EXPECT_EQ(target.DumpLine().find('\\'), std::string::npos);
}

}  // namespace peripheral_target_dump_test_local
