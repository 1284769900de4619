#include "statistics/skill_group/members/agent_membership_statistics.h"

#include <gtest/gtest.h>

#include "controller/global_object.h"
#include "model/agent/agent.h"
#include "model/agent/agent_skill_group.h"
#include "model/agent/seams/agent_group_statistics.h"
#include "statistics/skill_group/skill_group_members.h"
#include "statistics/skill_group/skill_group_test_support.h"

namespace agent_membership_statistics_test_local {

using G = AgentGroup;

class MembershipStatisticsTest : public skill_group_test::SkillGroupTest {
  protected:
    void SetUp() override {
        SkillGroupTest::SetUp();
        InstallAgentMembershipStatistics();
        info->PeekGlobalObject()->SetCurrentTime(kStart, 0);
    }
    void TearDown() override {
        SetAgentGroupStatistics(nullptr);
        SkillGroupTest::TearDown();
    }
};

// A membership joins its skill group's logged-on list, moves its elements and leaves with its times.
TEST_F(MembershipStatisticsTest, AMembershipJoinsCountsAndLeavesItsSkillGroup) {
    AgentGroupPerform* group = Group(Peripheral(30));
    AgentSkillGroup membership(nullptr, group->GetSkillTargetID(), 1, group->GetPeripheralNumber());
    AgentGroupStatistics& statistics = GetAgentGroupStatistics();
    EXPECT_EQ(statistics.GetSkillTargetID(*group), group->GetSkillTargetID());
    EXPECT_EQ(statistics.GetMRDomainID(*group), 1);

    membership.SetLoginTime(kStart);
    statistics.AppendActiveMember(*group, membership);
    EXPECT_EQ(group->GetNumActiveAgents(), 1);
    EXPECT_EQ(group->GetActiveAgentList()->first, &membership);
    statistics.AddToElement(*group, SKILL_GROUP_CALLS_HANDLED_TODAY, 1);
    statistics.AddToElement(*group, SKILL_GROUP_CALLS_HANDLED_TODAY, 2);
    EXPECT_EQ(group->GetElement(SKILL_GROUP_CALLS_HANDLED_TODAY), 3);

    // the statistics read the membership's times: session seconds and the logged-on time so far
    membership.SetSessionTime(IntervalStateTimes::kTalkIn, 40 * 10000000ull);
    membership.SetSessionTime(IntervalStateTimes::kTalkOut, 20 * 10000000ull);
    const MemberStateTimes times = MemberSessionStateTimes(membership, kStart + 90 * 10000000ull);
    EXPECT_EQ(times[G::kStateTalkIn], 40);
    EXPECT_EQ(times[G::kStateTalk], 60);
    EXPECT_EQ(times[G::kStateLoggedOn], 90);

    MembershipLogoutTimes seconds;
    seconds.values[MembershipLogoutTimes::kLoggedOn] = 90;
    statistics.TakeLogoutTimes(*group, membership, kStart, seconds, MembershipLogoutTimes{});
    EXPECT_EQ(group->GetNumActiveAgents(), 0);
    EXPECT_EQ(group->GetActiveAgentList()->first, nullptr);
    // a second unlink changes nothing
    statistics.UnlinkActiveMember(*group, membership);
    EXPECT_EQ(group->GetNumActiveAgents(), 0);
}

// A skill group that goes away takes its logged-on memberships out of it: each is marked deleted and no
// longer counts in the skill group; the list is empty.
TEST_F(MembershipStatisticsTest, ASkillGroupThatGoesAwayLetsItsMembershipsGo) {
    int32_t id = 5;
    for (const int32_t mrd : {1, 2}) {  // the voice membership is also deactivated
        SCOPED_TRACE(mrd);
        PeripheralBase* peripheral = Peripheral(30, id++);
        auto* group =
            new AgentGroupPerform(AgentGroupPerform::kDefaultBuckets, 12, 0, 7012, 40, peripheral, mrd);
        group->Register();
        auto* agent = new Agent("1001", peripheral);
        agent->Register();
        agent->SetSkillTargetID(9001);
        agent->AddMRDListEntry(mrd);
        AgentSkillGroup* membership = agent->AddSkillGroup(7012, mrd, 12, true);
        ASSERT_NE(membership, nullptr);
        membership->SetLoginTime(kStart);
        membership->SetActiveSkillGroup(group);
        GetAgentGroupStatistics().AppendActiveMember(*group, *membership);
        ASSERT_EQ(group->GetNumActiveAgents(), 1);

        DestroyObject(group);
        EXPECT_TRUE(membership->HasBeenDeleted());
        EXPECT_EQ(membership->GetActiveSkillGroup(), nullptr);
        EXPECT_FALSE(membership->m_ActiveSkillGroupList.IsLinked());
        DestroyObject(agent);
    }
}

}  // namespace agent_membership_statistics_test_local
