/*
 * Runs the installed providers against a real peripheral with one skill group, number 12 with
 * skill target id 7012, and checks what reaches its statistics, its call queue and an agent's
 * membership. The fixture installs the seams, builds the peripheral and files the skill group by
 * hand; each test then works through the seam getters as the call model would. Queue times depend
 * on the controller's current time, which the test moves forward itself. Number 13 is left
 * unconfigured to show the refusals.
 */
#include "statistics/skill_group/tables/skill_group_call_statistics.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "controller/global_information.h"
#include "controller/model_test_support.h"
#include "foundation/object/timer_master.h"
#include "model/agent/agent.h"
#include "model/agent/agent_skill_group.h"
#include "model/agent/data/agent_codes.h"
#include "model/agent/data/agent_skill_group_wzu_hh_data.h"
#include "model/call/call.h"
#include "model/call/call_pool.h"
#include "model/call/queues/call_queue.h"
#include "model/call/seams/call_statistics.h"
#include "model/call/termination/termination_services.h"
#include "model/peripheral/peripheral.h"
#include "model/peripheral_agents/peripheral_agent_providers.h"
#include "model/peripheral_agents/peripheral_agents.h"
#include "statistics/skill_group/agent_group_perform.h"
#include "statistics/skill_group/data/skill_group_elements.h"
#include "statistics/skill_group/members/agent_membership_statistics.h"
#include "statistics/skill_group/skill_group_call_queue.h"
#include "statistics/skill_group/skill_group_members.h"
#include "statistics/skill_group/skill_group_peripheral.h"
#include "statistics/skill_group/tables/peripheral_skill_group_tables.h"

namespace skill_group_call_statistics_test_local {

// Times are in units of 100 nanoseconds. Dividing and multiplying by 864000000000, the units in
// one day, cuts the constant down to a midnight, and the result is 09:00 plus the given seconds:
// TestTime(25) is 09:00:25. Differences between two test times are therefore whole seconds.
uint64_t TestTime(int seconds) {
    constexpr uint64_t kDay = 133500000000000000ull / 864000000000ull * 864000000000ull;
    return kDay + (9ull * 3600 + static_cast<uint64_t>(seconds)) * 10000000ull;
}

// The peripheral's real agent tables and skill groups with the calls of the call model counting in them.
class SkillGroupCallStatisticsTest : public controller_test::ModelTest {
  protected:
    void SetUp() override {
        ModelTest::SetUp();
        CreateModel();
        info->SetCurrentTime(TestTime(0), 0);
        peripheral_agents::InstallPeripheralAgents();
        InstallAgentMembershipStatistics();
        InstallPeripheralSkillGroupTables();
        InstallSkillGroupCallStatistics();
        block->SetPhysicalControllerID(7);
        DeleteTimers();
        InitTimers(0, 0, TestTime(0), TestTime(0));
        RegisterTimers();
        peripheral = new Peripheral(5000, "PR1", 30);
        peripheral->Register();
        // In the order AddAgentGroupPerform uses: number 12, priority 0, skill target id 7012,
        // half hour 40, the peripheral and routing domain 1.
        group = new AgentGroupPerform(AgentGroupPerform::kDefaultBuckets, 12, 0, 7012, 40, peripheral, 1);
        group->Register();
        // No configuration row is processed here, so the test files the skill group itself.
        // Without this step the lookup of number 12 finds nothing and every count is refused.
        PeripheralAgents::Of(*peripheral).HashInAgentGroupPerform(*group);
    }
    void TearDown() override {
        // The skill group was built with a pointer to the peripheral, so it goes first, while the
        // peripheral still exists.
        DestroyObject(group);
        peripheral->RemoveAllObjects();
        DestroyObject(peripheral);
        CallQueue::DestroyRemovedMarker();
        // The seams are global, so they are put back for the tests that run after this one.
        UninstallSkillGroupCallStatistics();
        peripheral_agents::UninstallPeripheralAgents();
        ModelTest::TearDown();
    }
    // Takes a call from the peripheral's pool and puts it in the queued state; entering the skill
    // group's queue is left to the test.
    Call* QueuedCall(int32_t callID) {
        Call* call = CallPool::FindOrCreate(*peripheral)->Allocate(callID);
        call->SetState(CS_QUEUED);
        return call;
    }

    Peripheral* peripheral = nullptr;
    AgentGroupPerform* group = nullptr;
};

// A call offered and answered at skill group 12 counts in it; two calls queue in its call queue (made on
// the first), the longest is the first queued, and a call leaving the queue counts its queue time; a skill
// group the peripheral does not have counts nothing and says so.
TEST_F(SkillGroupCallStatisticsTest, CallsCountAndQueueInTheirSkillGroup) {
    CallStatistics& statistics = GetCallStatistics();
    EXPECT_TRUE(statistics.AddToSkillGroupElement(*peripheral, 12, SKILL_GROUP_CALLS_OFFERED_TODAY, 1));
    EXPECT_TRUE(statistics.AddToSkillGroupElement(*peripheral, 12, SKILL_GROUP_CALLS_ANSWERED_TODAY, 1));
    EXPECT_TRUE(statistics.AddToSkillGroupElement(*peripheral, 12, SKILL_GROUP_ANSWER_WAIT_TIME_TODAY, 7));
    // Number 13 is not filed, so the answer is false, and the offered count of skill group 12
    // below stays at 1.
    EXPECT_FALSE(statistics.AddToSkillGroupElement(*peripheral, 13, SKILL_GROUP_CALLS_OFFERED_TODAY, 1));
    EXPECT_EQ(group->GetElement(SKILL_GROUP_CALLS_OFFERED_TODAY), 1);
    EXPECT_EQ(group->GetElement(SKILL_GROUP_CALLS_ANSWERED_TODAY), 1);
    EXPECT_EQ(group->GetElement(SKILL_GROUP_ANSWER_WAIT_TIME_TODAY), 7);

    SkillGroupCallQueue& queue = GetSkillGroupCallQueue();
    // The skill group has no queue object before its first call, and the longest queue time is
    // then -1 rather than 0, which would be a call queued just now.
    EXPECT_EQ(group->GetCallQueue(), nullptr);
    EXPECT_EQ(queue.GetLongestCallQueueTime(*group), -1);
    Call* first = QueuedCall(301);
    ASSERT_TRUE(statistics.QueueCallToSkillGroup(*peripheral, 12, *first));
    EXPECT_NE(dynamic_cast<CallQueue*>(group->GetCallQueue()), nullptr);
    // The first call entered at second 0 and the second enters at second 10, so the two can be
    // told apart by their queue times.
    info->SetCurrentTime(TestTime(10), 0);
    Call* second = QueuedCall(302);
    ASSERT_TRUE(statistics.QueueCallToSkillGroup(*peripheral, 12, *second));
    // The refused call must not land in skill group 12 either, which still holds two calls below.
    EXPECT_FALSE(statistics.QueueCallToSkillGroup(*peripheral, 13, *second));
    info->SetCurrentTime(TestTime(25), 0);
    EXPECT_EQ(queue.GetNumCallsQueued(*group), 2);
    EXPECT_EQ(group->GetElement(SKILL_GROUP_CALLS_QUEUED_NOW), 2);
    // At second 25 the first call has waited 25 - 0 = 25 seconds and the second 25 - 10 = 15, so
    // the longest is 25.
    EXPECT_EQ(queue.GetLongestCallQueueTime(*group), 25);

    statistics.DequeueCallFromSkillGroup(*peripheral, 12, *first);
    EXPECT_EQ(queue.GetNumCallsQueued(*group), 1);
    EXPECT_EQ(group->GetElement(SKILL_GROUP_CALLS_QUEUED_NOW), 1);
    // Two calls have entered but only one has left, and the day's count is 1: it is taken when a
    // call leaves, together with its 25 seconds of delay.
    EXPECT_EQ(group->GetElement(SKILL_GROUP_CALLS_Q_TODAY), 1);
    EXPECT_EQ(group->GetElement(SKILL_GROUP_DELAY_Q_TIME_TODAY), 25);
    // With the first call gone the second is the longest, at 25 - 10 = 15 seconds.
    EXPECT_EQ(queue.GetLongestCallQueueTime(*group), 15);
    statistics.DequeueCallFromSkillGroup(*peripheral, 12, *second);
    EXPECT_EQ(queue.GetNumCallsQueued(*group), 0);

    // A call's termination record names the skill group by its skill target id; none for other numbers.
    TerminationTargets& targets = GetTerminationTargets();
    EXPECT_EQ(targets.SkillGroupSkillTargetID(*peripheral, 12), 7012);
    EXPECT_EQ(targets.SkillGroupSkillTargetID(*peripheral, 13), -1);
    // The fixture configures no service, so number 8 has no skill target id.
    EXPECT_EQ(targets.ServiceSkillTargetID(*peripheral, 8), -1);
}

// The agent's voice membership of the call's skill group counts the agent's elements; an unknown agent or
// skill group counts nothing.
TEST_F(SkillGroupCallStatisticsTest, AnAgentsVoiceMembershipCountsItsCallElements) {
    PeripheralAgents& agents = PeripheralAgents::Of(*peripheral);
    Agent* agent = agents.AddAgent("1001", 5001, true);
    ASSERT_NE(agent, nullptr);
    // The membership carries both identities of the skill group: id 7012 and number 12. The
    // statistics calls below name it by the number.
    AgentSkillGroup* membership = agent->AddSkillGroup(7012, kVoiceMRD, 12, true);
    ASSERT_NE(membership, nullptr);
    CallStatistics& statistics = GetCallStatistics();
    AgentSkillGroupWZUHHData* data = membership->GetCurrentWZUHHData();
    // The starting values are kept so that the checks compare increases and do not depend on what
    // a new membership holds.
    const int32_t answered = data->m_CallsAnsweredToHalf;
    const int32_t wait = data->m_AnswerWaitTimeToHalf;
    // Element 14 shows up in the answered calls, raised by 1, and element 9 in the answer wait
    // time, raised by 6.
    statistics.AddToAgentSkillGroupElement(*peripheral, "1001", 12, 14, 1);
    statistics.AddToAgentSkillGroupElement(*peripheral, "1001", 12, 9, 6);
    // Three calls that must leave the counts alone: an agent id nobody has, a skill group the
    // agent is not a member of, and an empty agent id, which is turned away before any lookup. Had
    // one of them counted here, the answered calls would have risen by more than 1.
    statistics.AddToAgentSkillGroupElement(*peripheral, "1999", 12, 14, 1);
    statistics.AddToAgentSkillGroupElement(*peripheral, "1001", 13, 14, 1);
    statistics.AddToAgentSkillGroupElement(*peripheral, "", 12, 14, 1);
    EXPECT_EQ(data->m_CallsAnsweredToHalf, answered + 1);
    EXPECT_EQ(data->m_AnswerWaitTimeToHalf, wait + 6);
    agents.RemoveAgent("1001");
}

}  // namespace skill_group_call_statistics_test_local
